k = 0
for i in range(1, 100001):
    p = "ab" + str(i)
    if p == "ab" + str(i):
        k += 1
print(k)
