"""solve_numerical beside multiple roots: every real solution of a system
with multiple points and simple points near them is returned, each simple
one certified and each multiple one where the exact roots are, against an
exact referee; and a system whose solutions are not isolated is reported
as such at once."""

import itertools
import random

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy

U, V, X, Y = sympy.symbols("u v x y")


def family(seed, k1, k2, near):
    """Two random combinations of the generators of m1^k1 ∩ m2^k2, where m1
    is a rational point and m2 the pair u = c - 2 ± √3 on a line, after a
    unimodular change of coordinates. With `near`, each equation gains a
    line through a point a step of at most 0.03 from m1, so that a simple
    root lies beside the multiple one."""
    rng = random.Random(seed)
    a, b, c = rng.randint(-3, 3), rng.randint(-3, 3), rng.randint(-3, 3)
    pair = (U - c) ** 2 + 4 * (U - c) + 1
    line = V - U + rng.randint(-3, 3)
    m1 = [(U - a) ** i * (V - b) ** (k1 - i) for i in range(k1 + 1)]
    m2 = [pair ** j * line ** (k2 - j) for j in range(k2 + 1)]
    gens = [g1 * g2 for g1 in m1 for g2 in m2]
    f, g = (sum(rng.randint(-3, 3) * h for h in gens) for _ in range(2))
    if near:
        du, dv = (sympy.Rational(rng.randint(-9, 9), 400) for _ in range(2))
        f *= (U - a - du) + rng.choice([-2, -1, 1, 2]) * (V - b - dv)
        g *= rng.choice([-2, -1, 1, 2]) * (U - a - du) + rng.choice([3, -3]) * (V - b - dv)
    while True:
        m = sympy.Matrix(2, 2, lambda i, j: rng.randint(-2, 2) + (i == j))
        if abs(m.det()) == 1:
            break
    sub = {U: m[0, 0] * X + m[0, 1] * Y, V: m[1, 0] * X + m[1, 1] * Y}
    return [sympy.Poly(e.subs(sub, simultaneous=True), X, Y).clear_denoms()[1] for e in (f, g)]


def real_roots(p):
    """Each real root of the square-free integer polynomial p, to 100
    digits: isolated exactly by sympy, bisected inside its interval and
    polished by Newton until the sign changes across 10^-103 about it, with
    more digits while the terms of p cancel there."""
    coeffs = [int(c) for c in p.all_coeffs()]
    dcoeffs = [int(c) for c in p.diff().all_coeffs()]
    out = []
    for (a, b), _ in p.intervals():
        if a == b:
            with mpmath.workdps(130):
                out.append(mpmath.mpf(a.p) / a.q)
            continue
        # The sign just inside the open interval, exactly: an end may be
        # the next root, where p' has the sign (p is square-free).
        sign_lo = sympy.sign(p.eval(a)) or sympy.sign(p.diff().eval(a))
        for dps in (130, 260, 520):
            with mpmath.workdps(dps):
                lo, hi = mpmath.mpf(a.p) / a.q, mpmath.mpf(b.p) / b.q
                while hi - lo > mpmath.mpf(10) ** -12 * max(1, abs(lo)):
                    mid = (lo + hi) / 2
                    if mpmath.sign(mpmath.polyval(coeffs, mid)) == sign_lo:
                        lo = mid
                    else:
                        hi = mid
                r = (lo + hi) / 2
                for _ in range(10):
                    r -= mpmath.polyval(coeffs, r) / mpmath.polyval(dcoeffs, r)
                eps = mpmath.mpf(10) ** -103 * max(1, abs(r))
                if lo <= r <= hi and (mpmath.sign(mpmath.polyval(coeffs, r - eps)) == sign_lo
                                      != mpmath.sign(mpmath.polyval(coeffs, r + eps))):
                    out.append(+r)
                    break
        else:
            raise AssertionError(f"no root of {p} refined in ({a}, {b})")
    return out


