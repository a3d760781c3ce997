"""Every one-argument primitive evaluated over whole blocks of points gives,
bit for bit, what the interpreter gives at each point, also at the edges of
its domain and where an inner function has no value."""

import array
import math
import random
import struct
import warnings

import pytest

import quenlith as q

POOL = q.ExprPool()
X = POOL.symbol("x")

# The last three have no value at some points (K(m) and E(m) for m above 1,
# the delta anywhere) and take the point-by-point road of a block.
UNARY = [q.sin, q.cos, q.exp, q.log, q.sqrt, q.tan, q.sinh, q.cosh, q.tanh, q.asin, q.acos, q.atan,
         q.erf, q.erfc, q.heaviside, q.abs, q.sign, q.floor, q.ceil, q.round, q.gamma,
         q.elliptic_k, q.elliptic_e, q.dirac_delta]

SPECIAL = [0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 2.5, 710.0, -745.5, 1e-310, math.pi / 2, -3.0,
           math.inf, -math.inf, math.nan]


def bits(v):
    return struct.pack("<d", v)


def interpreted(e, a):
    try:
        return q.eval_expr(e, {X: a})
    except ValueError:
        return math.nan


def points(n, seed):
    rng = random.Random(seed)
    return [rng.choice(SPECIAL) if rng.random() < 0.2 else rng.uniform(-4.0, 4.0) for _ in range(n)]


@pytest.mark.parametrize("fn", UNARY, ids=lambda f: f.__name__)
def test_block_formulas_agree_with_the_interpreter_bit_for_bit(fn):
    # EllipticPi(x, 1, 1/10) has no value for x above about 1.41: the outer
    # function then meets points that failed before it in the same block.
    inner = POOL.func("EllipticPi", [X, POOL.integer(1), POOL.rational(1, 10)])
    for e in (fn(X), fn(X * X + POOL.integer(-1)), fn(inner)):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            f = q.compile_expr(e, [X])
        for n in (1, 255, 256, 257, 700):
            xs = points(n, n)
            want = [bits(interpreted(e, a)) for a in xs]
            assert [bits(v) for v in f.call_batch_raw(array.array("d", xs), 1, n)] == want, str(e)
            assert [bits(f([a])) for a in xs[:32]] == want[:32], str(e)
