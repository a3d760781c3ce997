"""Compiled against interpreted evaluation, and balls against points."""

import math
import warnings
from fractions import Fraction

from hypothesis import given, settings, strategies as st

import quenlith as q

POOL = q.ExprPool()
X = POOL.symbol("x")
Y = POOL.symbol("y")
ONE = POOL.integer(1)


def build(ops, funcs):
    """An expression from a list of opcodes: a small stack machine."""
    stack = [X, Y]
    for code, k in ops:
        a = stack[-1]
        b = stack[-2] if len(stack) > 1 else Y
        if code == 0:
            stack.append(a + b)
        elif code == 1:
            stack.append(a * b)
        elif code == 2:
            stack.append(a ** POOL.integer(k % 3 + 2))
        elif code == 3:
            stack.append(a + POOL.rational(k % 7 - 3, k % 4 + 1))
        else:
            stack.append(funcs[k % len(funcs)](a))
    return stack[-1]


interp_funcs = [q.sin, q.cos, q.atan, q.tanh, lambda a: q.exp(q.sin(a)),
                lambda a: q.log(a * a + ONE), lambda a: q.sqrt(a * a + ONE), q.abs, q.floor, q.erf]
ops = st.lists(st.tuples(st.integers(0, 4), st.integers(0, 50)), min_size=1, max_size=12)
points = st.floats(-2, 2, allow_nan=False)


@settings(max_examples=150, deadline=None)
@given(ops, st.lists(st.tuples(points, points), min_size=1, max_size=5))
def test_compiled_agrees_with_the_interpreter(program, pts):
    e = build(program, interp_funcs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        f = q.compile_expr(e, [X, Y])
    flat = [a for a, _ in pts] + [b for _, b in pts]
    batch = f.call_batch_raw(flat, 2, len(pts))
    for (a, b), got in zip(pts, batch):
        want = q.eval_expr(e, {X: a, Y: b})
        one = f([a, b])
        assert (math.isnan(want) and math.isnan(one) and math.isnan(got)) or want == one == got


ball_funcs = [q.sin, q.cos, lambda a: q.exp(q.sin(a)), lambda a: q.log(a * a + ONE),
              lambda a: q.sqrt(a * a + ONE)]


@settings(max_examples=150, deadline=None)
@given(ops, points, points, st.floats(0, 1e-3), st.floats(-1, 1), st.integers(24, 200))
def test_interval_eval_contains_the_values_inside_the_balls(program, mx, my, rad, t, prec):
    e = build(program, ball_funcs)
    bx, by = q.ArbBall(mx, rad, prec), q.ArbBall(my, rad, prec)
    try:
        r = q.interval_eval(e, {X: bx, Y: by})
    except ValueError:
        return
    px, py = mx + t * rad, my - t * rad
    if not (bx.contains(px) and by.contains(py)) or math.isinf(r.rad):
        return
    # Referee: the same expression at the exact point in 400-bit balls.
    ref = q.interval_eval(e, {X: q.ArbBall(px, 0.0, 400), Y: q.ArbBall(py, 0.0, 400)}, prec=400)
    if math.isinf(ref.rad) or ref.rad > 1e-30 * (1 + abs(ref.mid)):
        return
    assert r.lo - ref.rad <= ref.mid <= r.hi + ref.rad
    # The double evaluation, where it is accurate, lies inside as well.
    v = q.eval_expr(e, {X: px, Y: py})
    slack = 1e-12 * (1 + abs(v))
    if math.isfinite(v) and abs(v - ref.mid) <= slack:
        assert r.lo - 2 * slack <= v <= r.hi + 2 * slack


def test_relations_are_decided_only_when_the_balls_settle_them():
    e = POOL.gt(X, ONE)
    two = POOL.integer(2)
    assert q.interval_eval(e, {X: q.ArbBall(3.0, 1.5)}).mid == 1.0
    assert q.interval_eval(e, {X: q.ArbBall(-3.0, 1.5)}).mid == 0.0
    for bad in [e, q.piecewise([(e, two)], ONE)]:
        try:
            q.interval_eval(bad, {X: q.ArbBall(2.0, 5.0)})
        except ValueError as err:
            assert str(err) == "expression could not be evaluated with ball arithmetic"
        else:
            raise AssertionError("x = 2 ± 5 does not decide x > 1")