def real_solutions(fs):
    """The real solutions, 100 digits each, with whether each is simple. The
    coordinates are the exact real roots of the square-free parts of the
    two resultants; a pair of them is a solution where both equations
    vanish there to 10^-80 of their terms (the rounding of 100 digits),
    and every other pair stays far from that (asserted: near a multiple
    point the equations are flat, and a pair 0.004 from one is 10^-20
    from zero), so the pairing is no guess."""
    xv = real_roots(sympy.sqf_part(sympy.Poly(sympy.resultant(*fs, Y), X)))
    yv = real_roots(sympy.sqf_part(sympy.Poly(sympy.resultant(*fs, X), Y)))
    jac = fs[0].diff(X) * fs[1].diff(Y) - fs[0].diff(Y) * fs[1].diff(X)
    deg = max(f.total_degree() for f in fs + [jac])

    def rel(p, pa, pb):
        """|p| against the sum of its terms' sizes, from the powers."""
        terms = [(int(c), pa[i] * pb[j]) for (i, j), c in p.terms()]
        return abs(sum(c * m for c, m in terms)) / sum(abs(c * m) for c, m in terms)

    def powers(v):
        return [v ** k for k in range(deg + 1)]

    out, miss = [], []
    with mpmath.workdps(100):
        px, py = [powers(a) for a in xv], [powers(b) for b in yv]
        for a, pa in zip(xv, px):
            for b, pb in zip(yv, py):
                # In doubles first: 10^-6 there is far from 10^-40.
                if max(rel(f, [float(t) for t in pa], [float(t) for t in pb]) for f in fs) > 1e-6:
                    continue
                r = max(rel(f, pa, pb) for f in fs)
                if r < mpmath.mpf(10) ** -80:
                    out.append((a, b, rel(jac, pa, pb) > mpmath.mpf(10) ** -60))
                else:
                    miss.append(r)
        assert not miss or min(miss) > mpmath.mpf(10) ** -40
    return sorted(out)


def to_quenlith(p, poly, vs):
    return p.add([p.integer(int(c)) * p.mul([v ** k for v, k in zip(vs, mon) if k] or [p.integer(1)])
                  for mon, c in poly.terms()])


# (2, 2) with simple roots beside the fourfold point, which were lost,
# left uncertified or had the multiple points put off; (3, 2) beside a
# ninefold one; (3, 4) as m1³ ∩ m2⁴ alone, whose simple roots fall where
# they will.
@pytest.mark.parametrize("seed, k1, k2, near", [
    (0, 2, 2, True), (1, 2, 2, True), (3, 2, 2, True), (4, 2, 2, True),
    (0, 3, 2, True), (5, 3, 2, True),
    (1, 3, 4, False),
])
def test_every_real_root_beside_a_multiple_one(seed, k1, k2, near):
    fs = family(seed, k1, k2, near)
    want = real_solutions(fs)
    multiple = [w for w in want if not w[2]]
    assert multiple and len(multiple) < len(want)
    if near:
        gap = min(max(abs(s[0] - m[0]), abs(s[1] - m[1])) for s in want if s[2] for m in multiple)
        assert gap < 0.1
    p = q.ExprPool()
    vs = [p.symbol("x"), p.symbol("y")]
    got = q.solve_numerical([to_quenlith(p, f, vs) for f in fs], vs)
    assert len(got) == len(want)
    for s, (a, b, simple) in zip(got, want):
        for c, w in zip(s.coordinates, (a, b)):
            assert abs(c - w) <= 1e-12 * max(1, abs(w))
        assert s.smale_certified is simple
        # Each ball holds the exact coordinate: a certified one by the
        # α-test, a multiple one by the exact isolation it comes from.
        for ball, w in zip(s.enclosures(), (a, b)):
            assert abs(mpmath.mpf(ball.mid) - w) <= mpmath.mpf(ball.rad) + mpmath.mpf(10) ** -30 * max(1, abs(w))


