"""Every homotopy path that ends at a finite point is accounted for: roots
reached by paths that jumped are found again, singular roots come back
uncertified, large roots are kept, and what cannot be represented is an
error rather than a short list."""

import itertools
import math
import random

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy


@pytest.fixture
def xyz():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.symbol("z")


def residuals_at(eqs, vars_, point):
    """The equations at the point, in 60-digit arithmetic."""
    syms = [to_sympy(v) for v in vars_]
    with mpmath.workdps(60):
        return [abs(sympy.lambdify(syms, to_sympy(e), "mpmath")(*[mpmath.mpf(c) for c in point])) for e in eqs]


def quotient_dimension(polys, gens):
    """The number of standard monomials of a zero-dimensional ideal."""
    basis = sympy.groebner(polys, *gens, order="grevlex")
    leading = [sympy.Poly(g, *gens).monoms(order="grevlex")[0] for g in basis.exprs]
    bound = [min(m[i] for m in leading if sum(m) == m[i]) for i in range(len(gens))]
    return sum(not any(all(e >= m for e, m in zip(exps, lm)) for lm in leading)
               for exps in itertools.product(*(range(b) for b in bound)))


def near(a, b, tol):
    return max(abs(u - v) for u, v in zip(a, b)) <= tol * max(1.0, max(abs(v) for v in b))


def test_the_root_a_jumping_path_lost_is_found(xyz):
    p, x, y, z = xyz
    eqs = [x**2 + x * z**2 - 7 * x - y**2 * z - y - 2 * z**2 + 5 * z + 2, y**2 + 2 * y * z**2 - 14 * y + 2 * z - 3,
           z**2 - 7]
    got = q.solve_numerical(eqs, [x, y, z])
    # The referee: the exact solutions evaluated in floats, the real ones.
    exact = [[s[v] for v in (x, y, z)] for s in q.solve(eqs, [x, y, z], numeric=True)]
    real = sorted(s for s in exact if not any(math.isnan(c) for c in s))
    assert len(real) == 4
    assert any(near(s, [-0.64188, -2.87950, -math.sqrt(7)], 1e-5) for s in real)
    assert len(got) == len(real)
    for s, r in zip(got, real):
        assert s.smale_certified and near(s.coordinates, r, 1e-12)
        assert max(residuals_at(eqs, [x, y, z], s.coordinates)) < 1e-12


SQ3 = math.sqrt(3)


# Systems with the factor (z + 2)² (or a cube): (±√3, 0, −2) are roots of
# multiplicity two or more, with the other roots they have. Where the
# multiplicity is that of a repeated factor of one equation (`repeated`),
# the root is a regular root of the equations' square-free parts, which
# vanish at the same points, and comes back certified; the others are
# singular whatever the equations are replaced by.
@pytest.mark.parametrize("make, roots, repeated", [
    (lambda x, y, z: [x**2 - 3, y, (z + 2) ** 2], [(-SQ3, 0, -2), (SQ3, 0, -2)], True),
    (lambda x, y, z: [x**2 - 3, y, (z + 2) ** 3], [(-SQ3, 0, -2), (SQ3, 0, -2)], True),
    (lambda x, y, z: [x**2 - 3, y**2, (z + 2) ** 2], [(-SQ3, 0, -2), (SQ3, 0, -2)], True),
    (lambda x, y, z: [x**2 - 3, y * (z + 2), y + (z + 2) ** 2], [(-SQ3, 0, -2), (SQ3, 0, -2)], False),
    (lambda x, y, z: [(x**2 - 3) * (z + 2) ** 2, y, (z + 2) ** 2 + x**2 - 3], [(-SQ3, 0, -2), (SQ3, 0, -2)], False),
    (lambda x, y, z: [x**2 - 3, y**2 + y * (z + 2), (z + 2) ** 2 * (z - 1)],
     [(-SQ3, -3, 1), (-SQ3, 0, -2), (-SQ3, 0, 1), (SQ3, -3, 1), (SQ3, 0, -2), (SQ3, 0, 1)], False),
    (lambda x, y, z: [x**2 + y - 3, y * x + (z + 2) ** 2, z**2 + 4 * z + 4], [(-SQ3, 0, -2), (0, 3, -2), (SQ3, 0, -2)],
     True),
])
def test_singular_roots_are_returned_uncertified(xyz, make, roots, repeated):
    p, x, y, z = xyz
    eqs = make(x, y, z)
    got = q.solve_numerical(eqs, [x, y, z])
    assert len(got) == len(roots)
    for r in roots:
        (s,) = [s for s in got if near(s.coordinates, r, 1e-4)]
        singular = r[2] == -2 and not repeated
        assert s.smale_certified is not singular
        # A singular root is read off the exact basis: known to the
        # rounding, with balls of that exact isolation that hold it.
        assert max(residuals_at(eqs, [x, y, z], s.coordinates)) < 1e-12
        if singular:
            assert near(s.coordinates, r, 1e-12)
            for b, c in zip(s.enclosures(), r):
                exact = sympy.sqrt(3) * round(c / SQ3) if abs(abs(c) - SQ3) < 1e-9 else sympy.Integer(round(c))
                assert abs(mpmath.mpf(b.mid) - mpmath.mpf(str(sympy.N(exact, 50)))) <= b.rad + mpmath.mpf(10) ** -40


