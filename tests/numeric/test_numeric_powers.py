"""Powers with exponent -1 and 2 in double evaluation: the interpreter, one
point and batch calls give the IEEE values of 1 / y and y * y at the edges
(signed zeros, infinities, NaN, subnormals, huge values), and the correctly
rounded value everywhere else."""

import array
import math
import random
import struct
import warnings

import mpmath
import pytest

import quenlith as q

POOL = q.ExprPool()
X = POOL.symbol("x")
Y = POOL.symbol("y")
INF = math.inf
NAN = math.nan
TINY = 5e-324
HUGE = 1.7976931348623157e308


def bits(v):
    return struct.pack("<d", v)


def same(a, b):
    return math.isnan(a) and math.isnan(b) or bits(a) == bits(b)


def compile_quiet(e):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return q.compile_expr(e, [X, Y])


def all_three(e, points):
    """The interpreter's, the one-point calls' and one batch's values of e."""
    f = compile_quiet(e)
    flat = array.array("d", [a for a, _ in points] + [b for _, b in points])
    return ([q.eval_expr(e, {X: a, Y: b}) for a, b in points], [f([a, b]) for a, b in points],
            f.call_batch_raw(flat, 2, len(points)))


RECIPROCAL = [(0.0, INF), (-0.0, -INF), (INF, 0.0), (-INF, -0.0), (NAN, NAN), (TINY, INF), (-TINY, -INF),
              (2.0 ** -1030, INF), (2.0 ** -1024, INF), (-1e-310, -INF), (2.0 ** -1023, 2.0 ** 1023),
              (HUGE, 1.0 / HUGE), (-HUGE, -1.0 / HUGE), (2.0 ** 1023, 2.0 ** -1023), (1e308, 1e-308),
              (3.0, 1.0 / 3.0), (-1.0, -1.0)]
SQUARE = [(0.0, 0.0), (-0.0, 0.0), (INF, INF), (-INF, INF), (NAN, NAN), (TINY, 0.0), (-1e-310, 0.0),
          (2.0 ** -537, 2.0 ** -1074), (-(2.0 ** -538), 0.0), (1e154, 1e154 * 1e154), (1e155, INF),
          (-HUGE, INF), (3.0, 9.0), (-1.5, 2.25)]
INVERSE_SQUARE = [(0.0, INF), (-0.0, INF), (INF, 0.0), (-INF, 0.0), (NAN, NAN), (TINY, INF), (1e300, 0.0),
                  (-2.0, 0.25), (0.5, 4.0)]


@pytest.mark.parametrize("form, x, table", [
    (Y ** POOL.integer(-1), 0.0, RECIPROCAL),
    (Y ** POOL.integer(2), 0.0, SQUARE),
    (Y ** POOL.integer(-2), 0.0, INVERSE_SQUARE),
    # An exponent read at run time gives the same values.
    (Y ** X, -1.0, RECIPROCAL),
    (Y ** X, 2.0, SQUARE),
    (Y ** X, -2.0, INVERSE_SQUARE),
], ids=["y^-1", "y^2", "y^-2", "y^x at -1", "y^x at 2", "y^x at -2"])
def test_edge_values_are_the_ieee_ones_everywhere(form, x, table):
    points = [(x, y) for y, _ in table]
    for got in all_three(form, points):
        assert all(same(g, v) for g, (_, v) in zip(got, table)), (str(form), got)


def test_quotients_keep_the_signs_of_zeros_and_infinities():
    points = [(-1.0, 0.0), (-1.0, -0.0), (1.0, -INF), (-0.0, 2.0), (INF, -0.0), (0.0, 0.0), (INF, INF), (1.0, NAN)]
    want = [-INF, INF, -0.0, -0.0, -INF, NAN, NAN, NAN]
    for got in all_three(X / Y, points):
        assert all(same(g, w) for g, w in zip(got, want)), got


def nearest(v, exact):
    """v is the double nearest the real number exact (ties either way)."""
    d = abs(mpmath.mpf(v) - exact)
    return all(abs(mpmath.mpf(n) - exact) >= d for n in (math.nextafter(v, -INF), math.nextafter(v, INF))
               if math.isfinite(n))


def test_reciprocals_and_squares_are_correctly_rounded():
    # Random doubles over every exponent, subnormals included; those whose
    # result overflows are left to the table above.
    rng = random.Random(59)
    ys = []
    while len(ys) < 4000:
        y = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(y) and y != 0.0 and abs(y) > 2.0 ** -1023:
            ys.append(y)
    ys += [rng.uniform(0.5, 2.0) for _ in range(2000)]
    for form, exact in ((Y ** POOL.integer(-1), lambda y: 1 / mpmath.mpf(y)),
                        (Y ** POOL.integer(2), lambda y: mpmath.mpf(y) ** 2)):
        points = [(0.0, y) for y in ys]
        interp, one, batch = all_three(form, points)
        assert [bits(v) for v in one] == [bits(v) for v in interp] == [bits(v) for v in batch]
        with mpmath.workprec(200):
            for y, v in zip(ys, batch):
                if math.isfinite(v):
                    assert nearest(v, exact(y)), (str(form), y, v)
                else:
                    assert abs(exact(y)) >= mpmath.mpf(HUGE), (str(form), y, v)
