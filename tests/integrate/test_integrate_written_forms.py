"""Integrands whose one reading was missing: the cofactor of an exponential
written factored or as a sum of fractions, quotients of powers of sin, cos
and tan, and constants that are function applications of several
arguments. Each family is built in every order of its factors, in a fresh
pool and in one that already holds other expressions, and must get one
answer; every answer is differentiated back (sympy deciding the difference
0, mpmath at 60 digits)."""
import itertools

import mpmath
import pytest
import sympy

import quenlith as q
from antiderivative import check_antiderivative_at, mp_value, quadrature
from referee import to_sympy


def fill(p, x):
    """Other expressions and integrals first, so that the family's nodes and
    the integrators' own get other ids."""
    for e in [x**2 + 2 * x + 1, q.exp(x) * x**2, q.tan(x), 1 / (1 - x**2), q.atan(x), x * q.exp(-x),
              q.sin(x) * q.cos(x), 1 / (x**2 + 1), q.sin(x) ** 2]:
        try:
            q.integrate(e, x)
        except q.IntegrationError:
            pass


def spellings(p, x, family):
    """Every spelling of the family, each product also in every order of its
    top-level factors."""
    out = []
    for make in family:
        f = make(p, x)
        node = f.node()
        if node[0] == "mul" and len(node[1]) <= 4:
            out += [p.mul(list(fs)) for fs in itertools.permutations(node[1])]
        else:
            out.append(f)
    return out


def answers(family, filled):
    p = q.ExprPool()
    x = p.symbol("x")
    if filled:
        fill(p, x)
    return x, [(f, q.integrate(f, x).value) for f in spellings(p, x, family)]


def sympy_zero(e):
    """sympy's decision that e is 0, helped to tan(u)² + 1 = sec(u)², which
    its simplify misses for a u other than x."""
    return sympy.simplify(e) == 0 or sympy.simplify(e.rewrite(sympy.cos)) == 0


def back(F, f, x, points):
    X = sympy.Symbol("x")
    assert sympy_zero(sympy.diff(to_sympy(F, {"x": X}), X) - to_sympy(f, {"x": X})), (str(F), str(f))
    check_antiderivative_at(F, f, x, points)


def one_answer(family, points):
    """The one answer of every spelling, the same node in one pool; in a
    pool that holds other expressions first, the same value without any
    constant between them (the order of the terms follows the pool)."""
    x, fresh = answers(family, False)
    for f, F in fresh:
        back(F, f, x, points)
    assert len({F for _, F in fresh}) == 1, [str(F) for _, F in fresh]
    _, filled = answers(family, True)
    assert len({F for _, F in filled}) == 1, [str(F) for _, F in filled]
    X = sympy.Symbol("x")
    assert sympy_zero(to_sympy(filled[0][1], {"x": X}) - to_sympy(fresh[0][1], {"x": X}))
    return x, fresh[0][1]


def I(p, n):
    return p.integer(n)


EXPONENTIAL_COFACTORS = [
    ("(x+1)^2 e^x",
     [lambda p, x: (x + 1) ** 2 * q.exp(x),
      lambda p, x: q.exp(x) * p.add([I(p, 1), x]) ** 2,
      lambda p, x: (x**2 + 2 * x + 1) * q.exp(x),
      lambda p, x: p.mul([x + 1, q.exp(x), x + 1])]),
    ("(2z+3)^4 e^(5z)",
     [lambda p, x: (2 * x + 3) ** 4 * q.exp(5 * x),
      lambda p, x: q.exp(5 * x) * (16 * x**4 + 96 * x**3 + 216 * x**2 + 216 * x + 81)]),
    ("(2z+3)^4 e^(5z+1/2)",
     [lambda p, x: (2 * x + 3) ** 4 * q.exp(5 * x + p.rational(1, 2)),
      lambda p, x: ((2 * x + 3) ** 2) ** 2 * q.exp(p.rational(1, 2) + 5 * x)]),
    ("(x^2+1)^2 e^x",
     [lambda p, x: (x**2 + 1) ** 2 * q.exp(x),
      lambda p, x: q.exp(x) * (x**4 + 2 * x**2 + 1)]),
    ("e^x (1/x - 1/x^2)",
     [lambda p, x: q.exp(x) * (1 / x - 1 / x**2),
      lambda p, x: q.exp(x) * (x - 1) / x**2,
      lambda p, x: q.exp(x) * (-(x**-2) + x**-1)]),
    ("e^-x (1/(2x^2) + 1/x^3)",
     [lambda p, x: q.exp(-x) * (1 / (2 * x**2) + 1 / x**3),
      lambda p, x: q.exp(-x) * (x + 2) / (2 * x**3)]),
    # a common factor of the cofactor is cancelled: e^x (x^2 - 1)/(x - 1) is e^x (x + 1)
    ("x e^x / (x+1)^2",
     [lambda p, x: x * q.exp(x) / (x + 1) ** 2,
      lambda p, x: q.exp(x) * (1 / (x + 1) - 1 / (x + 1) ** 2),
      lambda p, x: q.exp(x) * x * (x - 1) / ((x + 1) ** 2 * (x - 1))]),
    # a constant factor stays outside the reading
    ("3 (x+1)^2 e^x / 7",
     [lambda p, x: 3 * (x + 1) ** 2 * q.exp(x) / 7,
      lambda p, x: p.rational(3, 7) * q.exp(x) * (x**2 + 2 * x + 1)]),
]


