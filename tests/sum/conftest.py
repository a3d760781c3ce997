import pytest
import sympy

from referee import to_sympy  # noqa: F401  (re-exported for the sum tests)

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




def at(e, **values):
    """The exact value of an expression with its symbols bound to integers."""
    v = to_sympy(e).subs({sympy.Symbol(s): sympy.Integer(x) for s, x in values.items()})
    return sympy.simplify(sympy.expand(v))
