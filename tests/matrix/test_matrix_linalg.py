import math
from fractions import Fraction as F

import pytest
import sympy

import quenlith as q
from referee import nodes as nodes_of, rational, symbol_name, to_sympy
from matrix_helpers import fmul, identity, mat, random_rational, rng, value, values


@pytest.fixture
def pool():
    return q.ExprPool()


def vals(ms):
    return [values(m) for m in ms]


def nodes(m):
    return [[e.node()[0] for e in row] for row in m.to_list()]


# (rows, method, expected exact values of the result)
EXAMPLES = [
    ([[1, 2], [3, 4]], "det", -2),
    ([[1, 2], [3, 4]], "inverse", [[-2, 1], [F(3, 2), F(-1, 2)]]),
    ([[0, 1], [1, 0]], "inverse", [[0, 1], [1, 0]]),
    ([[0, 0], [1, 2]], "rank", 1),
    ([[1, 2], [2, 4], [0, 1]], "rank", 2),
    ([[1, 2], [2, 4], [0, 1]], "row_space", [[[1, 2]], [[0, 1]]]),
    ([[0, 0], [1, 2]], "column_space", [[[0], [1]]]),
    ([[1, 2], [3, 4]], "lu", ([[1, 0], [F(1, 3), 1]], [[3, 4], [0, F(2, 3)]], [1, 0])),
    ([[-2, 1], [2, 5]], "lu", ([[1, 0], [-1, 1]], [[-2, 1], [0, 6]], [0, 1])),
    ([[4, 1, 0], [1, 0, 1], [2, 3, 0]], "lu",
     ([[1, 0, 0], [F(1, 2), 1, 0], [F(1, 4), F(-1, 10), 1]], [[4, 1, 0], [0, F(5, 2), 0], [0, 0, 1]], [0, 2, 1])),
    ([[1, 2], [2, 4]], "lu", ([[1, 0], [F(1, 2), 1]], [[2, 4], [0, 0]], [1, 0])),
    ([[4, 2], [2, 2]], "cholesky", [[2, 0], [1, 1]]),
    ([[F(9, 4)]], "cholesky", [[F(3, 2)]]),
    ([[1, 2], [2, 4]], "nullspace", [[[-2], [1]]]),
    ([[0, 0], [3, 5]], "nullspace", [[[-5], [3]]]),
    ([[0, 0], [0, 0]], "nullspace", [[[1], [0]], [[0], [1]]]),
    ([[1, 2, 3], [2, 4, 6], [3, 6, 9]], "nullspace", [[[-2], [1], [0]], [[-3], [0], [1]]]),
    ([[0, 1], [1, 0], [1, 1]], "nullspace", []),
    ([[5]], "eigenvals", {5: 1}),
    ([[1, 0], [0, 1]], "eigenvals", {1: 2}),
    ([[10, 0], [0, 9]], "eigenvals", {10: 1, 9: 1}),
    ([[2, 0, 0], [0, 2, 0], [0, 0, 3]], "eigenvals", {2: 2, 3: 1}),
    ([[2, 0], [0, 3]], "diagonalize", ([[-1, 0], [0, -1]], [[2, 0], [0, 3]])),
    ([[2, 1], [0, 2]], "jordan_form_j", [[2, 1], [0, 2]]),
]


@pytest.mark.parametrize("rows, method, want", EXAMPLES)
def test_examples(pool, rows, method, want):
    m = mat(pool, rows)
    if method == "jordan_form_j":
        got = values(m.jordan_form()[1])
    else:
        r = getattr(m, method)()
        if isinstance(r, q.Expr):
            got = value(r)
        elif isinstance(r, q.Matrix):
            got = values(r)
        elif isinstance(r, dict):
            got = {value(k): v for k, v in r.items()}
            assert [value(k) for k in r] == list(want)  # the order of the texts
        elif isinstance(r, tuple):
            got = tuple(values(x) if isinstance(x, q.Matrix) else x for x in r)
        elif isinstance(r, list):
            got = vals(r)
        else:
            got = r
    assert got == want


