"""lat_lll_reduce_rows: reduced bases of the same lattice, and its errors."""

import random
from fractions import Fraction

import pytest
import sympy

import quenlith as q

I64 = 2**63


def gram_schmidt(rows):
    """Exact μ and squared norms B of the classical Gram–Schmidt process."""
    n = len(rows)
    mu = [[Fraction(0)] * n for _ in range(n)]
    star, B = [], []
    for i, b in enumerate(rows):
        v = [Fraction(x) for x in b]
        for j in range(i):
            mu[i][j] = sum(Fraction(x) * y for x, y in zip(b, star[j])) / B[j]
            v = [a - mu[i][j] * c for a, c in zip(v, star[j])]
        star.append(v)
        B.append(sum(a * a for a in v))
    return mu, B


def assert_reduced(rows, delta):
    mu, B = gram_schmidt(rows)
    for k in range(1, len(rows)):
        assert all(abs(mu[k][j]) <= Fraction(1, 2) for j in range(k)), "size condition"
        assert B[k] >= (delta - mu[k][k - 1] ** 2) * B[k - 1], "Lovász condition"


def assert_same_lattice(before, after):
    """after = T·before with T integral and unimodular."""
    A, R = sympy.Matrix(before), sympy.Matrix(after)
    T = R * A.T * (A * A.T).inv()
    assert T * A == R
    assert all(x.is_integer for x in T)
    assert abs(T.det()) == 1
    assert (A * A.T).det() == (R * R.T).det()


def integral_gram_schmidt(rows):
    """d[i], the Gram determinant of the first i rows, and lam[i][j] = d[j+1]·μ_ij, in integers alone."""
    n = len(rows)
    gram = [[sum(a * b for a, b in zip(rows[i], rows[j])) for j in range(i + 1)] for i in range(n)]
    d, lam = [1] + [0] * n, [[0] * i for i in range(n)]
    for i in range(n):
        for j in range(i + 1):
            u = gram[i][j]
            for l in range(j):
                u = (d[l + 1] * u - lam[i][l] * lam[j][l]) // d[l]
            if j < i:
                lam[i][j] = u
            else:
                d[i + 1] = u
    return d, lam


def assert_reduced_exactly(rows, delta):
    """The size and Lovász conditions on the integral data: |2·lam[k][j]| ≤ d[j+1] and
    (d[k+1]·d[k-1] + lam[k][k-1]²) ≥ δ·d[k]²; returns the Gram determinant."""
    d, lam = integral_gram_schmidt(rows)
    assert all(x > 0 for x in d)
    for k in range(1, len(rows)):
        assert all(2 * abs(lam[k][j]) <= d[j + 1] for j in range(k)), "size condition"
        assert (d[k + 1] * d[k - 1] + lam[k][k - 1] ** 2) >= delta * d[k] ** 2, "Lovász condition"
    return d[-1]


def knapsack(rng, n, bits):
    weights = [rng.randrange(1, 2**bits) for _ in range(n)]
    return [[int(i == j) for j in range(n)] + [weights[i]] for i in range(n)]


def modular(rng, n, bits):
    """Rows [P, 0, …, 0] and [r_i, e_i] with P = 2^bits + 181: nearly parallel rows of long entries."""
    p = 2**bits + 181
    return [[p] + [0] * (n - 1)] + [[rng.randrange(p)] + [int(i == j) for j in range(n - 1)] for i in range(n - 1)]


def scrambled(rng, n, bits):
    """A short basis (entries in [−9, 9]) under row operations b_i += c·b_j until an entry has `bits` bits."""
    rows = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
    while max(abs(x) for r in rows for x in r).bit_length() < bits:
        i, j = rng.sample(range(n), 2)
        c = rng.choice((-1, 1)) * rng.randint(1, 3)
        rows[i] = [a + c * b for a, b in zip(rows[i], rows[j])]
    return rows


def random_square(rng, n, size):
    while True:
        rows = [[rng.randint(-size, size) for _ in range(n)] for _ in range(n)]
        if sympy.Matrix(rows).det() != 0:
            return rows


@pytest.mark.parametrize("seed, make, delta", [
    (1, lambda r: random_square(r, 3, 50), None),
    (2, lambda r: random_square(r, 6, 10**6), None),
    (3, lambda r: random_square(r, 8, 10**12), (99, 100)),
    (4, lambda r: knapsack(r, 10, 40), None),
    (5, lambda r: knapsack(r, 12, 62), (51, 100)),
    (6, lambda r: [[r.randint(-10**9, 10**9) for _ in range(7)] for _ in range(4)], (2, 3)),
])
def test_reduced_basis_of_the_same_lattice(seed, make, delta):
    rows = make(random.Random(seed))
    args = () if delta is None else delta
    out = q.lat_lll_reduce_rows(rows, *args)
    assert isinstance(out, list) and all(type(x) is int for r in out for x in r)
    assert_reduced(out, Fraction(*(delta or (3, 4))))
    assert_same_lattice(rows, out)
    assert rows == make(random.Random(seed))  # the argument is left alone


# Sizes where the floats' running error bounds no longer decide and the
# reduction used to fall back to exact arithmetic for most of its work, long
# entries whose Gram entries the reduction takes from float dot products,
# and scrambled short bases, whose late rows are long beside their
# Gram–Schmidt vectors.
@pytest.mark.parametrize("make, delta", [
    (lambda r: [[r.randrange(-2**30, 2**30) for _ in range(64)] for _ in range(64)], (99, 100)),
    (lambda r: knapsack(r, 120, 62), (99, 100)),
    (lambda r: knapsack(r, 60, 80), (99, 100)),
    (lambda r: modular(r, 40, 400), (99, 100)),
    (lambda r: scrambled(r, 60, 100), (3, 4)),
    (lambda r: scrambled(r, 40, 200), (99, 100)),
])
def test_large_bases_are_reduced(make, delta):
    rows = make(random.Random(64))
    out = q.lat_lll_reduce_rows(rows, *delta)
    assert assert_reduced_exactly(out, Fraction(*delta)) == integral_gram_schmidt(rows)[0][-1]


