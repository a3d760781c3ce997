"""Limits and truncated series against sympy (limit, series) and symengine
(series), on the examples the limit driver and the expansion compute.

Each quenlith run works in a fresh pool, built before the clock starts, so
that interning and the simplifier's nodes from an earlier run do not make
repeats free; for the same reason sympy's cache is cleared before each run.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/series_peers.py
(peers installed in the venv; each is skipped when missing; --small runs only
the small calls against python-flint, --constants only the series over the
fields of constants)."""

import statistics
import time

import quenlith
import timing

try:
    import symengine
except ImportError:
    symengine = None
try:
    import sympy
except ImportError:
    sympy = None


def best(f, reps=5, clear=None):
    return timing.best(f, reps, before=clear)


# (name, builder over a module-like namespace, point: 0 / "oo", dir)
LIMITS = [
    ("sin(x)/x at 0", lambda m, x: m.sin(x) / x, 0, None),
    ("1/x at 0+", lambda m, x: m.one / x, 0, "+"),
    ("x*log(x) at 0+", lambda m, x: x * m.log(x), 0, "+"),
    ("(1-cos(x))/x^2 at 0", lambda m, x: (m.one - m.cos(x)) / x ** m.two, 0, None),
    ("x/(x+1) at oo", lambda m, x: x / (x + m.one), "oo", None),
    ("exp(x)/x^5 at oo", lambda m, x: m.exp(x) / x ** m.five, "oo", None),
    ("x^2*exp(-x) at oo", lambda m, x: x ** m.two * m.exp(-x), "oo", None),
    ("-x*exp(x) at oo", lambda m, x: -x * m.exp(x), "oo", None),
]
SERIES = [
    ("exp(x), 10", lambda m, x: m.exp(x), 10),
    ("sin(x)*cos(x), 8", lambda m, x: m.sin(x) * m.cos(x), 8),
    ("1/(1-x), 20", lambda m, x: m.one / (m.one - x), 20),
    ("log(1+x), 8", lambda m, x: m.log(m.one + x), 8),
    ("x^3/(1+x^2)^2, 16", lambda m, x: x ** m.three / (m.one + x ** m.two) ** m.two, 16),
]


# Compositions whose coefficients the power-series arithmetic computes; each
# at three orders, timed as the median of five runs interleaved with the peer.
COMPOSITIONS = [
    ("exp(sin x)", lambda m, x: m.exp(m.sin(x))),
    ("1/cos x", lambda m, x: m.one / m.cos(x)),
    ("log(1+x)*exp(x)", lambda m, x: m.log(m.one + x) * m.exp(x)),
]
COMPOSITION_ORDERS = [10, 20, 50]


class QNs:
    def __init__(self, pool):
        self.sin, self.cos, self.exp, self.log = quenlith.sin, quenlith.cos, quenlith.exp, quenlith.log
        self.one, self.two, self.three, self.five = (pool.integer(n) for n in (1, 2, 3, 5))


class ModNs:
    def __init__(self, mod):
        self.sin, self.cos, self.exp, self.log = mod.sin, mod.cos, mod.exp, mod.log
        self.one, self.two, self.three, self.five = (mod.Integer(n) for n in (1, 2, 3, 5))


def q_time(run):
    """Best of five, each in a fresh pool prepared outside the clock."""
    t = float("inf")
    for _ in range(5):
        p = quenlith.ExprPool()
        x = p.symbol("x")
        call = run(p, x)
        t0 = time.perf_counter()
        call()
        t = min(t, time.perf_counter() - t0)
    return t


def table(title, rows, peers):
    print(title)
    print("    " + " " * 22 + "".join(f"{n:>24s}" for n in ["quenlith"] + peers))
    ratios = {n: [] for n in peers}
    for name, tq, others in rows:
        cells = f"{tq * 1e6:10.1f} us          "
        for n in peers:
            t = others.get(n)
            if t is None:
                cells += f"{'-':>24s}"
            else:
                ratios[n].append(t / tq)
                cells += f"{t * 1e6:12.1f} us ({t / tq:6.1f}x)"
        print(f"    {name:22s}{cells}")
    for n, r in ratios.items():
        if r:
            g = 1.0
            for v in r:
                g *= v
            print(f"    {n}: geometric mean ratio {g ** (1 / len(r)):.1f}x, smallest {min(r):.1f}x")


