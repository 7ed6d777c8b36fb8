# One string grown by a character at a time.
def main():
    w = ""
    for _ in range(@N@):
        w = w + "x"
    print(len(w))


main()
