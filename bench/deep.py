import sys
sys.setrecursionlimit(200000)
import threading
threading.stack_size(512 * 1024 * 1024)
def conta(n):
    if n == 0:
        return 0
    return 1 + conta(n - 1)
def main():
    print(conta(100000))
t = threading.Thread(target=main)
t.start()
t.join()
