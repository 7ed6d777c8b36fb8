import sys


def conta(n):
    if n == 0:
        return 0
    return 1 + conta(n - 1)


def main():
    print(conta(@N@))


# Python-to-Python calls take no C stack: the recursion limit is all that stops them.
sys.setrecursionlimit(@N@ + 1000)
main()
