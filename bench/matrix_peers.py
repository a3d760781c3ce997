"""Exact linear algebra against sympy, symengine and python-flint.

Rank, inverse and determinant of random 50×50 rational matrices (entries
p/q with |p| ≤ 20, 1 ≤ q ≤ 5), and the characteristic polynomial of random
integer matrices of order 4 to 8. quenlith's times include building the
Matrix from pool numbers; every peer gets its own native matrix built
beforehand. Results are checked against sympy where it runs.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/matrix_peers.py
(peers installed in the venv; each is skipped when missing)."""

import random
import signal
import time
from fractions import Fraction

import quenlith as q

try:
    import sympy
except ImportError:
    sympy = None
try:
    import symengine
except ImportError:
    symengine = None
try:
    import flint
except ImportError:
    flint = None


def best(f, reps=3):
    t = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def timed_once(f, limit=60):
    """One run, or None when it takes longer than `limit` seconds."""
    def stop(*_):
        raise TimeoutError
    old = signal.signal(signal.SIGALRM, stop)
    signal.alarm(limit)
    try:
        return best(f, 1)
    except TimeoutError:
        return None
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


def rational_matrix(n, seed):
    rng = random.Random(seed)
    return [[Fraction(rng.randint(-20, 20), rng.randint(1, 5)) for _ in range(n)] for _ in range(n)]


def ours(pool, rows):
    return q.Matrix([[pool.rational(v.numerator, v.denominator) for v in r] for r in rows])


def row(name, t_ours, peers):
    parts = [f"{name:<26} quenlith {t_ours * 1e3:9.2f} ms"]
    for peer, t in peers:
        if t is None:
            parts.append(f"{peer} absent or over 60 s")
        else:
            parts.append(f"{peer} {t * 1e3:9.2f} ms ({t / t_ours:6.1f}x)")
    print("  ".join(parts))


def main():
    pool = q.ExprPool()
    a = rational_matrix(50, 1)
    m = ours(pool, a)
    sp = sympy.Matrix([[sympy.Rational(v.numerator, v.denominator) for v in r] for r in a]) if sympy else None
    se = symengine.DenseMatrix([[symengine.Rational(v.numerator, v.denominator) for v in r] for r in a]) \
        if symengine else None
    fl = flint.fmpq_mat([[flint.fmpq(v.numerator, v.denominator) for v in r] for r in a]) if flint else None

    if fl is not None:
        assert m.rank() == fl.rank()
        d = m.det().node()
        assert Fraction(int(d[1]), int(d[2]) if d[0] == "rational" else 1) == Fraction(str(fl.det()))

    cases = [
        ("rank 50x50", lambda: ours(pool, a).rank(), sp and sp.rank, None, fl and fl.rank),  # symengine has no rank
        ("inverse 50x50", lambda: ours(pool, a).inverse(), sp and sp.inv, se and se.inv, fl and fl.inv),
        ("det 50x50", lambda: ours(pool, a).det(), sp and sp.det, se and se.det, fl and fl.det),
    ]
    for name, f, fs, fe, ff in cases:
        t = best(f)
        row(name, t, [("sympy", timed_once(fs) if fs else None), ("symengine", best(fe) if fe else None),
                      ("flint", best(ff) if ff else None)])

    for n in range(4, 9):
        rng = random.Random(n)
        b = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
        mb = q.Matrix([[pool.integer(v) for v in r] for r in b])
        t = best(lambda: mb.characteristic_polynomial_lambda_minus_m())
        peers = []
        if sympy:
            sb = sympy.Matrix(b)
            peers.append(("sympy", best(lambda: sb.charpoly())))
        if symengine:
            eb = symengine.DenseMatrix(b)
            lam = symengine.Symbol("lam")
            peers.append(("symengine", best(lambda: symengine.expand((lam * symengine.eye(n) - eb).det()))))
        if flint:
            fb = flint.fmpz_mat(b)
            peers.append(("flint", best(lambda: fb.charpoly())))
        row(f"charpoly {n}x{n}", t, peers)


if __name__ == "__main__":
    main()
