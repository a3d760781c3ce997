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


# The zero function transforms to 0, and 0 (however it is written) inverts
# to the zero function, not to a refused polynomial part or impulse.
@pytest.mark.parametrize("forward, inverse", [
    (q.laplace_transform, q.inverse_laplace_transform),
    (q.z_transform, q.inverse_z_transform),
    (q.fourier_transform, q.inverse_fourier_transform),
])
def test_zero_round_trips(forward, inverse):
    p = q.ExprPool()
    a, b = p.symbol("a"), p.symbol("b")
    i = p.integer
    for f in (i(0), (a + i(1)) ** i(2) - a ** i(2) - i(2) * a - i(1)):
        assert q.eval_expr(forward(f, a, b), {b: 2.5}) == 0
    for big in (i(0), (b + i(1)) ** i(2) - b ** i(2) - i(2) * b - i(1)):
        assert inverse(big, b, a) == i(0)