# One isolated root of high multiplicity and no other: its paths stall far
# from it (about 10^-2 at multiplicity 14), and one of them may meet the
# double root of the last equation exactly.
@pytest.mark.parametrize("make, root, multiplicity", [
    (lambda x, y, z: [(x - 1) ** 2 * (y - 1), (y - 1) ** 2 + (x - 1) ** 3, (z - 1) ** 2], (1, 1, 1), 14),
    (lambda x, y, z: [(x + 2) ** 2 * (y - 1), (y - 1) ** 2 + (x + 2) ** 3, (z - 1) ** 2], (-2, 1, 1), 14),
    (lambda x, y, z: [(x - 1) ** 2 * (y - 1), (y - 1) ** 2 + (x - 1) ** 3, (z - 1) ** 3], (1, 1, 1), 21),
])
def test_a_root_of_high_multiplicity_is_returned_uncertified(xyz, make, root, multiplicity):
    p, x, y, z = xyz
    eqs = make(x, y, z)
    # The referee: the dimension of sympy's quotient ring over the rationals
    # is the multiplicity of the only root.
    assert quotient_dimension([to_sympy(e) for e in eqs], sympy.symbols("x y z")) == multiplicity
    (s,) = q.solve_numerical(eqs, [x, y, z])
    # The root is read off the exact basis, its balls those of that exact
    # isolation.
    assert not s.smale_certified and near(s.coordinates, root, 1e-12)
    assert all(b.contains(float(r)) for b, r in zip(s.enclosures(), root))
    assert max(residuals_at(eqs, [x, y, z], s.coordinates)) < 1e-12


# Isolated roots of multiplicity 10 and more, each on a repeated factor, and
# beside simple roots: the paths follow the square-free parts, so the roots
# come back certified, with the given equations' residuals.
@pytest.mark.parametrize("make, roots", [
    (lambda x, y: [(x - 1) ** 10, y - 2], [(1, 2)]),
    (lambda x, y: [(x - 1) ** 6, (y - 2) ** 5], [(1, 2)]),
    (lambda x, y: [(x - 1) ** 20, y], [(1, 0)]),
    (lambda x, y: [(x - 1) ** 12 * (x + 2), (y - 3) ** 11 * (y**2 + 1)], [(-2, 3), (1, 3)]),
    (lambda x, y: [((x - 1) * (y + 2)) ** 8, (x + y) ** 9], [(1, -1), (2, -2)]),
])
def test_roots_of_repeated_factors(xyz, make, roots):
    p, x, y, z = xyz
    eqs = make(x, y)
    got = q.solve_numerical(eqs, [x, y])
    assert [s.coordinates for s in got] == [pytest.approx(r, abs=1e-12) for r in roots]
    for s in got:
        assert s.smale_certified
        assert max(residuals_at(eqs, [x, y], s.coordinates)) < 1e-12
        assert all(b.contains(float(c)) for b, c in zip(s.enclosures(), s.coordinates))


def real_roots_of(f):
    """The real roots of a univariate sympy polynomial, exactly."""
    t = sympy.Symbol("t")
    return sympy.real_roots(sympy.Poly(f(t), t))


