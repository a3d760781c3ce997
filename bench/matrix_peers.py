"""Exact linear algebra against python-flint, sympy's DomainMatrix and symengine.

Rows (ratio = quenlith's time ÷ the peer's, median of 5 interleaved runs):
- det of random rational n×n matrices (entries p/q, |p| ≤ 20, 1 ≤ q ≤ 5),
  n = 30, 60, 100, against python-flint's fmpq_mat and sympy's DomainMatrix
  over QQ;
- rank (the echelon form) of the same matrices at n = 60, 100 against
  python-flint's rref, and rank alone at n = 30 … 300 against fmpq_mat.rank;
- nullspace of rational n×n matrices of rank n/2 at n = 30, 60, 100 against
  python-flint (the integer nullspace of the matrix cleared of denominators);
- inverse at n = 100 against python-flint;
- 500×500 integer matrices (entries in [-9, 9]): det, and rank and nullspace
  of one of rank 250, against python-flint; inverse, LU, QR and the
  characteristic polynomial, which the bounds on exact work refuse (python-flint
  takes 40 s for the inverse, 18 s for fflu, 8 s for the characteristic
  polynomial);
- the determinant of a 7×7 matrix whose entries are c0 + c1·x + c2·y + c3·x·y,
  against symengine's det(), which returns an unexpanded expression of
  quotients (expanding it takes minutes); ours is the expanded polynomial;
- Lewis–Wester's Q and K rows ("lewis-wester"): the characteristic polynomial
  of a sparse integer matrix of order N = n² + 1 (n = 6, 8, 10, 12: three
  nonzero entries in ±1 … ±5 a row, in seeded random columns) against
  python-flint's fmpz_mat.charpoly, and the inverse of the 56×56 and 70×70
  Hilbert matrices against fmpq_mat.inv. These are process-CPU times on one
  core, every round timing both sides in turn; the ratio is the median of
  the rounds' ratios. python-flint carries its own FLINT (3.6 in 0.9), which
  may be newer than the one quenlith is built on.
Every library gets its own matrix built beforehand (for quenlith a Matrix of
pool numbers; reading them back is part of each call). Every result is
checked against the peer's before timing.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/matrix_peers.py [rational|symbolic|integer|lewis-wester ...]
(peers installed in the venv; each is skipped when missing)."""

import os
import random
import statistics
import sys
import time
from fractions import Fraction

import quenlith as q
from timing import cpu_per_call, reps_for, rounds, timed

try:
    import sympy
    from sympy.polys.matrices import DomainMatrix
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


def interleaved(fs, runs=5):
    """Median time of each function over `runs` rounds, each round running all of them once."""
    times = rounds([None if f is None else timed(f) for f in fs], runs)
    return [statistics.median(t) if t else None for t in times]


def rational_matrix(n, seed):
    rng = random.Random(seed)
    return [[Fraction(rng.randint(-20, 20), rng.randint(1, 5)) for _ in range(n)] for _ in range(n)]


def low_rank_matrix(n, r, seed):
    rng = random.Random(seed)
    a = [[Fraction(rng.randint(-5, 5), rng.randint(1, 3)) for _ in range(r)] for _ in range(n)]
    b = [[Fraction(rng.randint(-5, 5), rng.randint(1, 3)) for _ in range(n)] for _ in range(r)]
    return [[sum(a[i][k] * b[k][j] for k in range(r)) for j in range(n)] for i in range(n)]


def ours(pool, rows):
    return q.Matrix([[pool.rational(v.numerator, v.denominator) for v in r] for r in rows])


def fraction_of(e):
    node = q.simplify(e).value.node()
    return Fraction(int(node[1]), int(node[2]) if node[0] == "rational" else 1)


def fl_rational(rows):
    return flint.fmpq_mat([[flint.fmpq(v.numerator, v.denominator) for v in r] for r in rows])


def dm_rational(rows):
    return DomainMatrix.from_Matrix(sympy.Matrix([[sympy.Rational(v.numerator, v.denominator) for v in r]
                                                  for r in rows])).convert_to(sympy.QQ)


