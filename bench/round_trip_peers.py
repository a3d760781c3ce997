"""Expressions into polynomials and back, against symengine and python-flint.

(a) symengine's expand6: e = the expansion of (a0 + ... + a_{N-1})^2 with a0
    then replaced by -(a2 + ... + a_{N-1}); poly_normal(e, a) against
    symengine.expand(e), and MultiPoly.from_symbolic(e, a) beside it;
(b) symengine's R2: the Hermite polynomials by H_{k+1} = 2y H_k - 2k H_{k-1},
    poly_normal (symengine.expand) at every step, up to H_n;
(c) UniPoly.from_symbolic of an expanded polynomial of degree n (20-bit
    coefficients) built just before the call, against python-flint's
    fmpz_poly of a list built just before, and of one node converted again
    and again (CPU time of each call, the timer's own cost taken off);
(d) resultant(p, q, x) of expressions of degree n and n - 1 (20-bit
    coefficients) against fmpz_poly.resultant.

Every row is CPU time, quenlith and the peer in turn (a few calls a
repetition where one call is short), the median of each over the
repetitions and the median of the per-repetition ratios quenlith/peer.
Each answer is checked against the peer's before it is timed.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/round_trip_peers.py
(pass a, b, c or d to run those rows only; --quick for fewer repetitions)."""

import random
import sys
import time
from statistics import median

import quenlith as q
from timing import cpu_per_call as cpu, interleaved, peer, reps_for

symengine, flint = peer("symengine"), peer("flint")

QUICK = "--quick" in sys.argv
RUNS = 5 if QUICK else 11
# A repetition runs about this long on each side.
REP_SECONDS = 0.02


def show(label, tq, tp, ratio, peer, extra=""):
    print(f"  {label:34s} {tq * 1e3:10.3f} ms  {peer} {tp * 1e3:10.3f} ms  ratio {ratio:6.2f}{extra}", flush=True)


def layout_terms(e):
    """{((name, exp), ...): coefficient} of a poly_normal result."""
    node = e.node()
    terms = node[1] if node[0] == "add" else [e]
    out = {}
    for t in terms:
        coef, mono = 1, []
        n = t.node()
        for f in (n[1] if n[0] == "mul" else [t]):
            fn = f.node()
            if fn[0] == "integer":
                coef *= int(fn[1])
            elif fn[0] == "symbol":
                mono.append((fn[1], 1))
            elif fn[0] == "pow":
                mono.append((fn[1].node()[1], int(fn[2].node()[1])))
            else:
                raise AssertionError(fn)
        out[tuple(sorted(mono))] = coef
    return out


def symengine_terms(e):
    out = {}
    for m, c in e.as_coefficients_dict().items():
        mono = tuple(sorted((str(b), int(k)) for b, k in m.as_powers_dict().items() if str(b) != "1"))
        out[mono] = out.get(mono, 0) + int(c)
    return {m: c for m, c in out.items() if c != 0}


def expand6_row(N):
    p = q.ExprPool()
    a = [p.symbol(f"a{i}") for i in range(N)]
    e = q.poly_normal(p.add(a) ** 2, a)
    e = q.subs(e, {a[0]: -p.add(a[2:])})
    A = symengine.symbols(" ".join(f"a{i}" for i in range(N)))
    se = symengine.expand(symengine.Add(*A) ** 2).subs({A[0]: -symengine.Add(*A[2:])})
    assert layout_terms(q.poly_normal(e, a)) == symengine_terms(symengine.expand(se))
    rq = reps_for(lambda: q.poly_normal(e, a), REP_SECONDS)
    rs = reps_for(lambda: symengine.expand(se), REP_SECONDS)
    tq, ts, ratio = interleaved(lambda: cpu(lambda: q.poly_normal(e, a), rq),
                                lambda: cpu(lambda: symengine.expand(se), rs), RUNS)
    tm, _, mratio = interleaved(lambda: cpu(lambda: q.MultiPoly.from_symbolic(e, a), rq),
                                lambda: cpu(lambda: symengine.expand(se), rs), RUNS)
    show(f"(a) expand6 poly_normal, N = {N}", tq, ts, ratio, "symengine",
         f"   (from_symbolic {tm * 1e3:.3f} ms, {mratio:.2f}x)")


def hermite_ours(n):
    p = q.ExprPool()
    y = p.symbol("y")
    h0, h1 = p.integer(1), p.integer(2) * y
    for k in range(1, n):
        h0, h1 = h1, q.poly_normal(p.integer(2) * y * h1 - p.integer(2 * k) * h0, [y])
    return h1


def hermite_symengine(n):
    y = symengine.Symbol("y")
    h0, h1 = symengine.Integer(1), 2 * y
    for k in range(1, n):
        h0, h1 = h1, symengine.expand(2 * y * h1 - 2 * k * h0)
    return h1


