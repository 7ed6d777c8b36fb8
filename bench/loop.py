def main():
    s = 0
    for i in range(1, @N@ + 1):
        s = (s * 7 + i) % 1000003
    print(s)


main()
