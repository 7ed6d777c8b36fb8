def main():
    k = 0
    for i in range(1, @N@ + 1):
        p = "ab" + str(i)
        if p == "ab" + str(i):
            k += 1
    print(k)


main()
