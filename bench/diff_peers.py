"""Differentiation and batch evaluation against symengine, sympy and numpy.

(a) d/dx of a random expression of about 10^4 nodes, and of the nested
    sin(cos(...(x)...)) of depth 500 (quenlith's time includes the final
    simplification of the derivative);
(w) d/dx of wide random sums and products over sin, cos, exp in x, y, z at
    2.5*10^3, 10^4 and 2*10^4 nodes, and of ones where x is a rare leaf
    (most of the expression free of x); each family ends with the time
    exponents of both sides (slope of log time over log nodes) and that of
    the ratio;
(b) CompiledFn.call_batch_raw on 10^6 points of a 50-node expression against
    a numpy function made by sympy's lambdify (quenlith's time includes
    converting the Python lists in and out).

Every row is timed in 7 (or 5) runs, quenlith's and its peer's in turn; it
shows the median times and the median of the per-run ratios quenlith/peer.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/diff_peers.py
(peers installed in the venv; each is skipped when missing). Pass "diff" or
"batch" or "wide" to run one part only, or "recipe FILE" to write the random row's
expression as the stack operations bench/diff_bench.cpp reads (for a
profiler: valgrind --tool=callgrind build/dev/bench/diff_bench FILE 1)."""

import random
import sys
import time
import warnings

import quenlith
from timing import interleaved, timed

try:
    import symengine
except ImportError:
    symengine = None
try:
    import sympy
except ImportError:
    sympy = None
try:
    import numpy
except ImportError:
    numpy = None

sys.setrecursionlimit(100000)


def recipe(n_nodes, seed, leaves=("x", "y", 2, 3, 5)):
    """A list of stack operations describing one random expression."""
    rng = random.Random(seed)
    ops, size, depth = [], 0, 0
    while size < n_nodes or depth > 1:
        if depth < 2 or (size < n_nodes and rng.random() < 0.4):
            ops.append(("leaf", rng.choice(leaves)))
            depth += 1
        else:
            k = rng.random()
            if k < 0.35:
                ops.append(("add",))
                depth -= 1
            elif k < 0.7:
                ops.append(("mul",))
                depth -= 1
            else:
                ops.append((rng.choice(["sin", "cos", "exp"]),))
        size += 1
    return ops


def build(ops, sym, num, fns):
    # sym maps every symbol name of the recipe.
    st = []
    for op in ops:
        if op[0] == "leaf":
            v = op[1]
            st.append(sym[v] if isinstance(v, str) else num(v))
        elif op[0] == "add":
            b, a = st.pop(), st.pop()
            st.append(a + b)
        elif op[0] == "mul":
            b, a = st.pop(), st.pop()
            st.append(a * b)
        else:
            st.append(fns[op[0]](st.pop()))
    return st[-1]


def nested(depth, x, sin, cos):
    e = x
    for i in range(depth):
        e = sin(e) if i % 2 == 0 else cos(e)
    return e


RUNS = 7



def bench_diff():
    ops = recipe(10_000, 1)

    # Each run differentiates in a fresh pool copy of the expression so that
    # interning does not make repeats free.
    def q_random():
        p = quenlith.ExprPool()
        x, y = p.symbol("x"), p.symbol("y")
        e = build(ops, {"x": x, "y": y}, p.integer, {"sin": quenlith.sin, "cos": quenlith.cos, "exp": quenlith.exp})
        t0 = time.perf_counter()
        quenlith.diff(e, x)
        return time.perf_counter() - t0

    def q_nested():
        p = quenlith.ExprPool()
        x = p.symbol("x")
        e = nested(500, x, quenlith.sin, quenlith.cos)
        t0 = time.perf_counter()
        quenlith.diff(e, x)
        return time.perf_counter() - t0

    print("(a) d/dx: median times of %d interleaved runs, ratio = median of quenlith/peer per run" % RUNS)
    print("    %-10s %-24s %12s %12s %9s" % ("peer", "row", "quenlith", "peer", "ratio"))
    for name, mod in (("symengine", symengine), ("sympy", sympy)):
        if mod is None:
            print(f"    {name} not installed: skipped")
            continue
        x, y = mod.Symbol("x"), mod.Symbol("y")
        e = build(ops, {"x": x, "y": y}, mod.Integer, {"sin": mod.sin, "cos": mod.cos, "exp": mod.exp})
        n = nested(500, x, mod.sin, mod.cos)
        rows = [("random 10^4 nodes", q_random, timed(lambda: mod.diff(e, x)))]
        # sympy takes about a minute on the nested row: left out.
        if mod is not sympy:
            rows.append(("nested depth 500", q_nested, timed(lambda: mod.diff(n, x))))
        for row, q, peer in rows:
            tq, tp, ratio = interleaved(q, peer, 3 if mod is sympy else RUNS)
            print(f"    {name:10s} {row:24s} {tq * 1e3:9.2f} ms {tp * 1e3:9.2f} ms {ratio:8.2f}x")


