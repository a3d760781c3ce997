"""Building matrices from Python numbers and reading exact values back."""

import random
from fractions import Fraction

import quenlith as q
from referee import rational


def num(pool, v):
    if isinstance(v, q.Expr):
        return v
    v = Fraction(v)
    return pool.integer(v.numerator) if v.denominator == 1 else pool.rational(v.numerator, v.denominator)


def mat(pool, rows):
    return q.Matrix([[num(pool, v) for v in r] for r in rows])


def value(e):
    """The exact rational value of an entry, after simplification; None if it is not a number."""
    return rational(q.simplify(e).value)


def values(m):
    return [[value(e) for e in row] for row in m.to_list()]


def fmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def identity(n):
    return [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]


def random_rational(rng, n, m=None, lo=-9, hi=9):
    m = n if m is None else m
    return [[Fraction(rng.randint(lo, hi), rng.choice([1, 1, 2, 3])) for _ in range(m)] for _ in range(n)]


def rng(seed):
    return random.Random(seed)
