import mpmath
import pytest

import quenlith as q
from mp_value import mp_value

mpmath.mp.dps = 30

_FUNCS = {
    "exp": mpmath.exp, "log": mpmath.log, "ln": mpmath.log, "sin": mpmath.sin, "cos": mpmath.cos,
    "tan": mpmath.tan, "sqrt": mpmath.sqrt, "atan": mpmath.atan, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh,
}


def _power(b, x):
    if mpmath.im(x) == 0 and mpmath.re(x) == int(mpmath.re(x)):
        return b ** int(mpmath.re(x))
    return mpmath.power(mpmath.mpc(b), x)


def value(e, bindings):
    """The value of an expression at 30 digits (complex where a power or log of a negative number needs it)."""
    return mp_value(e, bindings, _FUNCS, power=_power)


def terms(e):
    node = e.node()
    return node[1] if node[0] == "add" else [e]


class Env:
    def __init__(self):
        p = self.p = q.ExprPool()
        self.x, self.y, self.t = p.symbol("x"), p.symbol("y"), p.symbol("t")
        self.D, self.D2, self.D3 = p.symbol("D"), p.symbol("D2"), p.symbol("D3")
        self.k = p.symbol("k")

    def i(self, n):
        return self.p.integer(n)

    def r(self, a, b):
        return self.p.rational(a, b)


@pytest.fixture
def env():
    return Env()