def bench_limits():
    rows = []
    for name, make, point, d in LIMITS:
        def run(p, x, make=make, point=point, d=d):
            e = make(QNs(p), x)
            pt = p.pos_infinity() if point == "oo" else p.integer(point)
            return lambda: quenlith.limit(e, x, pt, d)

        tq = q_time(run)
        others = {}
        if sympy is not None:
            x = sympy.Symbol("x")
            e = make(ModNs(sympy), x)
            pt = sympy.oo if point == "oo" else point
            others["sympy"] = best(lambda: sympy.limit(e, x, pt, d or "+-"), reps=3, clear=sympy.core.cache.clear_cache)
        rows.append((name, tq, others))
    table("limit", rows, ["sympy"] if sympy else [])


def bench_series():
    rows = []
    for name, make, n in SERIES:
        def run(p, x, make=make, n=n):
            e = make(QNs(p), x)
            return lambda: quenlith.series(e, x, p.integer(0), n)

        tq = q_time(run)
        others = {}
        if sympy is not None:
            x = sympy.Symbol("x")
            e = make(ModNs(sympy), x)
            others["sympy"] = best(lambda: sympy.series(e, x, 0, n), reps=3, clear=sympy.core.cache.clear_cache)
        if symengine is not None:
            x = symengine.Symbol("x")
            e = make(ModNs(symengine), x)
            others["symengine"] = best(lambda: symengine.series(e, x, 0, n))
        rows.append((name, tq, others))
    table("series", rows, [n for n, m in (("sympy", sympy), ("symengine", symengine)) if m is not None])


def bench_compositions(runs=5):
    if symengine is None:
        print("series of compositions: symengine missing, skipped")
        return
    print(f"series of compositions (median of {runs} interleaved runs)")
    print(f"    {'':26s}{'quenlith':>14s}{'symengine':>14s}{'ratio':>9s}")
    for name, make in COMPOSITIONS:
        for n in COMPOSITION_ORDERS:
            tq, ts = [], []
            for _ in range(runs):
                p = quenlith.ExprPool()
                x = p.symbol("x")
                e, zero = make(QNs(p), x), p.integer(0)
                t0 = time.perf_counter()
                quenlith.series(e, x, zero, n)
                tq.append(time.perf_counter() - t0)
                xs = symengine.Symbol("x")
                es = make(ModNs(symengine), xs)
                t0 = time.perf_counter()
                symengine.series(es, xs, 0, n)
                ts.append(time.perf_counter() - t0)
            mq, ms = statistics.median(tq), statistics.median(ts)
            print(f"    {name + ', ' + str(n):26s}{mq * 1e6:11.1f} us{ms * 1e6:11.1f} us{mq / ms:8.2f}x")


# A parameter: the coefficients of exp(sin(x)*y) are polynomials in y, the
# answer at order 256 a few megabytes. sympy needs about a minute at order 16
# already, so it is timed at the smallest order only.
PARAMETER_ORDERS = [16, 64, 128, 256]
SYMPY_PARAMETER_ORDERS = [8]


