"""Series answers hold no factor 1 (1·1, x·1, 1·x², (−1)·1 in x − 1) that
simplify would drop, as the answers of the other entries do not."""
import pytest

import quenlith as q
from referee import nodes

CASES = [
    ("exp(x) at 0", lambda p, x: q.exp(x), 0),
    ("1/(1 - x) at 0", lambda p, x: 1 / (1 - x), 0),
    ("sin(x)/x at 0", lambda p, x: q.sin(x) / x, 0),
    ("log(1 + x)/(1 - x)^2 at 0", lambda p, x: q.log(1 + x) / (1 - x) ** p.integer(2), 0),
    ("exp(x) at 1", lambda p, x: q.exp(x), 1),
]


def unit_factors(e):
    return [str(u) for u in nodes(e)
            if u.node()[0] == "mul" and any(c.node() == ["integer", "1"] for c in u.node()[1])]


@pytest.mark.parametrize("name, build, at", CASES, ids=[c[0] for c in CASES])
def test_series_answers_hold_no_factor_one(name, build, at):
    p = q.ExprPool()
    x = p.symbol("x")
    s = q.series(build(p, x), x, p.integer(at), 4)
    assert unit_factors(s.expr) == [], str(s.expr)