def canonical_number(e):
    """An integer value is the Integer node; only a true fraction is a Rational node."""
    kind = e.node()[0]
    return kind == "integer" or (kind == "rational" and value(e).denominator != 1)


def test_exact_results_are_canonical_numbers(pool):
    results = [mat(pool, [[1, 0], [0, 1]]).inverse(), mat(pool, [[4, 2], [2, 2]]).cholesky(),
               mat(pool, [[1, 2], [3, 4]]).inverse(), *mat(pool, [[1, 2], [3, 4]]).lu()[:2],
               *mat(pool, [[1, 2, 3], [2, 4, 6], [3, 6, 9]]).nullspace(), mat(pool, [[2, 0], [0, 3]]).qr()[1],
               *[v for _, _, vs in mat(pool, [[2, 0, 0], [0, 2, 0], [1, 0, 3]]).eigenvects() for v in vs]]
    for m in results:
        assert all(canonical_number(e) for row in m.to_list() for e in row), m
    assert {k for row in nodes(results[0]) for k in row} == {"integer"}
    ev = mat(pool, [[2, 0], [0, 3]]).eigenvals()
    assert ev[pool.integer(2)] == 1 and ev[pool.integer(3)] == 1
    assert mat(pool, [[F(1, 2), 0], [0, 3]]).eigenvals()[pool.rational(1, 2)] == 1


def test_texts_of_the_symbolic_results(pool):
    x = pool.symbol("x")
    assert mat(pool, [[x]]).cholesky().to_list() == [[q.sqrt(x)]]
    q_, r = mat(pool, [[3], [4]]).qr()
    assert values(r) == [[5]] and values(q_.simplify()) == [[F(3, 5)], [F(4, 5)]]
    ev = mat(pool, [[0, -1], [1, 0]]).eigenvals()
    assert sorted(map(to_sympy, ev), key=str) == [-sympy.sqrt(-1), sympy.sqrt(-1)]
    p1, l1 = mat(pool, [[1, 2], [3, 4]]).characteristic_polynomial_lambda_minus_m()
    p2, l2 = mat(pool, [[1, 2], [3, 4]]).characteristic_polynomial_lambda_minus_m()
    n1, n2 = symbol_name(l1), symbol_name(l2)
    assert l1 != l2 and n2[:15] == "__eigen_lambda_" and int(n2[15:]) == int(n1[15:]) + 1
    assert q.UniPoly.from_symbolic(p1, l1).coefficients() == [-2, -5, 1]
    mp = mat(pool, [[2, 1], [0, 2]]).minimal_polynomial()
    assert mp == q.simplify(mp).value and len(mp.node()[1]) == 3


def dropped_by_simplify(e):
    """The parts of e simplify drops: a sum or product of one child, a term 0,
    a factor 1."""
    out = []
    for n in nodes_of(e):
        kind, *rest = n.node()
        if kind in ("add", "mul"):
            kids, unit = rest[0], {"add": 0, "mul": 1}[kind]
            if len(kids) == 1 or any(k.node()[0] == "integer" and rational(k) == unit for k in kids):
                out.append(n)
    return out


@pytest.mark.parametrize("make", [
    lambda p, x, y, i: [[1 + i, 2], [i, 1]],
    lambda p, x, y, i: [[x, 1], [1, x]],
    lambda p, x, y, i: [[2, 1, x], [x, y, 1], [1, 1, 1]],
    lambda p, x, y, i: [[q.sqrt(p.integer(2)), x], [1, q.sqrt(p.integer(3)) * y]],
], ids=["gaussian", "polynomial 2x2", "polynomial 3x3", "symbolic"])
def test_lu_factors_hold_no_part_simplify_drops(pool, make):
    x, y = pool.symbol("x"), pool.symbol("y")
    i = q.sqrt(pool.integer(-1))
    rows = [[e if isinstance(e, q.Expr) else pool.integer(e) for e in row] for row in make(pool, x, y, i)]
    L, U, perm = q.Matrix(rows).lu()
    given = {n for row in rows for e in row for n in nodes_of(e)}
    assert [str(n) for m in (L, U) for row in m.to_list() for e in row
            for n in dropped_by_simplify(e) if n not in given] == []
    lu = sympy.Matrix([[to_sympy(e) for e in row] for row in L.to_list()]) * sympy.Matrix(
        [[to_sympy(e) for e in row] for row in U.to_list()])
    pa = sympy.Matrix([[to_sympy(e) for e in rows[k]] for k in perm])
    assert sympy.simplify(lu - pa) == sympy.zeros(*pa.shape)