def bench_parameter_series(runs=5):
    print(f"series(exp(sin(x)*y), x, 0, n) (median of {runs} interleaved runs)")
    peers = [n for n, m in (("symengine", symengine), ("sympy", sympy)) if m is not None]
    print(f"    {'n':>6s}{'quenlith':>14s}" + "".join(f"{n:>14s}{'ratio':>9s}" for n in peers))
    for n in sorted(set(PARAMETER_ORDERS + SYMPY_PARAMETER_ORDERS)):
        tq, tp = [], {name: [] for name in peers}
        for _ in range(runs):
            p = quenlith.ExprPool()
            x, y = p.symbol("x"), p.symbol("y")
            e, zero = quenlith.exp(quenlith.sin(x) * y), p.integer(0)
            t0 = time.perf_counter()
            quenlith.series(e, x, zero, n)
            tq.append(time.perf_counter() - t0)
            if symengine is not None and n in PARAMETER_ORDERS:
                xs, ys = symengine.symbols("x y")
                t0 = time.perf_counter()
                symengine.series(symengine.exp(symengine.sin(xs) * ys), xs, 0, n)
                tp["symengine"].append(time.perf_counter() - t0)
            if sympy is not None and n in SYMPY_PARAMETER_ORDERS:
                sympy.core.cache.clear_cache()
                xs, ys = sympy.symbols("x y")
                t0 = time.perf_counter()
                sympy.series(sympy.exp(sympy.sin(xs) * ys), xs, 0, n)
                tp["sympy"].append(time.perf_counter() - t0)
        mq = statistics.median(tq)
        cells = ""
        for name in peers:
            if tp[name]:
                mp = statistics.median(tp[name])
                cells += f"{mp * 1e3:11.2f} ms{mp / mq:8.1f}x"
            else:
                cells += f"{'-':>14s}{'':>9s}"
        print(f"    {n:6d}{mq * 1e3:11.2f} ms{cells}")


# Small calls, where a fixed cost per call shows: against python-flint's
# fmpq_series (the coefficients as its list of fmpq at that precision) and
# symengine. Each repetition times `SMALL_CALLS` calls of each side in turn,
# quenlith's each in a fresh pool made before the clock starts, as CPU time;
# the rows give the median per call and the median of the per-repetition
# ratios. Run pinned to one core (taskset -c N).
#
# What bounds the rows near 2x (callgrind, per call of log(1+x)*exp(x) at
# order 10, 54k instructions in all): FLINT's log, exp and product 12k, as
# python-flint pays them; the answer's 45 nodes, new in a fresh pool (8
# rationals 4.5k, the exponents 1..9 3.4k, their powers and products 4.3k,
# the coefficients read out of FLINT 2.6k, the nodes the other routes make
# first 1.7k), which python-flint's list of fmpq does not make; the walk's
# bookkeeping over the 6 nodes, about 11k. Nothing left exceeds a tenth.
SMALL = [
    ("1/cos x", lambda m, x: m.one / m.cos(x), lambda x: 1 / x.cos(), [10]),
    ("log(1+x)*exp(x)", lambda m, x: m.log(m.one + x) * m.exp(x), lambda x: (1 + x).log() * x.exp(), [10]),
    ("sin(sin(sin(sin x)))", lambda m, x: m.sin(m.sin(m.sin(m.sin(x)))), lambda x: x.sin().sin().sin().sin(),
     [5, 10, 20, 50]),
]
SMALL_CALLS = 50
SMALL_REPS = 9


def cpu_of(calls):
    """CPU time per call of the calls, run in turn."""
    t0 = time.process_time()
    for c in calls:
        c()
    return (time.process_time() - t0) / len(calls)


def check_small_row(make, fl, n, flint):
    """'ok' where quenlith's coefficients below x^n are python-flint's, to
    the last digit; 'MISMATCH' otherwise."""
    from fractions import Fraction

    p = quenlith.ExprPool()
    x = p.symbol("x")
    s = quenlith.series(make(QNs(p), x), x, p.integer(0), n)
    old = flint.ctx.cap
    flint.ctx.cap = n
    try:
        theirs = [Fraction(int(c.p), int(c.q)) for c in fl(flint.fmpq_series([0, 1])).coeffs()]
    finally:
        flint.ctx.cap = old
    theirs += [Fraction(0)] * (n - len(theirs))
    if sympy is None:
        return "unchecked"
    to_sympy = _referee_to_sympy()
    xs = sympy.Symbol("x")
    body = sympy.Poly(sum((to_sympy(t, {"x": xs}) for t in s.expr.node()[1] if t.node()[0] != "big_o"),
                          sympy.Integer(0)), xs)
    ours = [Fraction(int(c.p), int(c.q)) for c in (body.coeff_monomial(xs ** k) for k in range(n))]
    return "ok" if ours == theirs[:n] else "MISMATCH"


