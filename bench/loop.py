s = 0
for i in range(1, 1000001):
    s = (s * 7 + i) % 1000003
print(s)
