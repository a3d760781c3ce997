import pytest

import quenlith as q


def test_polynomial_entries_refuse_mixed_pools():
    p1, p2 = q.ExprPool(), q.ExprPool()
    x, y = p1.symbol("x"), p2.symbol("y")
    calls = [
        lambda: q.UniPoly.from_symbolic(x * x, y),
        lambda: q.MultiPoly.from_symbolic(x * x, [y]),
        lambda: q.poly_normal(x * x, [x, y]),
        lambda: q.horner(x * x, y),
        lambda: q.emit_c(x * x, y),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
            call()
