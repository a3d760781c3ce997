"""Fps: lazy formal power series over Q."""

import math
import random
import threading
from fractions import Fraction as F
from math import factorial

import pytest

import quenlith as q

Fps = q.Fps
N = 50


@pytest.fixture
def px():
    p = q.ExprPool()
    return p, p.symbol("x")


def exactly(values):
    """Fractions, with ints kept as ints, so a type slip shows too."""
    return [(type(v), F(v)) for v in values]


EXAMPLES = [
    ("exp", lambda: Fps.exp_series(), [1, 1, F(1, 2), F(1, 6), F(1, 24)]),
    ("sin", lambda: Fps.sin_series(), [0, 1, 0, F(-1, 6), 0, F(1, 120)]),
    ("cos", lambda: Fps.cos_series(), [1, 0, F(-1, 2), 0, F(1, 24)]),
    ("log1p", lambda: Fps.log1p_series(), [0, 1, F(-1, 2), F(1, 3), F(-1, 4)]),
    ("atan", lambda: Fps.atan_series(), [0, 1, 0, F(-1, 3), 0, F(1, 5)]),
    ("binomial 2", lambda: Fps.binomial_series(2), [1, 2, 1, 0, 0]),
    ("binomial -1", lambda: Fps.binomial_series(-1), [1, -1, 1, -1]),
    ("binomial 1/2", lambda: Fps.binomial_series(F(1, 2)), [1, F(1, 2), F(-1, 8), F(1, 16), F(-5, 128)]),
    ("from_poly", lambda: Fps.from_poly([1, 2, 3]), [1, 2, 3, 0, 0]),
    ("from_poly empty", lambda: Fps.from_poly([]), [0, 0, 0]),
    ("1/(1-x)", lambda: Fps.from_rational([1], [1, -1]), [1, 1, 1, 1]),
    ("(1+x)/2", lambda: Fps.from_rational([1, 1], [2]), [F(1, 2), F(1, 2), 0, 0]),
    ("empty num", lambda: Fps.from_rational([], [3, 1]), [0, 0, 0]),
    ("revert sin", lambda: Fps.sin_series().revert(), [0, 1, 0, F(1, 6), 0, F(3, 40)]),
    ("revert log1p", lambda: Fps.log1p_series().revert(), [0, 1, F(1, 2), F(1, 6), F(1, 24)]),
    ("revert x", lambda: Fps.x().revert(), [0, 1, 0, 0]),
    ("exp o log1p", lambda: Fps.exp_series().compose(Fps.log1p_series()), [1, 1, 0, 0]),
    ("exp o x", lambda: Fps.exp_series().compose(Fps.x()), [1, 1, F(1, 2), F(1, 6)]),
    ("f o 0", lambda: Fps.from_poly([5, 1, 1]).compose(Fps.zero()), [5, 0, 0, 0]),
    ("x*x", lambda: Fps.x().mul(Fps.x()), [0, 0, 1, 0]),
    ("(1+x)(1-x)", lambda: Fps.from_poly([1, 1]).mul(Fps.from_poly([1, -1])), [1, 0, -1, 0]),
    ("inverse 1-x", lambda: Fps.from_poly([1, -1]).inverse(), [1, 1, 1, 1]),
    ("inverse 2", lambda: Fps.constant(2).inverse(), [F(1, 2), 0, 0]),
    ("1/(1-x) by div", lambda: Fps.constant(1).div(Fps.from_poly([1, -1])), [1, 1, 1, 1]),
    ("exp'", lambda: Fps.exp_series().derivative(), [1, 1, F(1, 2), F(1, 6)]),
    ("c'", lambda: Fps.constant(7).derivative(), [0, 0]),
    ("integral exp", lambda: Fps.exp_series().integral(), [0, 1, F(1, 2), F(1, 6)]),
    ("x+x", lambda: Fps.x().add(Fps.x()), [0, 2]),
    ("sub", lambda: Fps.exp_series().sub(Fps.constant(1)), [0, 1, F(1, 2)]),
    ("scale", lambda: Fps.from_poly([1, 2]).scale((1, 3)), [F(1, 3), F(2, 3), 0]),
    ("coeffs 0", lambda: Fps.x(), []),
]