WIDE_SIZES = (2_500, 10_000, 20_000)
# Leaves of the two wide families: x as often as y and z, and x one leaf in
# forty, so that most of the expression is free of x.
WIDE_LEAVES = {
    "x, y, z": ("x", "y", "z", 2, 3, 5),
    "x rare": ("x",) + ("y", "z", 2, 3, 5) * 8 + ("y", "z"),
}


def slope(ns, ts):
    """Least-squares slope of log t over log n."""
    import math
    lx = [math.log(n) for n in ns]
    ly = [math.log(t) for t in ts]
    mx, my = sum(lx) / len(lx), sum(ly) / len(ly)
    return sum((a - mx) * (b - my) for a, b in zip(lx, ly)) / sum((a - mx) ** 2 for a in lx)


def bench_wide():
    if symengine is None:
        print("(w) symengine not installed: skipped")
        return
    fns_q = {"sin": quenlith.sin, "cos": quenlith.cos, "exp": quenlith.exp}
    fns_s = {"sin": symengine.sin, "cos": symengine.cos, "exp": symengine.exp}
    print("(w) wide d/dx against symengine: median times of %d interleaved runs, ratio = median per run" % RUNS)
    print("    %-10s %8s %12s %12s %9s" % ("leaves", "nodes", "quenlith", "symengine", "ratio"))
    for family, leaves in WIDE_LEAVES.items():
        tqs, tss, rs = [], [], []
        for n in WIDE_SIZES:
            ops = recipe(n, 1, leaves)

            def q_run():
                p = quenlith.ExprPool()
                sym = {v: p.symbol(v) for v in "xyz"}
                e = build(ops, sym, p.integer, fns_q)
                t0 = time.perf_counter()
                quenlith.diff(e, sym["x"])
                return time.perf_counter() - t0

            ssym = {v: symengine.Symbol(v) for v in "xyz"}
            se = build(ops, ssym, symengine.Integer, fns_s)
            tq, ts, ratio = interleaved(q_run, timed(lambda: symengine.diff(se, ssym["x"])))
            tqs.append(tq)
            tss.append(ts)
            rs.append(ratio)
            print(f"    {family:10s} {n:8d} {tq * 1e3:9.2f} ms {ts * 1e3:9.2f} ms {ratio:8.2f}x")
        print(f"    {family:10s} exponents: quenlith {slope(WIDE_SIZES, tqs):.2f}, symengine "
              f"{slope(WIDE_SIZES, tss):.2f}, ratio {slope(WIDE_SIZES, rs):.2f}")


def bench_batch():
    pool = quenlith.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    ops = recipe(50, 7)
    qe = build(ops, {"x": x, "y": y}, pool.integer, {"sin": quenlith.sin, "cos": quenlith.cos, "exp": quenlith.exp})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        f = quenlith.compile_expr(qe, [x, y])
    n = 1_000_000
    rng = random.Random(3)
    xs = [rng.uniform(-1, 1) for _ in range(n)]
    ys = [rng.uniform(-1, 1) for _ in range(n)]
    flat = xs + ys
    q = timed(lambda: f.call_batch_raw(flat, 2, n))
    if sympy is None or numpy is None:
        print(f"(b) call_batch_raw, 10^6 points of a 50-node expression, list input: {q() * 1e3:.1f} ms")
        return
    sx, sy = sympy.Symbol("x"), sympy.Symbol("y")
    se = build(ops, {"x": sx, "y": sy}, sympy.Integer, {"sin": sympy.sin, "cos": sympy.cos, "exp": sympy.exp})
    g = sympy.lambdify((sx, sy), se, "numpy")
    ax, ay = numpy.array(xs), numpy.array(ys)
    tq, tn, ratio = interleaved(q, timed(lambda: g(ax, ay)), 5)
    got = f.call_batch_raw(flat[:1000] + flat[n:n + 1000], 2, 1000)
    ref = g(ax[:1000], ay[:1000])
    err = max(abs(a - b) / (1 + abs(b)) for a, b in zip(got, ref))
    print(f"(b) call_batch_raw, 10^6 points of a 50-node expression, list input: {tq * 1e3:.1f} ms")
    print(f"    numpy (sympy lambdify): {tn * 1e3:.1f} ms; ratio quenlith/numpy {ratio:.2f}; max rel. diff {err:.1e}")


def write_recipe(path, n_nodes=10_000, family=None):
    leaves = WIDE_LEAVES[family] if family else ("x", "y", 2, 3, 5)
    with open(path, "w") as out:
        for op in recipe(n_nodes, 1, leaves):
            out.write(f"{op[1]}\n" if op[0] == "leaf" else f"{op[0]}\n")


if __name__ == "__main__":
    if sys.argv[1:2] == ["recipe"]:
        # recipe FILE [NODES [FAMILY]], FAMILY one of the wide leaf sets.
        write_recipe(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 10_000,
                     sys.argv[4] if len(sys.argv) > 4 else None)
        sys.exit(0)
    parts = sys.argv[1:] or ["diff", "wide", "batch"]
    if "diff" in parts:
        bench_diff()
    if "wide" in parts:
        bench_wide()
    if "batch" in parts:
        bench_batch()
