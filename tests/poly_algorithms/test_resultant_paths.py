"""The one-variable resultant runs through FLINT's dense routine; a second
variable that cancels (0*y) sends the same pair through the multivariate
routine. Both must give the same expression, and the determinant of the
Sylvester matrix."""

import random
from fractions import Fraction

import pytest

import quenlith as q
from referee import rational


def sylvester(a, b):
    """Resultant of coefficient lists (constant first) by elimination over Q."""
    m, n = len(a) - 1, len(b) - 1
    if m < 0 or n < 0:
        return 0
    size = m + n
    if size == 0:
        return 1
    rows = []
    for r in range(n):
        row = [Fraction(0)] * size
        for j, c in enumerate(reversed(a)):
            row[r + j] = Fraction(c)
        rows.append(row)
    for r in range(m):
        row = [Fraction(0)] * size
        for j, c in enumerate(reversed(b)):
            row[r + j] = Fraction(c)
        rows.append(row)
    det = Fraction(1)
    for c in range(size):
        piv = next((r for r in range(c, size) if rows[r][c] != 0), None)
        if piv is None:
            return 0
        if piv != c:
            rows[piv], rows[c] = rows[c], rows[piv]
            det = -det
        det *= rows[c][c]
        for r in range(c + 1, size):
            f = rows[r][c] / rows[c][c]
            for k in range(c, size):
                rows[r][k] -= f * rows[c][k]
    assert det.denominator == 1
    return int(det)


def trimmed(cs):
    cs = list(cs)
    while cs and cs[-1] == 0:
        cs.pop()
    return cs


@pytest.fixture
def pool():
    return q.ExprPool()


def expr_of(pool, x, cs):
    return pool.add([pool.integer(c) * x**i for i, c in enumerate(cs)]) if cs else pool.integer(0)


def both_paths(pool, x, y, ea, eb):
    fast = q.resultant(ea, eb, x)
    general = q.resultant(ea + pool.integer(0) * y, eb, x)
    return fast, general


def cases():
    rng = random.Random(20261215)
    out = [
        ([], [1, 2, 3]),  # zero polynomial
        ([4, 5], []),
        ([], []),
        ([7], [3]),  # two constants
        ([-7], [0, 0, 1]),  # constant against x^2
        ([2, 0, 1], [-3]),
        ([0], [5, 1]),  # an explicit zero constant
        ([-2, 0, 1], [-1, 1]),
        ([1, -2, 1], [-1, 1]),  # shared root x = 1
        ([6, -5, 1], [-6, 1, 1]),  # shared root x = 2
        ([0, 0, 3], [0, 5]),  # shared root x = 0
        ([5], [0]),
    ]
    for _ in range(40):
        da, db = rng.randint(0, 9), rng.randint(0, 9)
        bits = rng.choice([1, 3, 20, 70])
        a = [rng.randint(-(2**bits), 2**bits) for _ in range(da + 1)]
        b = [rng.randint(-(2**bits), 2**bits) for _ in range(db + 1)]
        if rng.random() < 0.3 and len(a) > 1 and len(b) > 1:
            r = rng.randint(-4, 4)  # force a common root
            a = [-r * a[0]] + [a[i - 1] - r * a[i] for i in range(1, len(a))] + [a[-1]]
            b = [-r * b[0]] + [b[i - 1] - r * b[i] for i in range(1, len(b))] + [b[-1]]
        out.append((a, b))
    return out


@pytest.mark.parametrize("a,b", cases())
def test_dense_and_multivariate_routines_agree(pool, a, b):
    x, y = pool.symbol("x"), pool.symbol("y")
    ea, eb = expr_of(pool, x, a), expr_of(pool, x, b)
    fast, general = both_paths(pool, x, y, ea, eb)
    assert fast.value == general.value
    assert [s["rule"] for s in fast.steps] == ["Resultant"]
    ta, tb = trimmed(a), trimmed(b)
    if ta and tb and len(ta) + len(tb) > 2:
        assert rational(fast.value) == sylvester(ta, tb)


def test_variable_absent_from_both(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    fast, general = both_paths(pool, x, y, pool.integer(6), pool.integer(-4))
    assert fast.value == general.value


def test_swapping_operands_follows_the_sign_rule(pool):
    x = pool.symbol("x")
    rng = random.Random(3)
    for _ in range(10):
        a = [rng.randint(-50, 50) for _ in range(rng.randint(1, 7))] + [rng.randint(1, 9)]
        b = [rng.randint(-50, 50) for _ in range(rng.randint(1, 7))] + [rng.randint(1, 9)]
        ea, eb = expr_of(pool, x, a), expr_of(pool, x, b)
        ab = rational(q.resultant(ea, eb, x).value)
        ba = rational(q.resultant(eb, ea, x).value)
        sign = -1 if ((len(a) - 1) * (len(b) - 1)) % 2 else 1
        assert ab is not None and ab.denominator == 1 and ab == sign * ba
