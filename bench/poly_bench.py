"""Polynomial benchmarks against python-flint, symengine and sympy.

Run: PYTHONPATH=build/dev/python .venv/bin/python bench/poly_bench.py
Pass --slow to include symengine and sympy on the sparse product (minutes).
Pass section names (dense, sparse, gcd, resultant, conversion) to run only those.
Run pinned to one core (taskset -c N) for the paired rows.
Each figure is the best of several runs in milliseconds; peers that are not
installed (or have no such operation) are reported as n/a. Our figures
include the conversion from expressions where the peer's does too.
"""

import random
import sys
import time

import quenlith as q
import timing

try:
    import flint
except ImportError:
    flint = None
try:
    import sympy
except ImportError:
    sympy = None
try:
    import symengine
except ImportError:
    symengine = None


def best(fn, repeat=5, budget=20.0):
    return timing.best(fn, repeat, budget=budget) * 1000.0


def row(name, ours, peers):
    cells = [f"{name:<34}", f"ours {ours:10.2f} ms"]
    for peer, t in peers.items():
        if t is None:
            cells.append(f"{peer} n/a")
        else:
            cells.append(f"{peer} {t:10.2f} ms (ratio {ours / t:6.2f})")
    print(" | ".join(cells), flush=True)


def dense_univariate():
    rng = random.Random(1)
    pool = q.ExprPool()
    x = pool.symbol("x")
    ca = [rng.getrandbits(100) - 2**99 for _ in range(201)]
    cb = [rng.getrandbits(100) - 2**99 for _ in range(201)]
    fa = [rng.getrandbits(50) - 2**49 for _ in range(101)]
    fb = [rng.getrandbits(50) - 2**49 for _ in range(101)]

    def expr(cs):
        return pool.add([pool.integer(c) * x ** i for i, c in enumerate(cs)])

    ea, eb = expr(ca), expr(cb)
    a, b = q.UniPoly.from_symbolic(ea, x), q.UniPoly.from_symbolic(eb, x)
    prod = q.UniPoly.from_symbolic(expr(fa), x) * q.UniPoly.from_symbolic(expr(fb), x)

    peers = {}
    if flint:
        pa, pb = flint.fmpz_poly(ca), flint.fmpz_poly(cb)
        peers["python-flint"] = best(lambda: pa * pb)
    if symengine:
        X = symengine.Symbol("x")
        sa = sum(c * X**i for i, c in enumerate(ca))
        sb = sum(c * X**i for i, c in enumerate(cb))
        peers["symengine"] = best(lambda: symengine.expand(sa * sb), repeat=3)
    if sympy:
        X = sympy.Symbol("x")
        ya, yb = sympy.Poly(list(reversed(ca)), X), sympy.Poly(list(reversed(cb)), X)
        peers["sympy"] = best(lambda: ya * yb)
    row("(a) multiply deg 200, 100-bit", best(lambda: a * b), peers)
    row("(a) convert + multiply", best(lambda: q.UniPoly.from_symbolic(ea, x) * q.UniPoly.from_symbolic(eb, x)),
        {"python-flint": peers.get("python-flint")})

    peers = {}
    if flint:
        fp = flint.fmpz_poly(fa) * flint.fmpz_poly(fb)
        peers["python-flint"] = best(lambda: fp.factor(), repeat=3)
    peers["symengine"] = None
    if sympy:
        X = sympy.Symbol("x")
        yp = sympy.Poly(list(reversed(prod.coefficients())), X)
        peers["sympy"] = best(lambda: yp.factor_list(), repeat=1, budget=1.0)
    row("(a) factor deg 200 (two deg-100)", best(lambda: prod.factor_z(), repeat=3), peers)


def sparse_product():
    pool = q.ExprPool()
    vs = [pool.symbol(n) for n in "xyzt"]
    fe = (1 + vs[0] + vs[1] + vs[2] + vs[3]) ** 20
    f = q.MultiPoly.from_symbolic(fe, vs)
    g = q.MultiPoly.from_symbolic(fe + 1, vs)
    peers = {}
    if flint:
        ctx = flint.fmpz_mpoly_ctx.get(("x", "y", "z", "t"), "lex")
        X, Y, Z, T = ctx.gens()
        ff = (1 + X + Y + Z + T) ** 20
        gg = ff + 1
        peers["python-flint"] = best(lambda: ff * gg, repeat=3)
    slow = "--slow" in sys.argv
    if symengine and slow:
        X, Y, Z, T = symengine.symbols("x y z t")
        sf = symengine.expand((1 + X + Y + Z + T) ** 20)
        peers["symengine"] = best(lambda: symengine.expand(sf * (sf + 1)), repeat=1, budget=1.0)
    if sympy and slow:
        X, Y, Z, T = sympy.symbols("x y z t")
        yf = sympy.Poly((1 + X + Y + Z + T) ** 20, X, Y, Z, T)
        peers["sympy"] = best(lambda: yf * (yf + 1), repeat=1, budget=1.0)
    row("(b) f*(f+1), f=(1+x+y+z+t)^20", best(lambda: f * g, repeat=3), peers)
    row("(b) convert f from expression", best(lambda: q.MultiPoly.from_symbolic(fe, vs), repeat=3), {})


