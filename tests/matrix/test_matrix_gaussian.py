"""Matrices whose constants hold the imaginary unit: every exact entry point
reads them over Q(i), where i^2 = -1, so rank, spaces, nullspace, inverse,
LU and the eigenvectors agree with each other and with sympy."""

import random

import pytest
import sympy
from sympy.polys.matrices import DomainMatrix

import quenlith as q
from referee import to_sympy

X = sympy.Symbol("x")


def sym(e):
    return to_sympy(e, {"I": sympy.I, "x": X})


def smat(m):
    return sympy.Matrix([[sym(e) for e in row] for row in m.to_list()])


def over_field(*ms):
    """The matrices over one exact field of sympy's (Q(i), or Q(i)(x))."""
    ds = [DomainMatrix.from_Matrix(m) for m in ms]
    k = ds[0].domain
    for d in ds[1:]:
        k = k.unify(d.domain)
    return [d.convert_to(k).to_field() for d in ds]


def rank(m):
    return over_field(m)[0].rank()


def product_is(a, b, c):
    """Whether a·b = c exactly."""
    a, b, c = over_field(a, b, c)
    return (a * b - c).is_zero_matrix


def noisy_pool():
    """A pool that already holds other expressions, some of them close to the entries."""
    p = q.ExprPool()
    i, x = p.symbol("I", q.Domain.Complex), p.symbol("x")
    for k in range(1, 6):
        _ = (k + i) * (x - k * i) + p.rational(k, 7) * i ** p.integer(2)
    return p


def gaussian(rng, den):
    return sympy.Rational(rng.randint(-4, 4), rng.randint(1, den)) + sympy.I * sympy.Rational(
        rng.randint(-4, 4), rng.randint(1, den))


def spelled(p, z, how):
    """z as an entry, in one of several spellings of the same number."""
    i = p.symbol("I", q.Domain.Complex)
    re, im = sympy.re(z), sympy.im(z)
    R = lambda v: p.rational(int(v.p), int(v.q))  # noqa: E731
    if how == 0:
        return R(re) + R(im) * i
    if how == 1:
        return R(im) * i + R(re)
    if how == 2:  # the unit as sqrt(-1)
        return R(re) + R(im) * q.sqrt(p.integer(-1))
    if how == 3 and re != 0:  # a product, not expanded
        return R(re) * (p.integer(1) + R(im / re) * i)
    # through i^2 = -1 and i^3 = -i
    return R(-re) * i ** p.integer(2) + R(-im) * i ** p.integer(3)


def random_case(seed):
    """A seeded n×n matrix of rank r over Q(i) (rank-deficient unless r = n)."""
    rng = random.Random(seed)
    n = 2 + seed % 5
    r = rng.randint(1, n - 1) if seed % 4 else n
    den = 1 if seed % 2 else 3
    a = sympy.Matrix(n, r, lambda *_: gaussian(rng, den))
    b = sympy.Matrix(r, n, lambda *_: gaussian(rng, den))
    return (a * b).expand(), rng


def build(p, m, rng):
    return q.Matrix([[spelled(p, m[i, j], rng.randrange(5)) for j in range(m.cols)] for i in range(m.rows)])


def test_the_reported_matrix():
    p = q.ExprPool()
    i = p.symbol("I", q.Domain.Complex)
    m = q.Matrix([[1 + i, p.integer(2)], [p.integer(1), 1 - i]])
    assert m.rank() == 1
    assert sym(m.det()) == 0
    assert len(m.row_space()) == len(m.column_space()) == 1
    (v,) = m.nullspace()
    assert (smat(m) * smat(v)).expand() == sympy.zeros(2, 1)
    with pytest.raises(q.MatrixError) as info:
        m.inverse()
    assert str(info.value).startswith("matrix is singular")


@pytest.mark.parametrize("noise", [False, True])
@pytest.mark.parametrize("seed", range(30))
def test_seeded_gaussian_matrices_against_sympy(seed, noise):
    ref, rng = random_case(seed)
    p = noisy_pool() if noise else q.ExprPool()
    m = build(p, ref, rng)
    n, r = ref.rows, rank(ref)
    assert m.rank() == r
    assert sympy.expand(sym(m.det()) - ref.det()) == 0
    basis = m.nullspace()
    assert len(basis) == n - r
    if basis:
        vs = sympy.Matrix.hstack(*(smat(v) for v in basis))
        assert product_is(ref, vs, sympy.zeros(n, len(basis)))
        assert rank(vs) == len(basis)
    rows, cols = m.row_space(), m.column_space()
    assert len(rows) == len(cols) == r
    assert rank(sympy.Matrix.vstack(*(smat(v) for v in rows))) == r
    assert rank(sympy.Matrix.hstack(*(smat(c) for c in cols))) == r
    low, up, perm = m.lu()
    assert product_is(smat(low), smat(up), ref.extract(perm, list(range(n))))
    if r == n:
        assert product_is(ref, smat(m.inverse()), sympy.eye(n))
    else:
        with pytest.raises(q.MatrixError):
            m.inverse()


@pytest.mark.parametrize("seed", range(8))
def test_symbols_beside_the_unit(seed):
    # The fraction-free elimination over polynomials reads i^2 as -1 too.
    rng = random.Random(100 + seed)
    n = 2 + seed % 3
    r = rng.randint(1, n - 1)
    entry = lambda *_: rng.randint(-3, 3) + rng.randint(-3, 3) * sympy.I + rng.randint(-2, 2) * X  # noqa: E731
    ref = (sympy.Matrix(n, r, entry) * sympy.Matrix(r, n, entry)).expand()
    p = q.ExprPool()
    i, x = p.symbol("I", q.Domain.Complex), p.symbol("x")

    def to_q(e):
        acc = p.integer(0)
        for (a, b), c in sympy.Poly(e, X, sympy.I).terms():
            acc = acc + p.integer(int(c)) * x ** p.integer(a) * i ** p.integer(b)
        return acc

    m = q.Matrix([[to_q(ref[a, b]) for b in range(n)] for a in range(n)])
    assert m.rank() == rank(ref)
    assert sympy.expand(sym(m.det()) - ref.det()) == 0
    basis = m.nullspace()
    assert len(basis) == n - rank(ref)
    for v in basis:
        assert product_is(ref, smat(v), sympy.zeros(n, 1))
    low, up, perm = m.lu()
    assert product_is(smat(low), smat(up), ref.extract(perm, list(range(n))))


@pytest.mark.parametrize("diag, s", [
    ([1, 2], [[1, "I"], [0, 1]]),
    ([3, 3, -1], [[1, "I", 0], [0, 1, "1+I"], ["I", 0, 1]]),
    ([0, 2, 2], [["2-I", 1, 0], [0, "I", 1], [1, 0, 1]]),
])
def test_eigenvectors_of_a_gaussian_matrix(diag, s):
    # Rational eigenvalues, eigenvectors over Q(i): each M·v = λ·v, and the
    # diagonal form and the inverse of its transform agree with M.
    S = sympy.Matrix(s).applyfunc(lambda e: sympy.sympify(e))
    ref = (S * sympy.diag(*diag) * S.inv()).expand()
    p = q.ExprPool()
    m = build(p, ref, random.Random(len(diag)))
    for lam, mult, vecs in m.eigenvects():
        for v in vecs:
            assert (ref * smat(v) - sym(lam) * smat(v)).expand() == sympy.zeros(ref.rows, 1)
    P, D = m.diagonalize()
    assert (smat(P) * smat(D) * smat(P.inverse()) - ref).expand() == sympy.zeros(ref.rows, ref.rows)
