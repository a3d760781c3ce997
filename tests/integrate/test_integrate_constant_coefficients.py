"""Integrands whose constants are a symbol or a transcendental constant,
written as a product or inside a linear argument: each is answered when
written out term by term (x·eˣ + y·eˣ, sin(x + π/4) through atan(1)), so
the written form must be answered too. Each answer is differentiated back by
sympy at real points. The families are built in every order of their
factors and terms, in a fresh pool and in one that already holds other
expressions, and each spelling that reads as the same integrand gets the
same answer."""
import itertools

import pytest
import sympy

import quenlith as q
from referee import to_sympy

X, Y = sympy.Symbol("x"), sympy.Symbol("y")
POINTS = [sympy.Rational(3, 10), sympy.Rational(-7, 5), sympy.Rational(11, 10)]


def pi(p):
    return q.acos(p.integer(-1))


# (name, the integrand in a pool p of the symbols x and y)
CASES = [
    ("exp(x) (x + y)", lambda p, x, y: q.exp(x) * (x + y)),
    ("exp(x) (x + y)^2", lambda p, x, y: q.exp(x) * (x + y) ** p.integer(2)),
    ("exp(x) (x + pi)", lambda p, x, y: q.exp(x) * (x + pi(p))),
    ("exp(2x) (1 + x log 3)", lambda p, x, y: q.exp(p.integer(2) * x) * (1 + x * q.log(p.integer(3)))),
    ("(x + atan2(1, 1))^2", lambda p, x, y: (x + q.atan2(p.integer(1), p.integer(1))) ** p.integer(2)),
    ("sin(x + atan2(1, 1))", lambda p, x, y: q.sin(x + q.atan2(p.integer(1), p.integer(1)))),
    ("sin(x atan2(1, 1))", lambda p, x, y: q.sin(x * q.atan2(p.integer(1), p.integer(1)))),
    ("(x + gamma(1/3))^2", lambda p, x, y: (x + q.gamma(p.rational(1, 3))) ** p.integer(2)),
    ("exp(tan x)/cos(x)^2", lambda p, x, y: q.exp(q.tan(x)) / q.cos(x) ** p.integer(2)),
]


@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_constant_coefficients_are_read_in_every_written_form(name, build):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    f = build(p, x, y)
    F = q.integrate(f, x).value
    gap = sympy.diff(to_sympy(F, {"x": X, "y": Y}), X) - to_sympy(f, {"x": X, "y": Y})
    for t in POINTS:
        assert abs(complex(sympy.N(gap.subs({X: t, Y: sympy.Rational(3, 7)}), 40))) < 1e-30, (name, str(F))


def a2(p):
    return q.atan2(p.integer(1), p.integer(1))


# (name, whether every spelling reads as one integrand and so gets one
# answer node, the spellings in a pool p of x and y)
FAMILIES = [
    ("e^x (x + y)", True,
     [lambda p, x, y: q.exp(x) * (x + y),
      lambda p, x, y: x * q.exp(x) + y * q.exp(x)]),
    ("e^x (x + y)^2", True,
     [lambda p, x, y: q.exp(x) * (x + y) ** 2,
      lambda p, x, y: p.mul([x + y, q.exp(x), y + x]),
      lambda p, x, y: q.exp(x) * (x**2 + 2 * x * y + y**2)]),
    ("e^(2x) (1 + x log 3)", True,
     [lambda p, x, y: q.exp(2 * x) * (1 + x * q.log(p.integer(3))),
      lambda p, x, y: q.exp(2 * x) + q.log(p.integer(3)) * x * q.exp(2 * x)]),
    ("e^x (x + sqrt 2)^3", True,
     [lambda p, x, y: q.exp(x) * (x + q.sqrt(p.integer(2))) ** 3,
      lambda p, x, y: q.exp(x) * (x**3 + 3 * q.sqrt(p.integer(2)) * x**2 + 6 * x + 2 * q.sqrt(p.integer(2)))]),
    # sums of fractions whose coefficients are constants
    ("e^x (y + 1)(x - 1)/x^2", False,
     [lambda p, x, y: q.exp(x) * (x * y - y + x - 1) / x**2,
      lambda p, x, y: q.exp(x) * (y + 1) * (1 / x - 1 / x**2),
      lambda p, x, y: q.exp(x) * (x - 1) / x**2 + y * q.exp(x) * (x - 1) / x**2]),
    ("e^x (x + atan2(1, 1))^2", True,
     [lambda p, x, y: q.exp(x) * (x + a2(p)) ** 2,
      lambda p, x, y: q.exp(x) * x**2 + 2 * a2(p) * x * q.exp(x) + a2(p) ** 2 * q.exp(x)]),
    # constants of any head inside a linear argument and a power of a sum
    ("(x + gamma(1/3))^3", True, [lambda p, x, y: (x + q.gamma(p.rational(1, 3))) ** 3]),
    ("sin(2x + max(1, 2))", True, [lambda p, x, y: q.sin(2 * x + q.max(p.integer(1), p.integer(2)))]),
    ("cos(x EllipticK(1/2))", True, [lambda p, x, y: q.cos(x * q.elliptic_k(p.rational(1, 2)))]),
    ("log(x + atan2(1, 1))/(x + atan2(1, 1))", True, [lambda p, x, y: q.log(x + a2(p)) / (x + a2(p))]),
    ("x e^(x^2 + gamma(1/3))", True, [lambda p, x, y: x * q.exp(x**2 + q.gamma(p.rational(1, 3)))]),
    # the derivative of tan written through cos
    ("e^tan(x) sec^2(x)", True,
     [lambda p, x, y: q.exp(q.tan(x)) / q.cos(x) ** 2,
      lambda p, x, y: q.exp(q.tan(x)) * q.cos(x) ** -2,
      lambda p, x, y: q.exp(q.tan(x)) / (q.cos(x) * q.cos(x)),
      lambda p, x, y: q.exp(q.tan(x)) * (1 + q.tan(x) ** 2)]),
    ("e^(2 tan x) sec^2(x) y", True,
     [lambda p, x, y: y * q.exp(2 * q.tan(x)) / q.cos(x) ** 2]),
]


