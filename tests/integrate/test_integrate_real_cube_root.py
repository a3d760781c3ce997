"""cbrt is the real cube root (cbrt(-8) = -2): its antiderivatives hold on the
negative half-line as well, where the principal root x^(1/3) is another
function, and an integrand that holds cbrt beside a principal root of the
same variable is refused rather than read as one radical."""
import mpmath
import pytest

import quenlith as q
from mp_value import mp_value


def real_cbrt(u):
    return mpmath.sign(u) * mpmath.cbrt(abs(u)) if mpmath.im(u) == 0 else mpmath.cbrt(u)


FUNCS = {"cbrt": real_cbrt, "log": mpmath.log, "exp": mpmath.exp, "atan": mpmath.atan, "sqrt": mpmath.sqrt}


def value(e, x):
    return mp_value(e, {"x": x}, FUNCS)


def pools():
    """A fresh pool, pools whose first nodes are the leaves of the table, and
    one already holding other expressions."""
    yield q.ExprPool()
    for first in (lambda p: p.integer(-8), lambda p: p.rational(1, 3), lambda p: p.symbol("x") ** p.integer(3)):
        p = q.ExprPool()
        first(p)
        yield p
    p = q.ExprPool()
    x = p.symbol("x")
    for k in range(1, 40):
        p.func("cbrt", [x + p.integer(k)]) * x ** p.rational(k, 3)
    yield p


def c(p, u):
    return p.func("cbrt", [u])


# (name, integrand) with x and cbrt of the pool.
INDEFINITE = [
    ("cbrt(x)", lambda p, x: c(p, x)),
    ("1/cbrt(x)", lambda p, x: 1 / c(p, x)),
    ("cbrt(x)/x", lambda p, x: c(p, x) / x),
    ("x*cbrt(x)^2", lambda p, x: x * c(p, x) ** 2),
    ("cbrt(x^2)", lambda p, x: c(p, x**2)),
    ("cbrt(x^3)", lambda p, x: c(p, x**3)),
    ("cbrt(-x)", lambda p, x: c(p, -x)),
    ("cbrt(8x)", lambda p, x: c(p, 8 * x)),
    ("x^2*cbrt(x^3+1)", lambda p, x: x**2 * c(p, x**3 + 1)),
    ("1/(1+cbrt(x))", lambda p, x: 1 / (1 + c(p, x))),
    ("1/(x*cbrt(x-1))", lambda p, x: 1 / (x * c(p, x - 1))),
    ("cbrt(x)*log(x)", lambda p, x: c(p, x) * q.log(x)),
    ("cbrt(x)+cbrt(x+1)", lambda p, x: c(p, x) + c(p, x + 1)),
]


@pytest.mark.parametrize("name,make", INDEFINITE, ids=[n for n, _ in INDEFINITE])
def test_antiderivatives_of_the_real_cube_root_hold_on_both_half_lines(name, make):
    texts = set()
    for p in pools():
        x = p.symbol("x")
        f = make(p, x)
        got = q.integrate(f, x).value
        texts.add(str(got).count("cbrt"))
        with mpmath.workdps(40):
            for t in (-5.3, -0.7, 0.4, 2.9):
                # log of a negative part adds a constant i·pi: the derivative is real
                d = mpmath.diff(lambda u: value(got, u), mpmath.mpf(t))
                want = value(f, mpmath.mpf(t))
                assert abs(d - want) < mpmath.mpf(10) ** -25 * max(1, abs(want)), (name, t, str(got))
    assert len(texts) == 1


# (integrand, a, b), a bound n/d written (n, d); the real value by quadrature.
DEFINITE = [
    (lambda p, x: c(p, x), -8, 0),
    (lambda p, x: c(p, x), -1, 1),
    (lambda p, x: x * c(p, x), -1, 0),
    (lambda p, x: c(p, x - 1), 0, 1),
    (lambda p, x: 1 / c(p, x), -1, (-1, 8)),
]


def bound(p, v):
    return p.rational(*v) if isinstance(v, tuple) else p.integer(v)


@pytest.mark.parametrize("case", range(len(DEFINITE)))
def test_definite_integrals_over_negative_ranges_are_real(case):
    make, a, b = DEFINITE[case]
    p = q.ExprPool()
    x = p.symbol("x")
    f = make(p, x)
    got = q.integrate_definite(f, x, bound(p, a), bound(p, b)).value
    lo, hi = [mpmath.mpf(v[0]) / v[1] if isinstance(v, tuple) else mpmath.mpf(v) for v in (a, b)]
    with mpmath.workdps(30):
        want = mpmath.quad(lambda u: value(f, u), [lo, 0, hi] if lo < 0 < hi else [lo, hi])
        assert abs(value(got, 0) - want) < mpmath.mpf(10) ** -20, str(got)


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x: c(p, x) - x ** p.rational(1, 3),
        lambda p, x: c(p, x) * x ** p.rational(1, 3),
        lambda p, x: c(p, x) * q.sqrt(x),
    ],
)
def test_cbrt_beside_a_principal_root_of_the_variable_is_refused(make):
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(q.IntegrationError, match="real cube root"):
        q.integrate(make(p, x), x)
