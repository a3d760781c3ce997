from fractions import Fraction as F

import pytest
import sympy

import quenlith as q
from matrix_helpers import fmul, mat, rng, values


@pytest.fixture
def pool():
    return q.ExprPool()


def sym(rows):
    return sympy.Matrix([[sympy.Rational(v.numerator, v.denominator) for v in r] for r in rows])


def companion_polys(c):
    """The polynomials of the companion blocks of c, checking the block shape on the way."""
    n, x = len(c), sympy.Symbol("x")
    polys, s = [], 0
    while s < n:
        e = s + 1
        while e < n and c[e][e - 1] == 1:
            e += 1
        for i in range(n):
            for j in range(s, e - 1):
                assert c[i][j] == (1 if i == j + 1 else 0)
            if not s <= i < e:
                assert c[i][e - 1] == 0
        polys.append(sympy.Poly([1] + [-c[i][e - 1] for i in reversed(range(s, e))], x, domain="QQ"))
        s = e
    return polys


def check_form(rows, P, C):
    p, c = values(P), values(C)
    A = sym([[F(v) for v in r] for r in rows])
    Ps, Cs = sym(p), sym(c)
    assert Ps.det() != 0
    assert Ps.inv() * A * Ps == Cs
    polys = companion_polys(c)
    for a, b in zip(polys, polys[1:]):
        assert b.rem(a).is_zero
    x = sympy.Symbol("x")
    prod = sympy.Poly(1, x, domain="QQ")
    for f in polys:
        prod *= f
    assert prod == sympy.Poly(A.charpoly(x).as_expr(), x, domain="QQ")


# (rows, C, P or None when only P⁻¹·A·P = C is required)
EXAMPLES = [
    ([[5]], [[5]], [[1]]),
    ([[2, 0], [0, 3]], [[0, -6], [1, 5]], [[1, 2], [1, 3]]),
    ([[0, 0], [0, 0]], [[0, 0], [0, 0]], [[1, 0], [0, 1]]),
    ([[0, 1], [0, 0]], [[0, 0], [1, 0]], [[0, 1], [1, 0]]),
    ([[1, 0, 0], [-1, 2, 0], [0, 0, 1]], [[1, 0, 0], [0, 0, -2], [0, 1, 3]], None),
    ([[1, 0, 0], [0, 2, 0], [0, 0, 3]], [[0, 0, 6], [1, 0, -11], [0, 1, 6]], None),
    ([[F(1, 2), 1], [F(-1, 3), 0]], None, None),
]


@pytest.mark.parametrize("rows, want_c, want_p", EXAMPLES)
def test_examples(pool, rows, want_c, want_p):
    P, C = mat(pool, rows).rational_canonical_form()
    if want_c is not None:
        assert values(C) == [[F(v) for v in r] for r in want_c]
    if want_p is not None:
        assert values(P) == [[F(v) for v in r] for r in want_p]
    check_form(rows, P, C)


def test_similar_to_block_matrices(pool):
    """S·B·S⁻¹ for block-diagonal B with repeated eigenvalues, so several invariant factors."""
    r = rng(23)
    for _ in range(12):
        n = r.randint(2, 6)
        B = [[F(0)] * n for _ in range(n)]
        for i in range(n):
            B[i][i] = F(r.randint(-2, 2))
            if i + 1 < n and r.random() < 0.5:
                B[i][i + 1] = F(1)
        S = sympy.eye(n)
        for _ in range(3):
            i, j = r.sample(range(n), 2)
            S[i, :] += r.randint(-2, 2) * S[j, :]
        M = S * sym(B) * S.inv()
        rows = [[F(int(M[i, j].p), int(M[i, j].q)) for j in range(n)] for i in range(n)]
        P, C = mat(pool, rows).rational_canonical_form()
        check_form(rows, P, C)


def test_unsimplified_numeric_entries(pool):
    e = pool.rational(1, 2) + pool.rational(1, 3)
    P, C = q.Matrix([[e, pool.integer(1)], [pool.integer(0), e]]).rational_canonical_form()
    check_form([[F(5, 6), 1], [0, F(5, 6)]], P, C)


def test_errors(pool):
    cases = [
        (mat(pool, [[1, 2, 3], [4, 5, 6]]), "E-LINALG-001"),
        (q.Matrix([[pool.symbol("a")]]), "E-LINALG-009"),
        (mat(pool, [[0] * 13 for _ in range(13)]), "E-LINALG-011"),
        (mat(pool, [[F(1, 2**32)]]), "E-LINALG-011"),
    ]
    for m, code in cases:
        with pytest.raises(q.LinearAlgebraError) as info:
            m.rational_canonical_form()
        assert info.value.code == code
        assert isinstance(info.value, q.MatrixError)
    with pytest.raises(q.LinearAlgebraError, match="^rational canonical form of a 13\u00d713 matrix: the order is "
                                                   "limited to 12 and the entries to 32-bit numerators and "
                                                   "denominators\nRemediation: "):
        mat(pool, [[0] * 13 for _ in range(13)]).rational_canonical_form()
