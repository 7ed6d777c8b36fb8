local s = 0
for i = 1, @N@ do s = (s * 7 + i) % 1000003 end
print(s)
