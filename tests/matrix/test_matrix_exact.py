"""Exact linear algebra on rational matrices, checked independently: products
multiplied back, a referee elimination in Fractions, sympy as a referee."""

import contextlib
import math
import random
import subprocess
import sys
import textwrap
from fractions import Fraction as F

import pytest
import sympy

import quenlith as q
from referee import to_sympy
from matrix_helpers import fmul, identity, mat, random_rational, rng, value, values


@pytest.fixture
def pool():
    return q.ExprPool()


def sym(rows):
    return sympy.Matrix([[sympy.Rational(F(v).numerator, F(v).denominator) for v in r] for r in rows])


def sym_expr(e):
    return to_sympy(e)


def sym_matrix(m):
    return sympy.Matrix([[sym_expr(e) for e in row] for row in m.to_list()])


def structured(seed, n, m):
    """Integer matrices with many zeros, repeated and dependent rows: every
    zero test of an elimination on them is met."""
    r = rng(seed)
    rows = [[r.choice([0, 0, 0, 1, -1, 2]) for _ in range(m)] for _ in range(n)]
    for i in range(n):
        if r.random() < 0.3 and i > 0:
            a, b = r.randrange(i), r.randrange(i)
            rows[i] = [x + 2 * y for x, y in zip(rows[a], rows[b])]
        elif r.random() < 0.15:
            rows[i] = [0] * m
    return rows


def referee_echelon(rows):
    """Gauss–Jordan as the echelon form is specified: per column the first
    nonzero row from the pivot row down is swapped up; (pivot columns, input
    rows that supplied a pivot)."""
    a = [[F(x) for x in r] for r in rows]
    origin = list(range(len(a)))
    piv_cols, piv_rows, r = [], [], 0
    for c in range(len(a[0]) if a else 0):
        i = next((i for i in range(r, len(a)) if a[i][c] != 0), None)
        if i is None:
            continue
        a[i], a[r] = a[r], a[i]
        origin[i], origin[r] = origin[r], origin[i]
        for L in range(len(a)):
            if L != r and a[L][c] != 0:
                f = a[L][c] / a[r][c]
                a[L] = [x - f * y for x, y in zip(a[L], a[r])]
        piv_cols.append(c)
        piv_rows.append(origin[r])
        r += 1
        if r == len(a):
            break
    return piv_cols, sorted(piv_rows)


@pytest.mark.parametrize("seed", range(12))
def test_echelon_pivots_match_the_specified_elimination(pool, seed):
    n, m = 3 + seed % 5, 2 + (seed * 7) % 6
    rows = structured(seed, n, m)
    A = mat(pool, rows)
    cols, prow = referee_echelon(rows)
    assert A.rank() == len(cols)
    assert values_of_rows(A.row_space()) == [[F(x) for x in rows[i]] for i in prow]
    assert [values(c) for c in A.column_space()] == [[[F(rows[i][c])] for i in range(n)] for c in cols]


def test_echelon_pivots_when_a_prime_divides_an_entry(pool):
    # The pivot rows are replayed modulo primes above 2^62; an entry equal to
    # the first of them reads as zero there, and the next prime must correct
    # the choice. Rows scaled by large factors need several primes to prove
    # their zero tests.
    p1 = int(sympy.nextprime(2**62))
    rows = [[p1, p1], [1, 2], [0, 1]]
    assert values_of_rows(mat(pool, rows).row_space()) == [[p1, p1], [1, 2]]
    r = rng(7)
    for seed in range(4):
        base = structured(200 + seed, 6, 5)
        big = [[x * (2**90 + r.randrange(2**80)) for x in row] for row in base]
        cols, prow = referee_echelon(big)
        assert values_of_rows(mat(pool, big).row_space()) == [[F(x) for x in big[i]] for i in prow]


def values_of_rows(ms):
    return [values(m)[0] for m in ms]


@pytest.mark.parametrize("seed", range(8))
def test_nullspace_is_the_reduced_echelon_basis(pool, seed):
    n, m = 3 + seed % 4, 4 + seed % 5
    rows = [[F(x) for x in r] for r in structured(100 + seed, n, m)]
    if seed % 2:
        rows = [[x / (1 + (i + j) % 3) for j, x in enumerate(r)] for i, r in enumerate(rows)]
    basis = [values(v) for v in mat(pool, rows).nullspace()]
    rref, pivots = sym(rows).rref()
    free = [j for j in range(m) if j not in pivots]
    assert len(basis) == len(free)
    for v, j in zip(basis, free):
        want = [F(0)] * m
        want[j] = F(1)
        for t, p in enumerate(pivots):
            want[p] = -F(str(rref[t, j]))
        assert [x[0] for x in v] == want
        assert all(x == 0 for x in (row[0] for row in fmul(rows, v)))


@pytest.mark.parametrize("n", [1, 6, 17, 25])
def test_determinant_inverse_and_lu(pool, n):
    a = random_rational(rng(n), n)
    A = mat(pool, a)
    assert value(A.det()) == F(str(sym(a).det()))
    if sym(a).det() != 0:
        assert fmul(a, values(A.inverse())) == identity(n)
    L, U, perm = A.lu()
    lv, uv = values(L), values(U)
    assert fmul(lv, uv) == [a[p] for p in perm]
    # Partial pivoting takes the first of the largest |entries| at each step.
    w = [list(map(F, r)) for r in a]
    for k in range(n):
        p = max(range(k, n), key=lambda i: (abs(w[i][k]), -i))
        assert all(abs(lv[i][k]) <= 1 for i in range(k + 1, n))
        w[k], w[p] = w[p], w[k]
        for i in range(k + 1, n):
            if w[k][k] != 0:
                f = w[i][k] / w[k][k]
                w[i] = [x - f * y for x, y in zip(w[i], w[k])]
    assert uv == [[x if j >= i else F(0) for j, x in enumerate(r)] for i, r in enumerate(w)]


