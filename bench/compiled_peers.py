"""Compiled evaluation against sympy's lambdify, in one process.

(a) CompiledFn.call_batch_raw on 10^6 points against the numpy function
    lambdify makes of the same formula, followed by .tolist(), since
    call_batch_raw answers a list of floats too: a 20-operation polynomial,
    the 20-operation formula with elementary functions below, and
    sin(x)·exp(y); quenlith is given the points as one flat float64 numpy
    array (and, for reference, as a list). The row x + y shows what the list
    of 10^6 results alone costs, the row x / y what one division adds. From 2^17 points on quenlith evaluates on
    a worker thread while the calling thread builds the list (numpy's side
    runs on one thread), so the last rows repeat sin(x)·exp(y) in batches of
    2^17 - 1 points, which are evaluated on the calling thread alone;
(b) one CompiledFn call at a point against the function of
    lambdify(modules="math") at the same point, for x + y, x / y, sin(x)·exp(y) and
    the 20-operation formula.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/compiled_peers.py
(sympy and numpy installed in the venv; a row's peer is skipped when
missing). Every row is timed in 7 runs, quenlith's and its peer's in turn;
it shows the median times and the median of the per-run ratios
quenlith/peer. On a loaded machine run it twice: the ratios are the figures
to compare, the times move with the load.
"""

import math
import random
import warnings

import quenlith
# The peers, each None when missing, and the interleaved timer of the
# differentiation benchmark.
from diff_peers import numpy, sympy
from timing import interleaved, median, timed

RUNS = 7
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


# Twenty additions, subtractions and products of x and y with small integer
# constants, each step using earlier results.
def polynomial(x, y, num, sin, cos, exp):
    a = x * y + num(3)             # 2
    b = a * a - x                  # 4
    c = b * y + x * x              # 7
    d = c * c - num(2) * a         # 10
    e = d * x + b * y              # 13
    f = e - c * d                  # 15
    g = f * y + a * b              # 18
    return g * x + num(1)          # 20


def sin_exp(x, y, num, sin, cos, exp):
    return sin(x) * exp(y)


FORMULAS = (
    ("20-op polynomial", polynomial),
    ("20 operations", expression),
    ("sin(x)*exp(y)", sin_exp),
    ("x + y", lambda x, y, num, sin, cos, exp: x + y),
    ("x / y", lambda x, y, num, sin, cos, exp: x / y),
)


def compiled_quenlith(form):
    pool = quenlith.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    e = form(x, y, pool.integer, quenlith.sin, quenlith.cos, quenlith.exp)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return quenlith.compile_expr(e, [x, y])


def symbols_sympy(form):
    x, y = sympy.Symbol("x"), sympy.Symbol("y")
    return (x, y), form(x, y, sympy.Integer, sympy.sin, sympy.cos, sympy.exp)


def bench_batch():
    n = 1_000_000
    rng = random.Random(3)
    xs = [rng.uniform(-1, 1) for _ in range(n)]
    ys = [rng.uniform(-1, 1) for _ in range(n)]
    flat = xs + ys
    print("(a) call_batch_raw, 10^6 points, against numpy with .tolist() "
          "(median ms; ratio = median of quenlith/numpy per run)")
    for label, form in FORMULAS:
        f = compiled_quenlith(form)
        tl = median([timed(lambda: f.call_batch_raw(flat, 2, n))() for _ in range(3)])
        if numpy is None or sympy is None:
            print(f"    {label:16s} list input {tl * 1e3:8.1f} ms (numpy or sympy missing: no peer)")
            continue
        arr = numpy.array(flat)
        syms, se = symbols_sympy(form)
        g = sympy.lambdify(syms, se, "numpy")
        ax, ay = arr[:n], arr[n:]
        tq, tn, ratio = interleaved(timed(lambda: f.call_batch_raw(arr, 2, n)),
                                    timed(lambda: numpy.broadcast_to(g(ax, ay), (n,)).tolist()), RUNS)
        got = f.call_batch_raw(arr, 2, n)
        ref = numpy.broadcast_to(g(ax, ay), (n,))
        err = max(abs(a - b) / (1 + abs(b)) for a, b in zip(got[:10000], ref[:10000]))
        print(f"    {label:16s} float64 array {tq * 1e3:8.1f} ms, list {tl * 1e3:8.1f} ms, numpy {tn * 1e3:8.1f} ms; "
              f"ratio {ratio:.2f} (array), {tl / tn:.2f} (list); max rel. diff {err:.1e}")
    if numpy is None or sympy is None:
        return
    # The same 10^6 points in batches just short of the worker thread.
    m = 2**17 - 1
    f = compiled_quenlith(sin_exp)
    syms, se = symbols_sympy(sin_exp)
    g = sympy.lambdify(syms, se, "numpy")
    ax, ay = numpy.array(xs), numpy.array(ys)
    pieces = [(numpy.concatenate([ax[lo:lo + m], ay[lo:lo + m]]), ax[lo:lo + m], ay[lo:lo + m])
              for lo in range(0, n, m)]

    def ours():
        for flat_piece, _, _ in pieces:
            f.call_batch_raw(flat_piece, 2, len(flat_piece) // 2)

    def theirs():
        for _, px, py in pieces:
            g(px, py).tolist()

    tq, tn, ratio = interleaved(timed(ours), timed(theirs), RUNS)
    print(f"    {'sin(x)*exp(y)':16s} in batches of 2^17 - 1 points: {tq * 1e3:8.1f} ms, numpy {tn * 1e3:8.1f} ms; "
          f"ratio {ratio:.2f} (one thread)")


def bench_point():
    pt = [0.3, -0.7]
    a, b = pt
    print("(b) one-point call (median per call; ratio = median of quenlith/math per run)")
    rows = dict(FORMULAS)
    for label in ("x + y", "x / y", "sin(x)*exp(y)", "20 operations"):
        form = rows[label]
        f = compiled_quenlith(form)
        if sympy is None:
            tq = median([timed(repeated(lambda: f(pt)))() for _ in range(RUNS)]) / CALLS
            print(f"    {label:14s} quenlith {tq * 1e9:7.0f} ns (sympy missing: no peer)")
            continue
        syms, se = symbols_sympy(form)
        g = sympy.lambdify(syms, se, modules="math")
        tq, tm, ratio = interleaved(timed(repeated(lambda: f(pt))), timed(repeated(lambda: g(a, b))), RUNS)
        assert math.isclose(f(pt), g(a, b), rel_tol=1e-12)
        print(f"    {label:14s} quenlith {tq / CALLS * 1e9:7.0f} ns, lambdify(modules=\"math\") "
              f"{tm / CALLS * 1e9:7.0f} ns, ratio {ratio:.2f}")


if __name__ == "__main__":
    bench_batch()
    bench_point()
