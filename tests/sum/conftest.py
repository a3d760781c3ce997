import pytest
import sympy

import quenlith as q


class Env:
    def __init__(self):
        p = self.p = q.ExprPool()
        self.k, self.n, self.m = p.symbol("k"), p.symbol("n"), p.symbol("m")

    def i(self, v):
        return self.p.integer(v)

    def r(self, a, b):
        return self.p.rational(a, b)

    def gamma(self, e):
        return self.p.func("gamma", [e])

    def f(self, e):
        return self.p.func("f", [e])


@pytest.fixture
def env():
    return Env()


_FUNCS = {"gamma": sympy.gamma, "sqrt": sympy.sqrt, "sin": sympy.sin}


def to_sympy(e):
    """The exact sympy value of an expression, read off its nodes."""
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        return sympy.Symbol(node[1])
    if kind == "integer":
        return sympy.Integer(int(node[1]))
    if kind == "rational":
        return sympy.Rational(int(node[1]), int(node[2]))
    if kind == "add":
        return sympy.Add(*(to_sympy(u) for u in node[1]))
    if kind == "mul":
        return sympy.Mul(*(to_sympy(u) for u in node[1]))
    if kind == "pow":
        return sympy.Pow(to_sympy(node[1]), to_sympy(node[2]))
    if kind == "func":
        return _FUNCS[node[1]](*(to_sympy(u) for u in node[2]))
    raise AssertionError(f"unexpected node {node}")


def at(e, **values):
    """The exact value of an expression with its symbols bound to integers."""
    v = to_sympy(e).subs({sympy.Symbol(s): sympy.Integer(x) for s, x in values.items()})
    return sympy.simplify(sympy.expand(v))
