"""Limits of composites of functions that are continuous wherever they have
a value (sin, erf, atan, the complete elliptic integrals, gamma, powers):
where the value at the point is shown defined it is the limit; where the
definedness decision leaves it open no expansion shows more, and the limit
is refused at once instead of after the series machinery has expanded the
composite (which took up to 70 s and 800 MB). Every value is checked against
mpmath at points near the one approached on both sides, the complex
parameter w bound to several complex numbers and I the imaginary unit; the
inputs are built in several orders of their leaves and in a pool that
already holds other expressions."""
import mpmath
import pytest

import quenlith as q
from mp_value import mp_value

FUNCS = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "asin": mpmath.asin, "acos": mpmath.acos,
         "atan": mpmath.atan, "erf": mpmath.erf, "gamma": mpmath.gamma, "log": mpmath.log, "sqrt": mpmath.sqrt,
         "abs": abs, "EllipticK": mpmath.ellipk, "EllipticE": mpmath.ellipe,
         "exp": mpmath.exp, "heaviside": lambda v: mpmath.mpf(1) if v > 0 else mpmath.mpf(0)}
BINDINGS = {"w": mpmath.mpc("0.3", "0.7"), "a": mpmath.mpf("0.6")}
# Values of w off the cuts of every composite below.
W_VALUES = [mpmath.mpc("0.3", "0.7"), mpmath.mpc("-1.2", "0.4"), mpmath.mpc("0.5", "-1.1"), mpmath.mpc("2", "0.3")]


def value(e, **at):
    with mpmath.workdps(40):
        return mp_value(e, dict(BINDINGS, **at), FUNCS, constants={"I": mpmath.mpc(0, 1)})


def near(e, x0=0, **at):
    """The expression's values at points on both sides of x0."""
    with mpmath.workdps(40):
        h = mpmath.mpf(2) ** -60
        return [value(e, x=x0 + d, **at) for d in (h, -h)]


def check_value(name, e, got, x0=0):
    """The answer against the expression's values beside the point x0 (None
    for the point w), at each value of w."""
    for w in W_VALUES:
        v = value(got, w=w)
        for side in near(e, w if x0 is None else x0, w=w):
            assert abs(side - v) < mpmath.mpf(10) ** -12 * max(1, abs(v)), (name, str(got), w, side, v)


def reading(e):
    """An answer up to the order of the terms of a sum, which the pool keeps
    in the order it made them."""
    node = e.node()
    return tuple(sorted(map(str, node[1]))) if node[0] == "add" else str(e)


def fill(p, x):
    for e in [q.atan(x + 1), q.elliptic_e(x + 2), q.erf(x) ** 2, 1 / (x + 1)]:
        q.limit(e, x, p.integer(0))


def pool(filled):
    p = q.ExprPool()
    x = p.symbol("x")
    if filled:
        fill(p, x)
    return p, x, p.symbol("w", q.Domain.Complex), p.symbol("I", q.Domain.Complex), p.symbol("a", q.Domain.Real)