def test_large_integer_matrices_answer_or_refuse_at_once():
    # A 500×500 integer matrix: determinant, rank and nullspace through FLINT,
    # checked modulo primes; inverse, LU, QR and the characteristic
    # polynomial refused by their bound on the exact work.
    script = textwrap.dedent("""
        import random, quenlith as q
        n = 500
        rnd = random.Random(500)
        a = [[rnd.randint(-9, 9) for _ in range(n)] for _ in range(n)]
        c = [[rnd.randint(-9, 9) for _ in range(20)] for _ in range(n)]
        d = [[rnd.randint(-9, 9) for _ in range(n)] for _ in range(20)]
        cols = list(zip(*d))
        low = [[sum(x * y for x, y in zip(row, col)) for col in cols] for row in c]
        pool = q.ExprPool()
        A = q.Matrix([[pool.integer(v) for v in r] for r in a])
        B = q.Matrix([[pool.integer(v) for v in r] for r in low])

        def det_mod(rows, p):
            # Gaussian elimination over Z/p, independent of the library.
            m = [[v % p for v in r] for r in rows]
            det = 1
            for k in range(len(m)):
                piv = next((i for i in range(k, len(m)) if m[i][k]), None)
                if piv is None:
                    return 0
                if piv != k:
                    m[k], m[piv] = m[piv], m[k]
                    det = -det
                pk = m[k]
                det = det * pk[k] % p
                inv = pow(pk[k], -1, p)
                tail = pk[k:]
                for i in range(k + 1, len(m)):
                    r = m[i]
                    f = r[k] * inv % p
                    if f:
                        r[k:] = [(x - f * y) % p for x, y in zip(r[k:], tail)]
            return det % p

        node = A.det().node()
        assert node[0] == "integer"
        p = 2147483629
        assert int(node[1]) % p == det_mod(a, p)
        assert A.rank() == 500 and A.nullspace() == []
        assert B.rank() == 20
        basis = B.nullspace()
        assert len(basis) == 480
        from fractions import Fraction
        from math import lcm
        for v in basis[:: 97]:
            vals = []
            for e in v.to_list():
                k = e[0].node()
                vals.append(Fraction(int(k[1]), int(k[2]) if k[0] == "rational" else 1))
            den = lcm(*(f.denominator for f in vals))
            ints = [int(f * den) for f in vals]
            assert all(sum(a * b for a, b in zip(row, ints)) == 0 for row in low)
        for name in ("inverse", "lu", "qr", "characteristic_polynomial_lambda_minus_m", "minimal_polynomial"):
            try:
                getattr(A, name)()
                raise AssertionError(name)
            except q.MatrixError as e:
                assert e.code in ("E-MAT-006", "E-LINALG-013", "E-EIGEN-009"), (name, e.code)
                assert "Hadamard" in str(e)
        print("ok")
    """)
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr[-2000:]


# QR ----------------------------------------------------------------------

def radical_parts(e):
    """(rational c, integer N) with e = c·sqrt(N): the form every QR entry of a rational matrix has."""
    node = e.node()
    if node[0] in ("integer", "rational"):
        return value(e), 1
    if node[0] == "func" and node[1] == "sqrt" and node[2][0].node()[0] == "integer":
        return F(1), int(node[2][0].node()[1])
    assert node[0] == "mul" and len(node[1]) == 2, str(e)
    c, r = sorted(node[1], key=lambda f: f.node()[0] == "func")
    assert r.node()[1] == "sqrt" and r.node()[2][0].node()[0] == "integer", str(e)
    return value(c), int(r.node()[2][0].node()[1])


def check_qr(a, Q, R):
    """Q·R = A and QᵀQ = I, decided exactly: column k of Q and row k of R carry
    one common sqrt(N_k)."""
    m, n = len(a), len(a[0])
    qp = [[radical_parts(e) for e in row] for row in Q.to_list()]
    rp = [[radical_parts(e) for e in row] for row in R.to_list()]
    roots = []
    for k in range(n):
        ns = {qp[i][k][1] for i in range(m) if qp[i][k][0] != 0} | {rp[k][j][1] for j in range(n) if rp[k][j][0] != 0}
        assert len(ns) == 1
        roots.append(ns.pop())
        assert all(rp[i][k][0] == 0 for i in range(k + 1, n)) and rp[k][k][0] > 0
    for i in range(m):
        for j in range(n):
            assert sum(qp[i][k][0] * rp[k][j][0] * roots[k] for k in range(n)) == F(a[i][j])
    for k in range(n):
        for j in range(n):
            s = sum(qp[i][k][0] * qp[i][j][0] for i in range(m))
            assert (s * roots[k] if k == j else s) == (1 if k == j else 0)


@pytest.mark.parametrize("seed", range(6))
def test_qr_of_rational_matrices_is_exact_and_compact(pool, seed):
    m, n = 2 + seed % 4, 1 + seed % 3
    m = max(m, n)
    while True:
        a = random_rational(rng(seed), m, n)
        if sym(a).rank() == n:
            break
        seed += 100
    Q, R = mat(pool, a).qr()
    check_qr(a, Q, R)


def test_qr_at_order_thirty_and_the_old_cases(pool):
    a = random_rational(rng(30), 30)
    Q, R = mat(pool, a).qr()
    check_qr(a, Q, R)
    # Gram–Schmidt on expressions made this entry 6.7 kB of text.
    b = [[1, 2, 3], [4, 5, 6], [7, 8, 10]]
    q3, r3 = mat(pool, b).qr()
    check_qr(b, q3, r3)
    assert radical_parts(r3.get(2, 2)) == (F(1, 6), 6)


