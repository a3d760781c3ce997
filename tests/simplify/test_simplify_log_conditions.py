"""simplify_log_exp rewrites log(b^e) as e·log(b) and log(a·b) as
log(a) + log(b) only under conditions b > 0 that can hold: where a base is
never positive (a negative constant, -x^2 - 1 for real x, sqrt(-1)) the
logarithm is left alone. sympy checks each table row: a declined base is
positive at no sample point, and a rewrite agrees with its input wherever
its conditions hold."""
import random

import pytest
import sympy

import quenlith as q
from referee import to_sympy

SX, SY = sympy.Symbol("x", real=True), sympy.Symbol("y", real=True)


def cases(p):
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    s2 = q.sqrt(i(2))
    # (name, log argument, the bases whose positivity is recorded, whether it is rewritten)
    return [
        ("(-1 + -1)^2", (i(-1) + i(-1)) ** i(2), [i(-1) + i(-1)], False),
        ("(-x^2 - 1)^2", (-x ** i(2) - i(1)) ** i(2), [-x ** i(2) - i(1)], False),
        ("sqrt(-1)^3", q.sqrt(i(-1)) ** i(3), [q.sqrt(i(-1))], False),
        ("(1 - sqrt(2))^2", (i(1) - s2) ** i(2), [i(1) - s2], False),
        ("(-(x - 1)^2)^3", (-(x - i(1)) ** i(2)) ** i(3), [-(x - i(1)) ** i(2)], False),
        ("(-1 + -1)*x", (i(-1) + i(-1)) * x, [i(-1) + i(-1), x], False),
        ("(-x^2 - y^2 - 1)*x", (-x ** i(2) - y ** i(2) - i(1)) * x, [-x ** i(2) - y ** i(2) - i(1), x], False),
        ("(x^2 + 1)^2", (x ** i(2) + i(1)) ** i(2), [x ** i(2) + i(1)], True),
        ("(x - 1)^2", (x - i(1)) ** i(2), [x - i(1)], True),
        ("(sqrt(2) - 1)^3", (s2 - i(1)) ** i(3), [s2 - i(1)], True),
        ("(-1 + 2)^2", (i(-1) + i(2)) ** i(2), [i(-1) + i(2)], True),
        ("x*y", x * y, [x, y], True),
    ]


def sample_points(n=40, seed=3):
    rng = random.Random(seed)
    return [{SX: sympy.Rational(rng.randint(-50, 50), 7), SY: sympy.Rational(rng.randint(-50, 50), 9)}
            for _ in range(n)]


def positive_at(b, point):
    v = sympy.N(b.subs(point), 30)
    return v.is_real and v > 0


@pytest.mark.parametrize("k", range(12))
def test_conditions_that_cannot_hold_are_not_recorded(k):
    p = q.ExprPool()
    name, arg, bases, fires = cases(p)[k]
    e = q.log(arg)
    r = q.simplify_log_exp(e)
    names = {"x": SX, "y": SY}
    sb = [to_sympy(b, names) for b in bases]
    where = [pt for pt in sample_points() if all(positive_at(b, pt) for b in sb)]
    if not fires:
        assert not where, f"{name}: a base is positive somewhere"
        assert r.value == e and not r.steps, f"{name} became {r.value}"
        return
    assert where, name
    assert r.steps and r.value != e, name
    conditions = [c for s in r.steps for c in s["side_conditions"]]
    assert conditions, name
    before, after = to_sympy(e, names), to_sympy(r.value, names)
    for pt in where[:5]:
        assert abs(sympy.N((before - after).subs(pt), 30)) < 1e-25, (name, pt)


def test_case_count():
    assert len(cases(q.ExprPool())) == 12
