"""Definite integrals: RootSum antiderivatives between the bounds, poles and
branch points inside and at the ends of the range, infinite ranges. Every
value is checked against mpmath's quadrature."""

from fractions import Fraction as F

import mpmath
import sympy
import pytest

import quenlith as q
from antiderivative import check_antiderivative_at, mp_value, quadrature
from referee import nodes, to_sympy


def end(p, b):
    """A bound as (Expr, mpmath value at the working precision): an int, a
    Fraction, "oo", "-oo", or (p -> Expr, () -> value)."""
    if b == "oo":
        return p.pos_infinity(), mpmath.inf
    if b == "-oo":
        return -p.pos_infinity(), -mpmath.inf
    if isinstance(b, tuple):
        return b[0](p), b[1]()
    if isinstance(b, F):
        return p.rational(b.numerator, b.denominator), mpmath.mpf(b.numerator) / b.denominator
    return p.integer(b), mpmath.mpf(b)


CBRT2 = (lambda p: -(p.integer(2) ** p.rational(1, 3)), lambda: -mpmath.cbrt(2))

# (name, integrand, lower, upper) with a finite value
FINITE = [
    ("RootSum of a cubic", lambda p, x: 1 / (x**3 + 2), 0, 1),
    ("RootSum whose logs met the cut at 0", lambda p, x: (x**2 + 1) / (x**4 + 1), -1, 1),
    ("RootSum to infinity", lambda p, x: 1 / (x**3 + 2), 0, "oo"),
    ("RootSum of x/(x^3+2)", lambda p, x: x / (x**3 + 2), 0, 3),
    ("RootSum beside log and atan", lambda p, x: 1 / (x**5 + x + 1), 0, "oo"),
    ("RootSum of 1/(x^4+1)", lambda p, x: 1 / (x**4 + 1), -2, 3),
    ("RootSum over half the line", lambda p, x: (x**2 + 1) / (x**4 + 1), 0, "oo"),
    ("x^2/(x^6+1)", lambda p, x: x**2 / (x**6 + 1), 0, "oo"),
    ("over the line", lambda p, x: 1 / (x**2 + 1), "-oo", "oo"),
    ("tan short of its pole", lambda p, x: q.tan(x), 0, 1),
    ("a sec-like quotient short of its pole", lambda p, x: q.sin(x) / q.cos(x) ** 2, 0, 1),
    ("tan^2, whose antiderivative holds atan(tan(x))", lambda p, x: q.tan(x) ** 2, 0, 1),
    ("tan^2 between two poles", lambda p, x: q.tan(x) ** 2, 2, 4),
    ("radicand without real root", lambda p, x: x / q.sqrt(x**2 + 1), -1, 2),
    ("radicand with roots outside", lambda p, x: 1 / q.sqrt(x**2 - 1), 2, 3),
    ("log at 0", lambda p, x: q.log(x), 0, 1),
    ("1/sqrt at 0", lambda p, x: 1 / q.sqrt(x), 0, 1),
    ("|x| written sqrt(x^2)", lambda p, x: q.sqrt(x**2), -1, 1),
    ("branch points at both ends", lambda p, x: 1 / q.sqrt(1 - x**2), -1, 1),
    ("complex values", lambda p, x: 1 / q.sqrt(-(x**2)), 1, 2),
    ("a radical bound", lambda p, x: 1 / (x**2 + 1), 0, (lambda p: q.sqrt(p.integer(3)), lambda: mpmath.sqrt(3))),
    ("a sum of roads", lambda p, x: x**3 + q.sin(x) * q.cos(x), 0, 2),
    ("beside a pole", lambda p, x: 1 / (x - 1), (lambda p: p.rational(1, 2), lambda: mpmath.mpf(1) / 2),
     (lambda p: p.rational(99, 100), lambda: mpmath.mpf(99) / 100)),
    ("reversed bounds", lambda p, x: 1 / (x**3 + 2), 1, 0),
    # logs and RootSums of algebraic arguments, shown free of zeros on the
    # range by the norm of the argument or by balls
    ("between branch points, an atan of an algebraic argument", lambda p, x: 1 / q.sqrt(F(1, 4) - x**2),
     F(-1, 2), F(1, 2)),
    ("logs of 1 ± sqrt(x + 2) to infinity", lambda p, x: 1 / ((x + 1) * q.sqrt(x + 2)), F(1, 2), "oo"),
    ("a norm with irrational coefficients", lambda p, x: 1 / ((x + F(2, 3)) * q.sqrt(x + 1)), 0, "oo"),
    ("logs of negative arguments", lambda p, x: 1 / ((x + F(1, 4)) * q.sqrt(x + F(9, 4))), -2, F(-3, 2)),
    ("RootSum of log(2t + sqrt(x))", lambda p, x: 1 / (q.sqrt(x) * (x**2 + 1)), 1, 2),
    ("RootSum of log(b(t) + sqrt(3 - 2x))", lambda p, x: q.sqrt(3 - 2 * x) / (x**2 + 1), F(-1, 2), F(5, 4)),
    ("RootSum to its branch point", lambda p, x: q.sqrt(5 - 2 * x) / (x**2 + 1), F(5, 4), F(5, 2)),
    ("RootSum of a square root to infinity", lambda p, x: 1 / (q.sqrt(x + 3) * (x**2 + 4)), -1, "oo"),
    ("a removable point at an end", lambda p, x: (F(1, 2) - x) / (x**5 - x**4 / 2 + x - F(1, 2)), F(1, 2), F(3, 2)),
    ("a cube root at a branch point, by balls", lambda p, x: 1 / (1 + x ** p.rational(1, 3)), 0, 1),
    ("a fourth root at a branch point, by balls", lambda p, x: 1 / (2 + x ** p.rational(1, 4)), 0, 3),
    ("a sixth root from its branch point", lambda p, x: q.sqrt(x) / (1 + x ** p.rational(1, 3)), 0, 2),
]