# (name, spellings of one composite: (pool, x, w, I, a) -> Expr)
ANSWERED = [
    ("atan(E(x + 1 + w))", [lambda p, x, w, I, a: q.atan(q.elliptic_e(x + 1 + w)),
                            lambda p, x, w, I, a: q.atan(q.elliptic_e(p.add([w, p.integer(1), x])))]),
    ("atan(erf(K(x + w)))", [lambda p, x, w, I, a: q.atan(q.erf(q.elliptic_k(x + w))),
                             lambda p, x, w, I, a: q.atan(q.erf(q.elliptic_k(w + x)))]),
    ("K(K(x + w))", [lambda p, x, w, I, a: q.elliptic_k(q.elliptic_k(x + w))]),
    ("1/(1 + erf(K(x + w))^2)", [lambda p, x, w, I, a: 1 / (1 + q.erf(q.elliptic_k(x + w)) ** 2)]),
    ("gamma(atan(sin(x + 2)))", [lambda p, x, w, I, a: q.gamma(q.atan(q.sin(x + 2)))]),
    ("tan(cos(x) erf(x + 1))", [lambda p, x, w, I, a: q.tan(q.cos(x) * q.erf(x + 1)),
                                lambda p, x, w, I, a: q.tan(p.mul([q.erf(1 + x), q.cos(x)]))]),
    ("atan(E(x + 1 + a))", [lambda p, x, w, I, a: q.atan(q.elliptic_e(x + 1 + a))]),
    # Values decided by balls at complex points of w (K and E off the line
    # by the arithmetic-geometric mean), of the constant E(1 + i), and of
    # acos past 1, whose balls hold both sides of its cut.
    ("acos(atan(E(asin(sin(x + 1 + w)))))^-3",
     [lambda p, x, w, I, a: q.acos(q.atan(q.elliptic_e(q.asin(q.sin(x + 1 + w))))) ** -3,
      lambda p, x, w, I, a: q.acos(q.atan(q.elliptic_e(q.asin(q.sin(p.add([w, x, p.integer(1)])))))) ** -3,
      lambda p, x, w, I, a: 1 / q.acos(q.atan(q.elliptic_e(q.asin(q.sin(1 + w + x))))) ** 3]),
    ("atan(erf(K(K(x + w))))", [lambda p, x, w, I, a: q.atan(q.erf(q.elliptic_k(q.elliptic_k(x + w)))),
                                lambda p, x, w, I, a: q.atan(q.erf(q.elliptic_k(q.elliptic_k(w + x))))]),
    ("atan(E(x + 1 + I))", [lambda p, x, w, I, a: q.atan(q.elliptic_e(x + 1 + I)),
                            lambda p, x, w, I, a: q.atan(q.elliptic_e(p.add([I, x, p.integer(1)])))]),
    ("1/acos(atan(x + 3/2))", [lambda p, x, w, I, a: 1 / q.acos(q.atan(x + p.rational(3, 2))),
                               lambda p, x, w, I, a: q.acos(q.atan(p.rational(3, 2) + x)) ** -1]),
    ("1/acos(atan(E(x + 1/3)))", [lambda p, x, w, I, a: 1 / q.acos(q.atan(q.elliptic_e(x + p.rational(1, 3))))]),
    # A factor with a kink beside a continuous one: the leading term of the
    # continuous one is its value, not an expansion of it.
    ("sin(x)/x gamma(log(sin(x + 1 + w)))",
     [lambda p, x, w, I, a: q.sin(x) / x * q.gamma(q.log(q.sin(x + 1 + w))),
      lambda p, x, w, I, a: q.gamma(q.log(q.sin(w + x + 1))) * q.sin(x) / x]),
]


@pytest.mark.parametrize("name, spellings", ANSWERED, ids=[c[0] for c in ANSWERED])
def test_the_limit_of_a_continuous_composite_is_its_value(name, spellings):
    answers = set()
    for filled in (False, True):
        for make in spellings:
            p, x, w, I, a = pool(filled)
            e = make(p, x, w, I, a)
            got = q.limit(e, x, p.integer(0))
            assert "x" not in str(got), str(got)
            check_value(name, e, got)
            answers.add(str(got) if not filled else None)
    answers.discard(None)
    assert len(answers) == 1, answers


