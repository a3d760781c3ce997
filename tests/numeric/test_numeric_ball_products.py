"""Products of positive balls whose ends lie a few times to a hundred times
apart: the product is positive, so its log is defined; the enclosure must
keep its lower end above 0 (the end products of the two ranges bound it)."""
import mpmath
import pytest

import quenlith as q

# (lo, hi) of x and of y
CASES = [((1.0, 10.0), (1.0, 10.0)), ((0.1, 1.9), (0.1, 1.9)), ((1.0, 81.0), (2.5, 4.5)), ((1.0, 100.0), (1.0, 100.0)),
         ((2.0, 9.0), (0.5, 3.0))]


def ball(lo, hi):
    return q.ArbBall((lo + hi) / 2, (hi - lo) / 2)


@pytest.mark.xfail(strict=True, raises=ValueError,
                   reason="a product of balls whose ends lie less than about a thousand times apart is taken "
                          "mid-radius, and its lower end falls below 0")
@pytest.mark.parametrize("bx, by", CASES, ids=[f"{c[0]}*{c[1]}" for c in CASES])
def test_log_of_a_product_of_positive_balls(bx, by):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    r = q.interval_eval(q.log(x * y), {x: ball(*bx), y: ball(*by)})
    with mpmath.workdps(30):
        lo, hi = mpmath.log(mpmath.mpf(bx[0]) * by[0]), mpmath.log(mpmath.mpf(bx[1]) * by[1])
    assert r.lo <= lo and r.hi >= hi
    assert r.hi - r.lo < 2 * (hi - lo) + 1e-9