@pytest.mark.parametrize("name, make, lo, hi", FINITE, ids=[c[0] for c in FINITE])
def test_finite_values_agree_with_quadrature(px, name, make, lo, hi):
    p, x = px
    f = make(p, x)
    with mpmath.workdps(30):
        (a, ma), (b, mb) = end(p, lo), end(p, hi)
        r = q.integrate_definite(f, x, a, b)
        assert p.pos_infinity() not in nodes(r.value), name
        got = mp_value(r.value)
        # split at 0 for the kink of |x|
        want = quadrature(f, x, ma, mb) if name != "|x| written sqrt(x^2)" else quadrature(f, x, ma, 0) + quadrature(f, x, 0, mb)
        assert abs(got - want) < mpmath.mpf(10) ** -15 * (1 + abs(want)), (name, str(r.value), got, want)


# (name, integrand, lower, upper, the infinity, the points near which it
# diverges): the quadrature away from those points grows past any bound
# with the sign of the answer.
DIVERGENT = [
    ("pole at an end", lambda p, x: x**-2, 0, 1, 1, [0]),
    ("double pole inside", lambda p, x: x**-2, -1, 1, 1, [0]),
    ("reversed", lambda p, x: x**-2, 1, -1, -1, [0]),
    ("simple pole at the lower end", lambda p, x: 1 / (x - 1), 1, 3, 1, [1]),
    ("simple pole at the upper end", lambda p, x: 1 / x, -1, 0, -1, [0]),
    ("pole at a radical end", lambda p, x: 1 / (x**3 + 2), CBRT2, 0, 1, [CBRT2[1]]),
    ("pole at a radical upper end", lambda p, x: 1 / (x**3 + 2), -2, CBRT2, -1, [CBRT2[1]]),
    ("double pole inside an infinite range", lambda p, x: 1 / (x - 2) ** 2, 0, "oo", 1, [2]),
    ("a pole of the rational part", lambda p, x: q.exp(x) + x**-2, 0, 1, 1, [0]),
    ("a divergent tail", lambda p, x: (x**2 + 1) / (x + 1), 0, "oo", 1, []),
]


