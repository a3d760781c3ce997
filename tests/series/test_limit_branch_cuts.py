"""Limits onto the branch cut of every head that has one, from directions off
the line of the cut and along it. mpmath is the referee: the expression at
x = ±10^-80 (or x = ±10^80 at ±∞) gives each side's limit to 30 digits. An
answer must be the limit of every side asked for; a two-sided limit whose
sides differ is refused; the value at the point is answered where it is the
limit (along the cut, off it, and from the side the principal logarithm and
roots take on it)."""
import mpmath
import pytest

import quenlith as q
from mp_value import mp_value

DPS = 100
DIGITS = 30


def cbrt(z):
    # The system's cube root: the real one on the real line.
    z = mpmath.mpmathify(z)
    if isinstance(z, mpmath.mpf) or z.imag == 0:
        r = mpmath.re(z)
        return mpmath.sign(r) * mpmath.cbrt(abs(r))
    return mpmath.cbrt(z)


FUNCS = {
    "log": mpmath.log, "sqrt": mpmath.sqrt, "cbrt": cbrt, "asin": mpmath.asin, "acos": mpmath.acos,
    "atan": mpmath.atan, "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
    "EllipticK": mpmath.ellipk, "EllipticE": mpmath.ellipe, "EllipticF": mpmath.ellipf, "EllipticPi": mpmath.ellippi,
    "sin": mpmath.sin, "exp": mpmath.exp,
}
OO = "oo"
# The two-sided error codes.
DIFFER, NO_RULE = "E-LIMIT-006", "E-LIMIT-005"
ALL = (None, "+", "-")


def func(p, name):
    return lambda *args: p.func(name, list(args))