@pytest.mark.parametrize("name, family", EXPONENTIAL_COFACTORS, ids=[c[0] for c in EXPONENTIAL_COFACTORS])
def test_an_exponential_cofactor_is_read_as_one_rational_function(name, family):
    one_answer(family, [0.5, 1.7, 0.3 + 0.8j])


def test_exponential_cofactors_in_sums_and_definite_integrals():
    p = q.ExprPool()
    x = p.symbol("x")
    # Each term of a sum is read on its own.
    f = (x + 1) ** 2 * q.exp(x) + q.exp(x) * (1 / x - 1 / x**2) + q.sin(x)
    back(q.integrate(f, x).value, f, x, [0.5, 2.5])
    g = (x + 1) ** 2 * q.exp(x)
    got = q.integrate_definite(g, x, p.integer(0), p.integer(1)).value
    assert sympy.simplify(to_sympy(got) - (2 * sympy.E - 1)) == 0, str(got)
    with mpmath.workdps(30):
        assert abs(mp_value(got) - quadrature(g, x, 0, 1)) < mpmath.mpf(10) ** -25


def test_cofactors_that_are_no_rational_function_are_kept():
    p = q.ExprPool()
    x = p.symbol("x")
    # A sine beside the exponential: the refusal names the product as written.
    with pytest.raises(q.IntegrationError, match=r"irreducible product"):
        q.integrate((x + 1) ** 2 * q.exp(x) * q.sin(x), x)
    # Past the degree bound of the reading nothing is expanded.
    with pytest.raises(q.IntegrationError, match="degree above 2000"):
        q.integrate((x + 1) ** 2001 * q.exp(x), x)
    # e^x/x stays proven non-elementary whether the cofactor is one fraction or two.
    for f in [q.exp(x) / x, q.exp(x) * (1 / x + 1 / x**2)]:
        with pytest.raises(q.IntegrationError, match="no elementary antiderivative"):
            q.integrate(f, x)


# (name, spellings, sympy's value of one antiderivative or None, points)
TRIG_QUOTIENTS = [
    ("sec^2", [lambda p, x: 1 / q.cos(x) ** 2, lambda p, x: q.cos(x) ** -2],
     lambda X: sympy.tan(X), [0.4, 2.0, 0.5 + 0.5j]),
    ("tan^2", [lambda p, x: q.tan(x) ** 2, lambda p, x: q.sin(x) ** 2 / q.cos(x) ** 2,
               lambda p, x: q.sin(x) ** 2 * q.cos(x) ** -2],
     lambda X: sympy.tan(X) - X, [0.4, 2.0, 0.5 + 0.5j]),
    ("sec", [lambda p, x: 1 / q.cos(x), lambda p, x: q.cos(x) ** -1], None, [0.4, 2.0, -1.0]),
    ("sin tan", [lambda p, x: q.sin(x) * q.tan(x), lambda p, x: q.sin(x) ** 2 / q.cos(x)], None, [0.4, 2.0]),
    ("csc^2", [lambda p, x: 1 / q.sin(x) ** 2], None, [0.4, 1.6, 2.5]),
    ("cot^2", [lambda p, x: q.cos(x) ** 2 / q.sin(x) ** 2, lambda p, x: q.tan(x) ** -2], None, [0.4, 1.6, 2.5]),
    ("csc", [lambda p, x: 1 / q.sin(x)], None, [0.4, 2.0, -1.0]),
    ("sec^3", [lambda p, x: q.cos(x) ** -3], None, [0.4, 2.0]),
    ("sec^4", [lambda p, x: q.cos(x) ** -4, lambda p, x: q.cos(x) ** -2 * q.cos(x) ** -2], None, [0.4, 2.0]),
    ("sin^3 / cos^2", [lambda p, x: q.sin(x) ** 3 / q.cos(x) ** 2], None, [0.4, 2.0]),
    ("sin^2 / cos^4", [lambda p, x: q.sin(x) ** 2 / q.cos(x) ** 4, lambda p, x: q.tan(x) ** 2 / q.cos(x) ** 2],
     None, [0.4, 2.0]),
    # log(cos x), as in the integral of tan x, is real where cos x > 0
    ("1/(sin cos)", [lambda p, x: 1 / (q.sin(x) * q.cos(x))], None, [0.4, 1.2, 0.5 + 0.5j]),
    ("sin^3 cos^2", [lambda p, x: q.sin(x) ** 3 * q.cos(x) ** 2], None, [0.4, 2.0, 0.5 + 0.5j]),
    ("tan^3", [lambda p, x: q.tan(x) ** 3, lambda p, x: q.sin(x) ** 3 * q.cos(x) ** -3], None, [0.4, 1.2]),
    ("5 sec^2(2x+1)/3", [lambda p, x: 5 * q.cos(2 * x + 1) ** -2 / 3,
                         lambda p, x: p.rational(5, 3) / q.cos(p.add([I(p, 1), 2 * x])) ** 2],
     lambda X: sympy.Rational(5, 6) * sympy.tan(2 * X + 1), [0.4, 2.0]),
    ("sqrt(2) tan^2(x/3)", [lambda p, x: q.sqrt(I(p, 2)) * q.tan(x / 3) ** 2], None, [0.4, 2.0]),
]


