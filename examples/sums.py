"""Sums by Gosper's algorithm, products as Gamma forms, linear recurrences."""
import quenlith as q

pool = q.ExprPool()
k, n = pool.symbol("k"), pool.symbol("n")
zero, one = pool.integer(0), pool.integer(1)

print("Σ k·k!          =", q.sum_indefinite(k * q.gamma(k + 1), k).value)
print("Σ_{k=0}^{n} k²  =", q.sum_definite(k**2, k, zero, n).value)
print("Σ_{k=1}^{n} 1/(k(k+1)) =", q.sum_definite(1 / (k * (k + 1)), k, one, n).value)
print("Π_{k=1}^{n} k   =", q.product_definite(k, k, one, n).value)

f = lambda e: pool.func("f", [e])
fib = f(n + 2) - f(n + 1) - f(n)
print("Fibonacci:       ", q.rsolve(fib, n, "f", {0: zero, 1: one}))
print("f(n+1) = 2f(n)+1:", q.rsolve(f(n + 1) - 2 * f(n) - 1, n, "f", {0: zero}))
