"""simplify_log_exp splits log(f^k) as k·log(f) only under f > 0, and a
condition is recorded only where some value of the symbols satisfies it: the
sign reader bounds each term by its range (|cos|, |sin|, |tanh|, |erf| <= 1,
|atan| < pi/2, 0 < exp(-y) < 1 and 0 < y/(y + 1) < 1 for y > 0, log of a
number below 1 negative), so that a base negative everywhere is declined.

Each answer is compared with its input by mpmath at 50 digits at sample
points (where the recorded conditions hold), and each recorded condition,
read back from its text by sympy, holds at some sample point."""
import itertools

import mpmath
import pytest
import sympy
from sympy.parsing.sympy_parser import convert_xor, parse_expr, standard_transformations

import quenlith as q
from mp_value import mp_value

FUNCS = {"log": mpmath.log, "exp": mpmath.exp, "sin": mpmath.sin, "cos": mpmath.cos, "tanh": mpmath.tanh,
         "erf": mpmath.erf, "atan": mpmath.atan, "abs": abs, "cosh": mpmath.cosh, "acos": mpmath.acos}
X_VALUES = [mpmath.mpf(k) / 5 for k in range(-20, 21, 3)]
Y_VALUES = [mpmath.mpf(1) / 512, mpmath.mpf(1) / 3, mpmath.mpf(2), mpmath.mpf(64)]
# The real y takes these in turn, point by point.
YR_VALUES = [mpmath.mpf(-11) / 10, mpmath.mpf(2) / 5, mpmath.mpf(3)]
POINTS = [{"x": a, "yP": b, "y": YR_VALUES[k % 3]}
          for k, (a, b) in enumerate(itertools.product(X_VALUES, Y_VALUES))]
SX, SY, SYR = sympy.Symbol("x", real=True), sympy.Symbol("yP", positive=True), sympy.Symbol("y", real=True)


def build(make, k):
    """log(f^k) for the base f that make builds, in a new pool."""
    p = q.ExprPool()
    o = dict(i=p.integer, r=p.rational, x=p.symbol("x"), yP=p.symbol("yP", q.Domain.Positive), y=p.symbol("y"),
             **{n: getattr(q, n) for n in FUNCS})
    return q.log(make(o) ** p.integer(k))


def value(e, at):
    with mpmath.workdps(50):
        try:
            return mpmath.mpc(mp_value(e, at, FUNCS))
        except (ZeroDivisionError, ValueError):
            return None


def condition_holds(text, at):
    """Whether the condition "b > 0", as the step log writes it, holds at the point."""
    assert text.endswith(" > 0"), text
    b = parse_expr(text[:-4], {"x": SX, "yP": SY, "y": SYR, "abs": sympy.Abs},
                   transformations=standard_transformations + (convert_xor,))
    v = sympy.N(b.subs({SX: sympy.Rational(str(at["x"])), SY: sympy.Rational(str(at["yP"])),
                        SYR: sympy.Rational(str(at["y"]))}), 40)
    return v.is_real and v > 0


