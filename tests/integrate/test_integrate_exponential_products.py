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
