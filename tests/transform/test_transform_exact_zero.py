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


def no_value_parts(p):
    """Constants without a value: 0^-1, log 0, tan at a pole behind a decided
    zero, and 0·tan at a pole with a symbol behind an undecided one."""
    i, r, y = p.integer, p.rational, p.symbol("y")
    a0, pi = q.acos(i(0)), q.acos(i(-1))
    hz = q.cos(pi / i(3)) - r(1, 2)
    hd = q.sqrt(i(5) + i(2) * q.sqrt(i(6))) - q.sqrt(i(2)) - q.sqrt(i(3))
    return [i(0) ** -1, q.log(i(0)), q.tan(a0 + hz), i(0) * q.tan(a0 + hd * y)]


# (transform, its inverse, a function it takes and a transform its inverse
# takes, of the variables a and b)
TRANSFORMS = [
    (q.laplace_transform, q.inverse_laplace_transform, lambda i, a: a, lambda i, b: i(1) / (b + i(1))),
    (q.z_transform, q.inverse_z_transform, lambda i, a: i(1), lambda i, b: b / (b - i(1))),
    (q.fourier_transform, q.inverse_fourier_transform, lambda i, a: q.exp(-a ** i(2)), lambda i, b: q.exp(-b ** i(2))),
]


@pytest.mark.parametrize("transform, inverse, f, big", TRANSFORMS)
def test_parts_without_a_value_are_refused_both_ways(transform, inverse, f, big):
    p = q.ExprPool()
    a, b = p.symbol("a"), p.symbol("b")
    i = p.integer
    for u in no_value_parts(p):
        for g in (u * f(i, a), f(i, a) + i(0) * u):
            with pytest.raises(ValueError):
                transform(g, a, b)
        for g in (u * big(i, b), big(i, b) + i(0) * u):
            with pytest.raises(ValueError):
                inverse(g, b, a)
    # A constant with a value goes through: sqrt(2) times the transform (the
    # inverses take rational coefficients only).
    r2, third = q.sqrt(i(2)), p.rational(1, 3)
    at_b, at_a = {b: 2.5, p.symbol("pi"): math.pi}, {a: 3, p.symbol("pi"): math.pi}
    forward = q.eval_expr(transform(r2 * f(i, a), a, b), at_b)
    assert math.isclose(forward, math.sqrt(2) * q.eval_expr(transform(f(i, a), a, b), at_b), rel_tol=1e-12)
    back = q.eval_expr(inverse(third * big(i, b), b, a), at_a)
    assert math.isclose(back, q.eval_expr(inverse(big(i, b), b, a), at_a) / 3, rel_tol=1e-12)
