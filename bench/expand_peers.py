"""Expansion against symengine's expand.

(f) simplify_expanded of the product over i = 1..k of
    (sin x + cos y + exp(x*y) + i), built factor by factor;
(n) poly_normal(p.add(a) * p.add(b), a + b) with m + m symbols;
(s) simplify_expanded of the same product;
(p) simplify_expanded of the product over j = 1..m of (x + j), built factor
    by factor, and of the one over (x^2 + j).

Every row is timed in 7 runs, quenlith's and symengine's in turn, quenlith's
in a fresh pool each time (a row whose call takes under a few milliseconds
in more runs, up to 201, as such times vary more); it shows the median
times and the median of the per-run ratios quenlith/symengine, and each
family ends with the time exponents of both sides (slope of log time over
log size). A call that does
not answer within LIMIT seconds in a child process under a 4 GB address-space
cap shows as "-" with its error.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/expand_peers.py
(symengine installed in the venv). Pass f, n, s or p to run one family only."""

import math
import resource
import sys
import time

import quenlith
from timing import in_child, interleaved, timed

try:
    import symengine
except ImportError:
    symengine = None

RUNS = 7
MAX_RUNS = 201
# A row's runs take about this long in all, within RUNS and MAX_RUNS.
ROW_SECONDS = 0.1
LIMIT = 20.0
CHILD_MEMORY = 4 << 30


def slope(xs, ts):
    pts = [(math.log(x), math.log(t)) for x, t in zip(xs, ts) if t]
    if len(pts) < 2:
        return float("nan")
    mx = sum(p[0] for p in pts) / len(pts)
    my = sum(p[1] for p in pts) / len(pts)
    return sum((a - mx) * (b - my) for a, b in pts) / sum((a - mx) ** 2 for a, _ in pts)


def functions_product(mod, k, p=None):
    if mod is quenlith:
        x, y = p.symbol("x"), p.symbol("y")
        e = p.integer(1)
        for i in range(1, k + 1):
            e = e * (quenlith.sin(x) + quenlith.cos(y) + quenlith.exp(x * y) + p.integer(i))
        return e
    x, y = symengine.symbols("x y")
    e = symengine.Integer(1)
    for i in range(1, k + 1):
        e = e * (symengine.sin(x) + symengine.cos(y) + symengine.exp(x * y) + i)
    return e


def linear_product(mod, m, power, p=None):
    if mod is quenlith:
        x = p.symbol("x")
        e = p.integer(1)
        for j in range(1, m + 1):
            e = e * (x ** p.integer(power) + p.integer(j) if power > 1 else x + p.integer(j))
        return e
    x = symengine.Symbol("x")
    e = symengine.Integer(1)
    for j in range(1, m + 1):
        e = e * (x**power + j)
    return e


def wide_product(mod, m, p=None):
    if mod is quenlith:
        a = [p.symbol(f"a{i}") for i in range(m)]
        b = [p.symbol(f"b{i}") for i in range(m)]
        return p.add(a) * p.add(b), a + b
    a = symengine.symbols(" ".join(f"a{i}" for i in range(m)))
    b = symengine.symbols(" ".join(f"b{i}" for i in range(m)))
    return symengine.Add(*a) * symengine.Add(*b), None


def quenlith_run(make, call):
    def run():
        p = quenlith.ExprPool()
        e = make(p)
        t0 = time.perf_counter()
        call(e)
        return time.perf_counter() - t0
    return run


def answers_in_time(make_and_call, queue):
    # A call that grows without bound ends in MemoryError here, not in the
    # machine's swap.
    resource.setrlimit(resource.RLIMIT_AS, (CHILD_MEMORY, CHILD_MEMORY))
    try:
        t = make_and_call()
    except Exception as exc:  # a refusal is shown, not timed
        queue.put(f"{type(exc).__name__}: {exc}")
        return
    queue.put(t)


def row(label, size, ours, theirs, sizes, tqs, tss):
    got = in_child(answers_in_time, (ours,), LIMIT)
    if not isinstance(got, float):
        print(f"    {label:26s} {size:6d} {'-':>12s} {'':12s} {'':9s} {got or ''}")
        return
    runs = max(RUNS, min(MAX_RUNS, int(ROW_SECONDS / max(got, 1e-6))))
    tq, ts, ratio = interleaved(ours, timed(theirs), runs)
    sizes.append(size)
    tqs.append(tq)
    tss.append(ts)
    print(f"    {label:26s} {size:6d} {tq * 1e3:9.3f} ms {ts * 1e3:9.3f} ms {ratio:8.2f}x")


def family(title, label, sizes, ours, theirs):
    print(title)
    print("    %-26s %6s %12s %12s %9s" % ("", "size", "quenlith", "symengine", "ratio"))
    done, tqs, tss = [], [], []
    for n in sizes:
        row(label, n, ours(n), theirs(n), done, tqs, tss)
    print(f"    {label:26s} exponents: quenlith {slope(done, tqs):.2f}, symengine {slope(done, tss):.2f}")


def bench_functions():
    family("(f) simplify_expanded of prod (sin x + cos y + exp(x*y) + i), i = 1..k", "functions, k", range(2, 11),
           lambda k: quenlith_run(lambda p: functions_product(quenlith, k, p), quenlith.simplify_expanded),
           lambda k: (lambda e: lambda: symengine.expand(e))(functions_product(symengine, k)))


def bench_poly_normal():
    def ours(m):
        def make(p):
            return wide_product(quenlith, m, p)
        return quenlith_run(make, lambda ev: quenlith.poly_normal(ev[0], ev[1]))
    family("(n) poly_normal(p.add(a) * p.add(b), a + b), m + m symbols", "poly_normal, m",
           [2, 3, 4, 6, 8, 12, 16, 17, 24, 32, 50, 100, 200, 300, 400, 500],
           ours, lambda m: (lambda e: lambda: symengine.expand(e))(wide_product(symengine, m)[0]))


def bench_simplify_wide():
    family("(s) simplify_expanded(p.add(a) * p.add(b)), m + m symbols", "simplify_expanded, m", [100, 200, 300, 400, 500],
           lambda m: quenlith_run(lambda p: wide_product(quenlith, m, p)[0], quenlith.simplify_expanded),
           lambda m: (lambda e: lambda: symengine.expand(e))(wide_product(symengine, m)[0]))


def bench_linear():
    for power in (1, 2):
        name = "x" if power == 1 else "x^2"
        family(f"(p) simplify_expanded of prod ({name} + j), j = 1..m", f"{name} + j, m", [10, 20, 30, 40, 100, 200, 500],
               lambda m: quenlith_run(lambda p: linear_product(quenlith, m, power, p), quenlith.simplify_expanded),
               lambda m: (lambda e: lambda: symengine.expand(e))(linear_product(symengine, m, power)))


if __name__ == "__main__":
    if symengine is None:
        print("symengine is not installed: nothing to compare with")
        sys.exit(0)
    parts = sys.argv[1:] or ["f", "n", "s", "p"]
    if "f" in parts:
        bench_functions()
    if "n" in parts:
        bench_poly_normal()
    if "s" in parts:
        bench_simplify_wide()
    if "p" in parts:
        bench_linear()