@pytest.mark.parametrize("rows, method, exc, code", [
    ([[1, 2, 3], [4, 5, 6]], "det", q.MatrixError, "E-MAT-002"),
    ([[1, 2], [2, 4]], "inverse", q.MatrixError, "E-MAT-003"),
    ([[1, 2, 3], [4, 5, 6]], "cholesky", q.LinearAlgebraError, "E-LINALG-001"),
    ([[1, 2], [2, 1]], "cholesky", q.LinearAlgebraError, "E-LINALG-003"),
    ([[0]], "cholesky", q.LinearAlgebraError, "E-LINALG-003"),
    ([[1, 2, 3], [4, 5, 6]], "eigenvals", q.EigenError, "E-EIGEN-001"),
    ([[0, 0, 2], [1, 0, 0], [0, 1, 0]], "eigenvals", q.EigenError, "E-EIGEN-004"),
    ([[1, 1], [0, 1]], "diagonalize", q.EigenError, "E-EIGEN-005"),
    ([[0, 0, 2], [1, 0, 0], [0, 1, 0]], "jordan_form", q.LinearAlgebraError, "E-LINALG-006"),
    ([[1, 2, 3], [4, 5, 6]], "matrix_exp", q.LinearAlgebraError, "E-LINALG-001"),
])
def test_failures(pool, rows, method, exc, code):
    with pytest.raises(exc) as info:
        getattr(mat(pool, rows), method)()
    assert info.value.code == code and isinstance(info.value, q.MatrixError)


def test_symbolic_entries_fail_the_polynomial_routines(pool):
    x = pool.symbol("x")
    m = mat(pool, [[x, 1], [0, 2]])
    for method in ("minimal_polynomial", "jordan_form", "matrix_exp"):
        with pytest.raises(q.LinearAlgebraError) as info:
            getattr(m, method)()
        assert info.value.code == "E-LINALG-004"


# Mends -------------------------------------------------------------------

@pytest.mark.parametrize("rows, want", [
    ([[1, 0], [0, 1]], []),
    ([[1, 2], [3, 4]], []),
    ([[2, 0], [0, 3]], []),
    ([[1, 2], [2, 4]], [[[-2], [1]]]),
])
def test_nullspace_of_a_2x2_is_a_true_null_space(pool, rows, want):
    assert vals(mat(pool, rows).nullspace()) == want


def test_nullspace_2x2_symbolic_uses_the_shortcut_only_when_singular(pool):
    x = pool.symbol("x")
    assert mat(pool, [[x, 0], [0, x]]).nullspace() == []
    (v,) = mat(pool, [[x, x], [x, x]]).nullspace()
    assert (mat(pool, [[x, x], [x, x]]) @ v).simplify().to_list() == [[pool.integer(0)], [pool.integer(0)]]


def test_eigenvectors_still_use_the_shortcut(pool):
    (t2, t3) = mat(pool, [[2, 0], [0, 3]]).eigenvects()
    assert (value(t2[0]), t2[1], vals(t2[2])) == (2, 1, [[[-1], [0]]])
    assert (value(t3[0]), t3[1], vals(t3[2])) == (3, 1, [[[0], [-1]]])
    # The imaginary unit is a constant, not a symbol: (0, 2i) keeps (-2i, 0).
    i = pool.symbol("I", "complex")
    (v,) = q.Matrix([[pool.integer(0), pool.integer(2) * i], [pool.integer(0), pool.integer(0)]]).nullspace()
    assert v.to_list() == [[q.simplify(pool.integer(-2) * i).value], [pool.integer(0)]]