def hermite_row(n):
    ours = layout_terms(hermite_ours(n))
    assert ours == symengine_terms(hermite_symengine(n))
    rq = reps_for(lambda: hermite_ours(n), REP_SECONDS)
    rs = reps_for(lambda: hermite_symengine(n), REP_SECONDS)
    tq, ts, ratio = interleaved(lambda: cpu(lambda: hermite_ours(n), rq),
                                lambda: cpu(lambda: hermite_symengine(n), rs), RUNS)
    show(f"(b) R2 Hermite H_{n}", tq, ts, ratio, "symengine")


def timer_overhead():
    """The CPU time an empty timed region reads, in seconds."""
    ts = []
    for _ in range(1001):
        t = time.process_time_ns()
        ts.append(time.process_time_ns() - t)
    return median(ts) * 1e-9


def conversion_row(n):
    rng = random.Random(n)
    p = q.ExprPool()
    x = p.symbol("x")
    I = p.integer
    calls = 50
    empty = timer_overhead()

    def coefficients():
        return [rng.getrandbits(20) - 2**19 for _ in range(n + 1)]

    def build(cs):
        return p.add([I(c) * x ** I(i) for i, c in enumerate(cs)])

    for _ in range(3):
        cs = coefficients()
        assert q.UniPoly.from_symbolic(build(cs), x).coefficients() == [int(c) for c in flint.fmpz_poly(cs).coeffs()]

    # Each call converts what was built just before it, as a caller that
    # builds and converts does; the timer's own cost is taken off.
    def fresh_ours():
        total = 0
        for _ in range(calls):
            e = build(coefficients())
            t = time.process_time_ns()
            q.UniPoly.from_symbolic(e, x)
            total += time.process_time_ns() - t
        return total * 1e-9 / calls - empty

    again_e = build(coefficients())

    def again_ours():
        total = 0
        for _ in range(calls):
            t = time.process_time_ns()
            q.UniPoly.from_symbolic(again_e, x)
            total += time.process_time_ns() - t
        return total * 1e-9 / calls - empty

    def fresh_flint():
        total = 0
        for _ in range(calls):
            cs = coefficients()
            t = time.process_time_ns()
            flint.fmpz_poly(cs)
            total += time.process_time_ns() - t
        return total * 1e-9 / calls - empty

    runs = 3 * RUNS
    tq, tf, ratio = interleaved(fresh_ours, fresh_flint, runs)
    ta, _, aratio = interleaved(again_ours, fresh_flint, runs)
    print(f"  {'(c) from_symbolic deg ' + str(n):34s} {tq * 1e6:10.2f} us  python-flint {tf * 1e6:10.2f} us"
          f"  ratio {ratio:6.2f}   (again {ta * 1e6:.2f} us, {aratio:.2f}x)", flush=True)


def resultant_row(n):
    rng = random.Random(11)
    p = q.ExprPool()
    x = p.symbol("x")
    ca = [rng.getrandbits(20) - 2**19 for _ in range(n + 1)]
    cb = [rng.getrandbits(20) - 2**19 for _ in range(n)]
    ca[-1] = ca[-1] or 1
    cb[-1] = cb[-1] or 1
    ea = p.add([p.integer(c) * x ** p.integer(i) for i, c in enumerate(ca)])
    eb = p.add([p.integer(c) * x ** p.integer(i) for i, c in enumerate(cb)])
    fa, fb = flint.fmpz_poly(ca), flint.fmpz_poly(cb)
    assert int(str(q.resultant(ea, eb, x).value)) == int(fa.resultant(fb))
    rq = reps_for(lambda: q.resultant(ea, eb, x), REP_SECONDS)
    rf = reps_for(lambda: fa.resultant(fb), REP_SECONDS)
    tq, tf, ratio = interleaved(lambda: cpu(lambda: q.resultant(ea, eb, x), rq),
                                lambda: cpu(lambda: fa.resultant(fb), rf), RUNS)
    show(f"(d) resultant deg {n}/{n - 1}", tq, tf, ratio, "python-flint")


if __name__ == "__main__":
    sys.set_int_max_str_digits(0)
    rows = [a for a in sys.argv[1:] if a in ("a", "b", "c", "d")] or ["a", "b", "c", "d"]
    if "a" in rows and symengine:
        for N in (50, 100, 200):
            expand6_row(N)
    if "b" in rows and symengine:
        for n in (30, 60, 120):
            hermite_row(n)
    if "c" in rows and flint:
        for n in (10, 50, 100, 400):
            conversion_row(n)
    if "d" in rows and flint:
        for n in (50, 100):
            resultant_row(n)