def multivariate_gcd():
    rng = random.Random(5)
    pool = q.ExprPool()
    vs = [pool.symbol(n) for n in "xyz"]

    def rand_terms():
        return [(rng.randint(-2**20, 2**20), [rng.randint(0, 6) for _ in vs]) for _ in range(12)]

    ta, tb, tc = rand_terms(), rand_terms(), rand_terms()

    def ours_of(ts):
        e = pool.integer(0)
        for c, ex in ts:
            t = pool.integer(c)
            for v, k in zip(vs, ex):
                t = t * v ** k
            e = e + t
        return q.MultiPoly.from_symbolic(e, vs)

    a, b, c = ours_of(ta), ours_of(tb), ours_of(tc)
    ac, bc = a * c, b * c
    peers = {}
    if flint:
        ctx = flint.fmpz_mpoly_ctx.get(("x", "y", "z"), "lex")

        def fl(ts):
            r = ctx.from_dict({})
            for coef, ex in ts:
                m = ctx.from_dict({tuple(ex): coef})
                r = r + m
            return r

        fa, fb, fc = fl(ta), fl(tb), fl(tc)
        fac, fbc = fa * fc, fb * fc
        peers["python-flint"] = best(lambda: fac.gcd(fbc))
    peers["symengine"] = None
    if sympy:
        X, Y, Z = sympy.symbols("x y z")

        def sy(ts):
            return sympy.Poly(sum(coef * X**e[0] * Y**e[1] * Z**e[2] for coef, e in ts), X, Y, Z)

        ya, yb, yc = sy(ta), sy(tb), sy(tc)
        yac, ybc = ya * yc, yb * yc
        peers["sympy"] = best(lambda: yac.gcd(ybc), repeat=1, budget=1.0)
    row("(c) gcd of trivariate products", best(lambda: ac.gcd(bc)), peers)


def univariate_resultant():
    # Interleaved with the peer, medians of 7 runs.
    sys.set_int_max_str_digits(0)
    rng = random.Random(11)
    pool = q.ExprPool()
    x = pool.symbol("x")
    for n, bits in ((50, 20), (100, 20), (200, 20), (400, 20), (100, 100)):
        ca = [rng.getrandbits(bits) - 2 ** (bits - 1) for _ in range(n + 1)]
        cb = [rng.getrandbits(bits) - 2 ** (bits - 1) for _ in range(n)]
        ca[-1] = ca[-1] or 1
        cb[-1] = cb[-1] or 1
        ea = pool.add([pool.integer(c) * x**i for i, c in enumerate(ca)])
        eb = pool.add([pool.integer(c) * x**i for i, c in enumerate(cb)])
        ours = timing.timed(lambda: q.resultant(ea, eb, x))
        peers = {}
        if flint:
            fa, fb = flint.fmpz_poly(ca), flint.fmpz_poly(cb)
            assert int(fa.resultant(fb)) == int(str(q.resultant(ea, eb, x).value))
            t_ours, t_peer, _ = timing.interleaved(ours, timing.timed(lambda: fa.resultant(fb)), 7)
            peers["python-flint"] = t_peer * 1000.0
        else:
            t_ours = timing.median([ours() for _ in range(7)])
        # Ours reads both expressions and builds the result expression.
        row(f"(d) resultant deg {n}/{n - 1}, {bits}-bit", t_ours * 1000.0, peers)


def conversion():
    # UniPoly.from_symbolic of an expanded polynomial against python-flint's
    # conversion of the list of its coefficients: CPU time of 200 calls a
    # repetition, taken in turn, the median of the per-repetition ratios.
    rng = random.Random(11)
    pool = q.ExprPool()
    x = pool.symbol("x")
    for n in (10, 50, 100, 400):
        cs = [rng.getrandbits(20) - 2**19 for _ in range(n + 1)]
        e = pool.add([pool.integer(c) * x**i for i, c in enumerate(cs)])
        assert q.UniPoly.from_symbolic(e, x).coefficients() == cs

        def cpu(f, reps=200):
            t0 = time.process_time()
            for _ in range(reps):
                f()
            return (time.process_time() - t0) / reps

        ours = lambda: cpu(lambda: q.UniPoly.from_symbolic(e, x))
        peers = {}
        if flint:
            t_ours, t_peer, ratio = timing.interleaved(ours, lambda: cpu(lambda: flint.fmpz_poly(cs)), 15)
            print(f"{'(e) from_symbolic deg ' + str(n):<34} | ours {t_ours * 1e6:8.2f} us | "
                  f"python-flint fmpz_poly(list) {t_peer * 1e6:8.2f} us (ratio {ratio:6.2f})", flush=True)
        else:
            print(f"{'(e) from_symbolic deg ' + str(n):<34} | ours {ours() * 1e6:8.2f} us | python-flint n/a")


SECTIONS = {
    "dense": dense_univariate,
    "sparse": sparse_product,
    "gcd": multivariate_gcd,
    "resultant": univariate_resultant,
    "conversion": conversion,
}


if __name__ == "__main__":
    chosen = [a for a in sys.argv[1:] if a in SECTIONS] or list(SECTIONS)
    for name in chosen:
        SECTIONS[name]()