# Entries of any size, on each path of the reducer: floats with the range of
# a double, of the wider float, and exact arithmetic alone.
@pytest.mark.parametrize("seed, make", [
    (1, lambda r: [[I64, 0], [0, 1]]),
    (2, lambda r: [[1, 0], [0, -I64 - 1]]),
    (3, lambda r: [[10**30, 1], [1, 0]]),
    (4, lambda r: knapsack(r, 16, 200)),
    (5, lambda r: random_square(r, 5, 2**2000)),
    (6, lambda r: random_square(r, 4, 2**9000)),
    (7, lambda r: modular(r, 12, 300)),
    (8, lambda r: modular(r, 8, 1200)),
])
def test_entries_of_any_size(seed, make):
    rows = make(random.Random(seed))
    out = q.lat_lll_reduce_rows(rows, 99, 100)
    assert all(type(x) is int for r in out for x in r)
    assert_reduced(out, Fraction(99, 100))
    assert_same_lattice(rows, out)


def test_knapsack_reduction_finds_the_planted_subset():
    rng = random.Random(7)
    weights = [rng.randrange(2**40, 2**41) for _ in range(12)]
    subset = [1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1]
    target = sum(w for w, s in zip(weights, subset) if s)
    rows = [[int(i == j) for j in range(12)] + [0, w] for i, w in enumerate(weights)]
    rows.append([0] * 12 + [1, -target])
    out = q.lat_lll_reduce_rows(rows, 99, 100)
    found = subset + [1, 0]
    assert found in out or [-x for x in found] in out


@pytest.mark.parametrize("rows, expected", [
    ([[2, 0], [1, 1]], [[1, 1], [1, -1]]),
    ([[3, 0], [5, 1]], [[-1, 1], [1, 2]]),
    ([[5, -3, 9]], [[5, -3, 9]]),
    ([[0, 0]], [[0, 0]]),
])
def test_worked_examples(rows, expected):
    assert q.lat_lll_reduce_rows(rows) == expected


@pytest.mark.parametrize("kwargs", [{}, {"delta_num": None}, {"delta_den": None},
                                    {"delta_num": None, "delta_den": None}, {"delta_num": 6, "delta_den": 8},
                                    {"delta_num": -3, "delta_den": -4}])
def test_default_factor(kwargs):
    rows = [[1, 0, 0, 31], [0, 1, 0, 41], [0, 0, 1, 59]]
    assert q.lat_lll_reduce_rows(rows, **kwargs) == q.lat_lll_reduce_rows(rows, 3, 4)


@pytest.mark.parametrize("args, message", [
    ((3, 0), "delta_den must not be 0"),
    ((0, 0), "delta_den must not be 0"),
    ((3, None), "delta_num and delta_den must be given together"),
    ((None, 4), "delta_num and delta_den must be given together"),
    ((None, 0), "delta_num and delta_den must be given together"),
])
def test_incomplete_or_zero_factor_is_refused(args, message):
    with pytest.raises(ValueError) as info:
        q.lat_lll_reduce_rows([[1, 0], [0, 1]], *args)
    assert type(info.value) is ValueError and str(info.value) == message


@pytest.mark.parametrize("rows, args, code", [
    ([], (), "E-LAT-001"),
    ([[1, 2], [3, 4], [5, 6, 7]], (), "E-LAT-002"),
    ([[1, 0], [0, 1]], (1, 5), "E-LAT-003"),
    ([[1, 0], [0, 1]], (1, 4), "E-LAT-003"),
    ([[1, 0], [0, 1]], (1, 1), "E-LAT-003"),
    ([[1, 0], [0, 1]], (3, -4), "E-LAT-003"),
    ([[7]], (1, 1), "E-LAT-003"),
    ([[1, 2], [2, 4]], (), "E-LAT-005"),
    ([[1, 0, 0], [0, 1, 0], [4, -9, 0]], (), "E-LAT-005"),
    ([[], []], (), "E-LAT-005"),
    ([[5, 5], [0, 0]], (), "E-LAT-005"),
])
def test_lattice_errors(rows, args, code):
    with pytest.raises(q.LatticeError) as info:
        q.lat_lll_reduce_rows(rows, *args)
    assert info.value.code == code and info.value.span is None
    if code == "E-LAT-002":
        assert str(info.value).startswith("row 2 has length 3; expected ambient dimension 2\n")
    if code == "E-LAT-005":
        assert str(info.value).startswith("LLL basis rows are linearly dependent\nRemediation: ")


@pytest.mark.parametrize("rows, exc, head", [
    ([[1.0, 0], [0, 1]], TypeError, "argument 'rows': "),
    ("ab", TypeError, "argument 'rows': "),
    ([[1, 2], "ab"], TypeError, "argument 'rows': "),
])
def test_entries_must_be_ints(rows, exc, head):
    with pytest.raises(exc) as info:
        q.lat_lll_reduce_rows(rows)
    assert str(info.value).startswith(head)


def test_reduced_entry_outside_64_bits():
    m = I64 - 1
    # The reduced basis holds -(2^63 + 1), past the range of the input entries.
    out = q.lat_lll_reduce_rows([[m, -m], [m, 2]])
    assert out == [[m, 2], [0, -m - 2]]
    assert_same_lattice([[m, -m], [m, 2]], out)
    assert q.lat_lll_reduce_rows([[-I64, 0], [0, m]]) == [[-I64, 0], [0, m]]
