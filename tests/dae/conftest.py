import pytest

import quenlith as q


class Env:
    def __init__(self):
        p = self.p = q.ExprPool()
        self.t, self.x, self.y, self.c = (p.symbol(n) for n in ("t", "x", "y", "c"))
        self.dx, self.dy = p.symbol("dx/dt"), p.symbol("dy/dt")

    def i(self, n):
        return self.p.integer(n)

    def dae(self, eqs):
        return q.DAE.new(eqs, [self.x, self.y], [self.dx, self.dy], self.t)


@pytest.fixture
def env():
    return Env()
