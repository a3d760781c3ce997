"""Limits at ±∞ by the comparison of growth classes: the most rapidly varying
subexpressions (var itself among them), the rewriting exp(g) =
exp(g - c·t)·w^c, and the leading term in w. Every answer is compared with
the true value and, independently, with the function evaluated by mpmath far
out; what is not decided is refused with E-LIMIT-005."""
import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy

X = sympy.Symbol("x")
E = sympy.E
OO = sympy.oo


def ops(p):
    return dict(i=p.integer, r=p.rational, exp=q.exp, log=q.log, sqrt=q.sqrt, sinh=q.sinh, cosh=q.cosh,
                tanh=q.tanh, sin=q.sin)


# (name, builder, true limit at the point, sample points far out, working digits)
CASES = [
    ("sinh(x+1)/sinh(x)", lambda x, o: o["sinh"](x + o["i"](1)) / o["sinh"](x), E, [10, 20, 40], 50),
    ("cosh(x-1)/exp(x)", lambda x, o: o["cosh"](x - o["i"](1)) / o["exp"](x), 1 / (2 * E), [10, 20, 40], 50),
    ("exp(x+2)/(exp(x)+1)", lambda x, o: o["exp"](x + o["i"](2)) / (o["exp"](x) + o["i"](1)), E ** 2,
     [10, 20, 40], 50),
    ("(exp(x+2)+exp(-x))/exp(x)", lambda x, o: (o["exp"](x + o["i"](2)) + o["exp"](-x)) / o["exp"](x), E ** 2,
     [10, 20, 40], 50),
    ("exp(2x)(tanh(x+1)-1)", lambda x, o: o["exp"](o["i"](2) * x) * (o["tanh"](x + o["i"](1)) - o["i"](1)),
     -2 / E ** 2, [10, 20, 40], 100),
    ("exp(exp(x))/exp(exp(x-exp(-x)))",
     lambda x, o: o["exp"](o["exp"](x)) / o["exp"](o["exp"](x - o["exp"](-x))), E, [5, 10, 20], 50),
    ("exp(exp(exp(x+exp(-x))))/exp(exp(exp(x)))",
     lambda x, o: o["exp"](o["exp"](o["exp"](x + o["exp"](-x)))) / o["exp"](o["exp"](o["exp"](x))), OO,
     [1, 2, 3], 50),
    ("exp(2log(x))/x^2", lambda x, o: o["exp"](o["i"](2) * o["log"](x)) / x ** o["i"](2), 1, [10, 1e10], 50),
    ("exp(log(x)+1)/x", lambda x, o: o["exp"](o["log"](x) + o["i"](1)) / x, E, [10, 1e10], 50),
    ("exp(log(x))/x^2", lambda x, o: o["exp"](o["log"](x)) / x ** o["i"](2), 0, [10, 1e10, 1e50], 50),
    ("exp(log(2)log(x))/x", lambda x, o: o["exp"](o["log"](o["i"](2)) * o["log"](x)) / x, 0,
     [1e10, 1e50, 1e100], 50),
    ("exp(sqrt(log(x)))/x", lambda x, o: o["exp"](o["sqrt"](o["log"](x))) / x, 0, [1e10, 1e50, 1e100], 50),
    ("x^log(x)/exp(log(x)^2)", lambda x, o: x ** o["log"](x) / o["exp"](o["log"](x) ** o["i"](2)), 1,
     [10, 1e10], 50),
    ("27^(log(x)/log(3))/x^3", lambda x, o: o["i"](27) ** (o["log"](x) / o["log"](o["i"](3))) / x ** o["i"](3), 1,
     [10, 1e10], 50),
    ("5^(log(x)/log(3))/x", lambda x, o: o["i"](5) ** (o["log"](x) / o["log"](o["i"](3))) / x, OO,
     [1e10, 1e50, 1e100], 50),
    ("(1+1/x)^(x^2)/exp(x)", lambda x, o: (o["i"](1) + o["i"](1) / x) ** (x ** o["i"](2)) / o["exp"](x),
     sympy.exp(sympy.Rational(-1, 2)), [1e3, 1e6, 1e9], 60),
    # Answered once the comparison is whole.
    ("(3^x+5^x)^(1/x)", lambda x, o: (o["i"](3) ** x + o["i"](5) ** x) ** (o["i"](1) / x), 5, [10, 50, 100], 50),
    ("log(1+exp(x))/x", lambda x, o: o["log"](o["i"](1) + o["exp"](x)) / x, 1, [10, 50, 100], 50),
    ("log(exp(x)+x)-x", lambda x, o: o["log"](o["exp"](x) + x) - x, 0, [10, 50, 100], 100),
    ("exp(x)(exp(1/x-exp(-x))-exp(1/x))",
     lambda x, o: o["exp"](x) * (o["exp"](o["i"](1) / x - o["exp"](-x)) - o["exp"](o["i"](1) / x)), -1,
     [30, 100, 1000], 600),
    # A bounded factor without a limit still vanishes against exp(-x).
    ("sin(x)exp(-x)", lambda x, o: o["sin"](x) * o["exp"](-x), 0, [10, 50, 100], 50),
    ("(x+sin(x))/x", lambda x, o: (x + o["sin"](x)) / x, 1, [1e3, 1e6, 1e9], 50),
    # At -oo, read at -x (the sample points are those of -x).
    ("x exp(x) at -oo", lambda x, o: x * o["exp"](x), 0, [10, 50, 100], 50),
    ("exp(-x)/(exp(-x)+x^2) at -oo", lambda x, o: o["exp"](-x) / (o["exp"](-x) + x ** o["i"](2)), 1,
     [10, 50, 100], 50),
]