@pytest.mark.parametrize("name, make, lo, hi, sign, poles", DIVERGENT, ids=[c[0] for c in DIVERGENT])
def test_divergent_integrals_answer_their_infinity(px, name, make, lo, hi, sign, poles):
    p, x = px
    f = make(p, x)
    with mpmath.workdps(20):
        (a, ma), (b, mb) = end(p, lo), end(p, hi)
        poles = [c() if callable(c) else c for c in poles]
    r = q.integrate_definite(f, x, a, b)
    assert r.value == (p.pos_infinity() if sign > 0 else -p.pos_infinity()), (name, str(r.value))
    # quadrature over the range with eps-neighbourhoods of the poles cut out
    # and infinite ends cut at 1/eps
    left, right = min(ma, mb), max(ma, mb)
    orient = 1 if ma <= mb else -1

    def cut(eps):
        lo_ = max(left, -1 / eps)
        hi_ = min(right, 1 / eps)
        inside = [c for c in poles if lo_ <= c <= hi_]
        stops = sorted(set([lo_, hi_] + inside))
        total = 0
        for u, v in zip(stops, stops[1:]):
            u2 = u + (eps if any(u == c for c in inside) else 0)
            v2 = v - (eps if any(v == c for c in inside) else 0)
            total += quadrature(f, x, u2, v2)
        return orient * mpmath.re(total)

    with mpmath.workdps(20):
        near, nearer = cut(mpmath.mpf("1e-3")), cut(mpmath.mpf("1e-6"))
    assert sign * (nearer - near) > 1 and sign * nearer > 0, (name, near, nearer)


# (name, integrand, lower, upper, text the refusal holds)
NO_VALUE = [
    ("simple pole inside", lambda p, x: 1 / x, -1, 1, "diverges to \u221e on one part of [-1, 1]"),
    ("irrational simple pole inside", lambda p, x: 1 / (x**2 - 2), 0, 2, "diverges"),
    ("opposite poles at both ends", lambda p, x: 1 / x - 1 / (1 - x), 0, 1, "diverges"),
    ("a pole on the negative half line", lambda p, x: 1 / (x**3 + 2), "-oo", 0, "diverges"),
    ("cot across 0", lambda p, x: q.cos(x) / q.sin(x), -1, 1, "integrate_definite: "),
    ("tan across its pole", lambda p, x: q.tan(x), 1, 2, "may be singular between the bounds: cos(x) on [1, 2]"),
    ("3 tan across 3 pi/2", lambda p, x: 3 * q.tan(x), 4, 5, "may be singular between the bounds: cos(x) on [4, 5]"),
    ("a sec-like quotient across pi/2", lambda p, x: q.sin(x) / q.cos(x) ** 2, 1, 2, "may be singular between the bounds: cos(x) on [1, 2]"),
]


@pytest.mark.parametrize("name, make, lo, hi, text", NO_VALUE, ids=[c[0] for c in NO_VALUE])
def test_integrals_across_a_pole_have_no_finite_value(px, name, make, lo, hi, text):
    p, x = px
    (a, _), (b, _) = end(p, lo), end(p, hi)
    with pytest.raises(q.IntegrationError) as e:
        q.integrate_definite(make(p, x), x, a, b)
    assert e.value.code == "E-INT-001" and text in str(e.value), str(e.value)


def test_symbolic_bounds(px):
    p, x = px
    a, b = p.symbol("a"), p.symbol("b")
    r = q.integrate_definite(x, x, a, b)
    assert mp_value(r.value, {"a": mpmath.mpf(2), "b": mpmath.mpf(5)}) == mpmath.mpf(21) / 2
    # 1/x has a pole at 0, which a real a may pass; a positive a does not.
    with pytest.raises(q.IntegrationError) as e:
        q.integrate_definite(1 / x, x, p.integer(1), a)
    assert "may be singular at 0" in str(e.value)
    c = p.symbol("c", q.Domain.Positive)
    r = q.integrate_definite(1 / x, x, p.integer(1), c)
    with mpmath.workdps(30):
        assert abs(mp_value(r.value, {"c": mpmath.mpf(3)}) - quadrature(1 / x, x, 1, 3)) < mpmath.mpf(10) ** -20
    r = q.integrate_definite(q.exp(-x), x, a, p.pos_infinity())
    with mpmath.workdps(30):
        assert abs(mp_value(r.value, {"a": mpmath.mpf(-1)}) - quadrature(q.exp(-x), x, -1, mpmath.inf)) < 1e-20


