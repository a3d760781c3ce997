"""Ideal operations and numerical solving.

bench_homotopy: solve_numerical on katsura-6 (7 variables, 64 complex
solutions) and cyclic-5 (70 complex solutions, 50 paths to infinity), with
the time, the paths tracked (both take the total-degree start, so the Bezout
number) and the real solutions found. No peer: figures only.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/ideal_peers.py
Every time is the best of several repetitions."""

import math

import quenlith
# The best-of-n timer that also hands back the last result.
from fps_peers import best


def katsura(p, n):
    x = [p.symbol(f"x{i}") for i in range(n + 1)]

    def v(k):
        k = abs(k)
        return x[k] if k <= n else None

    eqs = []
    for m in range(n):
        terms = [v(l) * v(m - l) for l in range(-n, n + 1) if v(l) is not None and v(m - l) is not None]
        s = terms[0]
        for t in terms[1:]:
            s = s + t
        eqs.append(s - x[m])
    s = x[0]
    for t in x[1:]:
        s = s + 2 * t
    eqs.append(s - 1)
    # n quadrics and one linear equation.
    return eqs, x, 2**n


def cyclic(p, n):
    x = [p.symbol(f"z{i}") for i in range(n)]
    eqs = []
    for k in range(1, n):
        s = None
        for i in range(n):
            t = x[i]
            for j in range(1, k):
                t = t * x[(i + j) % n]
            s = t if s is None else s + t
        eqs.append(s)
    t = x[0]
    for v in x[1:]:
        t = t * v
    eqs.append(t - 1)
    # Equation k has degree k.
    return eqs, x, math.factorial(n)


def bench_homotopy():
    print("solve_numerical (homotopy continuation)")
    print(f"{'system':<12} {'paths':>6} {'real':>5} {'certified':>9} {'time [s]':>9}")
    for name, build, n in (("katsura-6", katsura, 6), ("cyclic-5", cyclic, 5)):
        p = quenlith.ExprPool()
        eqs, xs, paths = build(p, n)
        t, sols = best(lambda: quenlith.solve_numerical(eqs, xs))
        certified = sum(1 for s in sols if s.smale_certified)
        print(f"{name:<12} {paths:>6} {len(sols):>5} {certified:>9} {t:>9.3f}")


def main():
    bench_homotopy()


if __name__ == "__main__":
    main()
