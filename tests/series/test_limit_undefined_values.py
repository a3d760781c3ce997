"""Direct substitution takes a value as the limit only when it is proved
defined: a pole of tan, atan or gamma, log 0 or 1/0 at the point sends the limit
driver down its other roads, which answer right or refuse. sympy is the
referee."""
import pytest
import sympy

import quenlith as q
from referee import to_sympy

SX = sympy.Symbol("x")


def cases(p):
    i, x, imag = p.integer, p.symbol("x"), p.symbol("I", "complex")
    a = q.acos(i(0))
    # (name, expression, point, direction, whether an answer is required)
    return [
        ("tan at acos(0)-", q.tan(x), a, "-", False),
        ("tan at acos(0)+", q.tan(x), a, "+", False),
        ("tan at acos(0)", q.tan(x), a, None, False),
        ("tan*cos at acos(0)", q.tan(x) * q.cos(x), a, None, False),
        ("x*gamma(x) at 0", x * q.gamma(x), i(0), None, False),
        ("x/tanh(x) at 0", x * q.tanh(x) ** -1, i(0), None, True),
        ("(1 + x)^(1/x) at 0", (i(1) + x) ** (i(1) / x), i(0), None, True),
        ("x*log(x) at 0+", x * q.log(x), i(0), "+", True),
        ("1^(1/x) at 0", i(1) ** (i(1) / x), i(0), None, True),
        ("tan(x) at 1", q.tan(x), i(1), None, True),
        ("atan(x + I) at 0", q.atan(x + imag), i(0), None, False),
        ("atan(x + I) at 0+", q.atan(x + imag), i(0), "+", False),
        ("atan(x^3) at I", q.atan(x**3), imag, "+", False),
        # 2·atan(1) is pi/2, where the cosine is not shown zero: tan there is
        # not shown defined, so nothing takes it for a value or absorbs it.
        ("(x - 2 atan(1)) tan(x) at 2 atan(1)", (x - 2 * q.atan(i(1))) * q.tan(x), 2 * q.atan(i(1)), None, False),
        ("exp(tan(x)) at 2 atan(1)-", q.exp(q.tan(x)), 2 * q.atan(i(1)), "-", False),
        ("tan(x)^tan(2x) at atan(1)-", q.tan(x) ** q.tan(2 * x), q.atan(i(1)), "-", False),
    ]


@pytest.mark.parametrize("k", range(16))
def test_undefined_values_are_no_limits(k):
    p = q.ExprPool()
    name, e, point, d, required = cases(p)[k]
    names = {"x": SX, "I": sympy.I}
    sp = to_sympy(point, names)
    want = sympy.limit(to_sympy(e, names), SX, sp, d or "+-")
    try:
        got = q.limit(e, p.symbol("x"), point, d) if d else q.limit(e, p.symbol("x"), point)
    except q.LimitError:
        assert not required, name
        return
    if got == p.pos_infinity():
        assert want == sympy.oo, name
        return
    if got == -p.pos_infinity():
        assert want == -sympy.oo, name
        return
    g = to_sympy(got, names)
    assert g.is_finite and want.is_finite, (name, got)
    assert abs(sympy.N(g - want, 30)) < 1e-25, (name, got, want)


def test_case_count():
    assert len(cases(q.ExprPool())) == 16
