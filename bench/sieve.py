def main():
    n = @N@
    v = [None] * (n + 1)
    i = 2
    while i * i <= n:
        if v[i] is None:
            j = i * i
            while j <= n:
                v[j] = 1
                j += i
        i += 1
    c = 0
    for k in range(2, n + 1):
        if v[k] is None:
            c += 1
    print(c)


main()
