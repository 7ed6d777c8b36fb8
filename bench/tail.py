# Python has no tail calls: the loop is the equivalent.
def giu(n, acc):
    while n != 0:
        acc = (acc + n) % 1000003
        n -= 1
    return acc


def main():
    print(giu(@N@, 0))


main()