# Roots of multiplicity 9 and more that no repeated factor explains: double
# precision resolves them only to about the m-th root of the rounding, and
# the paths that meet them are left unaccounted for. The real points are
# then read off the exact basis; a root the α-test cannot certify comes
# back uncertified with the balls of that exact computation. `want` gives
# the real solutions, worked out by hand with sympy's exact real roots.
@pytest.mark.parametrize("make, want", [
    (lambda x, y, z: [(x - 1) ** 10 + y - 2, y - 2], lambda: [(1, 2)]),
    (lambda x, y, z: [(x - 1) ** 8 + y, y], lambda: [(1, 0)]),
    # y = 2 puts the ninefold root x = 1; y = -1 gives (x - 1)^9 = 3.
    (lambda x, y, z: [(x - 1) ** 9 + (y - 2), (y - 2) * (y + 1), z - x],
     lambda: [(1, 2, 1), (1 + sympy.Integer(3) ** sympy.Rational(1, 9), -1, 1 + sympy.Integer(3) ** sympy.Rational(1, 9))]),
    # (x + 1)^2·((x + 1)^8 + x - 2) = 0, y = (x + 1)^2·(x - 2).
    (lambda x, y, z: [(x + 1) ** 10 + y, y - (x + 1) ** 2 * (x - 2)],
     lambda: [(r, (r + 1) ** 2 * (r - 2)) for r in real_roots_of(lambda t: (t + 1) ** 8 + t - 2)] + [(-1, 0)]),
])
def test_roots_of_high_multiplicity_from_the_basis(xyz, make, want):
    p, x, y, z = xyz
    eqs = make(x, y, z)
    vs = [x, y, z][:len(eqs)]
    got = q.solve_numerical(eqs, vs)
    real = sorted([sympy.N(c, 50) for c in pt] for pt in want())
    assert len(got) == len(real)
    for s, r in zip(got, real):
        assert s.coordinates == pytest.approx([float(c) for c in r], abs=1e-12)
        for b, c in zip(s.enclosures(), r):
            assert abs(mpmath.mpf(b.mid) - mpmath.mpf(str(c))) <= b.rad + mpmath.mpf(10) ** -40
        assert max(residuals_at(eqs, vs, s.coordinates)) < 1e-12
    assert any(not s.smale_certified for s in got)


@pytest.mark.parametrize("root", [10**7, 10**9, 10**15, 10**50])
def test_large_regular_roots_are_kept(xyz, root):
    p, x, y, z = xyz
    (s,) = q.solve_numerical([x - p.integer(root)], [x])
    assert s.coordinates[0] == pytest.approx(float(root), rel=1e-14)
    if root <= 10**15:
        assert s.smale_certified


# The variables are scaled to the size of the roots before the paths are
# followed, so ±r is as far apart in projective space at 10^50 as at 1.
@pytest.mark.parametrize("root", [10**5, 10**9, 10**12, 10**16, 10**50])
def test_large_pairs_of_roots_are_kept(xyz, root):
    p, x, y, z = xyz
    got = q.solve_numerical([x**2 - p.integer(root) ** 2, y - 1], [x, y])
    assert [s.coordinates for s in got] == [pytest.approx([-float(root), 1.0], rel=1e-14),
                                            pytest.approx([float(root), 1.0], rel=1e-14)]
    assert all(s.smale_certified for s in got)


# Roots past the double range, large or small, are refused, not dropped or
# rounded to 0.
@pytest.mark.parametrize("make", [
    lambda p, x, y: [x**2 - p.integer(10) ** 100000, y - 1],
    lambda p, x, y: [p.integer(10) ** 400 * x - 1, y - 1],
    lambda p, x, y: [x**2 - p.integer(10) ** 700, y - 1],
    lambda p, x, y: [(x - 1) * (p.integer(10) ** 330 * x - 1), y - 1],
])
def test_a_magnitude_past_double_range_is_an_error(xyz, make):
    p, x, y, z = xyz
    with pytest.raises(q.HomotopyError) as e:
        q.solve_numerical(make(p, x, y), [x, y])
    assert e.value.code == "E-HOMOTOPY-005"
    assert str(e.value).startswith("solution magnitude out of range: ")


def test_coefficients_of_any_size_in_proportion(xyz):
    p, x, y, z = xyz
    (s,) = q.solve_numerical([p.integer(10) ** 400 * (x - 3)], [x])
    assert s.coordinates == [pytest.approx(3.0, rel=1e-15)] and s.smale_certified


