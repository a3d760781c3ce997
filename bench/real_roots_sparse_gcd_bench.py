"""Real-root isolation and sparse gcd benchmarks.

Run: PYTHONPATH=build/dev/python .venv/bin/python bench/real_roots_sparse_gcd_bench.py
Figures are the best of a few runs in milliseconds. Our real-root figure
includes reading the expression into a polynomial; sympy's real_roots is run
in a child process with a time limit, reported as "> limit" when it passes it.
"""

import multiprocessing as mp
import random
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

SYMPY_LIMIT = 60.0


def best(fn, repeat=3):
    return timing.best(fn, repeat) * 1000.0


def random_poly(n, rng):
    c = [rng.randint(-100, 100) for _ in range(n + 1)]
    c[-1] = c[-1] or 1
    return c


def mignotte(n, a=50):
    # x^n - 2(a x - 1)^2: two roots closer than any separation bound suggests
    c = [0] * (n + 1)
    c[n] += 1
    c[2] -= 2 * a * a
    c[1] += 4 * a
    c[0] -= 2
    return c


def sympy_worker(coeffs, conn):
    x = sympy.Symbol("x")
    t0 = time.perf_counter()
    sympy.real_roots(sympy.Poly(list(reversed(coeffs)), x))
    conn.send((time.perf_counter() - t0) * 1000.0)


def sympy_time(coeffs):
    if sympy is None:
        return None
    a, b = mp.Pipe()
    pr = mp.Process(target=sympy_worker, args=(coeffs, b))
    pr.start()
    pr.join(SYMPY_LIMIT)
    if pr.is_alive():
        pr.kill()
        pr.join()
        return float("inf")
    return a.recv()


def fmt(v):
    if v is None:
        return "n/a"
    if v == float("inf"):
        return f"> {SYMPY_LIMIT * 1000:.0f}"
    return f"{v:.2f}"


def bench_real_roots():
    rng = random.Random(1)
    pool = q.ExprPool()
    x = pool.symbol("x")
    print(f"{'real roots':28} {'ours ms':>10} {'sympy ms':>12} {'flint ms':>10} {'sympy/ours':>11} {'flint/ours':>11}")
    for name, coeffs in [
        ("random deg 100", random_poly(100, rng)),
        ("random deg 500", random_poly(500, rng)),
        ("mignotte deg 100", mignotte(100)),
        ("mignotte deg 500", mignotte(500)),
    ]:
        e = pool.add([pool.integer(c) * x**i for i, c in enumerate(coeffs) if c])
        n_roots = len(q.real_roots(e, x))
        ours = best(lambda: q.real_roots(e, x))
        fl = None
        if flint is not None:
            fp = flint.fmpz_poly(coeffs)
            fl = best(lambda: fp.complex_roots())
        sy = sympy_time(coeffs)
        r_sy = (sy / ours) if sy is not None else None
        r_fl = (fl / ours) if fl is not None else None
        print(
            f"{name + f' ({n_roots} roots)':28} {ours:10.2f} {fmt(sy):>12} {fmt(fl):>10} "
            f"{(f'{r_sy:.1f}' if r_sy not in (None, float('inf')) else fmt(r_sy)):>11} "
            f"{(f'{r_fl:.2f}' if r_fl is not None else 'n/a'):>11}"
        )


def bench_gcd_sparse():
    rng = random.Random(7)
    pool = q.ExprPool()
    vs = [pool.symbol(n) for n in "abcde"]

    def sparse(terms, lead):
        e = vs[0] ** lead
        for _ in range(terms):
            m = pool.integer(rng.randint(-9, 9) or 1)
            m = m * vs[0] ** rng.randint(0, lead - 1)
            for v in vs[1:]:
                m = m * v ** rng.randint(0, 4)
            e = e + m
        return e

    print(f"\n{'gcd, 5 variables':28} {'sparse ms':>10} {'dense ms':>10} {'dense/sparse':>13}")
    for terms in (4, 8):
        c = sparse(terms, 3)
        f = q.MultiPoly.from_symbolic(c * sparse(terms, 2), vs)
        g = q.MultiPoly.from_symbolic(c * sparse(terms, 2), vs)
        want = str(f.gcd(g))
        assert str(q.gcd_sparse(f, g, 2000, 12)) == want
        s = best(lambda: q.gcd_sparse(f, g, 2000, 12))
        d = best(lambda: f.gcd(g))
        print(f"{f'{terms + 1}-term factors':28} {s:10.2f} {d:10.2f} {d / s:13.2f}")


if __name__ == "__main__":
    bench_real_roots()
    bench_gcd_sparse()
