"""solve_numerical on badly scaled systems: the variables are scaled to the
size of the solutions before the paths are followed, so roots near 10^-11
or 10^20 are found, told apart and certified like roots near 1, against
roots known by construction or computed exactly by sympy."""

import random
from fractions import Fraction

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy


def holds(ball, value):
    """Whether the ball holds the exact real number, at 60 digits."""
    with mpmath.workdps(60):
        return abs(mpmath.mpf(ball.mid) - mpmath.mpf(value)) <= mpmath.mpf(ball.rad) * (1 + mpmath.mpf(10) ** -12)


def expr_of(pool, syms, poly):
    """A sympy polynomial with rational coefficients as a pool expression."""
    terms = []
    for mon, c in sympy.Poly(poly, *[to_sympy(s) for s in syms]).terms():
        c = sympy.Rational(c)
        coeff = pool.rational(int(c.p), int(c.q)) if c.q != 1 else pool.integer(int(c.p))
        terms.append(pool.mul([coeff] + [s ** k for s, k in zip(syms, mon) if k]))
    return pool.add(terms)


def assert_roots(got, want, size=None):
    """`got` is `want` (exact points, as 60-digit strings), each solution
    certified, each coordinate right to 10^-12 relative to its own size or
    10^-13 relative to `size` (by default the largest size of that
    coordinate over all roots), and held by its ball."""
    assert len(got) == len(want), ([s.coordinates for s in got], want)
    if size is None and want:
        size = [max(abs(float(w[j])) for w in want) for j in range(len(want[0]))]

    def off(s, w):
        return max(abs(c - float(v)) / (1e-12 * abs(float(v)) + 1e-13 * z)
                   for c, v, z in zip(s.coordinates, w, size))

    # The solutions come sorted by their coordinates as doubles, which may
    # tie-break differently from the exact points: each is matched with the
    # one nearest it.
    matched = [min(range(len(got)), key=lambda i: off(got[i], w)) for w in want]
    assert sorted(matched) == list(range(len(got))), ([s.coordinates for s in got], want)
    for i, w in zip(matched, want):
        s = got[i]
        assert s.smale_certified, s.coordinates
        assert off(s, w) <= 1, (s.coordinates, w)
        assert all(holds(b, v) for b, v in zip(s.enclosures(), w)), (s.coordinates, w)


# u = s·x, v = s·y turn the pair into 25u² − 2517v = 0, u + 2v = 1, whose
# two real roots are (u, (1 − u)/2) at the roots of 50u² + 2517u − 2517.
@pytest.mark.parametrize("k", range(13))
def test_the_two_by_two_family_keeps_both_roots_at_every_scale(k):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    s = 10**k
    eqs = [p.integer(25 * s * s) * x**2 - p.integer(2517 * s) * y, p.integer(s) * x + p.integer(2 * s) * y - 1]
    with mpmath.workdps(60):
        d = mpmath.sqrt(mpmath.mpf(2517) ** 2 + 4 * 50 * 2517)
        us = [(-2517 - d) / 100, (-2517 + d) / 100]
        want = [(u / s, (1 - u) / 2 / s) for u in us]
    assert_roots(q.solve_numerical(eqs, [x, y]), want)


def scaled_family(seed):
    """Two equations with known real roots, the variables then scaled by
    x → 10^e·x, y → 10^f·y: a univariate factor in u = 10^e·x with rational
    roots (one pair as far apart as 1 and 1/1000), a second equation with
    roots in v = 10^f·y over each, a non-real pair left over, and the two
    mixed by an integer matrix."""
    rng = random.Random(seed)
    e, f = rng.randint(0, 8), rng.randint(0, 8)
    U, V = sympy.symbols("u v")
    us = [sympy.Rational(rng.randint(-9, 9) or 1, rng.choice([1, 2, 5]))]
    us.append(us[0] / 1000 if rng.random() < 0.5 else us[0] + sympy.Rational(rng.randint(1, 9), 7))
    c, d = rng.randint(-3, 3), sympy.Rational(rng.randint(-9, 9), rng.choice([1, 3]))
    # The lines v = c·u + d and v = d + 1 must not meet over a root u, where
    # the root would be double.
    while any(c * u0 == 1 for u0 in us):
        c += 1
    g1 = (U - us[0]) * (U - us[1])
    # v = c·u + d, or v² + 1 = 0 at the second root.
    g2 = (V - c * U - d) * (U - us[0]) + (V**2 + 1) * (U - us[1]) if rng.random() < 0.5 else \
        (V - c * U - d) * (V - d - 1)
    while True:
        a = sympy.Matrix(2, 2, lambda i, j: rng.randint(-2, 2) + 2 * (i == j))
        if a.det() != 0:
            break
    X, Y = sympy.symbols("x y")
    sub = {U: 10**e * X, V: 10**f * Y}
    fs = [sympy.expand((a[i, 0] * g1 + a[i, 1] * g2).subs(sub)) for i in range(2)]
    # The real roots, exactly: u from g1, v from g2 = 0 there.
    pts = []
    for u0 in us:
        for v0 in sympy.Poly(g2.subs(U, u0), V).real_roots():
            pts.append((u0 / 10**e, v0 / 10**f))
    return fs, sorted(set(pts), key=lambda p: [float(c) for c in p]), (10.0**-e, 10.0**-f)