# (name, builder of f(u) with u given, the point v of u, the direction c = a + b·i of u - v, the power k of x
# in u = v + c·x^k (a pair for a fraction; -1 for the point ∞, where u = v + c/x, and -2 for -∞), the
# directions that must be answered, the two-sided error where the sides differ)
CASES = [
    ("log, from above for x > 0", lambda p, u: q.log(u), -2, (1, 1), 1, ("+",), DIFFER),
    ("log, from above for x < 0", lambda p, u: q.log(u), -2, (1, -1), 1, ("-",), DIFFER),
    ("log, from above on both sides", lambda p, u: q.log(u), -2, (0, 1), 2, ALL, None),
    ("log, from below on both sides", lambda p, u: q.log(u), -2, (0, -1), 2, (), None),
    ("log, along the cut", lambda p, u: q.log(u), -2, (1, 0), 1, ALL, None),
    ("log, off the cut", lambda p, u: q.log(u), 2, (1, 1), 1, ALL, None),
    # sqrt(x) is i·sqrt(-x) for x < 0: one side along the cut, the other off it.
    ("log, through sqrt(x) from above", lambda p, u: q.log(u), -2, (0, 1), (1, 2), ALL, None),
    ("log, through sqrt(x) from below", lambda p, u: q.log(u), -2, (0, -1), (1, 2), ("-",), DIFFER),
    ("asin, through sqrt(x)", lambda p, u: q.asin(u), 2, (0, 1), (1, 2), ("-",), NO_RULE),
    # Coefficients read all real say nothing of the ones past them.
    ("log, leaving the cut past the coefficients read", lambda p, u: q.log(u), -2, (0, 1), 9, (), NO_RULE),
    ("log at oo, from above", lambda p, u: q.log(u), -2, (1, 1), -1, (None,), None),
    ("log at -oo, from below", lambda p, u: q.log(u), -2, (1, 1), -2, (), None),
    ("sqrt", lambda p, u: q.sqrt(u), -2, (1, 1), 1, ("+",), DIFFER),
    # Moved to 0, 1/x is (-1/t)^-1, which no method reads as -t yet.
    ("sqrt at -oo, from above", lambda p, u: q.sqrt(u), -2, (1, -1), -2, (), None),
    ("u^(1/3)", lambda p, u: u ** p.rational(1, 3), -2, (1, 1), 1, ("+",), DIFFER),
    ("u^(3/2)", lambda p, u: u ** p.rational(3, 2), -2, (1, -1), 1, ("-",), DIFFER),
    ("cbrt", lambda p, u: func(p, "cbrt")(u), -2, (1, 1), 1, (), DIFFER),
    ("cbrt, along the line", lambda p, u: func(p, "cbrt")(u), -2, (1, 0), 1, ALL, None),
    ("acosh below -1", lambda p, u: func(p, "acosh")(u), -2, (1, 1), 1, (), DIFFER),
    ("acosh inside (-1, 1)", lambda p, u: func(p, "acosh")(u), (1, 2), (1, 1), 1, (), DIFFER),
    ("asin past 1", lambda p, u: q.asin(u), 2, (1, 1), 1, (), DIFFER),
    ("asin past -1", lambda p, u: q.asin(u), -2, (1, -1), 1, (), DIFFER),
    ("asin, along the cut", lambda p, u: q.asin(u), 2, (1, 0), 1, ALL, None),
    ("acos", lambda p, u: q.acos(u), 2, (1, 1), 1, (), DIFFER),
    ("atanh", lambda p, u: func(p, "atanh")(u), 2, (1, 1), 1, (), DIFFER),
    ("atan beyond i", lambda p, u: q.atan(u), 2j, (1, 0), 1, (), DIFFER),
    ("atan, along its cut", lambda p, u: q.atan(u), 2j, (0, 1), 1, ALL, None),
    ("asinh beyond i", lambda p, u: func(p, "asinh")(u), 2j, (1, 0), 1, (), DIFFER),
    ("EllipticK", lambda p, u: q.elliptic_k(u), 2, (1, 1), 1, (), DIFFER),
    ("EllipticK, along the cut", lambda p, u: q.elliptic_k(u), 2, (1, 0), 1, ALL, None),
    ("EllipticK, off the cut", lambda p, u: q.elliptic_k(u), (1, 2), (1, 1), 1, ALL, None),
    ("EllipticE", lambda p, u: q.elliptic_e(u), 2, (1, 1), 1, (), DIFFER),
    ("EllipticE(1, m)", lambda p, u: q.elliptic_e(p.integer(1), u), 2, (1, 1), 1, (), DIFFER),
    ("EllipticF(1, m)", lambda p, u: q.elliptic_f(p.integer(1), u), 2, (1, 1), 1, (), DIFFER),
    ("EllipticF(1, m), off the cut", lambda p, u: q.elliptic_f(p.integer(1), u), (11, 10), (1, 1), 1, ALL, None),
    ("EllipticF(2, m), amplitude past pi/2", lambda p, u: q.elliptic_f(p.integer(2), u), (11, 10), (1, 1), 1, (), DIFFER),
    ("EllipticF(phi, 2)", lambda p, u: q.elliptic_f(u, p.integer(2)), 1, (1, 1), 1, (), DIFFER),
    ("EllipticPi(1/2, 1, m)", lambda p, u: q.elliptic_pi(p.rational(1, 2), p.integer(1), u), 2, (1, 1), 1, (), NO_RULE),
    ("EllipticPi(n, 1, 1/2)", lambda p, u: q.elliptic_pi(u, p.integer(1), p.rational(1, 2)), 3, (1, 1), 1, (),
     NO_RULE),
]


def q_number(p, v):
    if isinstance(v, tuple):
        return p.rational(*v)
    if isinstance(v, complex):
        return p.integer(int(v.imag)) * p.symbol("I", q.Domain.Complex)
    return p.integer(v)


def mp_number(v):
    if isinstance(v, tuple):
        return mpmath.mpf(v[0]) / v[1]
    return mpmath.mpmathify(v)