@pytest.mark.parametrize("rows, column", [
    ([[1, 2], [2, 4]], 1),
    ([[0, 1], [0, 2]], 0),
    ([[1, 0, 1], [0, 1, 1], [1, 1, 2]], 2),
    ([[1, 2, 3]], 1),
])
def test_qr_refuses_dependent_columns(pool, rows, column):
    with pytest.raises(q.LinearAlgebraError) as info:
        mat(pool, rows).qr()
    assert info.value.code == "E-LINALG-012" and f"column {column} " in str(info.value)


def test_symbolic_qr_decides_dependence(pool):
    x = pool.symbol("x")
    with pytest.raises(q.LinearAlgebraError) as info:
        q.Matrix([[x, x * 2], [pool.integer(1), pool.integer(2)]]).qr()
    assert info.value.code == "E-LINALG-012"
    Q, R = q.Matrix([[x, pool.integer(1)], [pool.integer(1), x]]).qr()
    assert sympy.simplify(sym_matrix(Q) * sym_matrix(R) - sympy.Matrix([[sympy.Symbol("x"), 1], [1, sympy.Symbol("x")]])) \
        == sympy.zeros(2, 2)


@pytest.mark.parametrize("entry", [
    lambda p, x, i, j: p.symbol(f"a{i}{j}"),
    lambda p, x, i, j: x + p.integer(4 * i + j + (3 if i == j else 0)),
    lambda p, x, i, j: q.sin(x * p.integer(i + 1)) + p.integer(j + (2 if i == j else 0)),
])
def test_symbolic_qr_prints_up_to_its_order_bound(pool, entry):
    x = pool.symbol("x")
    rows = [[entry(pool, x, i, j) for j in range(4)] for i in range(4)]
    Q, R = q.Matrix(rows).qr()
    texts = [str(e) for m in (Q, R) for row in m.to_list() for e in row]
    assert sum(map(len, texts)) < 1 << 26
    # Q·R = A and the columns of Q orthonormal, at random points.
    rng = random.Random(4)
    names = ["x"] + [f"a{i}{j}" for i in range(4) for j in range(4)]
    for _ in range(3):
        at = {pool.symbol(n): rng.uniform(0.5, 2.0) for n in names}
        ev = lambda e: q.eval_expr(e, at)  # noqa: E731
        a = [[ev(e) for e in row] for row in rows]
        qv = [[ev(e) for e in row] for row in Q.to_list()]
        rv = [[ev(e) for e in row] for row in R.to_list()]
        for i in range(4):
            for j in range(4):
                assert sum(qv[i][k] * rv[k][j] for k in range(4)) == pytest.approx(a[i][j], rel=1e-9, abs=1e-9)
                assert sum(qv[k][i] * qv[k][j] for k in range(4)) == pytest.approx(float(i == j), abs=1e-9)
    five = [[entry(pool, x, i, j) for j in range(5)] for i in range(5)]
    with pytest.raises(q.LinearAlgebraError) as info:
        q.Matrix(five).qr()
    assert info.value.code == "E-LINALG-013" and "limited to order 4" in str(info.value)


# Cholesky ----------------------------------------------------------------

@pytest.mark.parametrize("rows", [
    [[4, 2], [2, 3]], [[2, -1, 0], [-1, 2, -1], [0, -1, 2]], [[2, 1], [1, 2]], [[F(1, 2), 0], [0, F(1, 3)]], [[2]],
    [[4, 2], [2, 2]], [[F(9, 4)]],
])
def test_cholesky_of_rational_positive_definite_matrices(pool, rows):
    L = mat(pool, rows).cholesky()
    Ls = sym_matrix(L)
    assert sympy.simplify(Ls * Ls.T - sym(rows)) == sympy.zeros(len(rows), len(rows))
    for i, row in enumerate(L.to_list()):
        assert all(value(e) == 0 for e in row[i + 1:])
        c, n = radical_parts(row[i])
        assert c > 0 and n >= 1


@pytest.mark.parametrize("seed", range(4))
def test_cholesky_of_random_positive_definite_matrices(pool, seed):
    r = rng(seed)
    n = 3 + seed
    b = random_rational(r, n)
    a = [[sum(b[k][i] * b[k][j] for k in range(n)) + (1 if i == j else 0) for j in range(n)] for i in range(n)]
    Ls = sym_matrix(mat(pool, a).cholesky())
    assert sympy.simplify(Ls * Ls.T - sym(a)) == sympy.zeros(n, n)


@pytest.mark.parametrize("rows", [[[1, 2], [2, 1]], [[0]], [[1, 1], [1, 1]], [[-1]], [[4, 7], [2, 2]],
                                  [[1, 0, 0], [0, 0, 0], [0, 0, 1]]])
def test_cholesky_refuses_only_what_is_not_positive_definite(pool, rows):
    with pytest.raises(q.LinearAlgebraError) as info:
        mat(pool, rows).cholesky()
    assert info.value.code == "E-LINALG-003"


# Eigenvectors, diagonalisation, Jordan form -----------------------------

def quadratic_cases():
    r = rng(45)
    cases = [[[1, 0, 0], [0, 1, 1], [0, 1, 0]], [[1, 1], [1, 0]], [[2, 1], [1, 1]], [[1, 2], [3, 4]],
             [[0, -1], [1, 1]], [[0, -1], [1, 0]]]
    for _ in range(6):
        n = r.randint(3, 5)
        b = [[0] * n for _ in range(n)]
        # An irreducible quadratic block (twice in some cases), rational
        # eigenvalues elsewhere, conjugated by a random invertible matrix.
        k = 0
        while k + 1 < n and r.random() < 0.7:
            c0, c1 = r.choice([(2, 0), (-1, 1), (3, 1), (5, 3), (1, 1)])
            b[k][k + 1], b[k + 1][k], b[k + 1][k + 1] = 1, c0, c1
            k += 2
        for i in range(k, n):
            b[i][i] = r.randint(-2, 2)
        while True:
            s = [[r.randint(-2, 2) for _ in range(n)] for _ in range(n)]
            if sym(s).det() != 0:
                break
        a = sym(s) * sym(b) * sym(s).inv()
        cases.append([[F(str(a[i, j])) for j in range(n)] for i in range(n)])
    return cases