# A null vector read off a row (0, y) or (x, 0) of a symbolic 2×2 must not
# vanish where the symbol makes that entry zero.
@pytest.mark.parametrize("rows", [
    [[0, "a"], [0, 0]],
    [[1, "a"], [0, 1]],
    [[2, "a"], [0, 1]],
    [[1, "a"], [0, 2]],
    [[1, 0], ["a", 2]],
    [[0, 0], ["a", 0]],
])
def test_symbolic_2x2_null_vectors_hold_at_every_value(pool, rows):
    a = pool.symbol("a")
    m = q.Matrix([[a if v == "a" else pool.integer(v) for v in r] for r in rows])
    sm = sympy.Matrix([[sympy.Symbol("a") if v == "a" else v for v in r] for r in rows])
    triples = m.eigenvects()
    for lam, _, basis in triples:
        for v in basis:
            sv = sympy.Matrix([to_sympy(e[0]) for e in v.to_list()])
            for at in (0, 1, -3, sympy.Rational(5, 7)):
                w = sv.subs("a", at)
                assert w != sympy.zeros(2, 1), (rows, at)
                assert sympy.simplify((sm.subs("a", at) - to_sympy(lam) * sympy.eye(2)) * w) == sympy.zeros(2, 1)
    if sum(len(t[2]) for t in triples) == 2:
        big_p, _ = m.diagonalize()
        sp = sympy.Matrix([[to_sympy(e) for e in r] for r in big_p.to_list()])
        assert all(sp.subs("a", at).det() != 0 for at in (0, 1, -3))


@pytest.mark.parametrize("rows", [[[4, 7], [2, 2]], [[4, 2], [7, 2]], [[2, 1, 0], [1, 2, 1], [0, 0, 2]]])
def test_cholesky_refuses_a_non_symmetric_rational_matrix(pool, rows):
    with pytest.raises(q.LinearAlgebraError) as info:
        mat(pool, rows).cholesky()
    assert info.value.code == "E-LINALG-003"