def bench_small_calls():
    try:
        import flint
    except ImportError:
        print("small series calls: python-flint missing, skipped")
        return
    print(f"small series calls (CPU time per call, median of {SMALL_REPS} repetitions of {SMALL_CALLS} calls)")
    print(f"    {'':28s}{'quenlith':>12s}{'fmpq_series':>14s}{'ratio':>8s}{'symengine':>12s}{'ratio':>8s}  answer")

    for name, make, fl, orders in SMALL:
        for n in orders:
            verdict = check_small_row(make, fl, n, flint)

            def ours():
                calls = []
                for _ in range(SMALL_CALLS):
                    p = quenlith.ExprPool()
                    x = p.symbol("x")
                    e, zero = make(QNs(p), x), p.integer(0)
                    calls.append(lambda e=e, x=x, zero=zero: quenlith.series(e, x, zero, n))
                return cpu_of(calls)

            def peer():
                old = flint.ctx.cap
                flint.ctx.cap = n
                try:
                    return cpu_of([lambda: fl(flint.fmpq_series([0, 1])).coeffs()] * SMALL_CALLS)
                finally:
                    flint.ctx.cap = old

            def sym():
                xs = symengine.Symbol("x")
                es = make(ModNs(symengine), xs)
                return cpu_of([lambda: symengine.series(es, xs, 0, n)] * SMALL_CALLS)

            ts = timing.rounds([ours, peer, sym if symengine is not None else None], SMALL_REPS)
            tq, tf, tsym = ts
            rf = statistics.median(a / b for a, b in zip(tq, tf))
            cells = f"{statistics.median(tq) * 1e6:9.1f} us{statistics.median(tf) * 1e6:11.1f} us{rf:8.2f}"
            if tsym:
                rs = statistics.median(a / b for a, b in zip(tq, tsym))
                cells += f"{statistics.median(tsym) * 1e6:9.1f} us{rs:8.2f}"
            print(f"    {name + ', ' + str(n):28s}{cells}  {verdict}", flush=True)


# Series whose coefficients lie in the field of the expression's constants:
# a symbol, a root, e, sin 1 and cos 1, log 2. Each repetition times
# `CONSTANT_CALLS` calls of each side in turn (quenlith's each in a fresh
# pool made before the clock starts) as CPU time; the rows give the median
# per call and the median of the per-repetition ratios. Every answer is
# checked first: against symengine's, and where the two differ, against
# sympy's, which tells which of them is wrong. symengine aborts the process
# on log(2 + x) (FLINT's log of a series whose constant term is not 1), so
# that row has sympy alone as referee and no ratio.
def _sum_ak(m, x, k):
    t = m.zero
    for i in range(k + 1):
        t = t + m.symbol(f"a{i}") * x ** m.integer(i) * m.sin(x)
    return t


CONSTANT_ROWS = [
    ("2*exp(x)", lambda m, x: m.integer(2) * m.exp(x), [6], True),
    ("a*exp(x)", lambda m, x: m.symbol("a") * m.exp(x), [6], True),
    ("sqrt(2)*exp(x)", lambda m, x: m.sqrt(m.integer(2)) * m.exp(x), [6], True),
    ("sin(x + 1)", lambda m, x: m.sin(x + m.one), [6], True),
    ("exp(x + a)", lambda m, x: m.exp(x + m.symbol("a")), [6], True),
    ("log(2 + x)", lambda m, x: m.log(m.two + x), [6], False),
    ("sin(exp(x))", lambda m, x: m.sin(m.exp(x)), [5, 10, 20, 50], True),
    ("sum a_k x^k sin x, K=10", lambda m, x: _sum_ak(m, x, 10), [10], True),
    ("sum a_k x^k sin x, K=20", lambda m, x: _sum_ak(m, x, 20), [10], True),
]
CONSTANT_CALLS = 20
CONSTANT_REPS = 9


class FieldNs:
    """Builders over quenlith (a pool) or a sympy-like module."""

    def __init__(self, pool=None, mod=None):
        src = quenlith if pool is not None else mod
        self.sin, self.exp, self.log, self.sqrt = src.sin, src.exp, src.log, src.sqrt
        if pool is not None:
            self.integer, self.symbol = pool.integer, pool.symbol
        else:
            self.integer, self.symbol = mod.Integer, mod.Symbol
        self.zero, self.one, self.two = (self.integer(n) for n in (0, 1, 2))