@pytest.mark.parametrize("case", range(12))
def test_every_eigenvalue_gets_its_eigenspace(pool, case):
    a = quadratic_cases()[case]
    A = mat(pool, a)
    S = sym(a)
    want = {sympy.nsimplify(lam): len(vs) for lam, _, vs in S.eigenvects()}
    got = A.eigenvects()
    assert len(got) == len(want)
    for lam, mult, vs in got:
        ls = sym_expr(lam)
        assert len(vs) == want[next(k for k in want if sympy.simplify(k - ls) == 0)] >= 1
        for v in vs:
            vv = sym_matrix(v)
            assert sympy.simplify(S * vv - ls * vv) == sympy.zeros(len(a), 1)
        assert sympy.Matrix.hstack(*[sym_matrix(v) for v in vs]).rank(simplify=True) == len(vs)
    T, J = A.jordan_form()
    Ts, Js = sym_matrix(T), sym_matrix(J)
    assert sympy.simplify(S * Ts - Ts * Js) == sympy.zeros(len(a), len(a))
    assert sympy.simplify(Ts.det()) != 0


@pytest.mark.parametrize("rows", [[[1, 1], [1, 0]], [[2, 1], [1, 1]], [[1, 2], [3, 4]], [[0, -1], [1, 1]],
                                  [[1, 0, 0], [0, 1, 1], [0, 1, 0]]])
def test_diagonalize_with_quadratic_eigenvalues(pool, rows):
    P, D = mat(pool, rows).diagonalize()
    Ps, Ds = sym_matrix(P), sym_matrix(D)
    assert sympy.simplify(sym(rows) * Ps - Ps * Ds) == sympy.zeros(len(rows), len(rows))
    assert sympy.simplify(Ps.det()) != 0


# Characteristic and minimal polynomials ---------------------------------

@pytest.mark.parametrize("n", [9, 14, 30])
def test_characteristic_polynomial_of_any_order(pool, n):
    a = random_rational(rng(n), n, lo=-4, hi=4)
    p, lam = mat(pool, a).characteristic_polynomial_lambda_minus_m()
    s = sympy.Symbol("s")
    ours = sympy.Poly(sym_expr(p).subs(sympy.Symbol(str(lam)), s), s)
    assert ours == sympy.Poly(sym(a).charpoly(s).as_expr(), s)


def charpoly_cases():
    r = random.Random(98)
    big = [2**62 - 1, -(2**62), 2**63 - 1, -(2**63), 2**64 + 3, -(10**40)]
    sparse = [[0] * 26 for _ in range(26)]
    for i in range(26):
        for j in r.sample(range(26), 2):
            sparse[i][j] = r.choice([-5, -3, 1, 2, 4])
    sparse[3] = [0] * 26  # a zero row and a zero column: pivot-free steps
    for row in sparse:
        row[7] = 0
    return {
        "sparse 26": sparse,
        "nilpotent Jordan blocks 12": [[1 if j == i + 1 and i % 4 != 3 else 0 for j in range(12)] for i in range(12)],
        "permutation 9": [[1 if j == (3 * i + 1) % 9 else 0 for j in range(9)] for i in range(9)],
        "zero 5": [[0] * 5 for _ in range(5)],
        "one dense row 20": [[r.randint(-9, 9) if i == 0 or j == i else 0 for j in range(20)] for i in range(20)],
        "word-boundary entries 7": [[r.choice(big + [0, 1, -1]) for _ in range(7)] for _ in range(7)],
        # Enough primes that they are recombined by a tree of products.
        "hundred-digit entries 12": [[r.randint(-10**100, 10**100) for _ in range(12)] for _ in range(12)],
    }


@pytest.mark.parametrize("name", list(charpoly_cases()))
def test_characteristic_polynomial_is_python_flints(pool, name):
    flint = pytest.importorskip("flint")
    a = charpoly_cases()[name]
    p, lam = q.Matrix([[pool.integer(v) for v in row] for row in a]).characteristic_polynomial_lambda_minus_m()
    assert q.UniPoly.from_symbolic(p, lam).coefficients() == [int(c) for c in flint.fmpz_mat(a).charpoly().coeffs()]
    # The same matrix over 7: det(λI − A/7) has the coefficients c_k/7^(n−k).
    n = len(a)
    p7, lam7 = mat(pool, [[F(v, 7) for v in row] for row in a]).characteristic_polynomial_lambda_minus_m()
    ref = flint.fmpq_mat(n, n, [flint.fmpq(v, 7) for row in a for v in row]).charpoly().coeffs()
    s = sympy.Symbol("s")
    assert sympy.Poly(to_sympy(p7, {str(lam7): s}), s).all_coeffs()[::-1] == [sympy.Rational(str(c)) for c in ref]


def minpoly_coefficients(pool, e):
    stack = [e]
    while stack:
        x = stack.pop()
        node = x.node()
        if node[0] == "symbol" and node[1].startswith("__eigen_lambda_"):
            return q.UniPoly.from_symbolic(e, x).coefficients()
        for part in node[1:]:
            if isinstance(part, list):
                stack.extend(part)
            elif isinstance(part, q.Expr):
                stack.append(part)
    raise AssertionError("no λ")


