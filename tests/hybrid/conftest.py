import pytest

import quenlith as q


class Env:
    def __init__(self):
        p = self.p = q.ExprPool()
        self.t, self.x, self.v, self.h, self.k = (p.symbol(n) for n in ("t", "x", "v", "h", "k"))

    def i(self, n):
        return self.p.integer(n)


@pytest.fixture
def env():
    return Env()
