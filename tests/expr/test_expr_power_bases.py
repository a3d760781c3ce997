"""Powers of negative and fractional numbers: bracketed in every text, and
folded to an exact rational by simplify; exact constants too large to fold
stay unfolded instead of exhausting memory."""

import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest

import quenlith as q


@pytest.fixture
def pool():
    return q.ExprPool()


TEXTS = [
    # (base, exponent, plain, Unicode, LaTeX)
    ((-2, 1), 2, "(-2)^2", "(-2)\u00b2", "\\left(-2\\right)^2"),
    ((-1, 2), 2, "(-1/2)^2", "(-\u00bd)\u00b2", "\\left(-\\frac{1}{2}\\right)^2"),
    ((3, 7), 3, "(3/7)^3", "(3/7)\u00b3", "\\left(\\frac{3}{7}\\right)^3"),
    ((2, 1), 2, "2^2", "2\u00b2", "2^2"),
]


@pytest.mark.parametrize("base, exp, plain, uni, latex", TEXTS, ids=[t[2] for t in TEXTS])
def test_signed_and_fractional_bases_are_bracketed(pool, base, exp, plain, uni, latex):
    b = pool.integer(base[0]) if base[1] == 1 else pool.rational(*base)
    e = b.pow_expr(pool.integer(exp))
    assert (str(e), e.display_unicode(), e.display_latex()) == (plain, uni, latex)


POWERS = [((-1, 2), 2), ((-1, 2), 3), ((2, 3), -2), ((-2, 3), -3), ((-2, 1), 2), ((1, 3), 0), ((-7, 5), 9)]


@pytest.mark.parametrize("base, exp", POWERS, ids=[f"({b[0]}/{b[1]})^{e}" for b, e in POWERS])
def test_simplify_folds_exact_powers(pool, base, exp):
    b = pool.integer(base[0]) if base[1] == 1 else pool.rational(*base)
    got = q.simplify(b.pow_expr(pool.integer(exp))).value
    want = Fraction(*base) ** exp
    expected = pool.integer(want.numerator) if want.denominator == 1 else pool.rational(want.numerator, want.denominator)
    assert got == expected


def test_folded_powers_inside_an_expression(pool):
    x = pool.symbol("x")
    e = pool.rational(-1, 2) ** 2 * x + pool.rational(2, 3) ** -2
    assert q.simplify(e).value == q.simplify(pool.rational(1, 4) * x + pool.rational(9, 4)).value


# 3 squared through one shared node 40 times stands for 3^(2^40), a number of
# 1.7e12 bits; folding it in full aborts the process in GMP.
SQUARING = """
import quenlith as q
p = q.ExprPool()
x = p.symbol("x")
c = p.integer(3)
for _ in range(40):
    c = c * c
r = {call}
print("done")
"""


@pytest.mark.parametrize("call", ["q.simplify(c).value", "q.series(c * x, x, p.integer(0), 3)",
                                  "q.limit(c * x, x, p.integer(0))"])
def test_huge_exact_products_stay_unfolded(call):
    code = textwrap.dedent(SQUARING.format(call=call))
    limit = "import resource; resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
    out = subprocess.run([sys.executable, "-c", limit + code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "done"