def approaches(f, want, xs, dps):
    """Whether f at the growing points xs approaches want (a number, or +oo)."""
    with mpmath.workdps(dps):
        ys = [f(mpmath.mpf(v)) for v in xs]
        if want == OO:
            return all(b > a for a, b in zip(ys, ys[1:])) and ys[-1] > 10 ** 6
        target = mpmath.mpf(sympy.N(want, dps))
        # Errors below the working precision's noise count as none.
        errs = [max(abs(y - target), mpmath.mpf(10) ** (-dps // 2)) for y in ys]
        return all(b <= a for a, b in zip(errs, errs[1:])) and errs[-1] < mpmath.mpf(10) ** -2


@pytest.mark.parametrize("k", range(len(CASES)))
def test_limit_at_infinity_matches_the_true_value(k):
    name, build, want, xs, dps = CASES[k]
    p = q.ExprPool()
    x = p.symbol("x")
    o = ops(p)
    at_minus = name.endswith("at -oo")
    e = build(x, o)
    got = q.limit(e, x, -p.pos_infinity() if at_minus else p.pos_infinity())
    g = to_sympy(e, {"x": X})
    f = sympy.lambdify(X, g.subs(X, -X) if at_minus else g, "mpmath")
    assert approaches(f, want, xs, dps), name
    if want == OO:
        assert got == p.pos_infinity(), (name, str(got))
    else:
        diff = to_sympy(got, {"x": X}) - want
        assert not diff.free_symbols and abs(sympy.N(diff, 50)) < 1e-40, (name, str(got))


# Expressions whose limit the comparison must not guess: no limit at all, a
# coefficient whose sign or zero is not decided, a function that is not real
# or holds an undefined constant. Each is refused, or right where it has one.
REFUSED = [
    ("exp(x)sin(x)", lambda x, o: o["exp"](x) * o["sin"](x), None),
    ("tan(x)exp(-x)", lambda x, o: q.tan(x) * o["exp"](-x), None),
    ("exp(-x)log(sin(x))", lambda x, o: o["exp"](-x) * o["log"](o["sin"](x)), None),
    ("exp(-x)/sin(x)", lambda x, o: o["exp"](-x) / o["sin"](x), None),
    ("gamma(x)exp(-x)", lambda x, o: q.gamma(x) * o["exp"](-x), OO),
    ("exp(x)(log(x^2)-2log(x))", lambda x, o: o["exp"](x) * (o["log"](x ** o["i"](2)) - o["i"](2) * o["log"](x)), 0),
    ("log(-x)", lambda x, o: o["log"](-x), None),
    ("log(1-1)^(-1/x)+x", lambda x, o: o["log"](o["i"](1) - o["i"](1)) ** (o["i"](-1) / x) + x, None),
    ("log(0)+x·e", lambda x, o: o["log"](o["i"](0)) + x * o["exp"](o["i"](1)), None),
    # The square of a value that is not real need not be positive.
    ("sqrt(-x)^2", lambda x, o: o["sqrt"](-x) ** o["i"](2), -OO),
    ("exp(sqrt(-x)·sqrt(-x))", lambda x, o: o["exp"](o["sqrt"](-x) * o["sqrt"](-x)), 0),
    ("x·sqrt(-1)^2", lambda x, o: x * o["sqrt"](o["i"](-1)) ** o["i"](2), -OO),
    ("log(log(0))-4x·exp(-2)", lambda x, o: o["log"](o["log"](o["i"](0))) - o["i"](4) * x * o["exp"](o["i"](-2)), None),
]


@pytest.mark.parametrize("k", range(len(REFUSED)))
def test_undecided_limits_at_infinity_are_refused(k):
    name, build, true = REFUSED[k]
    p = q.ExprPool()
    x = p.symbol("x")
    try:
        got = q.limit(build(x, ops(p)), x, p.pos_infinity())
    except q.LimitError as e:
        assert e.code == "E-LIMIT-005", (name, str(e))
        return
    assert true is not None, (name, str(got))
    if true == OO:
        assert got == p.pos_infinity(), name
    elif true == -OO:
        assert got == -p.pos_infinity(), name
    else:
        assert to_sympy(got) == true, (name, str(got))


def test_nested_comparisons_stay_bounded():
    # Towers of logarithms and exponentials nest the comparison once per
    # level; past the nesting bound the answer is refused, never guessed.
    p = q.ExprPool()
    x = p.symbol("x")
    for depth in (2, 4, 9):
        up, down = x, x
        for _ in range(depth):
            up, down = q.exp(up), q.log(down)
        for e, want in ((down / x, 0), (x / down, OO), (q.exp(-up) * up, 0)):
            try:
                got = q.limit(e, x, p.pos_infinity())
            except q.LimitError as err:
                assert err.code in ("E-LIMIT-004", "E-LIMIT-005")
                continue
            assert got == (p.pos_infinity() if want == OO else p.integer(want)), (depth, str(e))