def _referee_to_sympy():
    import os
    import sys

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    from referee import to_sympy

    return to_sympy


def _same_series(a, b, x, order):
    """Whether two sympy polynomials in x agree in every coefficient below
    x^order, to 40 digits at two points of their other symbols."""
    import random

    d = sympy.expand(a - b)
    names = sorted(d.free_symbols - {x}, key=str)
    rng = random.Random(88)
    for _ in range(2):
        at = {s: sympy.Rational(rng.randint(1, 97), rng.randint(1, 97)) for s in names}
        e = sympy.expand(d.subs(at))
        for k in range(order):
            if abs(sympy.N(e.coeff(x, k), 40)) > sympy.Float("1e-30"):
                return False
    return True


def check_constant_row(make, n, peer):
    """'ok', 'symengine wrong' or 'MISMATCH', from the answers of quenlith,
    symengine (where `peer`) and sympy."""
    to_sympy = _referee_to_sympy()
    p = quenlith.ExprPool()
    x = p.symbol("x")
    s = quenlith.series(make(FieldNs(pool=p), x), x, p.integer(0), n)
    xs = sympy.Symbol("x")
    body = sympy.Integer(0)
    for t in s.expr.node()[1]:
        if t.node()[0] != "big_o":
            body += to_sympy(t, {"x": xs})
    if peer and symengine is not None:
        xe = symengine.Symbol("x")
        theirs = sympy.sympify(symengine.series(make(FieldNs(mod=symengine), xe), xe, 0, n))
        if _same_series(body, theirs, xs, n):
            return "ok"
    ref = sympy.series(make(FieldNs(mod=sympy), xs), xs, 0, n).removeO()
    if not _same_series(body, ref, xs, n):
        return "MISMATCH"
    return "symengine wrong" if peer and symengine is not None else "ok (sympy)"


def bench_constant_fields():
    if sympy is None:
        print("series over constant fields: sympy missing, skipped")
        return
    print(f"series over constant fields (CPU time per call, median of {CONSTANT_REPS} repetitions "
          f"of {CONSTANT_CALLS} calls)")
    print(f"    {'':30s}{'quenlith':>12s}{'symengine':>12s}{'ratio':>8s}  answer")

    for name, make, orders, peer in CONSTANT_ROWS:
        for n in orders:
            verdict = check_constant_row(make, n, peer)

            def ours(make=make, n=n):
                calls = []
                for _ in range(CONSTANT_CALLS):
                    p = quenlith.ExprPool()
                    x = p.symbol("x")
                    e, zero = make(FieldNs(pool=p), x), p.integer(0)
                    calls.append(lambda e=e, x=x, zero=zero: quenlith.series(e, x, zero, n))
                return cpu_of(calls)

            def theirs(make=make, n=n):
                xs = symengine.Symbol("x")
                es = make(FieldNs(mod=symengine), xs)
                return cpu_of([lambda: symengine.series(es, xs, 0, n)] * CONSTANT_CALLS)

            tq, ts = timing.rounds([ours, theirs if peer and symengine is not None else None], CONSTANT_REPS)
            cells = f"{statistics.median(tq) * 1e6:9.1f} us"
            if ts:
                r = statistics.median(a / b for a, b in zip(tq, ts))
                cells += f"{statistics.median(ts) * 1e6:9.1f} us{r:8.2f}"
            else:
                cells += f"{'-':>12s}{'-':>8s}"
            print(f"    {name + ', ' + str(n):30s}{cells}  {verdict}", flush=True)


if __name__ == "__main__":
    import sys

    if "--small" in sys.argv[1:]:
        bench_small_calls()
        sys.exit(0)
    if "--constants" in sys.argv[1:]:
        bench_constant_fields()
        sys.exit(0)
    bench_small_calls()
    bench_constant_fields()
    bench_limits()
    bench_series()
    bench_compositions()
    bench_parameter_series()