def argument(p, x, v, c, k, expanded):
    """u = v + c·x^k (v + c/x for k = -1, -2), c = a + b·i written factored or term by term."""
    i = p.symbol("I", q.Domain.Complex)
    a, b = c
    t = x ** p.rational(*k) if isinstance(k, tuple) else x ** p.integer(k) if k > 0 else p.integer(1) / x
    if expanded:
        parts = [p.integer(a) * t] if a else []
        parts += [p.integer(b) * i * t] if b else []
        return q_number(p, v) + p.add(parts) if len(parts) > 1 else q_number(p, v) + parts[0]
    return q_number(p, v) + t * (p.integer(a) + p.integer(b) * i)


def value(e, x_value):
    return mp_value(e, {"x": x_value}, FUNCS, constants={"I": mpmath.j})


def side_limits(e, k):
    """The limit of e on each side, by mpmath close to the point."""
    with mpmath.workdps(DPS):
        if not isinstance(k, tuple) and k < 0:
            big = mpmath.mpf(10) ** 80
            return {None: value(e, big if k == -1 else -big)}
        small = mpmath.mpf(10) ** -80
        return {"+": value(e, small), "-": value(e, -small)}


def close(a, b):
    with mpmath.workdps(DPS):
        return abs(a - b) <= mpmath.mpf(10) ** -DIGITS * max(1, abs(b))


def crowd(p, x, build, v):
    # The value at the point and limits of other functions are in the pool first.
    build(p, q_number(p, v))
    for other in (q.log(x - p.integer(2)), q.sqrt(p.integer(1) - x), q.elliptic_k(x / p.integer(2))):
        q.limit(other, x, p.integer(0))


def check_limits(p, x, name, e, k, answered, two_sided):
    """Each direction's limit of e is mpmath's or refused, answered where `answered` says; a two-sided
    refusal where the sides differ has the code two_sided, and then no expansion holds on both sides."""
    sides = side_limits(e, k)
    infinite = k in (-1, -2)
    point = p.pos_infinity() if k == -1 else -p.pos_infinity() if k == -2 else p.integer(0)
    dirs = (None,) if infinite else ALL
    for d in dirs:
        want = [sides[None]] if infinite else [sides["+"], sides["-"]] if d is None else [sides[d]]
        try:
            got = q.limit(e, x, point, d)
        except q.LimitError as err:
            assert d not in answered, (name, d, err.code)
            if d is None and not infinite and not close(*want):
                assert err.code == two_sided, (name, err.code)
            continue
        with mpmath.workdps(DPS):
            g = value(got, 0)
        assert all(close(g, w) for w in want), (name, d, str(got), g, want)
        assert d in answered, (name, d, str(got))
    # The table's directions off the line do leave the cut: mpmath sees the sides differ, and no
    # expansion holds on both.
    if two_sided is not None:
        assert not close(sides["+"], sides["-"]), name
        with pytest.raises(q.SeriesError):
            q.series(e, x, point, 3)


@pytest.mark.parametrize("crowded", [False, True], ids=["fresh pool", "crowded pool"])
@pytest.mark.parametrize("expanded", [False, True], ids=["c·x", "a·x + b·i·x"])
@pytest.mark.parametrize("name, build, v, c, k, answered, two_sided", CASES, ids=[c[0] for c in CASES])
def test_limits_onto_a_branch_cut(name, build, v, c, k, answered, two_sided, expanded, crowded):
    p = q.ExprPool()
    x = p.symbol("x")
    if crowded:
        crowd(p, x, build, v)
    check_limits(p, x, name, build(p, argument(p, x, v, c, k, expanded)), k, answered, two_sided)


def i_unit(p):
    return p.symbol("I", q.Domain.Complex)