def test_bounds_off_the_real_line(px):
    # The straight path from 0 to i meets the pole of 1/(x^2 + 1) at i: only
    # an entire integrand and antiderivative take such bounds.
    p, x = px
    i = q.sqrt(p.integer(-1))
    c = p.symbol("c", q.Domain.Complex)
    for f, hi in [(1 / (x**2 + 1), i), (1 / (x**2 + 1), c), (q.log(x), c)]:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate_definite(f, x, p.integer(0), hi)
        assert "a bound is not real" in str(e.value), str(f)
    with mpmath.workdps(30):
        r = q.integrate_definite(x**2 + q.exp(x), x, p.integer(0), i)
        want = mpmath.quad(lambda s: (1j * s) ** 2 + mpmath.exp(1j * s), [0, 1]) * 1j
        assert abs(mp_value(r.value) - want) < mpmath.mpf(10) ** -20


def test_subs_enters_a_root_sum(px):
    p, x = px
    F = q.integrate(1 / (x**3 + 2), x).value
    assert F.node()[0] == "root_sum"
    with mpmath.workdps(30):
        at_one = q.subs(F, {x: p.integer(1)})
        assert abs(mp_value(at_one) - mp_value(F, {"x": mpmath.mpf(1)})) < mpmath.mpf(10) ** -25
    # the bound variable is not replaced
    bound = F.node()[2]
    assert q.subs(F, {bound: p.integer(5)}) == F


@pytest.mark.parametrize("make", [
    lambda p, x: (x**2 + 1) / (x**4 + 1),
    lambda p, x: (x**4 + 1) / (x**6 + 1),
    lambda p, x: 1 / (x**3 + 2),
])
def test_root_sums_of_linear_logarithms_differentiate_back(px, make):
    # The sum over the roots b of the denominator of r(b)·log(x - b): x - b
    # is real only at a real root, so the antiderivative has no jump on the
    # real line between poles.
    p, x = px
    f = make(p, x)
    F = q.integrate(f, x).value
    check_antiderivative_at(F, f, x, ["-1.3", "0.2", "2.5", "0.4+1.1j", "-2-0.5j"], dps=30, tol="1e-20")
    with mpmath.workdps(30):
        # continuity across 0, where the logarithms of the quadratic form met the cut
        left, right = mp_value(F, {"x": mpmath.mpf("-1e-12")}), mp_value(F, {"x": mpmath.mpf("1e-12")})
        assert abs(left - right) < mpmath.mpf("1e-10")


# (name, integrand of x and the parameters, lower, upper, parameter values):
# a value that divides by a parameter holds, at each zero of the divisor,
# the integral there.
SQRT2 = sympy.sqrt(2)
PARAMETER_CASES = [
    ("exp(a x)", lambda p, x, a, b, c: q.exp(a * x), 0, 1, [{"a": 0}, {"a": sympy.Rational(1, 2)}, {"a": -3}]),
    ("sin(a x)", lambda p, x, a, b, c: q.sin(a * x), 0, 1, [{"a": 0}, {"a": 2}]),
    ("shifted zero", lambda p, x, a, b, c: q.exp((a - 2) * x), 0, 1, [{"a": 2}, {"a": 0}]),
    ("rational zero", lambda p, x, a, b, c: q.cos((2 * a + 1) * x), 0, 1, [{"a": sympy.Rational(-1, 2)}, {"a": 1}]),
    ("a product of parameters", lambda p, x, a, b, c: q.exp(a * b * x), 0, 1,
     [{"a": 0, "b": 3}, {"a": 2, "b": 0}, {"a": 0, "b": 0}, {"a": 1, "b": 2}]),
    ("two divisors", lambda p, x, a, b, c: q.exp(a * x) + q.exp(b * x), 0, 1,
     [{"a": 0, "b": 0}, {"a": 0, "b": 1}, {"a": 1, "b": 0}]),
    ("a symbolic bound", lambda p, x, a, b, c: q.exp(a * x), 0, "b", [{"a": 0, "b": 2}, {"a": 1, "b": 2}]),
    ("irrational zeros", lambda p, x, a, b, c: q.exp((a**2 - 2) * x), 0, 1, [{"a": SQRT2}, {"a": -SQRT2}, {"a": 1}]),
    ("a zero in another parameter", lambda p, x, a, b, c: q.exp((a + b) * x), 0, 1, [{"a": 1, "b": -1}, {"a": 1, "b": 1}]),
    ("a complex parameter", lambda p, x, a, b, c: q.exp(c * x), 0, 1, [{"c": 0}, {"c": sympy.I}]),
    ("complex zeros", lambda p, x, a, b, c: q.exp((c**2 + 1) * x), 0, 1, [{"c": sympy.I}, {"c": -sympy.I}, {"c": 0}]),
]


