"""Compiled evaluation against sympy's lambdify, in one process.

(a) CompiledFn.call_batch_raw on 10^6 points of a 20-operation expression
    against the numpy function lambdify makes of it; quenlith is given the
    points as one flat float64 numpy array (and, for reference, as a list)
    and returns its list of results, numpy returns an array;
(b) one CompiledFn call at a point against the function of
    lambdify(modules="math") at the same point.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/compiled_peers.py
(sympy and numpy installed in the venv; a row's peer is skipped when
missing). Every time is the best of several repetitions, quenlith's and its
peer's taken in turn."""

import math
import random
import warnings

import quenlith
# The peers, each None when missing, and the best-of-n timer of the
# differentiation benchmark.
from diff_peers import best, numpy, sympy

REPS = 7


def best_pair(f, g, reps=REPS):
    """Best times of f and g, run alternately so that both see the same load
    of a shared machine."""
    tf = tg = float("inf")
    for _ in range(reps):
        tf = min(tf, best(f, 1))
        tg = min(tg, best(g, 1))
    return tf, tg


CALLS = 20_000


def repeated(f):
    """f called CALLS times."""
    def loop():
        for _ in range(CALLS):
            f()
    return loop


# Twenty operations on x and y: sums, products, squares, a cube and
# elementary functions, each step using the previous results.
def expression(x, y, num, sin, cos, exp):
    a = x * y + num(3)             # 2
    b = a ** 2 - x                 # 4
    c = sin(b) * cos(y)            # 7
    d = exp(c * num(1) / num(2))   # 10
    e = d + x ** 3 * y             # 13
    f = e * (b + num(1))           # 15
    g = cos(f) + a ** 2            # 18
    return g * y + d               # 20


def symbols_quenlith():
    pool = quenlith.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    e = expression(x, y, pool.integer, quenlith.sin, quenlith.cos, quenlith.exp)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return quenlith.compile_expr(e, [x, y])


def symbols_sympy():
    x, y = sympy.Symbol("x"), sympy.Symbol("y")
    return (x, y), expression(x, y, sympy.Integer, sympy.sin, sympy.cos, sympy.exp)


def bench_batch(f):
    n = 1_000_000
    rng = random.Random(3)
    xs = [rng.uniform(-1, 1) for _ in range(n)]
    ys = [rng.uniform(-1, 1) for _ in range(n)]
    flat = xs + ys
    tl = best(lambda: f.call_batch_raw(flat, 2, n), 3)
    print(f"(a) call_batch_raw, 10^6 points, 20 operations")
    print(f"    quenlith, list input           {tl * 1e3:8.1f} ms")
    if numpy is None:
        print("    numpy not installed: the buffer input and the peer are skipped")
        return
    arr = numpy.array(flat)
    if sympy is None:
        tq = best(lambda: f.call_batch_raw(arr, 2, n), REPS)
        print(f"    quenlith, float64 array input  {tq * 1e3:8.1f} ms")
        return
    syms, se = symbols_sympy()
    g = sympy.lambdify(syms, se, "numpy")
    ax, ay = arr[:n], arr[n:]
    tq, tn = best_pair(lambda: f.call_batch_raw(arr, 2, n), lambda: g(ax, ay))
    print(f"    quenlith, float64 array input  {tq * 1e3:8.1f} ms")
    got = f.call_batch_raw(arr, 2, n)
    ref = g(ax, ay)
    err = max(abs(a - b) / (1 + abs(b)) for a, b in zip(got[:10000], ref[:10000]))
    print(f"    numpy (sympy lambdify)         {tn * 1e3:8.1f} ms")
    print(f"    ratio quenlith/numpy {tq / tn:.2f} (array input), {tl / tn:.2f} (list input); "
          f"max rel. diff {err:.1e}")


def bench_point(f):
    pt = [0.3, -0.7]
    print(f"(b) one-point call")
    if sympy is None:
        tq = best(repeated(lambda: f(pt)), REPS) / CALLS
        print(f"    quenlith CompiledFn            {tq * 1e6:8.3f} us")
        return
    syms, se = symbols_sympy()
    g = sympy.lambdify(syms, se, modules="math")
    a, b = pt
    tq, tm = (t / CALLS for t in best_pair(repeated(lambda: f(pt)), repeated(lambda: g(a, b))))
    print(f"    quenlith CompiledFn            {tq * 1e6:8.3f} us")
    assert math.isclose(f(pt), g(a, b), rel_tol=1e-12)
    print(f"    lambdify(modules=\"math\")       {tm * 1e6:8.3f} us")
    print(f"    ratio quenlith/math {tq / tm:.2f}")


if __name__ == "__main__":
    fn = symbols_quenlith()
    bench_batch(fn)
    bench_point(fn)