def test_minimal_polynomial_and_eigen_routines_past_order_eight(pool):
    n = 9
    ident = mat(pool, [[int(i == j) for j in range(n)] for i in range(n)])
    assert minpoly_coefficients(pool, ident.minimal_polynomial()) == [-1, 1]
    d = [[(i + 1) * (i == j) for j in range(12)] for i in range(12)]
    d[0][1] = 1
    d[0][0] = 2
    D = mat(pool, d)
    assert {value(k): v for k, v in D.eigenvals().items()} == {2: 2, **{k: 1 for k in range(3, 13)}}
    P, J = D.jordan_form()
    assert fmul(values(mat(pool, d)), values(P)) == fmul(values(P), values(J))
    with pytest.raises(q.EigenError) as info:
        D.diagonalize()
    assert info.value.code == "E-EIGEN-005"
    # The minimal polynomial of a rational matrix is primitive with a
    # positive leading coefficient, and annihilates it.
    a = [[F(1, 2), 1, 0], [0, F(1, 2), 0], [0, 0, F(1, 3)]]
    # (λ − 1/2)²·(λ − 1/3) cleared: (2λ − 1)²·(3λ − 1).
    assert minpoly_coefficients(pool, mat(pool, a).minimal_polynomial()) == [-1, 7, -16, 12]


def annihilates_minimally(rows, coeffs):
    """Whether Σ c_k·A^k is the zero matrix while I, A, …, A^(d−1) are
    linearly independent, d the degree: the minimal polynomial up to a
    factor."""
    n = len(rows)
    A = sym([[F(v) for v in r] for r in rows])
    powers = [sympy.eye(n)]
    for _ in range(len(coeffs) - 1):
        powers.append(powers[-1] * A)
    total = sympy.zeros(n, n)
    for c, P in zip(coeffs, powers):
        total += c * P
    lower = sympy.Matrix([list(P) for P in powers[:-1]])
    return coeffs[-1] != 0 and total == sympy.zeros(n, n) and lower.rank() == len(powers) - 1


@pytest.mark.parametrize("rows", [
    [[0]], [[0, 0], [0, 0]], [[0] * 3 for _ in range(3)], [[0] * 5 for _ in range(5)],
    [[F(0, 3), F(0, 7)], [F(0), F(0, 2)]],
    [[0, 0, 0], [0, 0, 0], [0, 0, 1]], [[0, 1, 0], [0, 0, 0], [0, 0, 0]], [[0, 0], [0, 5]],
])
def test_minimal_polynomial_of_zero_and_nearly_zero_matrices(pool, rows):
    got = minpoly_coefficients(pool, mat(pool, rows).minimal_polynomial())
    assert annihilates_minimally(rows, got)


def test_minimal_polynomial_of_a_difference_that_is_zero(pool):
    x = pool.symbol("x")
    A = mat(pool, [[F(1, 2), 3, -1], [2, F(-5, 3), 0], [7, 1, 4]])
    S = q.Matrix([[x, pool.integer(1)], [x**2, x + pool.integer(1)]])
    for D in (A - A, S - S):
        assert minpoly_coefficients(pool, D.minimal_polynomial()) == [0, 1]


# The zero decision at the pivots -----------------------------------------

def test_symbolic_rank_and_nullspace_decide_zero(pool):
    x = pool.symbol("x")
    one = pool.integer(1)
    M = q.Matrix([[one, x + one], [x - one, x ** 2 - one]])
    assert M.rank() == 1
    (v,) = M.nullspace()
    xs = sympy.Symbol("x")
    assert sympy.simplify(sym_matrix(v) - sympy.Matrix([[-xs - 1], [1]])) == sympy.zeros(2, 1)
    # A zero that the simplifier leaves unreduced is no pivot.
    y = pool.symbol("y")
    z = y / pool.integer(4) - y / pool.integer(4)
    N = q.Matrix([[z, one], [one, x]])
    assert N.rank() == 2
    assert q.Matrix([[z, z], [one, x]]).rank() == 1
    L, U, perm = N.lu()
    assert perm == [1, 0]


def identity_zeros(pool):
    # Entries that vanish by the identities of log, exp, sin/cos, gamma and
    # powers, and near-identities that do not.
    x, y = pool.symbol("x"), pool.symbol("y")
    i = pool.integer
    tiny = i(10) ** -30
    pyth = q.sin(x) ** 2 + q.cos(x) ** 2 - i(1)
    zeros = [
        q.log(i(6)) - q.log(i(2)) - q.log(i(3)),
        pyth,
        q.exp(x) * q.exp(y) - q.exp(x + y),
        q.sin(i(2) * x) - i(2) * q.sin(x) * q.cos(x),
        q.gamma(x + i(2)) - (x + i(1)) * x * q.gamma(x),
        i(2) ** (x + i(1)) - i(2) * i(2) ** x,
    ]
    return zeros, [zeros[0] + tiny, pyth + tiny, zeros[4] + tiny]


@pytest.mark.parametrize("k", range(9))
def test_rank_decides_pivots_that_vanish_by_identities(pool, k):
    zeros, near = identity_zeros(pool)
    z, is_zero = (zeros + near)[k], k < len(zeros)
    # The referee: sympy with the logs of integers expanded, and the value
    # at a point with 50 digits.
    s = to_sympy(z)
    pt = {v: sympy.Rational(3, 7) + j for j, v in enumerate(sorted(s.free_symbols, key=str))}
    numeric = abs(sympy.N(s.subs(pt), 50))
    if is_zero:
        assert sympy.simplify(sympy.expand_log(s, force=True)) == 0
        assert numeric < sympy.Float(10) ** -45
    else:
        assert numeric > sympy.Float(10) ** -31
    one, x = pool.integer(1), pool.symbol("x")
    assert q.Matrix([[z, z], [one, x]]).rank() == (1 if is_zero else 2)
    assert q.Matrix([[z, one], [pool.integer(0), one]]).rank() == (1 if is_zero else 2)


