import mpmath
import pytest

import quenlith as q

mpmath.mp.dps = 30

_FUNCS = {
    "exp": mpmath.exp, "log": mpmath.log, "ln": mpmath.log, "sin": mpmath.sin, "cos": mpmath.cos,
    "tan": mpmath.tan, "sqrt": mpmath.sqrt, "atan": mpmath.atan, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh,
}


def value(e, bindings):
    """The value of an expression at 30 digits (complex where a power or log of a negative number needs it)."""
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        return mpmath.mpmathify(bindings[node[1]])
    if kind == "integer":
        return mpmath.mpf(int(node[1]))
    if kind == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if kind == "float":
        return mpmath.mpf(node[1])
    if kind == "add":
        return mpmath.fsum(value(u, bindings) for u in node[1])
    if kind == "mul":
        out = mpmath.mpf(1)
        for u in node[1]:
            out *= value(u, bindings)
        return out
    if kind == "pow":
        b, x = value(node[1], bindings), value(node[2], bindings)
        if mpmath.im(x) == 0 and mpmath.re(x) == int(mpmath.re(x)):
            return b ** int(mpmath.re(x))
        return mpmath.power(mpmath.mpc(b), x)
    if kind == "func":
        return _FUNCS[node[1]](*(value(u, bindings) for u in node[2]))
    raise AssertionError(f"unexpected node {node}")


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