# Composites approached at points other than 0, constant or a complex
# parameter: (name, point as (pool, I, w) -> (Expr, its value for mpmath,
# or None for w), spellings). The value at the point is the limit;
# 1/acos(atan(x)) at 3/2 holds acos past 1 after atan.
AT_POINTS = [
    ("atan(E(x)) at 1 + i", lambda p, I, w: (1 + I, mpmath.mpc(1, 1)),
     [lambda p, x, w, I, a: q.atan(q.elliptic_e(x)), lambda p, x, w, I, a: q.atan(q.elliptic_e(p.add([x])))]),
    ("1/acos(atan(x)) at 3/2", lambda p, I, w: (p.rational(3, 2), mpmath.mpf(1.5)),
     [lambda p, x, w, I, a: 1 / q.acos(q.atan(x)), lambda p, x, w, I, a: q.acos(q.atan(x)) ** -1]),
    ("1/atan(K(x)) at 2 - i", lambda p, I, w: (2 - I, mpmath.mpc(2, -1)),
     [lambda p, x, w, I, a: 1 / q.atan(q.elliptic_k(x))]),
    ("E(atan(x)) + 1/K(x) at 1 + i", lambda p, I, w: (p.add([I, p.integer(1)]), mpmath.mpc(1, 1)),
     [lambda p, x, w, I, a: q.elliptic_e(q.atan(x)) + 1 / q.elliptic_k(x),
      lambda p, x, w, I, a: q.elliptic_k(x) ** -1 + q.elliptic_e(q.atan(x))]),
    ("atan(erf(K(x))) at w", lambda p, I, w: (w, None),
     [lambda p, x, w, I, a: q.atan(q.erf(q.elliptic_k(x)))]),
]


@pytest.mark.parametrize("name, point, spellings", AT_POINTS, ids=[c[0] for c in AT_POINTS])
def test_the_limit_at_another_point_is_the_value_there(name, point, spellings):
    answers = set()
    for filled in (False, True):
        for make in spellings:
            p, x, w, I, a = pool(filled)
            e = make(p, x, w, I, a)
            at, x0 = point(p, I, w)
            got = q.limit(e, x, at)
            assert "x" not in str(got), str(got)
            check_value(name, e, got, x0)
            answers.add(reading(got) if not filled else None)
    answers.discard(None)
    assert len(answers) == 1, answers


# The same composites beside parts the expansions cannot take (abs,
# heaviside): the limit is the value where that is decided, and refused
# otherwise.
OPEN = [
    ("... + abs(x)", lambda p, x, w, I, a: q.acos(q.atan(q.elliptic_e(q.asin(q.sin(x + 1 + w)))))**-3 + q.abs(x)),
    ("... abs(x + 1)", lambda p, x, w, I, a: q.atan(q.erf(q.elliptic_k(q.elliptic_k(x + w)))) * q.abs(x + 1)),
    ("... heaviside(x + 1)",
     lambda p, x, w, I, a: q.acos(q.atan(q.elliptic_e(q.asin(q.sin(x + 1 + w)))))**-3 * q.heaviside(x + 1)),
]


@pytest.mark.parametrize("name, make", OPEN, ids=[c[0] for c in OPEN])
def test_an_open_value_is_decided_or_refused(name, make):
    for filled in (False, True):
        p, x, w, I, a = pool(filled)
        e = make(p, x, w, I, a)
        try:
            got = q.limit(e, x, p.integer(0))
        except q.LimitError as err:
            assert "limit could not be computed with current rules" in str(err), str(err)
            continue
        check_value(name, e, got)


def test_poles_and_removable_points_still_reach_the_strategies():
    # Composites whose value at the point is undefined, not open: the
    # strategies decide them as before.
    p, x, w, I, a = pool(False)
    zero = p.integer(0)
    assert q.limit(q.sin(x) / x, x, zero) == p.integer(1)
    assert q.limit(q.atan(x) / q.sin(x), x, zero) == p.integer(1)
    assert q.limit(1 / x**2, x, zero) == p.pos_infinity()
    got = q.limit((q.erf(x + w) - q.erf(w)) / x, x, zero)
    v = value(got)
    with mpmath.workdps(40):
        want = mpmath.diff(lambda u: mpmath.erf(u), BINDINGS["w"])
    assert abs(v - want) < mpmath.mpf(10) ** -20, str(got)