@pytest.mark.parametrize("seed", range(48))
def test_scaled_small_systems_keep_every_real_root(seed):
    fs, want, size = scaled_family(seed)
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    got = q.solve_numerical([expr_of(p, [x, y], f) for f in fs], [x, y])
    assert_roots(got, [tuple(str(sympy.N(c, 60)) for c in w) for w in want], size)


def combustion(xs):
    """The combustion equilibrium at 3000° (Morgan's comb3000): ten
    equations, coefficients from 1 to 10^22 once cleared of fractions,
    solutions from 6·10^-11 to 1.5·10^-5."""
    x1, x2, x3, x4, x5, x6, x7, x8, x9, x10 = xs
    R = sympy.Rational
    return [x2 + 2 * x6 + x9 + 2 * x10 - R("1e-5"), x3 + x8 - R("3e-5"),
            x1 + x3 + 2 * x5 + 2 * x8 + x9 + x10 - R("5e-5"), x4 + 2 * x7 - R("1e-5"),
            R("0.5140437e-7") * x5 - x1**2, R("0.1006932e-6") * x6 - 2 * x2**2, R("0.7816278e-15") * x7 - x4**2,
            R("0.1496236e-6") * x8 - x1 * x3, R("0.6194411e-7") * x9 - x1 * x2, R("0.2089296e-14") * x10 - x1 * x2**2]


def test_the_combustion_system_keeps_its_four_real_roots():
    S = sympy.symbols("x1:11")
    F = combustion(S)
    # The referee: x5, …, x10 are read off the last six equations; the four
    # first then have a lex basis x4 quadratic, x2 and x3 polynomials in x1,
    # and x1 of degree 8, whose real roots sympy isolates exactly.
    x1, x2, x3, x4 = S[:4]
    sub = {S[k + 4]: sympy.solve(F[k + 4], S[k + 4])[0] for k in range(6)}
    basis = sympy.groebner([sympy.expand(f.subs(sub)) for f in F[:4]], x4, x3, x2, x1, order="lex").exprs
    shape = {sympy.Poly(g, x4, x3, x2, x1).degree_list()[:3]: g for g in basis}
    q4, q3, q2, q1 = shape[(2, 0, 0)], shape[(0, 1, 0)], shape[(0, 0, 1)], shape[(0, 0, 0)]
    want = []
    for r1 in sympy.Poly(q1, x1).real_roots():
        with mpmath.workdps(60):
            v1 = sympy.N(r1, 60)
            v2 = sympy.solve(q2.subs(x1, v1), x2)[0]
            v3 = sympy.solve(q3.subs(x1, v1), x3)[0]
            for v4 in sympy.solve(q4, x4):
                pt = {x1: v1, x2: v2, x3: v3, x4: sympy.N(v4, 60)}
                pt.update({k: sympy.N(v.subs(pt), 60) for k, v in sub.items()})
                want.append(tuple(str(pt[s]) for s in S))
    assert len(want) == 4
    p = q.ExprPool()
    xs = [p.symbol(str(s)) for s in S]
    eqs = [expr_of(p, xs, sympy.Poly(f, *S).clear_denoms()[1].as_expr()) for f in F]
    assert_roots(q.solve_numerical(eqs, xs), want)


def dipoles(seed):
    """Two weighted complex nodes w_k·z_k^j, j = 0…3, given by their
    moments: the real and imaginary parts make eight equations in
    a, b, c, d, t, u, v, w (w_1 = a + ic, z_1 = t + iv, w_2 = b + id,
    z_2 = u + iw), as in the heart-dipole problem. Of the 576 total-degree
    paths, all but four end at infinity, where a = b = c = d = 0 with any
    t, u, v, w solves the leading forms: a set of solutions of positive
    dimension. The real solutions are the nodes and their swap."""
    rng = random.Random(seed)
    rnd = lambda: sympy.Rational(rng.randint(-30, 30), rng.randint(1, 20))
    w = [rnd() + sympy.I * rnd() for _ in range(2)]
    z = [rnd() + sympy.I * rnd() for _ in range(2)]
    a, b, c, d, t, u, v, ww = S = sympy.symbols("a b c d t u v w", real=True)
    eqs = []
    for j in range(4):
        m = sympy.expand(w[0] * z[0] ** j + w[1] * z[1] ** j)
        lhs = sympy.expand((a + sympy.I * c) * (t + sympy.I * v) ** j + (b + sympy.I * d) * (u + sympy.I * ww) ** j)
        eqs += [sympy.re(lhs) - sympy.re(m), sympy.im(lhs) - sympy.im(m)]
    re, im = sympy.re, sympy.im
    one = (re(w[0]), re(w[1]), im(w[0]), im(w[1]), re(z[0]), re(z[1]), im(z[0]), im(z[1]))
    two = (re(w[1]), re(w[0]), im(w[1]), im(w[0]), re(z[1]), re(z[0]), im(z[1]), im(z[0]))
    plain = {s: sympy.Symbol(s.name) for s in S}
    return [plain[s] for s in S], [sympy.expand(e).subs(plain) for e in eqs], [one, two]


# Seeds whose paths include ends near infinity at no solution there, where
# the run once stopped with E-HOMOTOPY-005 before trying anything else.
@pytest.mark.parametrize("seed", [11, 23, 34])
def test_curves_of_solutions_at_infinity_do_not_stop_the_run(seed):
    S, F, want = dipoles(seed)
    p = q.ExprPool()
    xs = [p.symbol(str(s)) for s in S]
    got = q.solve_numerical([expr_of(p, xs, f) for f in F], xs)
    assert_roots(got, [tuple(str(sympy.N(c, 60)) for c in w) for w in want])
