# Builds a list of n numbers as linked cells and sums it by recursion over its
# first element and the rest, as lists.lgo does; prints the same checksum.
import sys


def build(n):
    # The list [f(1) f(2) ... f(n)], put together from the back like inpri.
    cells = None
    for i in range(n, 0, -1):
        cells = ((i * 37) % 1001, cells)
    return cells


def count(cells):
    # conta is a loop over the cells, not a recursion.
    n = 0
    while cells is not None:
        n += 1
        cells = cells[1]
    return n


def total(cells):
    if cells is None:
        return 0
    first, rest = cells
    return first + total(rest)


def main():
    numbers = build(@N@)
    print(count(numbers))
    print(total(numbers))


# Python-to-Python calls take no C stack: the recursion limit is all that stops them.
sys.setrecursionlimit(@N@ + 1000)
main()