# (name, f, the terms of its argument in x, the directions that must be answered, the two-sided error where
# the sides differ): coordinates that are no monomial, along the cut where they are shown real there.
COMPOSITES = [
    ("real through sin", q.log, lambda p, x: [p.integer(-2), q.sin(x)], ALL, None),
    ("real through sqrt", q.log, lambda p, x: [p.integer(-3), q.sqrt(p.integer(1) + x)], ALL, None),
    ("real, on the cut of sqrt", q.sqrt, lambda p, x: [p.integer(-1), -(x ** p.integer(2))], ALL, None),
    ("from above through exp(i·x)", q.log, lambda p, x: [p.integer(-2), x * q.exp(i_unit(p) * x)], ALL, None),
    ("off the line past the coefficients read", q.log,
     lambda p, x: [p.integer(-2), i_unit(p) * q.sin(x) ** p.integer(9)], (), NO_RULE),
]


@pytest.mark.parametrize("crowded", [False, True], ids=["fresh pool", "crowded pool"])
@pytest.mark.parametrize("reverse", [False, True], ids=["terms in order", "terms reversed"])
@pytest.mark.parametrize("name, f, terms, answered, two_sided", COMPOSITES, ids=[c[0] for c in COMPOSITES])
def test_composite_coordinates_onto_a_cut(name, f, terms, answered, two_sided, reverse, crowded):
    p = q.ExprPool()
    x = p.symbol("x")
    if crowded:
        f(p.add(terms(p, p.integer(0))))
        for other in (q.log(x - p.integer(2)), q.sqrt(p.integer(1) - x), q.sin(x) ** p.integer(9)):
            q.limit(other, x, p.integer(0))
    ts = terms(p, x)
    check_limits(p, x, name, f(p.add(ts[::-1] if reverse else ts)), 1, answered, two_sided)


# (name, f, the terms of its argument in x and a parameter s, the parameter's domain, values of it to check,
# the directions that must be answered): the value at the point holds a symbol whose sign is not found, so it
# may lie on the cut; each answer must hold for every value of the parameter.
PARAMETRIC = [
    ("log(-b + i·x), b > 0", q.log, lambda p, x, s: [-s, i_unit(p) * x], "positive", (1, 2), ("+",)),
    ("sqrt(-b + i·x^3), b > 0", q.sqrt, lambda p, x, s: [-s, i_unit(p) * x ** 3], "positive", (1, 3), ("+",)),
    ("log(a + i·x), a real", q.log, lambda p, x, s: [s, i_unit(p) * x], "real", (-2, 3), ("+",)),
    ("sqrt(k - i·x), k an integer", q.sqrt, lambda p, x, s: [s, -i_unit(p) * x], "integer", (-1, 2), ("-",)),
    ("log(-b - x^2), b > 0: along the cut", q.log, lambda p, x, s: [-s, -x ** 2], "positive", (1, 2), ALL),
]


@pytest.mark.parametrize("reverse", [False, True], ids=["terms in order", "terms reversed"])
@pytest.mark.parametrize("name, f, terms, domain, values, answered", PARAMETRIC, ids=[c[0] for c in PARAMETRIC])
def test_a_symbolic_value_is_not_taken_off_the_cut(name, f, terms, domain, values, answered, reverse):
    for crowded in (False, True):
        p = q.ExprPool()
        x = p.symbol("x")
        s = p.symbol("s", domain)
        if crowded:
            f(p.add(terms(p, p.integer(0), s)))
            q.limit(q.log(x - p.integer(2)), x, p.integer(0))
        ts = terms(p, x, s)
        e = f(p.add(ts[::-1] if reverse else ts))
        for d in ALL:
            try:
                got = q.limit(e, x, p.integer(0), d)
            except q.LimitError:
                assert d not in answered, (name, d)
                continue
            for v in values:
                with mpmath.workdps(DPS):
                    at = [mpmath.mpf(10) ** -80 * t for t in ((1, -1) if d is None else (1 if d == "+" else -1,))]
                    wants = [mp_value(e, {"x": t, "s": v}, FUNCS, constants={"I": mpmath.j}) for t in at]
                    g = mp_value(got, {"s": v}, FUNCS, constants={"I": mpmath.j})
                assert all(close(g, w) for w in wants), (name, d, v, str(got), g, wants)