@pytest.mark.parametrize("name, family, expected, points", TRIG_QUOTIENTS, ids=[c[0] for c in TRIG_QUOTIENTS])
def test_quotients_of_sines_and_cosines_are_read_by_one_substitution(name, family, expected, points):
    x, F = one_answer(family, points)
    X = sympy.Symbol("x")
    if expected is not None:
        # Up to no constant at all: tan x - x, not tan x - atan(tan x), whose
        # jumps make it no antiderivative across a pole.
        assert sympy.simplify(to_sympy(F, {"x": X}) - expected(X)) == 0, str(F)
    # Real where the integrand is real: no logarithm of a negative number.
    with mpmath.workdps(30):
        for t in points:
            if isinstance(t, float):
                assert abs(mpmath.im(mp_value(F, {"x": mpmath.mpf(t)}))) < mpmath.mpf(10) ** -25, (str(F), t)


def test_the_secant_is_integrated_across_a_range():
    p = q.ExprPool()
    x = p.symbol("x")
    got = q.integrate_definite(1 / q.cos(x), x, p.integer(0), p.integer(1)).value
    with mpmath.workdps(30):
        want = mpmath.log(mpmath.sec(1) + mpmath.tan(1))
        assert abs(mp_value(got) - want) < mpmath.mpf(10) ** -25, str(got)


def test_even_powers_without_a_denominator_are_not_read_by_a_tangent():
    # tan would bring poles sin(x)^2 does not have; the refusal stays.
    p = q.ExprPool()
    x = p.symbol("x")
    for f in [q.sin(x) ** 2, q.sin(x) ** 2 * q.cos(x) ** 2]:
        with pytest.raises(q.IntegrationError):
            q.integrate(f, x)


def atan2_11(p):
    return q.atan2(p.integer(1), p.integer(1))


CONSTANT_TERMS = [
    ("atan2(1, 1)", lambda p, x: atan2_11(p), lambda X: X * sympy.pi / 4),
    ("x + atan2(1, 1)", lambda p, x: x + atan2_11(p), lambda X: X**2 / 2 + X * sympy.pi / 4),
    ("atan2(1, 1) + x", lambda p, x: p.add([atan2_11(p), x]), lambda X: X**2 / 2 + X * sympy.pi / 4),
    ("atan2(-1, 2) - 3x^2", lambda p, x: q.atan2(p.integer(-1), p.integer(2)) - 3 * x**2,
     lambda X: X * sympy.atan2(-1, 2) - X**3),
]


@pytest.mark.parametrize("name, make, expected", CONSTANT_TERMS, ids=[c[0] for c in CONSTANT_TERMS])
def test_a_constant_of_several_arguments_is_a_constant_term(name, make, expected):
    p = q.ExprPool()
    x = p.symbol("x")
    F = q.integrate(make(p, x), x).value
    X = sympy.Symbol("x")
    assert sympy.simplify(to_sympy(F, {"x": X}) - expected(X)) == 0, str(F)


def test_constant_terms_of_any_arity_and_their_definite_integral():
    p = q.ExprPool()
    x = p.symbol("x")
    got = q.integrate_definite(atan2_11(p), x, p.integer(0), p.integer(1)).value
    assert sympy.simplify(to_sympy(got) - sympy.pi / 4) == 0, str(got)
    # A function the core knows nothing of, of three constant arguments.
    g = p.func("g", [p.integer(1), p.integer(2), p.integer(3)])
    F = q.integrate(g + x, x).value
    c = p.symbol("c")
    X, C = sympy.symbols("x c")
    assert sympy.expand(to_sympy(q.subs(F, {g: c}), {"x": X, "c": C}) - (C * X + X**2 / 2)) == 0, str(F)
    # With var among its arguments it is no constant.
    with pytest.raises(q.IntegrationError, match="unsupported expression node"):
        q.integrate(q.atan2(x, p.integer(1)), x)