# Bases below 0 for every value of the symbols (x real, yP > 0).
NEGATIVE = [
    ("cos x - 2", lambda o: o["cos"](o["x"]) - o["i"](2)),
    ("sin x - 3/2", lambda o: o["sin"](o["x"]) - o["r"](3, 2)),
    ("erf x - 2", lambda o: o["erf"](o["x"]) - o["i"](2)),
    ("tanh x - 2", lambda o: o["tanh"](o["x"]) - o["i"](2)),
    ("|sin x| - 2", lambda o: o["abs"](o["sin"](o["x"])) - o["i"](2)),
    ("atan(yP) - 3", lambda o: o["atan"](o["yP"]) - o["i"](3)),
    ("atan(x) - 8/5", lambda o: o["atan"](o["x"]) - o["r"](8, 5)),
    ("exp(-yP) - 2", lambda o: o["exp"](-o["yP"]) - o["i"](2)),
    ("1/(yP + 1) - 2", lambda o: o["i"](1) / (o["yP"] + o["i"](1)) - o["i"](2)),
    ("yP/(yP + 1) - 1", lambda o: o["yP"] / (o["yP"] + o["i"](1)) - o["i"](1)),
    ("1 - (yP + 2)", lambda o: o["i"](1) - (o["yP"] + o["i"](2))),
    ("log(1/(yP + 2 + 1))", lambda o: o["log"](o["i"](1) / (o["yP"] + o["i"](2) + o["i"](1)))),
    ("log(1/(yP + 3)) + 1", lambda o: o["log"](o["i"](1) / (o["yP"] + o["i"](3))) + o["i"](1)),
    ("1 - log(yP + 3)", lambda o: o["i"](1) - o["log"](o["yP"] + o["i"](3))),
    ("-cosh x", lambda o: -o["cosh"](o["x"])),
    ("-yP - 1", lambda o: -o["yP"] - o["i"](1)),
    ("2 + (-1·2) - x^2 - 1", lambda o: o["i"](2) + o["i"](-1) * o["i"](2) - o["x"] ** o["i"](2) - o["i"](1)),
    # At most 0: positive nowhere.
    ("sin x - 1", lambda o: o["sin"](o["x"]) - o["i"](1)),
    ("exp(-yP) - 1", lambda o: o["exp"](-o["yP"]) - o["i"](1)),
    ("cos(x)^2 - 1", lambda o: o["cos"](o["x"]) ** o["i"](2) - o["i"](1)),
    # Products bounded by the products of the bounds, sums by the sums; and
    # at most 0 where the bounds allow more: no sample point is positive.
    ("sin x·cos y - 3", lambda o: o["sin"](o["x"]) * o["cos"](o["y"]) - o["i"](3)),
    ("tanh x·erf y - 1", lambda o: o["tanh"](o["x"]) * o["erf"](o["y"]) - o["i"](1)),
    ("atan x·tanh y - 2", lambda o: o["atan"](o["x"]) * o["tanh"](o["y"]) - o["i"](2)),
    ("sin x·cos x - 1/2", lambda o: o["sin"](o["x"]) * o["cos"](o["x"]) - o["r"](1, 2)),
    ("sin²x·cos²x - 1/2", lambda o: o["sin"](o["x"]) ** o["i"](2) * o["cos"](o["x"]) ** o["i"](2) - o["r"](1, 2)),
    ("sin x + cos x - 3/2", lambda o: o["sin"](o["x"]) + o["cos"](o["x"]) - o["r"](3, 2)),
    ("2·sin x·cos x - 1", lambda o: o["i"](2) * o["sin"](o["x"]) * o["cos"](o["x"]) - o["i"](1)),
    ("2·sin x·cos x - 7/5", lambda o: o["i"](2) * o["sin"](o["x"]) * o["cos"](o["x"]) - o["r"](7, 5)),
]
# Their neighbours, positive for some values: the split is made.
SOMETIMES = [
    ("cos x + 2", lambda o: o["cos"](o["x"]) + o["i"](2)),
    ("sin x - 1/2", lambda o: o["sin"](o["x"]) - o["r"](1, 2)),
    ("tanh(yP) - 1/2", lambda o: o["tanh"](o["yP"]) - o["r"](1, 2)),
    ("atan(yP) - 3/2", lambda o: o["atan"](o["yP"]) - o["r"](3, 2)),
    ("exp(yP) - 1", lambda o: o["exp"](o["yP"]) - o["i"](1)),
    ("yP/(yP + 1) - 1/2", lambda o: o["yP"] / (o["yP"] + o["i"](1)) - o["r"](1, 2)),
    # 11/10 > log(3): for yP < e^(11/10) - 3.
    ("11/10 - log(yP + 3)", lambda o: o["r"](11, 10) - o["log"](o["yP"] + o["i"](3))),
    ("-x - 1", lambda o: -o["x"] - o["i"](1)),
    ("sin x·cos y + 1/2", lambda o: o["sin"](o["x"]) * o["cos"](o["y"]) + o["r"](1, 2)),
    ("sin x·cos x - 1/4", lambda o: o["sin"](o["x"]) * o["cos"](o["x"]) - o["r"](1, 4)),
    ("tanh x·erf y - 1/2", lambda o: o["tanh"](o["x"]) * o["erf"](o["y"]) - o["r"](1, 2)),
]
EXPONENTS = [2, 3, -1, -2]


def check(make, k):
    """The answer for log(f^k), the conditions it records, each shown to hold
    at some sample point, and the number of sample points at which the input
    has a value and the answer, where its conditions hold, the same one."""
    e = build(make, k)
    r = q.simplify_log_exp(e)
    conditions = [c for s in r.steps for c in s["side_conditions"]]
    for c in conditions:
        assert any(condition_holds(c, at) for at in POINTS), (str(e), c)
    compared = defined = 0
    for at in POINTS:
        a = value(e, at)
        if a is None:
            continue
        defined += 1
        if not all(condition_holds(c, at) for c in conditions):
            continue
        b = value(r.value, at)
        assert b is not None and abs(a - b) < mpmath.mpf(10) ** -40, (str(e), str(r.value), at, a, b)
        compared += 1
    return e, r, compared, defined


@pytest.mark.parametrize("k", EXPONENTS)
@pytest.mark.parametrize("name, make", NEGATIVE, ids=[c[0] for c in NEGATIVE])
def test_a_base_negative_everywhere_is_not_split(name, make, k):
    e, r, compared, defined = check(make, k)
    # The outer logarithm is kept, and the answer has the input's value at
    # every sample point.
    assert not any(s["before"] == str(e) for s in r.steps), (name, r.steps)
    assert defined > 0 and compared == defined, name


@pytest.mark.parametrize("k", EXPONENTS)
@pytest.mark.parametrize("name, make", SOMETIMES, ids=[c[0] for c in SOMETIMES])
def test_a_base_positive_somewhere_is_split_under_its_condition(name, make, k):
    e, r, compared, defined = check(make, k)
    assert any(s["before"] == str(e) and s["side_conditions"] for s in r.steps), (name, r.value)
    assert compared > 0, name


# log(a·b) splits under a > 0 and b > 0 only where both can hold at once:
# where the product is positive somewhere.
@pytest.mark.parametrize("make, splits", [
    (lambda o: o["x"] * (-o["x"]), False),
    (lambda o: (o["cos"](o["x"]) - o["i"](2)) * (o["cos"](o["x"]) - o["i"](3)), False),
    (lambda o: (o["cos"](o["x"]) + o["i"](2)) * o["x"], True),
])
def test_log_of_a_product_needs_its_factors_positive_together(make, splits):
    p = q.ExprPool()
    o = dict(i=p.integer, x=p.symbol("x"), cos=q.cos)
    e = q.log(make(o))
    r = q.simplify_log_exp(e)
    assert (r.value != e) == splits, str(r.value)
    for c in (c for s in r.steps for c in s["side_conditions"]):
        assert any(condition_holds(c, at) for at in POINTS), c