def test_cholesky_symbolic_symmetry(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(q.LinearAlgebraError) as info:
        mat(pool, [[x, y], [x, x]]).cholesky()
    assert info.value.code == "E-LINALG-003"
    assert mat(pool, [[x, 0], [0, -1]]).cholesky().get(1, 1) == q.simplify(q.sqrt(pool.integer(-1))).value
    assert mat(pool, [[x, y + y], [y * 2, x]]).cholesky().shape() == (2, 2)


def test_inverse_of_a_symbolic_matrix_names_the_reason(pool):
    x = pool.symbol("x")
    with pytest.raises(q.MatrixError) as info:
        mat(pool, [[x]]).inverse()
    assert info.value.code == "E-MAT-004"
    assert str(info.value).startswith("matrix entries must be rational constants\nRemediation: ")


@pytest.mark.parametrize("rows", [
    [[0, 1], [2, 0]],
    [[0, -1], [1, 0]],  # a rotation: eigenvalues +-i
    [[1, 2], [3, 4]],
    [[0, 1, 0], [0, 0, 1], [1, 0, 0]],  # a cyclic shift: the cube roots of 1
])
def test_exponential_with_an_irrational_transform(pool, rows):
    # The exponential is limited to rational eigenvalues: the refusal names
    # one that is not, a root of the characteristic polynomial.
    with pytest.raises(q.LinearAlgebraError) as info:
        mat(pool, rows).matrix_exp()
    assert info.value.code == "E-LINALG-015"
    prefix = "matrix exponential needs rational eigenvalues; this matrix has the eigenvalue "
    text = str(info.value).split("\n")[0]
    assert text.startswith(prefix)
    lam = sympy.sympify(text[len(prefix):].replace("^", "**"))
    assert not lam.is_rational
    lam_sym = sympy.Symbol("lam")
    assert sympy.simplify(sympy.Matrix(rows).charpoly(lam_sym).as_expr().subs(lam_sym, lam)) == 0, text


def test_determinant_bound(pool):
    n = 9
    syms = [[pool.symbol(f"a{i}{j}") for j in range(n)] for i in range(n)]
    with pytest.raises(q.MatrixError) as info:
        q.Matrix(syms).det()
    assert info.value.code == "E-MAT-005" and "limited to order 8" in str(info.value)
    with pytest.raises(q.EigenError) as info:
        q.Matrix(syms).eigenvals()
    assert info.value.code == "E-EIGEN-008"
    # The characteristic polynomial of a rational matrix has no such bound.
    assert {value(k): v for k, v in mat(pool, [[int(i == j) for j in range(n)] for i in range(n)]).eigenvals().items()} \
        == {1: n}
    # Rational matrices of any order go by exact elimination.
    big = random_rational(rng(5), 30)
    hilbert = [[F(1, i + j + 1) for j in range(12)] for i in range(12)]
    import sympy
    assert value(mat(pool, big).det()) == F(str(sympy.Matrix(big).det()))
    assert value(mat(pool, hilbert).det()) == F(str(sympy.Matrix(hilbert).det()))


@pytest.mark.parametrize("n", [3, 6, 8])
def test_cofactor_determinant_agrees_with_elimination(pool, n):
    # The memoised expansion, evaluated at rational points, against the
    # fraction-free elimination of the same rational matrix.
    syms = [[pool.symbol(f"a{i}_{j}") for j in range(n)] for i in range(n)]
    d = q.Matrix(syms).det()
    for seed in (n, n + 1):
        a = random_rational(rng(seed), n)
        point = {syms[i][j]: mat(pool, [[a[i][j]]]).get(0, 0) for i in range(n) for j in range(n)}
        assert value(q.subs(d, point)) == value(mat(pool, a).det())


# Identities on fixed-seed cases ---------------------------------------------

SEEDS = [1, 2, 3]


def invertible(seed, n):
    r = rng(seed)
    while True:
        a = random_rational(r, n)
        import sympy
        if sympy.Matrix(a).det() != 0:
            return a


@pytest.mark.parametrize("seed", SEEDS)
def test_inverse_lu_det_identities(pool, seed):
    n = 5
    a, b = invertible(seed, n), invertible(seed + 100, n)
    A, B = mat(pool, a), mat(pool, b)
    assert fmul(a, values(A.inverse())) == identity(n)
    L, U, perm = A.lu()
    assert fmul(values(L), values(U)) == [a[p] for p in perm]
    assert all(values(L)[i][i] == 1 and all(values(L)[i][j] == 0 for j in range(i + 1, n)) for i in range(n))
    assert value((A @ B).simplify().det()) == value(A.det()) * value(B.det())
    assert A.rank() == n and (A @ mat(pool, [[0] * n] * n)).rank() == 0


@pytest.mark.parametrize("seed", SEEDS)
def test_qr_and_cholesky_identities(pool, seed):
    r = rng(seed)
    l0 = [[F(r.randint(1, 5)) if i == j else (F(r.randint(-4, 4), r.choice([1, 2])) if j < i else F(0))
           for j in range(4)] for i in range(4)]
    a = fmul(l0, [list(c) for c in zip(*l0)])
    L = mat(pool, a).cholesky()
    assert values(L) == l0
    # A = Q0·R0 with orthogonal columns of norm 3, so every norm of the
    # Gram–Schmidt process is rational and the identities are decided exactly.
    q0 = [[1, 2, 2], [2, 1, -2], [2, -2, 1]]
    r0 = [[F(r.randint(1, 4)) if i == j else (F(r.randint(-5, 5), r.choice([1, 2])) if j > i else F(0))
           for j in range(3)] for i in range(3)]
    a = fmul([[F(x) for x in row] for row in q0], r0)
    Q, R = mat(pool, a).qr()
    qv, rv = values(Q.simplify()), values(R)
    assert fmul(qv, rv) == a
    g = fmul([list(c) for c in zip(*qv)], qv)
    assert all(g[i][j] == 0 for i in range(3) for j in range(3) if i != j)
    assert all(rv[i][j] == 0 for i in range(3) for j in range(i))


@pytest.mark.parametrize("seed", SEEDS)
def test_charpoly_annihilates_and_minpoly_divides(pool, seed):
    import sympy
    r = rng(seed)
    a = [[F(r.randint(-3, 3)) for _ in range(4)] for _ in range(4)]
    A = mat(pool, a)
    p, lam = A.characteristic_polynomial_lambda_minus_m()
    cp = q.UniPoly.from_symbolic(p, lam).coefficients()
    acc = [[F(0)] * 4 for _ in range(4)]
    for c in reversed(cp):
        acc = [[x + (c if i == j else 0) for j, x in enumerate(row)] for i, row in enumerate(fmul(acc, a))]
    assert acc == [[0] * 4] * 4
    mp = A.minimal_polynomial()
    s = sympy.Symbol("s")
    mp_s = sympy.Poly(to_sympy(mp, {str(lam): s}), s)
    assert sympy.rem(sympy.Poly(list(reversed(cp)), s), mp_s) == 0


def eigen_cases():
    # S·J·S⁻¹ with rational spectra (one of them not diagonalisable) and a
    # quadratic one.
    s = [[1, 2, 0], [0, 1, 1], [1, 0, 1]]
    return [
        (s, [[2, 1, 0], [0, 2, 0], [0, 0, -1]]),
        (s, [[3, 0, 0], [0, 3, 0], [0, 0, 1]]),
        ([[1, 1, 0, 0], [0, 1, 0, 1], [1, 0, 1, 0], [0, 0, 1, 2]],
         [[1, 1, 0, 0], [0, 1, 1, 0], [0, 0, 1, 0], [0, 0, 0, 5]]),
        ([[1, 1], [1, 2]], [[0, 2], [1, 0]]),  # eigenvalues ±√2
        # Blocks of sizes 2 and 1 for one eigenvalue, where the first kernel
        # vector of N² is an eigenvector and cannot start the long chain.
        ([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [[2, 0, 0], [0, 2, 1], [0, 0, 2]]),
    ]


def is_zero(e):
    """Exactly zero; what the simplifier leaves (powers of square roots) goes to sympy as referee."""
    e = q.simplify(q.simplify_expanded(e).value).value
    if value(e) is not None:
        return value(e) == 0
    import sympy
    return sympy.simplify(to_sympy(e)) == 0


def check_similar(pool, a, t, j, rhs_matrix=None):
    """a·t = t·j (or a·t = rhs_matrix) entry by entry, decided exactly."""
    lhs = (a @ t).simplify().to_list()
    rhs = (rhs_matrix if rhs_matrix is not None else (t @ j)).simplify().to_list()
    for lr, rr in zip(lhs, rhs):
        for x, y in zip(lr, rr):
            assert is_zero(x - y), (x, y)


@pytest.mark.parametrize("case", range(5))
def test_eigenpairs_and_jordan_form(pool, case):
    s, j = eigen_cases()[case]
    a = fmul(fmul(s, j), values(mat(pool, s).inverse()))
    A = mat(pool, a)
    for lam, mult, vs in A.eigenvects():
        for v in vs:
            check_similar(pool, A, v, q.Matrix([[lam]]))
    if case in (1, 3):
        P, D = A.diagonalize()
        check_similar(pool, A, P, D)
    else:
        with pytest.raises(q.EigenError) as info:
            A.diagonalize()
        assert info.value.code == "E-EIGEN-005"
    T, J = A.jordan_form()
    check_similar(pool, A, T, J)
    jv = values(J)
    if all(x is not None for row in jv for x in row):
        assert fmul(fmul(values(T), jv), values(T.inverse())) == a
        assert sorted(jv[i][i] for i in range(len(a))) == sorted(j[i][i] for i in range(len(a)))
    else:
        assert T.shape() == (2, 2) and A.rank() == 2


@pytest.mark.parametrize("case", [0, 1, 2, 4])
def test_exponential_against_the_series(pool, case):
    s, j = eigen_cases()[case]
    a = fmul(fmul(s, j), values(mat(pool, s).inverse()))
    e = mat(pool, a).matrix_exp()
    n = len(a)
    term, total = identity(n), identity(n)
    for k in range(1, 31):
        term = [[x / k for x in row] for row in fmul(term, a)]
        total = [[x + y for x, y in zip(r1, r2)] for r1, r2 in zip(total, term)]
    for i in range(n):
        for jj in range(n):
            got = q.eval_expr(e.get(i, jj), {})
            assert math.isclose(got, float(total[i][jj]), rel_tol=1e-9, abs_tol=1e-9)
