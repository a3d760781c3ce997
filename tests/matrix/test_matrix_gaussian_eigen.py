"""Eigenvalues of matrices over Q(i) whose characteristic polynomial has
non-real coefficients: the polynomial itself is answered over Q(i), so its
roots must be too. It is split into irreducible factors over Q(i), solved in
closed form up to degree 2 as over Q; eigenvectors, Jordan chains and the
minimal polynomial are exact over the field of each eigenvalue. Checked by
sympy: the characteristic polynomial factored over Q(i), and every identity
(A·v = λ·v, A·T = T·J, p(A) = 0) exactly."""
import random

import pytest
import sympy
from sympy.polys.matrices import DomainMatrix

import quenlith as q
from referee import to_sympy
from test_matrix_gaussian import noisy_pool, spelled

X = sympy.Symbol("x")
Ii = sympy.I

# Rows of entries as texts over the unit I; the matrices are triangular.
CASES = [
    [["2+I", "1"], ["0", "2+I"]],
    [["I", "0"], ["0", "2"]],
    [["1", "I"], ["0", "-I"]],
    [["1+I", "2", "0"], ["0", "2", "3"], ["0", "0", "1/2"]],
]


def entry(p, text):
    i = p.symbol("I", q.Domain.Complex)
    e = sympy.sympify(text)
    re, im = sympy.Rational(sympy.re(e)), sympy.Rational(sympy.im(e))
    return p.rational(re.p, re.q) + p.rational(im.p, im.q) * i


@pytest.mark.parametrize("rows", CASES, ids=[str(c) for c in CASES])
def test_eigenvalues_over_gaussian_rationals(rows):
    p = q.ExprPool()
    m = q.Matrix([[entry(p, t) for t in row] for row in rows])
    got = {}
    for lam, mult in m.eigenvals().items():
        v = sympy.nsimplify(sympy.expand(to_sympy(lam, {"I": sympy.I})))
        got[v] = got.get(v, 0) + mult
    want = {}
    for k in range(len(rows)):
        v = sympy.sympify(rows[k][k])
        want[v] = want.get(v, 0) + 1
    assert got == want


def sym(e):
    return to_sympy(e, {"I": Ii})


def smat(m):
    return sympy.Matrix([[sym(e) for e in row] for row in m.to_list()])


def exact_rank(m):
    """The rank over the field of the entries (Q(i) and the square roots in them)."""
    return DomainMatrix.from_list_sympy(m.rows, m.cols, m.tolist(), extension=True).rank()


def is_zero(m):
    return m.applyfunc(sympy.expand) == sympy.zeros(m.rows, m.cols)


def gaussian(rng, k, den=1):
    return (rng.randint(-k, k) + Ii * rng.randint(-k, k)) / rng.randint(1, den)


def quadratic(rng, real):
    """x² + c1·x + c0 irreducible over Q(i), with real or Gaussian coefficients."""
    while True:
        c1, c0 = (rng.randint(-3, 3), rng.randint(-4, 4)) if real else (gaussian(rng, 2), gaussian(rng, 3))
        _, factors = sympy.factor_list(X**2 + c1 * X + c0, X, gaussian=True)
        if len(factors) == 1 and sympy.degree(factors[0][0], X) == 2 and factors[0][1] == 1:
            return c1, c0


def structured_case(seed):
    """A seeded n×n matrix over Q(i), n = 2, 3, 4: S·B·S⁻¹ with B block
    diagonal of Jordan blocks of Gaussian rationals and companion blocks of
    irreducible quadratics over Q(i), a block sometimes repeated, with an
    entry that is not real; with B's blocks as (eigenvalue, size) and
    (quadratic, 1)."""
    rng = random.Random(seed)
    while True:
        ref, shapes = structured_draw(rng, 2 + seed % 3)
        if any(sympy.im(z) != 0 for z in ref):
            return ref, shapes