# The Butcher system: z = 0, t = w = -1, v = 0 solves it for every u, x
# and y, so its solutions are not isolated, which the dimension check says
# before the 4608 paths are tracked.
def test_the_butcher_system_is_not_isolated():
    p = q.ExprPool()
    z, t, u, v, w, x, y = vs = [p.symbol(n) for n in "ztuvwxy"]
    R = p.rational
    eqs = [
        z*u + y*v + t*w - w**2 - R(1, 2)*w - R(1, 2),
        z*u**2 + y*v**2 - t*w**2 + w**3 + w**2 - R(1, 3)*t + R(4, 3)*w,
        x*z*v - t*w**2 + w**3 - R(1, 2)*t*w + w**2 - R(1, 6)*t + R(2, 3)*w,
        z*u**3 + y*v**3 + t*w**3 - w**4 - R(3, 2)*w**3 + t*w - R(5, 2)*w**2 - R(1, 4)*w - R(1, 4),
        x*z*u*v + t*w**3 - w**4 + R(1, 2)*t*w**2 - R(3, 2)*w**3 + R(1, 2)*t*w - R(7, 4)*w**2 - R(3, 8)*w - R(1, 8),
        x*z*v**2 + t*w**3 - w**4 + t*w**2 - R(3, 2)*w**3 + R(2, 3)*t*w - R(7, 6)*w**2 - R(1, 12)*w - R(1, 12),
        -t*w**3 + w**4 - t*w**2 + R(3, 2)*w**3 - R(1, 3)*t*w + R(13, 12)*w**2 + R(7, 24)*w + R(1, 24),
    ]
    S = {n: sympy.Symbol(n) for n in "ztuvwxy"}
    plane = {S["z"]: 0, S["t"]: -1, S["w"]: -1, S["v"]: 0}
    assert all(sympy.expand(to_sympy(e, S).subs(plane)) == 0 for e in eqs)
    for call in (lambda: q.solve_numerical(eqs, vs), lambda: q.solve(eqs, vs, method="homotopy")):
        with pytest.raises(q.HomotopyError) as e:
            call()
        assert e.value.code == "E-HOMOTOPY-006"


def three_cubics(seed, big, steps, at_infinity=False):
    """Three cubics in three variables, each a product of three planes,
    with curvilinear double points at P1 and P2 (two planes of one cubic
    meet a line of the other two there) and simple points S1, S2 at 10^-4
    and 10^-2 from them, after `steps` elementary unimodular changes of
    coordinates with multipliers up to `big`. Every solution is the meet
    of one plane of each cubic, so all 27 of them, with multiplicity, are
    known exactly; with `at_infinity` the plane through S1 and S2 is
    parallel to the line where the other cubics' planes through P1 and P2
    meet, so that one of the 27 lies at infinity. Returns the equations
    and {root: multiplicity} of the finite ones, or nothing for a seed
    whose planes are not in general position."""
    rng = random.Random(seed)
    R = sympy.Rational
    u = sympy.symbols("u0:3")
    x = sympy.symbols("x0:3")
    p1, p2 = [R(1), R(-1), R(-2)], [R(3), R(1, 2), R(-4)]
    s1 = [c + R(rng.randint(-9, 9), 10**5) for c in p1]
    s1[0] += R(1, 10**4)
    s2 = [c + R(rng.randint(-9, 9), 10**3) for c in p2]
    s2[1] += R(1, 10**2)

    def through(*pts, along=None):
        n = along if along is not None else sympy.Matrix([rng.randint(-4, 4) for _ in range(3)])
        for a, b in zip(pts, pts[1:]):
            n = (sympy.Matrix(b) - sympy.Matrix(a)).cross(n)
        return list(n), sum(c * (v - a) for c, v, a in zip(n, u, pts[0]))

    planes = [[through(p1, s2), through(p1), through(p2, s1)],
              [through(p1, s2), through(p2), through(p2, s1)],
              [through(p1), through(p2), None]]
    along = sympy.Matrix(planes[0][1][0]).cross(sympy.Matrix(planes[1][1][0])) if at_infinity else None
    planes[2][2] = through(s1, s2, along=along)
    roots = {}
    for trip in itertools.product(*planes):
        m = sympy.Matrix([n for n, _ in trip])
        if m.det() == 0:
            # Parallel to one line and on no common one: a point at
            # infinity, the one asked for.
            rhs = sympy.Matrix([-e.subs({v: 0 for v in u}) for _, e in trip])
            if not at_infinity or m.rank() != 2 or m.row_join(rhs).rank() != 3 or roots.get("inf"):
                return None
            roots["inf"] = True
            continue
        at = m.LUsolve(sympy.Matrix([-e.subs({v: 0 for v in u}) for _, e in trip]))
        roots[tuple(at)] = roots.get(tuple(at), 0) + 1
    cubics = [sympy.expand(a[1] * b[1] * c[1]) for a, b, c in planes]
    while True:
        mix = sympy.Matrix(3, 3, lambda i, j: rng.randint(-2, 2) + 2 * (i == j))
        if mix.det() != 0:
            break
    change = sympy.eye(3)
    for _ in range(steps):
        i, j = rng.sample(range(3), 2)
        e = sympy.eye(3)
        e[i, j] = rng.randint(-big, big)
        change = e * change
    sub = {v: sum(change[k, l] * x[l] for l in range(3)) for k, v in enumerate(u)}
    fs = [sympy.Poly(sum(mix[i, j] * cubics[j] for j in range(3)).subs(sub, simultaneous=True), *x).clear_denoms()[1]
          for i in range(3)]
    back = change.inv()
    roots.pop("inf", None)
    return fs, {tuple(back * sympy.Matrix(r)): m for r, m in roots.items()}


