"""Products of exponentials are integrated as the one exponential they are:
exp(a)·exp(b) is read as exp(a + b) before the road is chosen, so that the
product and the merged form get the same answer. Each answer is
differentiated back, sympy deciding that the difference is 0, and checked
by mpmath at 50 digits at a few points."""
import mpmath
import pytest
import sympy

import quenlith as q
from antiderivative import assert_no_zero_power, mp_value
from referee import to_sympy

T, Y = sympy.Symbol("t", positive=True), sympy.Symbol("y")
Y_VALUE = mpmath.mpf(3) / 7


# (name, product of exponentials, the same integrand with them merged)
CASES = [
    ("e^t e^-t", lambda t, y, o: o["exp"](t) * o["exp"](-t), lambda t, y, o: o["i"](1)),
    ("e^2t e^-3t", lambda t, y, o: o["exp"](2 * t) * o["exp"](-3 * t), lambda t, y, o: o["exp"](-t)),
    ("e^t e^2t", lambda t, y, o: o["exp"](t) * o["exp"](2 * t), lambda t, y, o: o["exp"](3 * t)),
    ("t e^t e^t", lambda t, y, o: t * o["exp"](t) * o["exp"](t), lambda t, y, o: t * o["exp"](2 * t)),
    ("y e^2t e^-yt", lambda t, y, o: y * o["exp"](2 * t) * o["exp"](-y * t), lambda t, y, o: y * o["exp"]((2 - y) * t)),
    ("e^t / e^2t", lambda t, y, o: o["exp"](t) / o["exp"](2 * t), lambda t, y, o: o["exp"](-t)),
    ("(e^t)^3 e^-t", lambda t, y, o: o["exp"](t) ** 3 * o["exp"](-t), lambda t, y, o: o["exp"](2 * t)),
    ("t e^(t^2) e^(t^2)", lambda t, y, o: t * o["exp"](t ** 2) * o["exp"](t ** 2), lambda t, y, o: t * o["exp"](2 * t ** 2)),
    ("t e^(t^2) e^(-t^2)", lambda t, y, o: t * o["exp"](t ** 2) * o["exp"](-t ** 2), lambda t, y, o: t),
    ("t^2 e^t e^t e^(t/2)", lambda t, y, o: t ** 2 * o["exp"](t) * o["exp"](t) * o["exp"](o["r"](1, 2) * t),
     lambda t, y, o: t ** 2 * o["exp"](o["r"](5, 2) * t)),
    ("e^(t + 1) e^-t", lambda t, y, o: o["exp"](t + 1) * o["exp"](-t), lambda t, y, o: o["exp"](o["i"](1))),
    ("e^(sin t) e^(-sin t) cos t", lambda t, y, o: o["exp"](o["sin"](t)) * o["exp"](-o["sin"](t)) * o["cos"](t),
     lambda t, y, o: o["cos"](t)),
    # Powers that are not integers, of exponentials of real arguments.
    ("(e^2t)^(1/2)", lambda t, y, o: o["exp"](2 * t) ** o["r"](1, 2), lambda t, y, o: o["exp"](t)),
    ("t (e^(t^2))^(1/2)", lambda t, y, o: t * o["exp"](t ** 2) ** o["r"](1, 2),
     lambda t, y, o: t * o["exp"](o["r"](1, 2) * t ** 2)),
    ("(e^t)^y e^t", lambda t, y, o: o["exp"](t) ** y * o["exp"](t), lambda t, y, o: o["exp"]((y + 1) * t)),
    ("(e^t)^(sin t) (e^t)^(-sin t)", lambda t, y, o: o["exp"](t) ** o["sin"](t) * o["exp"](t) ** (-o["sin"](t)),
     lambda t, y, o: o["i"](1)),
]


def build(p, make):
    t, y = p.symbol("t", q.Domain.Positive), p.symbol("y")
    o = dict(i=p.integer, r=p.rational, exp=q.exp, sin=q.sin, cos=q.cos)
    return t, make(t, y, o)


@pytest.mark.parametrize("name, product, merged", CASES, ids=[c[0] for c in CASES])
def test_a_product_of_exponentials_integrates_as_one(name, product, merged):
    p = q.ExprPool()
    t, f = build(p, product)
    F = q.integrate(f, t).value
    assert_no_zero_power(F)
    names = {"t": T, "y": Y}
    gap = sympy.diff(to_sympy(F, names), T) - to_sympy(f, names)
    assert sympy.simplify(gap) == 0, (name, str(F))
    with mpmath.workdps(50):
        for at in (mpmath.mpf(1) / 3, mpmath.mpf(5) / 4, mpmath.mpf(3)):
            env = {"t": at, "y": Y_VALUE}
            got = mpmath.diff(lambda s: mp_value(F, {**env, "t": s}), at)
            want = mp_value(f, env)
            assert abs(got - want) <= mpmath.mpf(10) ** -40 * (1 + abs(want)), (name, at, got, want)
    # One reading: the same answer as for the merged integrand.
    _, g = build(p, merged)
    assert q.integrate(g, t).value == F, name