@pytest.mark.parametrize("make, want", [
    (lambda x, y: [x * y - 1, x * y - 2], []),
    (lambda x, y: [x**2 - y**2, x**2 - y**2 - 1], []),
    (lambda x, y: [x * y - 1, x - 1], [[1.0, 1.0]]),
    # Singular points at infinity beside a double root at (−2, 1).
    (lambda x, y: [x**3 + 2 * x**2 * y + 4 * x**2 + 8 * x * y + 4 * x + 7 * y + 1,
                   3 * x**3 + 6 * x**2 * y + 12 * x**2 + 24 * x * y + 12 * x + 25 * y - 1], [[-2.0, 1.0]]),
])
def test_points_at_infinity_are_not_roots(xyz, make, want):
    p, x, y, z = xyz
    got = [s.coordinates for s in q.solve_numerical(make(x, y), [x, y])]
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert near(g, w, 1e-4)


def constructed_system(rng, n):
    """A system whose real roots are known: a triangular system with
    repeated factors, its equations mixed and its variables changed by
    integer matrices."""
    us = sympy.symbols(f"u0:{n}")
    roots0 = rng.sample(range(-3, 4), rng.choice([1, 2]))
    g = [sympy.Mul(*[(us[0] - r) ** rng.choice([1, 2, 3]) for r in roots0])]
    pts = [[r] for r in roots0]
    for k in range(1, n):
        c, e = rng.randint(-2, 2), rng.randint(-2, 2)
        extra = rng.choice([None, rng.randint(-3, 3)])
        gk = (us[k] - c * us[0] - e) ** rng.choice([1, 1, 2])
        if extra is not None:
            gk *= us[k] - extra
        g.append(gk)
        pts = [p + [v] for p in pts for v in {c * p[0] + e, extra} - {None}]
    while True:
        m = sympy.Matrix(n, n, lambda i, j: rng.randint(-1, 1) + (i == j))
        if m.det() in (1, -1):
            break
    while True:
        a = sympy.Matrix(n, n, lambda i, j: rng.randint(-1, 1) + 2 * (i == j))
        if a.det() != 0:
            break
    xs = sympy.symbols(f"x0:{n}")
    gs = [sympy.expand(gi.subs({us[i]: sum(m[i, j] * xs[j] for j in range(n)) for i in range(n)})) for gi in g]
    fs = [sympy.expand(sum(a[i, j] * gs[j] for j in range(n))) for i in range(n)]
    return fs, xs, [[float(v) for v in m.inv() * sympy.Matrix(pt)] for pt in pts]


def test_constructed_systems_with_multiple_roots():
    rng = random.Random(4)
    for case in range(40):
        n = rng.choice([2, 3])
        fs, xs, want = constructed_system(rng, n)
        p = q.ExprPool()
        qs = [p.symbol(str(v)) for v in xs]
        eqs = []
        for f in fs:
            poly = sympy.Poly(f, *xs)
            eqs.append(p.add([p.integer(int(c)) * p.mul([qs[i] ** k for i, k in enumerate(mon) if k] or [p.integer(1)])
                              for mon, c in poly.terms()]))
        try:
            got = q.solve_numerical(eqs, qs)
        except q.HomotopyError as e:
            raise AssertionError((case, fs, str(e)))
        assert len(got) == len(want), (case, fs)
        for w in want:
            assert any(near(s.coordinates, w, 1e-8 if s.smale_certified else 1e-2) for s in got), (case, fs, w)


# Multiple roots that are not real, beside real ones or alone: their paths
# are accounted for and they are no part of the real answer.
@pytest.mark.parametrize("make, want", [
    (lambda p, x, y: [(x - 1) ** 2, y**2 + 1], []),
    (lambda p, x, y: [(x - 1) ** 2, (y**2 + 1) * (y - 2)], [(1.0, 2.0)]),
    (lambda p, x, y: [(x + 2 * y + 4) ** 2, (x**2 + 1) * (3 * x + 3 * y + 1)], [(10 / 3, -11 / 3)]),
    (lambda p, x, y: [(x**2 + 2) ** 2, (y - 1) * (y + 2)], []),
    (lambda p, x, y: [(x**2 + 2) ** 2 * (x - 3), y**2 - 4], [(3.0, -2.0), (3.0, 2.0)]),
])
def test_singular_roots_that_are_not_real_are_left_out(xyz, make, want):
    p, x, y, z = xyz
    eqs = make(p, x, y)
    got = q.solve_numerical(eqs, [x, y])
    assert len(got) == len(want)
    # The referee: sympy's exact solutions, the real ones.
    exact = sympy.solve([to_sympy(e) for e in eqs], [to_sympy(x), to_sympy(y)], dict=True)
    real = sorted((float(s[to_sympy(x)]), float(s[to_sympy(y)])) for s in exact
                  if all(v.is_real for v in s.values()))
    assert [c for r in real for c in r] == pytest.approx([c for w in sorted(want) for c in w])
    for s, w in zip(got, want):
        assert near(s.coordinates, w, 1e-12 if s.smale_certified else 1e-4)
        assert max(residuals_at(eqs, [x, y], s.coordinates)) < 1e-6