# ∞ is no indeterminate of the polynomial routines: ∞·∞ − ∞·∞ and 0·∞ have
# no value (sympy, the referee, reads them as nan), nor is ∞ − 1 a number,
# so no routine answers for a matrix with an entry ∞: each refuses with the
# entry that has no value.
@pytest.mark.parametrize("rows, det", [
    ([["oo", "oo"], ["oo", "oo"]], sympy.nan),
    ([["oo", 0], [0, 0]], sympy.nan),
    ([["oo", "x"], ["oo", "x"]], sympy.nan),
    ([["oo*x", 1], [1, 0]], sympy.nan),
    ([["oo", 1], [1, 1]], sympy.oo),
])
def test_infinite_entries_are_not_cancelled(pool, rows, det):
    inf, x = pool.pos_infinity(), pool.symbol("x")
    entry = {"oo": inf, "x": x, "oo*x": inf * x}
    M = q.Matrix([[entry[v] if isinstance(v, str) else pool.integer(v) for v in r] for r in rows])
    sympy_det = sympy.Matrix([[to_sympy(e) for e in r] for r in M.to_list()]).det()
    assert sympy_det == det or sympy_det.has(sympy.oo, sympy.nan)
    with pytest.raises(q.MatrixError) as info:
        M.det()
    assert info.value.code == "E-MAT-007"
    with pytest.raises(q.EigenError) as info:
        M.characteristic_polynomial_lambda_minus_m()
    assert info.value.code == "E-EIGEN-010"
    for method in ("rank", "nullspace", "lu"):
        with pytest.raises(q.LinearAlgebraError) as info:
            getattr(M, method)()
        assert info.value.code == "E-LINALG-016"


def polynomial_product(pool, seed, n, k, degree):
    """B·C with B n×k and C k×n of random polynomials in x and y."""
    r = random.Random(seed)
    x, y = pool.symbol("x"), pool.symbol("y")
    I = pool.integer

    def entry():
        e = I(r.randint(-3, 3))
        for _ in range(2):
            e = e + I(r.randint(-3, 3)) * x ** r.randint(0, degree) * y ** r.randint(0, 1)
        return e
    B = q.Matrix([[entry() for _ in range(k)] for _ in range(n)])
    C = q.Matrix([[entry() for _ in range(n)] for _ in range(k)])
    return B @ C


def at_points(m, points):
    """The sympy matrix of m at each point (x, y), exactly: the numbers put
    in by substitution, the constant folded to its rational value."""
    rows = m.to_list()
    out = []
    for (a, b), (xs, ys) in points:
        out.append(sympy.Matrix([[value(q.subs(e, {xs: a, ys: b})) for e in r] for r in rows]))
    return out