def fill(p, x, y):
    """Other expressions and integrals first, so that the family's nodes and
    the integrators' own get other ids."""
    for e in [x + y, q.exp(x) * y, y**2 * x, q.log(p.integer(3)), q.tan(x), q.cos(x) ** 2, q.gamma(p.integer(2)),
              q.sin(x + y), a2(p) * y]:
        try:
            q.integrate(e, x)
        except q.IntegrationError:
            pass


def orders(p, f):
    """f with the factors or terms of its root in every order."""
    tag, node = f.node()[0], f.node()
    if tag in ("mul", "add") and len(node[1]) <= 4:
        make = p.mul if tag == "mul" else p.add
        return [make(list(fs)) for fs in itertools.permutations(node[1])]
    return [f]


def differentiates_back(F, f):
    """F' − f decided 0 by sympy (helped to sec² = 1 + tan²) and small at 40
    digits at real points."""
    gap = sympy.diff(to_sympy(F, {"x": X, "y": Y}), X) - to_sympy(f, {"x": X, "y": Y})
    assert sympy.simplify(gap) == 0 or sympy.simplify(gap.rewrite(sympy.cos)) == 0, (str(F), str(f))
    for t in POINTS:
        assert abs(complex(sympy.N(gap.subs({X: t, Y: sympy.Rational(3, 7)}), 40))) < 1e-30, (str(F), str(f))


@pytest.mark.parametrize("name, one_reading, family", FAMILIES, ids=[c[0] for c in FAMILIES])
def test_families_get_one_answer_in_every_order_and_pool(name, one_reading, family):
    values = []
    for filled in (False, True):
        p = q.ExprPool()
        # The symbols made in either order.
        if filled:
            y = p.symbol("y")
            x = p.symbol("x")
            fill(p, x, y)
        else:
            x, y = p.symbol("x"), p.symbol("y")
        nodes = set()
        for make in family:
            for f in orders(p, make(p, x, y)):
                F = q.integrate(f, x).value
                differentiates_back(F, f)
                nodes.add(F)
                values.append(to_sympy(F, {"x": X, "y": Y}))
        if one_reading:
            assert len(nodes) == 1, [str(F) for F in nodes]
    # No constant between the answers of the two pools either, where the
    # spellings read as one integrand.
    if one_reading:
        assert all(sympy.simplify(v - values[0]) == 0 for v in values), values


def test_definite_integrals_with_constant_coefficients():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    zero, one = p.integer(0), p.integer(1)
    got = q.integrate_definite(q.exp(x) * (x + y), x, zero, one).value
    assert sympy.simplify(to_sympy(got, {"y": Y}) - (1 + Y * (sympy.E - 1))) == 0, str(got)
    got = q.integrate_definite((x + a2(p)) ** 2, x, zero, one).value
    c = sympy.pi / 4
    assert sympy.simplify(to_sympy(got) - ((1 + c) ** 3 - c**3) / 3) == 0, str(got)


def test_what_the_reading_does_not_answer_stays_refused():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    # e^x + y·Ei(x), and a denominator holding a constant: not read, refused.
    for f in [q.exp(x) * (x + y) / x, q.exp(x) / (x + y)]:
        with pytest.raises(q.IntegrationError):
            q.integrate(f, x)
    # Past the bound on the parts of a cofactor nothing is multiplied out.
    with pytest.raises(q.IntegrationError, match="irreducible product"):
        q.integrate(q.exp(x) * (x + y) ** 300, x)
    # A constant without a value is no constant to integrate.
    for f in [q.exp(x) * (x + q.gamma(p.integer(0))), q.sin(x + q.gamma(p.integer(0)))]:
        with pytest.raises(q.IntegrationError, match="not defined"):
            q.integrate(f, x)