def test_a_finite_root_is_not_taken_for_infinity(xyz):
    # x0 = x1 and P(x1) = 0 with P of degree 10: every lower term is small
    # beside P's constant term, and paths to the finite roots end near where
    # those to infinity do. They are never dropped as going to infinity.
    # The paths to the triple roots are left unaccounted for, and the roots
    # are read off the exact basis.
    p, x, y, z = xyz
    P = (y - 3) ** 3 * (y + 3) ** 3 * (y - 1) ** 2 * (y - 5) * (y - 7)
    eqs = [-x + P + y, -x - P + y]
    got = q.solve_numerical(eqs, [x, y])
    want = [(r, r) for r in (-3.0, 1.0, 3.0, 5.0, 7.0)]
    assert len(got) == len(want)
    for s, w in zip(got, want):
        assert near(s.coordinates, w, 1e-12)
        assert all(b.contains(c) for b, c in zip(s.enclosures(), w))


# Systems with a real singular end: (equations, whether the solutions are
# isolated). Not isolated, a point of the curve or surface would stand for a
# whole set; isolated, the multiple root comes back uncertified. Systems in
# x and y, and in x, y and z where the equations name z; along the last two
# sets of solutions no path reaches an end that Newton settles.
SINGULAR_ENDS = [
    (lambda x, y, z: [x - y, 2 * x - 2 * y], False),
    (lambda x, y, z: [x**2 - 1, (x - 1) * y], False),
    (lambda x, y, z: [x * (x - 1), x * (y - 1)], False),
    (lambda x, y, z: [(x - y) ** 2, x - y], False),
    (lambda x, y, z: [x**2 + y**2 - 1, 3 * x**2 + 3 * y**2 - 3], False),
    (lambda x, y, z: [x**2, y**2], True),
    (lambda x, y, z: [(x - 1) ** 2, y - x], True),
    (lambda x, y, z: [x * x, x * y], False),
    (lambda x, y, z: [x * y * z, x * y * z, x + y + z - 1], False),
    # The circle x = y on the sphere S, where the paths end at points that
    # are not real: the ideal is (S, x − y) in each.
    (lambda x, y, z: [sphere(x, y, z), z * sphere(x, y, z), x - y], False),
    (lambda x, y, z: [sphere(x, y, z), (z - 2) * sphere(x, y, z), x - y], False),
    (lambda x, y, z: [sphere(x, y, z), x * sphere(x, y, z), x - y], False),
    (lambda x, y, z: [sphere(x, y, z), z * sphere(x, y, z), x - 2 * y], False),
    (lambda x, y, z: [sphere(x, y, z), z**2 * sphere(x, y, z), x - y], False),
    # A curve without a real point beside the real point (1, 2): the
    # solutions are not isolated, and no numerical test can tell a curve
    # with real points from one without.
    (lambda x, y, z: [(x**2 + y**2 + 1) * (x - 1), (x**2 + y**2 + 1) * (y - 2)], False),
]


def sphere(x, y, z):
    return x * x + y * y + z * z - 1


@pytest.mark.parametrize("make, isolated", SINGULAR_ENDS)
def test_solutions_that_are_not_isolated_are_refused(xyz, make, isolated):
    p, x, y, z = xyz
    eqs = make(x, y, z)
    vs = [x, y, z][:len(eqs)]
    # The referee: sympy's basis over the rationals.
    assert sympy.groebner([to_sympy(e) for e in eqs], *sympy.symbols("x y z")[:len(vs)]).is_zero_dimensional == isolated
    if isolated:
        got = q.solve_numerical(eqs, vs)
        assert got and all(max(residuals_at(eqs, vs, s.coordinates)) < 1e-12 for s in got)
        return
    for call in (lambda: q.solve_numerical(eqs, vs), lambda: q.solve(eqs, vs, method="homotopy")):
        with pytest.raises(q.HomotopyError) as info:
            call()
        assert info.value.code == "E-HOMOTOPY-006"
        assert str(info.value).startswith("the solutions are not isolated")
