"""Eigenvalues of matrices over Q(i) whose characteristic polynomial has
non-real coefficients: the polynomial itself is answered over Q(i), so its
roots must be too. Triangular matrices, whose eigenvalues are their
diagonal, checked by sympy."""
import pytest
import sympy

import quenlith as q
from referee import to_sympy

# Rows of entries as texts over the unit I; the matrices are triangular.
CASES = [
    [["2+I", "1"], ["0", "2+I"]],
    [["I", "0"], ["0", "2"]],
    [["1", "I"], ["0", "-I"]],
    [["1+I", "2", "0"], ["0", "2", "3"], ["0", "0", "1/2"]],
]


def entry(p, text):
    i = p.symbol("I", q.Domain.Complex)
    e = sympy.sympify(text)
    re, im = sympy.Rational(sympy.re(e)), sympy.Rational(sympy.im(e))
    return p.rational(re.p, re.q) + p.rational(im.p, im.q) * i


@pytest.mark.xfail(strict=True, raises=q.EigenError,
                   reason="eigenvals reads the characteristic polynomial over Q only: "
                          "\"unexpected free symbol 'I' in polynomial expression\"")
@pytest.mark.parametrize("rows", CASES, ids=[str(c) for c in CASES])
def test_eigenvalues_over_gaussian_rationals(rows):
    p = q.ExprPool()
    m = q.Matrix([[entry(p, t) for t in row] for row in rows])
    got = {}
    for lam, mult in m.eigenvals().items():
        v = sympy.nsimplify(sympy.expand(to_sympy(lam, {"I": sympy.I})))
        got[v] = got.get(v, 0) + mult
    want = {}
    for k in range(len(rows)):
        v = sympy.sympify(rows[k][k])
        want[v] = want.get(v, 0) + 1
    assert got == want