@pytest.mark.parametrize("name, make, lo, hi, points", PARAMETER_CASES, ids=[c[0] for c in PARAMETER_CASES])
def test_values_dividing_by_a_parameter_hold_its_zeros(px, name, make, lo, hi, points):
    p, x = px
    a, b, c = p.symbol("a"), p.symbol("b"), p.symbol("c", q.Domain.Complex)
    f = make(p, x, a, b, c)
    bound = lambda e: b if e == "b" else p.integer(e)  # noqa: E731
    r = q.integrate_definite(f, x, bound(lo), bound(hi))
    names = {n: sympy.Symbol(n) for n in "abc"}
    value = to_sympy(r.value, names)
    for point in points:
        at = {names[n]: v for n, v in point.items()}
        with mpmath.workdps(30):
            # real values as mpf: mpmath keeps the nodes of a quadrature by
            # its ends, and a complex end equal to a real one would hand its
            # complex nodes to every later quadrature over that range
            def mp(v):
                re, im = (mpmath.mpf(str(sympy.N(part, 40))) for part in sympy.sympify(v).as_real_imag())
                return re if im == 0 else mpmath.mpc(re, im)

            got = mp(value.subs(at))
            env = {n: mp(v) for n, v in point.items()}
            top = env["b"] if hi == "b" else mpmath.mpf(hi)
            want = mpmath.quad(lambda t: mp_value(f, {**env, "x": t}), [mpmath.mpf(lo), top])
            assert abs(got - want) < mpmath.mpf(10) ** -20 * (1 + abs(want)), (name, point, str(r.value), got, want)


def test_a_parameter_zero_with_an_infinite_bound_is_a_case(px):
    # exp(-a^2 x) on [1, ∞) is exp(-a^2)/a^2, but 1 on [1, ∞) at a = 0 has
    # the integral ∞: the infinite bound does not drop that case.
    p, x = px
    a = p.symbol("a")
    r = q.integrate_definite(q.exp(-(a * a) * x), x, p.integer(1), p.pos_infinity())
    value = to_sympy(r.value, {"a": sympy.Symbol("a")})
    assert value.subs(sympy.Symbol("a"), 0) == sympy.oo
    for v in ("1", "0.5", "-3"):
        got = complex(value.subs(sympy.Symbol("a"), sympy.Rational(v)).evalf(30))
        want = mpmath.quad(lambda t: mpmath.exp(-mpmath.mpf(v) ** 2 * t), [1, mpmath.inf])
        assert abs(got - complex(want)) < 1e-12 * (1 + abs(want))


@pytest.mark.parametrize("make, divisor", [
    (lambda p, x, a, b: q.exp((a**3 - a - 1) * x), "(a^3"),
    (lambda p, x, a, b: q.exp((a * b + 1) * x), "((a * b) + 1)"),
])
def test_values_dividing_by_a_parameter_with_unlocated_zeros_are_refused(px, make, divisor):
    p, x = px
    a, b = p.symbol("a"), p.symbol("b")
    with pytest.raises(q.IntegrationError) as e:
        q.integrate_definite(make(p, x, a, b), x, p.integer(0), p.integer(1))
    assert e.value.code == "E-INT-001" and "which may vanish at points that are not located" in str(e.value), str(e.value)


# Bounds that have no value or are infinities in another form gave answers
# holding ∞ − ∞, 0·∞ or 0^-1: the integral of exp(-x) from 0 to ∞ + (-∞)
# was 1 - exp(-(∞ - ∞)).
NOT_A_BOUND = [
    ("oo - oo", lambda p: p.pos_infinity() - p.pos_infinity()),
    ("0 * oo", lambda p: p.mul([p.integer(0), p.pos_infinity()])),
    ("oo + 1", lambda p: p.pos_infinity() + 1),
    ("oo^2", lambda p: p.pos_infinity() ** 2),
    ("i oo", lambda p: q.sqrt(p.integer(-1)) * p.pos_infinity()),
    ("1/0", lambda p: p.integer(0) ** p.integer(-1)),
    ("log 0", lambda p: q.log(p.integer(0))),
]


