import mpmath
import pytest

import quenlith as q
from mp_value import mp_value


class Env:
    def __init__(self):
        p = self.p = q.ExprPool()
        self.t, self.s, self.x, self.xi = p.symbol("t"), p.symbol("s"), p.symbol("x"), p.symbol("xi")
        self.n, self.z, self.a = p.symbol("n"), p.symbol("z"), p.symbol("a")
        self.I = p.symbol("I", q.Domain.Complex)

    @property
    def pi(self):
        # π as the transforms write it; a symbol named pi is a parameter.
        return q.acos(self.p.integer(-1))

    def i(self, k):
        return self.p.integer(k)

    def r(self, a, b):
        return self.p.rational(a, b)


@pytest.fixture
def env():
    return Env()


_FUNCS = {
    "exp": mpmath.exp, "sin": mpmath.sin, "cos": mpmath.cos, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "acos": mpmath.acos, "sqrt": mpmath.sqrt, "abs": abs, "log": mpmath.log,
    "heaviside": lambda v: mpmath.mpf(1) if v > 0 else (mpmath.mpf(0) if v < 0 else mpmath.mpf(0.5)),
}


def cvalue(e, bindings):
    """The complex value of an expression, for results holding the imaginary unit, which eval_expr does not
    take; every other result is evaluated with eval_expr."""
    return mp_value(e, bindings, _FUNCS, constants={"I": mpmath.mpc(0, 1)})


def close(a, b, tol=1e-9):
    return abs(a - b) <= tol * max(1, abs(b))
