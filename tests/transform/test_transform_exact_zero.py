"""Offsets and coefficients that are zero but unreduced are read as zero: the
table rules apply to sin(2t + (y/4 - y/4)) as to sin(2t)."""
import math

import pytest

import quenlith as q


@pytest.mark.parametrize("which", ["sin", "cos", "exp"])
def test_unreduced_zero_offsets(which):
    p = q.ExprPool()
    t, s, y = p.symbol("t"), p.symbol("s"), p.symbol("y")
    i = p.integer
    zero_like = y / i(4) - y / i(4)
    f = getattr(q, which)
    got = q.laplace_transform(f(i(2) * t + zero_like), t, s)
    ref = {"sin": lambda v: 2 / (v * v + 4), "cos": lambda v: v / (v * v + 4), "exp": lambda v: 1 / (v - 2)}[which]
    for v in (3.0, 5.5, 11.0):
        assert math.isclose(q.eval_expr(got, {s: v, y: 0.7}), ref(v), rel_tol=1e-12)
