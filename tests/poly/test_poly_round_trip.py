"""Sums of products read into polynomials in one table, and laid out again:
the polynomial is the one sympy's expansion gives, whichever road the shape
takes (term by term, a power of a sum in many variables, a dense table in
one variable), and what no road reads is refused as the walk refuses it."""

import re

import pytest
import sympy

import quenlith as q
from referee import to_sympy


@pytest.mark.parametrize("n", [6, 20, 40])
def test_expansion_after_substitution(n):
    # (a0 + ... + a_{n-1})^2 expanded, a0 then replaced by -(a2 + ... ):
    # the n^2/2 products of a sum by a symbol cancel in one table.
    p = q.ExprPool()
    a = [p.symbol(f"a{i}") for i in range(n)]
    square = q.poly_normal(p.add(a) ** 2, a)
    e = q.subs(square, {a[0]: -p.add(a[2:])})
    got = q.poly_normal(e, a)
    # The sum is a1 after the substitution, whatever was expanded first.
    A = sympy.symbols(f"a0:{n}")
    assert sympy.expand(to_sympy(got) - A[1] ** 2) == 0
    assert q.poly_normal(got, a) == got
    assert (q.MultiPoly.from_symbolic(e, a) - q.MultiPoly.from_symbolic(got, a)).is_zero()
    # A power of a sum of many variables, read term by term.
    shifted = q.poly_normal((p.add(a) - 2) ** 2, a)
    assert sympy.expand(to_sympy(shifted) - (sympy.Add(*A) - 2) ** 2) == 0


def test_hermite_recurrence_through_poly_normal():
    p = q.ExprPool()
    y = p.symbol("y")
    h0, h1 = p.integer(1), p.integer(2) * y
    for k in range(1, 40):
        h0, h1 = h1, q.poly_normal(p.integer(2) * y * h1 - p.integer(2 * k) * h0, [y])
    Y = sympy.Symbol("y")
    assert sympy.expand(to_sympy(h1) - sympy.hermite(40, Y)) == 0
    assert q.poly_normal(h1, [y]) == h1
    coeffs = [int(c) for c in reversed(sympy.Poly(sympy.hermite(40, Y), Y).all_coeffs())]
    assert q.UniPoly.from_symbolic(h1, y).coefficients() == coeffs


def deep(x, depth):
    e = x
    for k in range(depth):
        e = e * x + k
    return e


CASES = [
    ("scaled sum", lambda p, x: 3 * x * (x**2 - 5 * x + 7) - 2 * (x + 1)),
    ("power of a sum", lambda p, x: (x + 2) ** 30 * (x - 1) + x**31),
    ("product of sums", lambda p, x: (x + 1) * (x**2 - 3) * (2 * x + 5) - 7 * x * (x + 1) ** 2),
    ("shared sum", lambda p, x: (lambda s: s * s + s * x - s)(x**3 + 4 * x + 1)),
    ("big coefficients", lambda p, x: p.integer(2) ** 100 * (x + p.integer(3) ** 80) ** 3 - x**3),
    ("cancels to a constant", lambda p, x: (x + 1) * (x - 1) - x**2),
    ("deeper than the reader", lambda p, x: deep(x, 70)),
]


@pytest.mark.parametrize("build", [c for _, c in CASES], ids=[n for n, _ in CASES])
def test_unipoly_of_sums_of_products(build):
    p = q.ExprPool()
    x = p.symbol("x")
    e = build(p, x)
    X = sympy.Symbol("x")
    want = [int(c) for c in reversed(sympy.Poly(to_sympy(e), X).all_coeffs())]
    assert q.UniPoly.from_symbolic(e, x).coefficients() == want
    # Laid out, and read back by the walk over expanded sums.
    laid = q.poly_normal(e, [x])
    assert q.UniPoly.from_symbolic(laid, x).coefficients() == want
    assert q.poly_normal(laid, [x]) == laid


REFUSED = [
    (lambda p, x, y: (x + 1) * (x + y), "E-POLY-001", "unexpected free symbol 'y'"),
    (lambda p, x, y: (x + 1) ** 2 * (x + p.rational(1, 2)), "E-POLY-002", "non-integer coefficient"),
    (lambda p, x, y: 3 * x * (x + 1) ** -2, "E-POLY-003", "negative exponent"),
    (lambda p, x, y: (x + 1) * (x + 2) * q.sin(x), "E-POLY-006", "function 'sin'"),
    # Refused before anything is multiplied.
    (lambda p, x, y: (x + 1) ** 5000000 * (x - 1) ** 5000000 * (x + 2) ** 7000000, "E-POLY-013",
     "polynomial size exceeds the limit of 8589934592 bits"),
]


@pytest.mark.parametrize(("build", "code", "text"), REFUSED)
def test_unipoly_refusals_through_products(build, code, text):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(q.ConversionError, match=re.escape(text)) as ei:
        q.UniPoly.from_symbolic(build(p, x, y), x)
    assert ei.value.code == code
    with pytest.raises(q.ConversionError) as ei:
        q.poly_normal(build(p, x, y), [x])
    assert ei.value.code == code