def structured_draw(rng, n):
    blocks, shapes = [], []
    while sum(b.rows for b in blocks) < n:
        left, kind = n - sum(b.rows for b in blocks), rng.random()
        if left >= 2 and kind < 0.35:
            c1, c0 = quadratic(rng, real=kind < 0.1)
            blocks.append(sympy.Matrix([[0, -c0], [1, -c1]]))
            shapes.append((X**2 + c1 * X + c0, 1))
        elif blocks and kind < 0.5 and blocks[-1].rows <= left:
            blocks.append(blocks[-1])
            shapes.append(shapes[-1])
        else:
            lam, size = gaussian(rng, 3, 2), 2 if left >= 2 and kind < 0.75 else 1
            blocks.append(sympy.Matrix(size, size, lambda r, c: lam if r == c else int(c == r + 1)))
            shapes.append((lam, size))
    while True:
        S = sympy.Matrix(n, n, lambda *_: gaussian(rng, 2))
        if sympy.expand(S.det()) != 0:
            break
    return (S * sympy.diag(*blocks) * S.inv()).applyfunc(sympy.expand), shapes


def build(p, ref, rng=None):
    """The matrix in pool p: plainly, or with each entry in a spelling drawn
    from rng (the symbol I kept in one entry that is not real), built from
    the last entry to the first."""
    n = ref.rows
    if rng is None:
        return q.Matrix([[spelled(p, ref[i, j], 0) for j in range(n)] for i in range(n)])
    keep = next(k for k in range(n * n) if sympy.im(ref[k // n, k % n]) != 0)
    ids = {}
    for k in reversed(range(n * n)):
        ids[k] = spelled(p, ref[k // n, k % n], 0 if k == keep else rng.randrange(5))
    return q.Matrix([[ids[i * n + j] for j in range(n)] for i in range(n)])


def minimal_polynomial(m):
    """The minimal polynomial as a sympy polynomial in X."""
    e = sym(m.minimal_polynomial())
    (lam,) = e.free_symbols
    return sympy.Poly(e.subs(lam, X), X)


def at_matrix(poly, a):
    acc = sympy.zeros(a.rows, a.cols)
    for c in poly.all_coeffs():
        acc = (acc * a + c * sympy.eye(a.rows)).applyfunc(sympy.expand)
    return acc


def answers(m):
    """Every eigen answer as text (the minimal polynomial without its fresh λ)."""
    out = [str(m.eigenvals()), str(m.eigenvects()), str(m.jordan_form()), str(minimal_polynomial(m))]
    try:
        out.append(str(m.diagonalize()))
    except q.EigenError as e:
        out.append(e.code)
    return out


@pytest.mark.parametrize("seed", range(24))
def test_seeded_gaussian_matrices_against_sympy(seed):
    ref, shapes = structured_case(seed)
    n = ref.rows
    p = noisy_pool() if seed % 2 else q.ExprPool()
    m = build(p, ref, random.Random(seed))

    # The eigenvalues are the roots of sympy's factors over Q(i), each
    # factor's roots once each, with the factor's multiplicity.
    ev = m.eigenvals()
    _, factors = sympy.factor_list(ref.charpoly(X).as_expr(), X, gaussian=True)
    hits = [0] * len(factors)
    for lam, mult in ev.items():
        (k,) = [k for k, (f, _) in enumerate(factors) if sympy.expand(f.subs(X, sym(lam))) == 0]
        assert factors[k][1] == mult
        hits[k] += 1
    assert hits == [sympy.degree(f, X) for f, _ in factors]
    assert len({sympy.expand(sym(lam)) for lam in ev}) == len(ev)

    # A basis of each eigenspace, A·v = λ·v exactly.
    triples = m.eigenvects()
    assert [(str(lam), k) for lam, k, _ in triples] == [(str(lam), k) for lam, k in ev.items()]
    for lam, _, vecs in triples:
        V = sympy.Matrix.hstack(*(smat(v) for v in vecs))
        assert is_zero(ref * V - sym(lam) * V)
        assert exact_rank(V) == len(vecs) == n - exact_rank(ref - sym(lam) * sympy.eye(n))

    # A·T = T·J with T invertible, and J has B's blocks.
    T, J = (smat(x) for x in m.jordan_form())
    assert is_zero(ref * T - T * J) and exact_rank(T) == n
    blocks, k = [], 0
    while k < n:
        s = 1
        while k + s < n and J[k + s - 1, k + s] == 1:
            s += 1
        assert J[k:k + s, k:k + s] == sympy.Matrix(s, s, lambda r, c: J[k, k] if r == c else int(c == r + 1))
        blocks.append((J[k, k], s))
        k += s
    assert J == sympy.diag(*(sympy.Matrix(s, s, lambda r, c: lam if r == c else int(c == r + 1))
                             for lam, s in blocks))
    want = [shape for shape in shapes for _ in range(1 if shape[0].is_number else 2)]
    for lam, s in blocks:
        match = next(w for w in want if w[1] == s and sympy.expand(
            w[0] - lam if w[0].is_number else w[0].subs(X, lam)) == 0)
        want.remove(match)
    assert want == []

    # P⁻¹·A·P = D exactly where every block has size 1.
    if all(s == 1 for _, s in shapes):
        P, D = (smat(x) for x in m.diagonalize())
        assert is_zero(ref * P - P * D) and exact_rank(P) == n
        assert D == sympy.diag(*(D[k, k] for k in range(n)))
        assert sorted(map(str, D.diagonal())) == sorted(str(sym(lam)) for lam, k in ev.items() for _ in range(k))
    else:
        with pytest.raises(q.EigenError) as info:
            m.diagonalize()
        assert info.value.code == "E-EIGEN-005"

    # The minimal polynomial annihilates A, none of its proper divisors
    # does, and it is primitive over Z with a positive leading coefficient.
    mp = minimal_polynomial(m)
    parts = [c for z in mp.all_coeffs() for c in (sympy.re(z), sympy.im(z))]
    assert all(c.is_integer for c in parts) and sympy.gcd(parts) == 1 and mp.LC().is_positive
    assert at_matrix(mp, ref) == sympy.zeros(n, n)
    for g, _ in sympy.factor_list(mp.as_expr(), X, gaussian=True)[1]:
        assert at_matrix(sympy.Poly(sympy.quo(mp.as_expr(), g, X, gaussian=True), X), ref) != sympy.zeros(n, n)

    # The same answers, node for node, from the plain spelling built in
    # another order.
    assert answers(build(p, ref)) == answers(m)


def test_irreducible_cubic_over_gaussian_rationals():
    # x³ − i·x² − 1 has no root in Q(i): the eigenvalues are refused as over
    # Q, the minimal polynomial is the characteristic polynomial.
    p = q.ExprPool()
    i, I = p.symbol("I", q.Domain.Complex), p.integer
    m = q.Matrix([[i, I(1), I(0)], [I(0), I(0), I(1)], [I(1), I(0), I(0)]])
    for method in (m.eigenvals, m.eigenvects, m.diagonalize):
        with pytest.raises(q.EigenError) as info:
            method()
        assert info.value.code == "E-EIGEN-004" and "degree 3" in str(info.value)
    with pytest.raises(q.LinearAlgebraError, match="degree 3"):
        m.jordan_form()
    ref = smat(m)
    assert sympy.expand(minimal_polynomial(m).as_expr() - ref.charpoly(X).as_expr()) == 0


def test_order_past_the_cofactor_bound():
    # A triangular 9×9 matrix: its characteristic polynomial is taken over
    # Q(i) as at smaller orders, and its eigenvalues are the diagonal.
    p = q.ExprPool()
    rng = random.Random(9)
    ref = sympy.Matrix(9, 9, lambda r, c: gaussian(rng, 2) if c > r else Ii * (r % 3) + r % 2 if c == r else 0)
    m = build(p, ref)
    cp, lam = m.characteristic_polynomial_lambda_minus_m()
    assert sympy.expand(sym(cp).subs(sym(lam), X) - sympy.prod(X - ref[k, k] for k in range(9))) == 0
    want = {}
    for k in range(9):
        want[ref[k, k]] = want.get(ref[k, k], 0) + 1
    assert {sympy.expand(sym(lam)): k for lam, k in m.eigenvals().items()} == want
    T, J = (smat(x) for x in m.jordan_form())
    assert is_zero(ref * T - T * J) and exact_rank(T) == 9


def test_non_square_gaussian_matrix():
    p = q.ExprPool()
    i = p.symbol("I", q.Domain.Complex)
    with pytest.raises(q.EigenError) as info:
        q.Matrix([[i, p.integer(1)]]).eigenvals()
    assert info.value.code == "E-EIGEN-001"