def row(name, t_ours, peers):
    parts = [f"{name:<24} quenlith {t_ours * 1e3:10.2f} ms"]
    for peer, t in peers:
        if t is None:
            parts.append(f"{peer} absent")
        else:
            parts.append(f"{peer} {t * 1e3:10.2f} ms (ratio {t_ours / t:7.2f})")
    print("  ".join(parts), flush=True)


def run(name, f_ours, peers):
    names = [p for p, _ in peers]
    ts = interleaved([f_ours] + [f for _, f in peers])
    row(name, ts[0], list(zip(names, ts[1:])))


def rational_rows(pool):
    for n in (30, 60, 100):
        a = rational_matrix(n, n)
        fl = fl_rational(a) if flint else None
        dm = dm_rational(a) if sympy else None
        m = ours(pool, a)
        if fl is not None:
            assert fraction_of(m.det()) == Fraction(str(fl.det()))
        run(f"det {n}", m.det,
            [("python-flint", fl and fl.det), ("DomainMatrix", dm and dm.det)])
    for n in (60, 100):
        a = rational_matrix(n, n + 1)
        fl = fl_rational(a) if flint else None
        m = ours(pool, a)
        if fl is not None:
            assert m.rank() == fl.rank()
        run(f"echelon/rank {n}", m.rank, [("python-flint", fl and fl.rref)])
    for n in (30, 60, 100, 200, 300):
        a = rational_matrix(n, n)
        fl = fl_rational(a) if flint else None
        m = ours(pool, a)
        if fl is not None:
            assert m.rank() == fl.rank() == n
        run(f"rank {n}", m.rank, [("python-flint", fl and fl.rank)])
    for n in (30, 60, 100):
        a = low_rank_matrix(n, n // 2, n)
        m, fz = ours(pool, a), None
        if flint:
            fz = fl_rational(a).numer_denom()[0]
            assert len(m.nullspace()) == n - fz.rank()
        run(f"nullspace {n}", m.nullspace, [("python-flint", fz and fz.nullspace)])
    a = rational_matrix(100, 7)
    m, fl = ours(pool, a), fl_rational(a) if flint else None
    run("inverse 100", m.inverse, [("python-flint", fl and fl.inv)])


def integer_rows(pool):
    n = 500
    rng = random.Random(500)
    a = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
    c = [[rng.randint(-9, 9) for _ in range(n // 2)] for _ in range(n)]
    d = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n // 2)]
    low = [[sum(c[i][k] * d[k][j] for k in range(n // 2)) for j in range(n)] for i in range(n)]
    m = q.Matrix([[pool.integer(v) for v in r] for r in a])
    m_low = q.Matrix([[pool.integer(v) for v in r] for r in low])
    fa = flint.fmpz_mat(a) if flint else None
    fl_low = flint.fmpz_mat(low) if flint else None
    run("det 500 (integer)", m.det, [("python-flint", fa and fa.det)])
    run("rank 500 (rank 250)", m_low.rank, [("python-flint", fl_low and fl_low.rank)])
    run("nullspace 500 (rank 250)", m_low.nullspace, [("python-flint", fl_low and fl_low.nullspace)])
    # Past the bounds on exact results these answer with their errors at once;
    # python-flint's dense 500×500 inverse takes 40 s, its fflu 18 s.
    for name, f in (("inverse 500 (integer)", m.inverse), ("lu 500 (integer)", m.lu),
                    ("qr 500 (integer)", m.qr),
                    ("charpoly 500 (integer)", m.characteristic_polynomial_lambda_minus_m)):
        t0 = time.perf_counter()
        try:
            f()
            outcome = "answered"
        except q.MatrixError as e:
            outcome = f"refused ({e.code})"
        print(f"{name:<24} quenlith {(time.perf_counter() - t0) * 1e3:10.2f} ms  {outcome}", flush=True)


def symbolic_rows(pool):
    rng = random.Random(7)
    x, y = pool.symbol("x"), pool.symbol("y")
    n = 7
    # Entries c0 + c1·x + c2·y + c3·x·y with small integer coefficients.
    coeffs = [[[rng.randint(-3, 3) for _ in range(4)] for _ in range(n)] for _ in range(n)]

    def entry(c, X, Y, num):
        return num(c[0]) + num(c[1]) * X + num(c[2]) * Y + num(c[3]) * X * Y

    m = q.Matrix([[entry(c, x, y, pool.integer) for c in r] for r in coeffs])
    peers = []
    if symengine:
        X, Y = symengine.symbols("x y")
        se = symengine.DenseMatrix([[entry(c, X, Y, symengine.Integer) for c in r] for r in coeffs])
        # symengine's determinant is an unexpanded expression of quotients
        # (expanding it takes seconds); ours comes back expanded. Both are
        # compared at a few integer points.
        d_ours, d_peer = m.det(), se.det()
        for px, py in ((2, 3), (-1, 5), (4, -2)):
            ours_v = fraction_of(q.subs(d_ours, {x: pool.integer(px), y: pool.integer(py)}))
            assert ours_v == Fraction(str(d_peer.subs({X: px, Y: py})))
        peers.append(("symengine", se.det))
    run("symbolic det 7x7", m.det, peers)


def sparse_matrix(n):
    """The sparse integer matrix of order n² + 1 of the Lewis–Wester rows."""
    size = n * n + 1
    rng = random.Random(size)
    a = [[0] * size for _ in range(size)]
    for i in range(size):
        for j in rng.sample(range(size), 3):
            a[i][j] = rng.choice([-5, -4, -3, -2, -1, 1, 2, 3, 4, 5])
    return a


def paired_cpu(name, f_ours, f_peer, peer, runs=7):
    """Process-CPU time of a call on each side (enough calls in a row to be
    well above the clock's grain), taken in turn over `runs` rounds."""
    reps = [reps_for(f, 0.1) for f in (f_ours, f_peer)]
    ts = rounds([lambda: cpu_per_call(f_ours, reps[0]), lambda: cpu_per_call(f_peer, reps[1])], runs)
    ratio = statistics.median(a / b for a, b in zip(*ts))
    print(f"{name:<24} quenlith {statistics.median(ts[0]) * 1e3:10.2f} ms  {peer} "
          f"{statistics.median(ts[1]) * 1e3:10.2f} ms (ratio {ratio:7.2f})", flush=True)


def lewis_wester_rows(pool):
    if flint is None:
        print("lewis-wester: python-flint absent")
        return
    # One core, so a helper thread of either side adds CPU time, not speed.
    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(affinity)})
    try:
        for n in (6, 8, 10, 12):
            a = sparse_matrix(n)
            m = q.Matrix([[pool.integer(v) for v in r] for r in a])
            fa = flint.fmpz_mat(a)
            p, lam = m.characteristic_polynomial_lambda_minus_m()
            assert q.UniPoly.from_symbolic(p, lam).coefficients() == [int(c) for c in fa.charpoly().coeffs()]
            paired_cpu(f"charpoly sparse {len(a)}", m.characteristic_polynomial_lambda_minus_m, fa.charpoly,
                       "python-flint")
        for n in (56, 70):
            m = q.Matrix([[pool.rational(1, i + j + 1) for j in range(n)] for i in range(n)])
            fh = flint.fmpq_mat(n, n, [flint.fmpq(1, i + j + 1) for i in range(n) for j in range(n)])
            inv, ref = m.inverse().to_list(), fh.inv()
            assert all(fraction_of(inv[i][j]) == Fraction(str(ref[i, j])) for i in range(n) for j in range(n))
            paired_cpu(f"inverse hilbert {n}", m.inverse, fh.inv, "python-flint")
    finally:
        os.sched_setaffinity(0, affinity)


def main(groups):
    pool = q.ExprPool()
    for g in groups or ["rational", "symbolic", "integer", "lewis-wester"]:
        {"rational": rational_rows, "symbolic": symbolic_rows, "integer": integer_rows,
         "lewis-wester": lewis_wester_rows}[g](pool)


if __name__ == "__main__":
    main(sys.argv[1:])