@pytest.mark.parametrize("name, build, expected", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_examples(name, build, expected):
    f = build()
    assert exactly(f.coeffs(len(expected))) == exactly(expected)
    # Coefficients read one by one agree with the list, through the cache.
    assert exactly([f.coeff(i) for i in range(len(expected))]) == exactly(expected)


def test_constant_conversions():
    assert Fps.constant((1, 3)).coeff(0) == F(1, 3)
    assert Fps.constant(F(2, 4)).coeff(0) == F(1, 2)
    assert Fps.constant("7").coeff(0) == 7
    big = 10**30
    assert Fps.constant(big).coeff(0) == big and type(Fps.exp_series().coeff(0)) is int


def test_coefficients_past_the_decimal_digit_limit():
    # 2000! has more digits than the interpreter converts from text.
    assert Fps.exp_series().coeff(2000) == F(1, factorial(2000))
    huge = 10**5000 + 1
    assert Fps.constant(huge).coeff(0) == huge
    assert Fps.constant(F(1, huge)).coeff(0) == F(1, huge)


ERRORS = [
    (lambda: Fps.from_rational([1], [0, 1]), ValueError, "rational-function denominator vanishes at x = 0"),
    (lambda: Fps.from_rational([1], []), ValueError, "rational-function denominator vanishes at x = 0"),
    (lambda: Fps.x().inverse(), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.exp_series().div(Fps.x()), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.exp_series().compose(Fps.exp_series()), ValueError, "operation requires f(0) = 0"),
    (lambda: Fps.constant(2).revert(), ValueError, "operation requires f(0) = 0"),
    (lambda: Fps.zero().revert(), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.from_poly([0, 0, 1]).revert(), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.constant((1, 0)), ZeroDivisionError, "Fps coefficient denominator is zero"),
    (lambda: Fps.constant(0.5), TypeError, "cannot coerce 0.5 to a rational"),
    (lambda: Fps.constant(2.0), TypeError, "cannot coerce 2.0 to a rational"),
    (lambda: Fps.x().add(3), TypeError, "argument 'other': 'int' object cannot be converted to 'Fps'"),
    (lambda: Fps.x().compose(None), TypeError, "argument 'g': 'NoneType' object cannot be converted to 'Fps'"),
    (lambda: Fps(), TypeError, "No constructor defined"),
]


@pytest.mark.parametrize("call, exc, text", ERRORS)
def test_error_texts(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text
    assert not hasattr(info.value, "code")


def test_expression_errors(px):
    p, x = px
    cases = [
        (q.exp(x + 1), "series coefficient is not a rational number"),
        (1 / x, "expression is not analytic at x = 0"),
        (q.log(x), "expression is not analytic at x = 0"),
    ]
    for e, text in cases:
        with pytest.raises(ValueError) as info:
            Fps.from_expr(e, x)
        assert str(info.value) == text


def test_class_face(px):
    p, x = px
    assert repr(Fps.zero()) == str(Fps.exp_series()) == "Fps(...)"
    with pytest.raises(TypeError):
        Fps.x() + Fps.x()
    with pytest.raises(ValueError, match="^argument 'n': must be an integer from 0 to 10000$"):
        Fps.x().coeff(-1)
    with pytest.raises(ValueError, match="^argument 'order': must be an integer from 0 to 10000$"):
        Fps.from_poly([1]).to_expr(x, -1)
    with pytest.raises(TypeError, match="order"):
        Fps.from_expr(q.exp(x), x, None)
    with pytest.raises(TypeError):
        Fps.x().coeff(1.0)


def test_to_expr(px):
    p, x = px
    got = Fps.from_poly([1, 2]).to_expr(x, 3)
    assert got == p.add([p.integer(1), p.mul([p.integer(2), x]), p.big_o(x**3)])
    assert Fps.exp_series().to_expr(x, 0) == p.add([p.big_o(x**0)])
    half = Fps.from_poly([0, 0, F(-1, 2)]).to_expr(x, 3)
    assert half == p.add([p.mul([p.rational(-1, 2), x**2]), p.big_o(x**3)])


def test_snapshot_of_an_expression(px):
    p, x = px
    assert exactly(Fps.from_expr(q.exp(x), x, 4).coeffs(6)) == exactly([1, 1, F(1, 2), F(1, 6), 0, 0])
    s = Fps.from_expr(q.exp(x), x)
    assert s.coeffs(32) == [F(1, factorial(i)) for i in range(32)] and s.coeff(32) == 0
    assert Fps.from_expr(p.integer(3), x).coeffs(3) == [3, 0, 0]
    # The snapshot outlives its pool.
    snap = Fps.from_expr(q.sin(x) / (1 - x), x, 8)
    del p, x
    assert snap.coeffs(8) == [0, 1, 1, F(5, 6), F(5, 6), F(101, 120), F(101, 120), F(4241, 5040)]


# ---- mends ------------------------------------------------------------------


def test_a_failing_later_coefficient_is_an_error_not_zero(px):
    p, x = px
    e = 1 + q.sqrt(p.integer(2)) * x**5
    with pytest.raises(ValueError) as info:
        Fps.from_expr(e, x)
    assert str(info.value) == "series coefficient is not a rational number"
    # A snapshot that stops before the irrational coefficient is fine, and
    # past its order it reads the documented 0.
    assert Fps.from_expr(e, x, 5).coeffs(7) == [1, 0, 0, 0, 0, 0, 0]


@pytest.mark.parametrize("call, text", [
    (lambda x: Fps.x().coeff(10001), "coefficient index 10001 exceeds the limit 10000"),
    (lambda x: Fps.x().coeffs(10001), "coefficient index 10001 exceeds the limit 10000"),
    (lambda x: Fps.x().coeff(2**64 - 1), "coefficient index 18446744073709551615 exceeds the limit 10000"),
    (lambda x: Fps.x().to_expr(x, 10001), "coefficient index 10001 exceeds the limit 10000"),
    (lambda x: Fps.from_expr(q.exp(x), x, 257), "coefficient index 257 exceeds the limit 256"),
    (lambda x: Fps.x().derivative().coeff(10000), "coefficient index 10001 exceeds the limit 10000"),
    (lambda x: Fps.x().compose(Fps.x()).coeff(1001), "coefficient index 1001 exceeds the limit 1000"),
    (lambda x: Fps.x().revert().coeff(1001), "coefficient index 1001 exceeds the limit 1000"),
    # The n-th coefficient of 1/(1 - c x) is c^n: the sizes a cache and a
    # coefficient may reach are bounded as well.
    (lambda x: Fps.from_rational([1], [1, -(10**100000)]).coeff(400),
     "power series coefficients would exceed the limit of 1073741824 bits"),
    (lambda x: Fps.from_rational([1], [1, -(2**(2**26))]).coeff(2),
     "power series coefficients would exceed the limit of 134217728 bits"),
])
def test_index_limit(px, call, text):
    p, x = px
    with pytest.raises(ValueError) as info:
        call(x)
    assert str(info.value) == text


def test_index_limit_is_inclusive():
    assert Fps.x().coeff(10000) == 0
    assert len(Fps.from_poly([1, 1]).coeffs(10000)) == 10000


DEEP = "power series operations nested too deeply (at most 4000 levels, fewer on a small thread stack)"


def test_a_million_chained_operations_fail_cleanly_and_release():
    x = Fps.x()
    f = Fps.zero()
    for _ in range(10**6):
        f = f.add(x)
    with pytest.raises(ValueError) as info:
        f.coeff(1)
    assert str(info.value) == DEEP
    del f  # released without recursion
    g = Fps.zero()
    for _ in range(3000):
        g = g.add(x)
    assert g.coeff(1) == 3000


def test_deep_chain_on_a_small_thread_stack():
    old = threading.stack_size(512 * 1024)
    out = []

    def run():
        h = Fps.exp_series()
        for _ in range(3900):
            h = h.mul(Fps.constant(1))
        try:
            out.append(h.coeff(3))
        except ValueError as e:
            out.append(str(e))
        del h

    try:
        t = threading.Thread(target=run)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert out in ([F(1, 6)], [DEEP])


def test_bound_to_its_thread():
    f = Fps.exp_series()
    seen = []

    def run():
        try:
            f.coeff(1)
        except BaseException as e:  # the module's internal-error exception
            seen.append(str(e))

    t = threading.Thread(target=run)
    t.start()
    t.join()
    assert len(seen) == 1 and "quenlith::PyFps is unsendable, but sent to another thread" in seen[0]
    assert f.coeff(1) == 1


# ---- identities ---------------------------------------------------------------


def test_exp_times_exp_minus_x_is_one():
    e = Fps.exp_series()
    prod = e.mul(e.compose(Fps.x().scale(-1)))
    assert exactly(prod.coeffs(N)) == exactly([1] + [0] * (N - 1))


def test_sin_squared_plus_cos_squared():
    s, c = Fps.sin_series(), Fps.cos_series()
    assert s.mul(s).add(c.mul(c)).coeffs(N) == [1] + [0] * (N - 1)


@pytest.mark.parametrize("build", [Fps.sin_series, Fps.atan_series, Fps.log1p_series,
                                   lambda: Fps.from_poly([0, 3, -1, F(2, 7)]),
                                   lambda: Fps.exp_series().sub(Fps.constant(1))])
def test_compose_with_revert_is_x(build):
    f = build()
    r = f.revert()
    assert f.compose(r).coeffs(N) == [0, 1] + [0] * (N - 2)
    assert r.compose(f).coeffs(N) == [0, 1] + [0] * (N - 2)


@pytest.mark.parametrize("build", [Fps.exp_series, Fps.cos_series, lambda: Fps.from_rational([1, 2], [3, -1, 5])])
def test_derivative_of_integral(build):
    f = build()
    assert f.integral().derivative().coeffs(N) == f.coeffs(N)
    assert f.div(f).coeffs(N) == [1] + [0] * (N - 1)


def taylor_by_hand(num, den, n):
    """Coefficients of num/den from the geometric series of 1/den, by Python."""
    d0 = F(den[0])
    rest = [F(-d) / d0 for d in den[1:]]  # 1/den = (1/d0) * 1/(1 - rest(x) x)
    inv = [F(1) / d0] + [F(0)] * (n - 1)
    power = [F(1)] + [F(0)] * (n - 1)  # (rest * x)^k
    for _ in range(1, n):
        nxt = [F(0)] * n
        for i, a in enumerate(power):
            if a:
                for j, r in enumerate(rest):
                    if i + j + 1 < n:
                        nxt[i + j + 1] += a * r
        power = nxt
        for i in range(n):
            inv[i] += power[i] / d0
    return [sum(F(num[i]) * inv[k - i] for i in range(min(k + 1, len(num)))) for k in range(n)]


def test_random_rational_functions_match_their_taylor_expansion(px):
    p, x = px
    rng = random.Random(1207)
    for _ in range(6):
        num = [F(rng.randint(-9, 9), rng.randint(1, 4)) for _ in range(rng.randint(0, 4))]
        den = [F(rng.choice([-3, -2, -1, 1, 2, 5]), rng.randint(1, 3))] + [rng.randint(-5, 5) for _ in range(rng.randint(0, 3))]
        want = taylor_by_hand(num, den, 30)
        assert Fps.from_rational(num, den).coeffs(30) == want
        # The same function through differentiation of its expression.
        ne = sum((p.rational(c.numerator, c.denominator) * x**i for i, c in enumerate(num)), p.integer(0))
        de = sum((p.rational(c.numerator, c.denominator) * x**i for i, c in enumerate(den)), p.integer(0))
        assert Fps.from_expr(ne / de, x, 8).coeffs(8) == want[:8]


def test_long_product_and_quotient_match_fraction_arithmetic():
    # Many coefficients asked at once go through one product of the known
    # prefixes; they are the schoolbook sums, handed back in lowest terms.
    n = 160
    e = [F(1, factorial(k)) for k in range(n)]
    s = [F((-1) ** ((k - 1) // 2), factorial(k)) if k % 2 else F(0) for k in range(n)]
    es = [sum(e[i] * s[k - i] for i in range(k + 1)) for k in range(n)]
    want = [sum(es[: k + 1]) for k in range(n)]
    w = [F(k - 3, 7) + F(1, 1 + k * k) for k in range(n)]
    want_w = [sum(w[i] * es[k - i] for i in range(k + 1)) for k in range(n)]
    got = Fps.exp_series().mul(Fps.sin_series()).div(Fps.from_poly([1, -1])).coeffs(n)
    got_w = Fps.from_poly(w).mul(Fps.exp_series().mul(Fps.sin_series())).coeffs(n)
    for values, expected in ((got, want), (got_w, want_w)):
        assert exactly(values) == exactly(int(v) if v.denominator == 1 else v for v in expected)
        for v in values:
            if isinstance(v, F):
                assert v.denominator > 1 and math.gcd(v.numerator, v.denominator) == 1