@pytest.mark.parametrize("name, make", NOT_A_BOUND, ids=[c[0] for c in NOT_A_BOUND])
def test_bounds_that_are_not_numbers_are_refused(px, name, make):
    p, x = px
    for f in (q.exp(-x), x, 1 / (x**2 + 1)):
        for lo, hi in ((p.integer(0), make(p)), (make(p), p.integer(0))):
            with pytest.raises(q.IntegrationError) as e:
                q.integrate_definite(f, x, lo, hi)
            assert e.value.code == "E-INT-001" and "is not a number, \u221e or -\u221e" in str(e.value), (name, str(f))


def test_an_infinity_written_otherwise_is_an_infinite_bound(px):
    p, x = px
    r = q.integrate_definite(q.exp(-x), x, p.integer(0), -(-p.pos_infinity()))
    assert r.value == p.integer(1)


def holds_an_imaginary_part(e):
    """Whether e holds i, or a root or log of a negative number."""
    for n in nodes(e):
        node = n.node()
        if n.node_tag() == "integer":
            continue
        if node[0] == "symbol" and node[1] == "I":
            return True
        arg = None
        if node[0] == "func" and node[1] in ("sqrt", "log"):
            arg = node[2][0]
        if node[0] == "pow" and node[2].node_tag() != "integer" and node[2].node()[0] == "rational":
            arg = node[1]
        if arg is not None and not any(s.node()[0] == "symbol" for s in nodes(arg)):
            with mpmath.workdps(30):
                v = mp_value(arg)
            if mpmath.im(v) == 0 and mpmath.re(v) < 0:
                return True
    return False


# (name, real integrand, lower, upper): antiderivatives written through i,
# ½·log(-2)/sqrt(-1) for the π/2 of the first
REAL_VALUES = [
    ("half the unit disc", lambda p, x: q.sqrt(1 - x**2), -1, 1),
    ("arcsine from -1 to 1", lambda p, x: 1 / q.sqrt(1 - x**2), -1, 1),
    ("arcsine from 0 to 1", lambda p, x: 1 / q.sqrt(1 - x**2), 0, 1),
    ("a log of a complex number", lambda p, x: q.sqrt(1 - x**2), 0, F(1, 2)),
    ("a disc of radius 2", lambda p, x: q.sqrt(4 - x**2), -2, 2),
    ("logs of negative rationals", lambda p, x: 1 / (x - 1), F(1, 2), F(99, 100)),
    ("logs of negative irrationals", lambda p, x: 1 / ((x + F(1, 4)) * q.sqrt(x + F(9, 4))), -2, F(-3, 2)),
    ("arcsine to a radical bound", lambda p, x: 1 / q.sqrt(2 - x**2), 0,
     (lambda p: q.sqrt(p.integer(2)), lambda: mpmath.sqrt(2))),
    ("arcsine between radical bounds", lambda p, x: 1 / q.sqrt(2 - x**2),
     (lambda p: -q.sqrt(p.integer(2)) / 2, lambda: -mpmath.sqrt(2) / 2), (lambda p: q.sqrt(p.integer(2)), lambda: mpmath.sqrt(2))),
]


@pytest.mark.parametrize("name, make, lo, hi", REAL_VALUES, ids=[c[0] for c in REAL_VALUES])
def test_real_integrals_are_answered_in_a_real_form(px, name, make, lo, hi):
    p, x = px
    f = make(p, x)
    with mpmath.workdps(30):
        (a, ma), (b, mb) = end(p, lo), end(p, hi)
        value = q.integrate_definite(f, x, a, b).value
        assert not holds_an_imaginary_part(value), (name, str(value))
        want = quadrature(f, x, ma, mb)
        got = q.eval_expr(value, {})
        assert abs(got - want) <= 1e-14 * (1 + abs(want)), (name, str(value), got, want)
        assert abs(mp_value(q.simplify(value).value) - want) < mpmath.mpf(10) ** -15 * (1 + abs(want)), name


def test_half_the_unit_disc_is_pi_over_2(px):
    p, x = px
    value = q.integrate_definite(q.sqrt(1 - x**2), x, p.integer(-1), p.integer(1)).value
    assert q.eval_expr(value, {}) == q.eval_expr(q.acos(p.integer(-1)) / 2, {})
    assert to_sympy(value, {}) == sympy.pi / 2
