"""Compiled evaluation against sympy's lambdify, in one process.

(a) CompiledFn.call_batch_raw on 10^6 points of a 20-operation expression
    against the numpy function lambdify makes of it; quenlith is given the
    points as one flat float64 numpy array (and, for reference, as a list)
    and returns its list of results, numpy returns an array;
(b) one CompiledFn call at a point against the function of
    lambdify(modules="math") at the same point.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/compiled_peers.py
(sympy and numpy installed in the venv; a row's peer is skipped when
missing). Every time is the best of several repetitions."""

import math
import random
import time
import warnings

import quenlith

try:
    import sympy
except ImportError:
    sympy = None
try:
    import numpy
except ImportError:
    numpy = None


def best(f, reps=7):
    t = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def per_call(f, calls=20_000, reps=7):
    def loop():
        for _ in range(calls):
            f()
    return best(loop, reps) / calls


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
    tq = best(lambda: f.call_batch_raw(arr, 2, n))
    print(f"    quenlith, float64 array input  {tq * 1e3:8.1f} ms")
    if sympy is None:
        return
    syms, se = symbols_sympy()
    g = sympy.lambdify(syms, se, "numpy")
    ax, ay = arr[:n], arr[n:]
    tn = best(lambda: g(ax, ay))
    got = f.call_batch_raw(arr, 2, n)
    ref = g(ax, ay)
    err = max(abs(a - b) / (1 + abs(b)) for a, b in zip(got[:10000], ref[:10000]))
    print(f"    numpy (sympy lambdify)         {tn * 1e3:8.1f} ms")
    print(f"    ratio quenlith/numpy {tq / tn:.2f} (array input), {tl / tn:.2f} (list input); "
          f"max rel. diff {err:.1e}")


def bench_point(f):
    pt = [0.3, -0.7]
    tq = per_call(lambda: f(pt))
    print(f"(b) one-point call")
    print(f"    quenlith CompiledFn            {tq * 1e6:8.3f} us")
    if sympy is None:
        return
    syms, se = symbols_sympy()
    g = sympy.lambdify(syms, se, modules="math")
    a, b = pt
    tm = per_call(lambda: g(a, b))
    assert math.isclose(f(pt), g(a, b), rel_tol=1e-12)
    print(f"    lambdify(modules=\"math\")       {tm * 1e6:8.3f} us")
    print(f"    ratio quenlith/math {tq / tm:.2f}")


if __name__ == "__main__":
    fn = symbols_quenlith()
    bench_batch(fn)
    bench_point(fn)