def relative_residual(poly, point):
    """|poly(point)| against the sum of its terms' sizes, at 60 digits."""
    with mpmath.workdps(60):
        terms = [int(c) * mpmath.fprod(mpmath.mpf(v) ** k for v, k in zip(point, mon)) for mon, c in poly.terms()]
        return abs(mpmath.fsum(terms)) / mpmath.fsum(abs(t) for t in terms)


# Changes from multipliers of 30 to 10^6: the coefficients reach 10^79
# and the roots 10^22, the two double points are found on the exact road
# and the simple roots beside them are certified; with a solution at
# infinity (coefficients of 10^11 to 10^59) one path of the 27 diverges
# as well.
@pytest.mark.parametrize("seed, big, steps, at_infinity", [
    (3, 30, 3, False), (0, 1000, 4, False), (2, 10**6, 6, False),
    (0, 1000, 4, True), (5, 10**4, 5, True), (8, 10**6, 6, True),
])
def test_three_cubics_with_two_double_points(seed, big, steps, at_infinity):
    fs, want = three_cubics(seed, big, steps, at_infinity)
    assert sorted(want.values()) == [1] * (22 if at_infinity else 23) + [2] * 2
    p = q.ExprPool()
    vs = [p.symbol(f"x{i}") for i in range(3)]
    got = q.solve_numerical([to_quenlith(p, f, vs) for f in fs], vs)
    assert len(got) == len(want)
    for w, m in want.items():
        size = max(1, max(abs(c) for c in w))
        s = min(got, key=lambda s: max(abs(c - w_) for c, w_ in zip(s.coordinates, w)))
        assert max(abs(c - w_) for c, w_ in zip(s.coordinates, w)) <= 1e-12 * size
        assert s.smale_certified is (m == 1)
        for ball, w_ in zip(s.enclosures(), w):
            assert abs(sympy.Rational(ball.mid) - w_) <= sympy.Rational(ball.rad)
        if m == 1:
            # Substituted back: a certified centre is a root to below the
            # rounding of doubles.
            assert max(relative_residual(f, [b.mid for b in s.enclosures()]) for f in fs) < 1e-18
    # The same system built the other way round (variables made last to
    # first, terms in reverse, equations in reverse) in a pool that already
    # holds another: the same answer.
    other = q.ExprPool()
    ws = [other.symbol(f"x{i}") for i in reversed(range(3))][::-1]
    held = [to_quenlith(other, f, ws[::-1]) for f in fs]
    eqs = [other.add([other.integer(int(c)) * other.mul([v ** k for v, k in zip(ws, mon) if k] or [other.integer(1)])
                      for mon, c in reversed(f.terms())]) for f in reversed(fs)]
    assert held and [s.coordinates for s in q.solve_numerical(eqs, ws)] == [s.coordinates for s in got]
