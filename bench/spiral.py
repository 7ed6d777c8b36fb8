# The same 200 000-segment spiral with Python's turtle (tracer off), for comparison.
# Needs a display (run it under Xvfb); prints the same checksum line as spiral.lgo.
import turtle

screen = turtle.Screen()
screen.setup(1000, 1000)
screen.tracer(0)
turtle.mode("logo")
t = turtle.Turtle()
t.hideturtle()
t.speed(0)
for i in range(1, @N@ + 1):
    t.forward(i % 300)
    t.right(92)
screen.update()
x, y = t.position()


def halves_away(v):
    # Rounds like Logo's arrotonda: nearest integer, halves away from zero.
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


print("checksum", halves_away(x * 1000), halves_away(y * 1000), halves_away(t.heading()))
