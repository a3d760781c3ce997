"""Building expressions from Python: quenlith against symengine and sympy.

Run: PYTHONPATH=build/dev/python .venv/bin/python bench/bench_build.py
(symengine and sympy are installed into the venv for this benchmark only.)
"""

import sys
import time
import timing

N = 10**5
REPEAT = 3


def best(fn):
    return timing.best(fn, REPEAT)


def quenlith_cases():
    import quenlith

    def sum_of_products():
        p = quenlith.ExprPool()
        xs = [p.symbol("x_%d" % i) for i in range(N)]
        return p.add([i * x for i, x in enumerate(xs)])

    def nested_powers():
        p = quenlith.ExprPool()
        y = p.symbol("y")
        e = p.symbol("x")
        for _ in range(N):
            e = y ** e
        return e

    return sum_of_products, nested_powers


def symengine_cases():
    import symengine

    def sum_of_products():
        xs = [symengine.Symbol("x_%d" % i) for i in range(N)]
        return symengine.Add(*[i * x for i, x in enumerate(xs)])

    def nested_powers():
        y = symengine.Symbol("y")
        e = symengine.Symbol("x")
        for _ in range(N):
            e = y ** e
        return e

    return sum_of_products, nested_powers


# sympy's Pow walks its exponent on construction (quadratic, and recursive):
# its tower is built to this depth only and the time reported per level.
SYMPY_POW_DEPTH = 2000


def sympy_cases():
    import sympy

    def sum_of_products():
        xs = [sympy.Symbol("x_%d" % i) for i in range(N)]
        return sympy.Add(*[i * x for i, x in enumerate(xs)])

    def nested_powers():
        y = sympy.Symbol("y")
        e = sympy.Symbol("x")
        for _ in range(SYMPY_POW_DEPTH):
            e = y ** e
        return e

    return sum_of_products, nested_powers


def main():
    sys.setrecursionlimit(10**6)
    results = {}
    for name, cases in [("quenlith", quenlith_cases), ("symengine", symengine_cases), ("sympy", sympy_cases)]:
        try:
            fns = cases()
        except ImportError:
            print(f"{name}: not installed")
            continue
        if name == "sympy":
            t = time.perf_counter()
            fns[0]()
            results[name] = [time.perf_counter() - t, best(fns[1])]
        else:
            results[name] = [best(f) for f in fns]
    labels = ["sum of 1e5 products i*x_i", "1e5 nested powers y**e"]
    for k, label in enumerate(labels):
        print(label)
        base = results["quenlith"][k]
        for name, ts in results.items():
            t = ts[k]
            note = ""
            if name == "sympy" and k == 1:
                note = f"  (depth {SYMPY_POW_DEPTH} only)"
                # Per level, against quenlith's per level: a lower bound of the
                # ratio, since sympy's cost per level grows with depth.
                ratio = (t / SYMPY_POW_DEPTH) / (base / N)
            else:
                ratio = t / base
            tail = "" if name == "quenlith" else f"  ({ratio:.2f}x quenlith's time per level)" if note else f"  ({ratio:.2f}x quenlith's time)"
            print(f"  {name:10s} {t * 1000:9.1f} ms{note}{tail}")


if __name__ == "__main__":
    main()
