import pytest

import quenlith as q


@pytest.fixture
def px():
    p = q.ExprPool()
    return p, p.symbol("x")