# The pool's first node is an id like any other: an exponent that is node 0
# is read as that exponent, not as exp(u) with none.
FIRST_NODE = [
    ("(e^t)^2 e^t, 2 made first", lambda p: p.integer(2),
     lambda t, y, o: o["exp"](t) ** o["i"](2) * o["exp"](t), lambda t, y, o: o["exp"](3 * t)),
    ("e^t / e^-t, -1 made first", lambda p: p.integer(-1),
     lambda t, y, o: o["exp"](t) / o["exp"](-t), lambda t, y, o: o["exp"](2 * t)),
    ("(e^t)^-1 e^(3t), -1 made first", lambda p: p.integer(-1),
     lambda t, y, o: o["exp"](t) ** o["i"](-1) * o["exp"](3 * t), lambda t, y, o: o["exp"](2 * t)),
]


@pytest.mark.parametrize("name, first, product, merged", FIRST_NODE, ids=[c[0] for c in FIRST_NODE])
def test_an_exponent_made_first_is_read(name, first, product, merged):
    p = q.ExprPool()
    first(p)
    t, f = build(p, product)
    F = q.integrate(f, t).value
    names = {"t": T, "y": Y}
    assert sympy.simplify(sympy.diff(to_sympy(F, names), T) - to_sympy(f, names)) == 0, (name, str(F))
    _, g = build(p, merged)
    assert q.integrate(g, t).value == F, name


def test_exp_of_t_to_the_t_made_first_is_not_a_power_one():
    # (e^t)^t·e^t is e^(t² + t), which has no elementary antiderivative: an
    # answer must differentiate back to it, and a refusal is sound.
    p = q.ExprPool()
    t = p.symbol("t", q.Domain.Positive)
    f = q.exp(t) ** t * q.exp(t)
    try:
        F = q.integrate(f, t).value
    except q.IntegrationError:
        return
    assert sympy.simplify(sympy.diff(to_sympy(F, {"t": T}), T) - sympy.exp(T ** 2 + T)) == 0, str(F)


def test_definite_integral_with_minus_one_made_first():
    p = q.ExprPool()
    i = p.integer
    i(-1)
    x = p.symbol("x")
    f = (x ** i(3) - i(2) * x ** i(2) + x - i(1)) * q.exp(i(3) - i(3) * x) ** i(-1) * q.exp(i(-3) - i(2) * x)
    v = q.integrate_definite(f, x, i(0), i(2)).value
    with mpmath.workdps(50):
        want = mpmath.quad(lambda s: (s ** 3 - 2 * s ** 2 + s - 1) * mpmath.exp(-3 - 2 * s - (3 - 3 * s)), [0, 2])
        got = mp_value(v, {})
        assert abs(got - want) <= mpmath.mpf(10) ** -40, (str(v), got, want)


# exp(u)^v is exp(u·v) where that is its principal value: for a u real on
# the real line (a variable of a real domain), or an integer v. There the
# Risch road proves exp(x^2 + x) has no elementary antiderivative; for a
# complex z, exp(z)^z is exp(z·(z + 2πik)) with k changing across the plane,
# and exp(i·x)^(1/2) is not exp(i·x/2) past x = π: neither is read as one
# exponential, and no proof is claimed.
PRINCIPAL = [
    ("(e^t)^t e^t, t positive", q.Domain.Positive, lambda x, i, r: q.exp(x) ** x * q.exp(x), "E-INT-004"),
    ("(e^x)^x e^x, x real", q.Domain.Real, lambda x, i, r: q.exp(x) ** x * q.exp(x), "E-INT-004"),
    ("(e^x)^(x/2), x real", q.Domain.Real, lambda x, i, r: q.exp(x) ** (x * r(1, 2)), "E-INT-004"),
    ("(e^z)^z e^z, z complex", q.Domain.Complex, lambda x, i, r: q.exp(x) ** x * q.exp(x), "E-INT-001"),
    ("(e^(ix))^(1/2), x real", q.Domain.Real, lambda x, i, r: q.exp(q.sqrt(i(-1)) * x) ** r(1, 2), "E-INT-001"),
]


@pytest.mark.parametrize("name, domain, make, code", PRINCIPAL, ids=[c[0] for c in PRINCIPAL])
def test_a_power_of_an_exponential_is_one_exponential_on_its_principal_branch(name, domain, make, code):
    for numbers_first in (False, True):
        p = q.ExprPool()
        if numbers_first:
            p.rational(1, 2), p.integer(-1)
        x = p.symbol("x", domain)
        with pytest.raises(q.IntegrationError) as info:
            q.integrate(make(x, p.integer, p.rational), x)
        assert info.value.code == code, (name, numbers_first, str(info.value))