def points_of(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    return [((pool.rational(a, b), pool.rational(c, d)), (x, y)) for a, b, c, d in
            [(7, 3, -5, 2), (-11, 4, 13, 5), (17, 6, 3, 7)]]


# Products of polynomial matrices of order 9 and 10: every pivot candidate
# is a polynomial, decided exactly. The referees: the rank at rational
# points (never above the rank, equal at all but a few points), and the
# identities of each answer at those points.
@pytest.mark.parametrize("seed, n, k", [(0, 10, 9), (1, 9, 4), (2, 10, 7), (3, 10, 3), (4, 9, 8), (5, 10, 10)])
def test_polynomial_products_are_eliminated_exactly(pool, seed, n, k):
    M = polynomial_product(pool, seed, n, k, 2)
    POINTS = points_of(pool)
    Ms = at_points(M, POINTS)
    rank = max(v.rank() for v in Ms)
    assert M.rank() == rank
    basis = M.nullspace()
    assert len(basis) == n - rank
    for v in basis:
        assert all(m * w == sympy.zeros(n, 1) for m, w in zip(Ms, at_points(v, POINTS)))
    L, U, perm = M.lu()
    for m, l, u in zip(Ms, at_points(L, POINTS), at_points(U, POINTS)):
        assert l * u == sympy.Matrix([list(m.row(i)) for i in perm])
    for space in (M.row_space(), M.column_space()):
        assert len(space) == rank
        stacked = q.Matrix([e for v in space for e in v.to_list()] if space[0].rows == 1 else
                           [[v.to_list()[i][0] for v in space] for i in range(n)])
        assert max(w.rank() for w in at_points(stacked, POINTS)) == rank


def test_polynomial_elimination_names_its_bound(pool):
    # Distinct symbols: the minors of order 8 have 8! terms each.
    M = q.Matrix([[pool.symbol(f"a{i}_{j}") for j in range(8)] for i in range(8)])
    with pytest.raises(q.LinearAlgebraError) as info:
        M.rank()
    assert info.value.code == "E-LINALG-013"
    assert str(info.value).startswith("row reduction of a 8×8 matrix of polynomials: its exact elimination is "
                                      "limited to 2^32 term pairs times words")
    # Order 6 is within it (the expression elimination left a pivot undecided).
    S = q.Matrix([[pool.symbol(f"a{i}_{j}") for j in range(6)] for i in range(6)])
    assert S.rank() == 6 and S.nullspace() == []


def test_symbolic_bounds_refuse_at_once(pool):
    syms = [[pool.symbol(f"e{i}_{j}") for j in range(40)] for i in range(40)]
    with pytest.raises(q.LinearAlgebraError) as info:
        q.Matrix(syms).rank()
    assert info.value.code == "E-LINALG-013" and "limited to order 10" in str(info.value)
    with pytest.raises(q.LinearAlgebraError) as info:
        q.Matrix([row[:30] for row in syms[:30]]).qr()
    assert info.value.code == "E-LINALG-013" and "limited to order 4" in str(info.value)
    with pytest.raises(q.LinearAlgebraError) as info:
        q.Matrix(syms).nullspace()
    assert info.value.code == "E-LINALG-013"


# Symbolic determinants ---------------------------------------------------

@pytest.mark.parametrize("n", [3, 5, 7])
def test_polynomial_determinant_is_expanded_and_equal(pool, n):
    r = random.Random(n)
    x, y = pool.symbol("x"), pool.symbol("y")
    I = pool.integer
    rows = [[I(r.randint(-3, 3)) + I(r.randint(-3, 3)) * x + I(r.randint(-3, 3)) * y * x + I(r.randint(-2, 2)) * y ** 2
             for _ in range(n)] for _ in range(n)]
    d = q.Matrix(rows).det()
    assert q.poly_normal(d, [x, y]) == d
    from sympy.polys.matrices import DomainMatrix
    xs, ys = sympy.symbols("x y")
    ring = sympy.ZZ[xs, ys]
    want = DomainMatrix.from_Matrix(sympy.Matrix([[sym_expr(e) for e in row] for row in rows])).convert_to(ring).det()
    assert ring.from_sympy(sym_expr(d)) == want


@contextlib.contextmanager
def unlimited_int_digits():
    old = sys.get_int_max_str_digits() if hasattr(sys, "get_int_max_str_digits") else None
    if old is not None:
        sys.set_int_max_str_digits(0)
    try:
        yield
    finally:
        if old is not None:
            sys.set_int_max_str_digits(old)


def assert_charpoly_is_sympys(A, a):
    cp, lam = A.characteristic_polynomial_lambda_minus_m()
    s = sympy.Symbol("s")
    ours = sympy.Poly(to_sympy(cp, {str(lam): s}), s)
    assert ours == sympy.Poly(sympy.Matrix(a).charpoly(s).as_expr(), s)


@pytest.mark.parametrize("n, digits", [(2, 20000), (3, 8000), (6, 3000)])
def test_exact_results_with_large_entries_are_not_refused(pool, n, digits):
    # Inverse, LU and the characteristic polynomial cost what their
    # algorithms cost, not a product of the entry size with its square:
    # these take well under a second each.
    with unlimited_int_digits():
        r = random.Random(digits)
        a = [[F(r.randrange(10 ** (digits - 1), 10**digits)) for _ in range(n)] for _ in range(n)]
        A = mat(pool, a)
        assert fmul(a, values(A.inverse())) == identity(n)
        L, U, perm = A.lu()
        assert fmul(values(L), values(U)) == [a[p] for p in perm]
        if n <= 8:
            assert_charpoly_is_sympys(A, a)


def exact_entries(m):
    """The entries as (numerator, denominator) read off the nodes."""
    out = []
    for row in m.to_list():
        out.append([])
        for e in row:
            node = e.node()
            assert node[0] in ("integer", "rational"), node
            out[-1].append((int(node[1]), int(node[2]) if node[0] == "rational" else 1))
    return out


def product_is_identity_mod(a, x, primes):
    # A·X = I multiplied back modulo primes: exact Fractions of 200000 digits
    # would take seconds in Python.
    n = len(a)
    for p in primes:
        ap = [[e.numerator * pow(e.denominator, -1, p) % p for e in row] for row in a]
        xp = [[u * pow(v, -1, p) % p for u, v in row] for row in x]
        if any(sum(ap[i][k] * xp[k][j] for k in range(n)) % p != (i == j) for i in range(n) for j in range(n)):
            return False
    return True


@pytest.mark.parametrize("n, digits, singular", [
    (1, 100000, False), (2, 100000, False), (3, 20000, False), (3, 3, False),
    (2, 100000, True), (3, 20000, True),
])
def test_inverse_of_small_order_is_the_adjugate_over_the_determinant(pool, n, digits, singular):
    # p-adic lifting took seconds on a 2×2 matrix of 100000-digit entries.
    with unlimited_int_digits():
        r = random.Random(n * digits)
        a = [[F(r.randrange(10 ** (digits - 1), 10**digits), r.choice([1, 1, 7, 10**9 + 7])) for _ in range(n)]
             for _ in range(n)]
        if singular:
            a[-1] = [3 * x for x in a[0]]
        A = q.Matrix([[pool.integer(x.numerator) * pool.rational(1, x.denominator) for x in row] for row in a])
        if singular:
            with pytest.raises(q.MatrixError) as e:
                A.inverse()
            assert e.value.code == "E-MAT-003"
            return
        x = exact_entries(A.inverse())
        assert all(math.gcd(u, v) == 1 and v > 0 for row in x for u, v in row)
        assert product_is_identity_mod(a, x, [2**61 - 1, 2**89 - 1, 2**107 - 1])
        if digits < 100:
            assert fmul(a, [[F(u, v) for u, v in row] for row in x]) == identity(n)


@pytest.mark.parametrize("n", [4, 15, 40])
def test_inverse_of_the_hilbert_matrix_is_its_closed_form(pool, n):
    # Rows of different denominators: the inverse is taken of the rows
    # cleared, then scaled back column by column.
    H = q.Matrix([[pool.rational(1, i + j + 1) for j in range(n)] for i in range(n)])
    want = [[(-1) ** (i + j) * (i + j + 1) * math.comb(n + i, n - j - 1) * math.comb(n + j, n - i - 1)
             * math.comb(i + j, i) ** 2 for j in range(n)] for i in range(n)]
    assert exact_entries(H.inverse()) == [[(v, 1) for v in row] for row in want]
    # Two rows made dependent with other denominators: singular.
    rows = [[F(1, i + j + 1) for j in range(n)] for i in range(n)]
    rows[-1] = [F(3, 7) * x - F(5, 11) * y for x, y in zip(rows[0], rows[1])]
    with pytest.raises(q.MatrixError) as e:
        mat(pool, rows).inverse()
    assert e.value.code == "E-MAT-003"


@pytest.mark.parametrize("n, digits", [(30, 1000), (60, 300)])
def test_rank_deficient_orders_past_fraction_free_follow_their_cost(pool, n, digits):
    # Refused at 2^42 and more by an estimate with the square of the entry
    # size; the multimodular work takes a fraction of a second.
    with unlimited_int_digits():
        r = random.Random(n + digits)
        a = [[r.randrange(10 ** (digits - 1), 10**digits) for _ in range(n)] for _ in range(n - 1)]
        a.append([x - 2 * y for x, y in zip(a[0], a[1])])
        A = q.Matrix([[pool.integer(v) for v in row] for row in a])
        assert A.rank() == n - 1
        # rank n − 1 shown independently: a nonzero minor modulo a prime
        p = 2**61 - 1
        assert rank_mod(a[:-1], p) == n - 1
        (v,) = A.nullspace()
        den = math.lcm(*(w for (u, w), in exact_entries(v)))
        vec = [u * (den // w) for (u, w), in exact_entries(v)]
        assert any(vec) and all(sum(x * y for x, y in zip(row, vec)) == 0 for row in a)


def rank_mod(rows, p):
    m = [[v % p for v in row] for row in rows]
    rank, cols = 0, len(m[0])
    for c in range(cols):
        piv = next((i for i in range(rank, len(m)) if m[i][c]), None)
        if piv is None:
            continue
        m[rank], m[piv] = m[piv], m[rank]
        inv = pow(m[rank][c], -1, p)
        for i in range(len(m)):
            if i != rank and m[i][c]:
                f = m[i][c] * inv % p
                m[i] = [(x - f * y) % p for x, y in zip(m[i], m[rank])]
        rank += 1
    return rank


def bareiss_det(a):
    a = [row[:] for row in a]
    n, sign, prev = len(a), 1, 1
    for k in range(n - 1):
        if a[k][k] == 0:
            swap = next((i for i in range(k + 1, n) if a[i][k] != 0), None)
            if swap is None:
                return 0
            a[k], a[swap] = a[swap], a[k]
            sign = -sign
        for i in range(k + 1, n):
            for j in range(k + 1, n):
                a[i][j] = (a[i][j] * a[k][k] - a[i][k] * a[k][j]) // prev
        prev = a[k][k]
    return sign * a[-1][-1]


# Rational entries cleared of denominators row by row: a row whose lcm
# passes a word, cleared entries past 64 bits, and both at once; full rank
# and one less (the last row twice another).
P40, P41, P42 = sympy.nextprime(2**40), sympy.nextprime(2**41), sympy.nextprime(2**42)


@pytest.mark.parametrize("seed, entry", [
    (1, lambda r: F(r.randint(-2**60, 2**60), r.choice([1, 3, 5, 7]))),
    (2, lambda r: F(r.randint(-20, 20), r.choice([1, P40, P41, P42]))),
    (3, lambda r: F(r.randint(-2**60, 2**60), r.choice([1, 3, P40, P41]))),
    (4, lambda r: F(r.randint(-20, 20), r.choice([1, 2, 3, 4, 5]))),
])
def test_rank_and_determinant_of_rows_cleared_past_a_word(pool, seed, entry):
    r = rng(seed)
    n = 26  # past the order that is eliminated fraction free
    a = [[entry(r) for _ in range(n)] for _ in range(n)]
    low = a[:-1] + [[2 * x for x in a[1]]]
    for rows, rank in ((a, n), (low, n - 1)):
        scale = [math.lcm(*(x.denominator for x in row)) for row in rows]
        det = F(bareiss_det([[int(x * s) for x in row] for row, s in zip(rows, scale)]), math.prod(scale))
        assert len(referee_echelon(rows)[0]) == rank
        A = mat(pool, rows)
        assert A.rank() == rank
        assert value(A.det()) == det


@pytest.mark.parametrize("n, digits", [(2, 300000), (3, 90000), (8, 6000), (26, 120)])
def test_determinant_rank_and_small_characteristic_polynomial_of_large_entries(pool, n, digits):
    # Small orders are eliminated fraction free and the characteristic
    # polynomial of order 3 or less is a few products: each takes
    # milliseconds whatever the square of the entry size says.
    with unlimited_int_digits():
        r = random.Random(n * digits)
        a = [[r.randrange(10 ** (digits - 1), 10**digits) for _ in range(n)] for _ in range(n)]
        A = q.Matrix([[pool.integer(v) for v in row] for row in a])
        assert value(A.det()) == bareiss_det(a) != 0
        assert A.rank() == n
        # The last row the sum of the others: one less.
        low = a[:-1] + [[sum(col) for col in zip(*a[:-1])]]
        B = q.Matrix([[pool.integer(v) for v in row] for row in low])
        assert B.rank() == n - 1 and value(B.det()) == 0
        if n <= 3:
            assert_charpoly_is_sympys(A, a)


@pytest.mark.parametrize("n, digits, method, code, deficient", [
    (4, 50000, "inverse", "E-MAT-006", False),
    (64, 300, "lu", "E-LINALG-013", False),
    (8, 20000, "minimal_polynomial", "E-LINALG-013", False),
    (12, 60000, "det", "E-MAT-006", False),
    (25, 30000, "det", "E-MAT-006", False),
    (40, 6000, "det", "E-MAT-006", False),
    (24, 9000, "rank", "E-LINALG-013", True),
    (30, 6000, "rank", "E-LINALG-013", True),
    # multimodular from order 25: the solve for the non-pivot columns
    (25, 9000, "rank", "E-LINALG-013", True),
])
def test_exact_results_that_would_take_seconds_are_refused_first(pool, n, digits, method, code, deficient):
    r = random.Random(n)
    a = [[r.randrange(10 ** (digits - 1), 10**digits) for _ in range(n)] for _ in range(n)]
    if deficient:
        a[-1] = [x + y for x, y in zip(a[0], a[1])]
    A = q.Matrix([[pool.integer(v) for v in row] for row in a])
    with pytest.raises(q.MatrixError) as info:
        getattr(A, method)()
    assert info.value.code == code and "Hadamard" in str(info.value)
