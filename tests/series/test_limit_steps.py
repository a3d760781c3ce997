"""Limits of step functions at and beside their jumps: round jumps where its
argument crosses a half-integer, floor and ceil where it crosses an integer,
sign and heaviside where it crosses 0. Each side's limit is the value just
beside the jump on the side the argument comes from, and a two-sided limit
whose sides differ has none. The referee is mpmath evaluating the expression
itself at 120 digits at points that approach the limit point from each side."""
import itertools
from fractions import Fraction as F

import mpmath
import pytest

import quenlith as q
from mp_value import mp_value


def heaviside(t):
    return mpmath.mpf(1) if t > 0 else (mpmath.mpf(0) if t < 0 else mpmath.mpf(1) / 2)


# nint rounds a tie to even; no tie is met beside a jump.
FUNCS = {"round": mpmath.nint, "floor": mpmath.floor, "ceil": mpmath.ceil, "sign": mpmath.sign,
         "heaviside": heaviside, "sin": mpmath.sin, "sqrt": mpmath.sqrt}
INF = "+inf"


def opts(p):
    return dict(i=p.integer, r=p.rational, **{n: getattr(q, n) for n in FUNCS})


# (name, step head, the terms of its argument, the expression around the
# step node s, point, limit from above, limit from below; None: not asked)
CASES = [
    ("round(x + 1/2) at 0", "round", lambda x, o: [x, o["r"](1, 2)], None, F(0), 1, 0),
    ("round(1/2 - x^2) at 0", "round", lambda x, o: [o["r"](1, 2), -x ** 2], None, F(0), 0, 0),
    ("round(x^2 + 1/2) at 0", "round", lambda x, o: [x ** 2, o["r"](1, 2)], None, F(0), 1, 1),
    ("round(x) at 1/2", "round", lambda x, o: [x], None, F(1, 2), 1, 0),
    ("round(x) at -1/2", "round", lambda x, o: [x], None, F(-1, 2), 0, -1),
    ("round(-x) at 1/2", "round", lambda x, o: [-x], None, F(1, 2), -1, 0),
    ("round(2x) at 1/4", "round", lambda x, o: [2 * x], None, F(1, 4), 1, 0),
    ("round(x^3 - 3/2) at 0", "round", lambda x, o: [x ** 3, o["r"](-3, 2)], None, F(0), -1, -2),
    ("round(sin x + 5/2) at 0", "round", lambda x, o: [o["sin"](x), o["r"](5, 2)], None, F(0), 3, 2),
    # No expansion in powers of x: the side is read off limits.
    ("round(sqrt(x) + 1/2) at 0+", "round", lambda x, o: [o["sqrt"](x), o["r"](1, 2)], None, F(0), 1, None),
    ("(round(x) - 1)/(x - 1/2) at 1/2", "round", lambda x, o: [x],
     lambda s, x, o: (s - 1) / (x - o["r"](1, 2)), F(1, 2), 0, INF),
    ("x·round(x + 1/2) at 0", "round", lambda x, o: [x, o["r"](1, 2)], lambda s, x, o: x * s, F(0), 0, 0),
    # Off a half-integer round is continuous.
    ("round(x) at 1", "round", lambda x, o: [x], None, F(1), 1, 1),
    ("round(x) at 1/3", "round", lambda x, o: [x], None, F(1, 3), 0, 0),
    # The other steps, read off the same table of jumps.
    ("floor(x + 1) at 0", "floor", lambda x, o: [x, o["i"](1)], None, F(0), 1, 0),
    ("floor(-x^2) at 0", "floor", lambda x, o: [-x ** 2], None, F(0), -1, -1),
    ("ceil(x^2 - 2) at 0", "ceil", lambda x, o: [x ** 2, o["i"](-2)], None, F(0), -1, -1),
    ("ceil(x) at 1/2", "ceil", lambda x, o: [x], None, F(1, 2), 1, 1),
    ("sign(-x^3) at 0", "sign", lambda x, o: [-x ** 3], None, F(0), -1, 1),
    ("heaviside(x - 1/2) at 1/2", "heaviside", lambda x, o: [x, o["r"](-1, 2)], None, F(1, 2), 1, 0),
]


def point_of(p, v):
    return p.integer(v.numerator) if v.denominator == 1 else p.rational(v.numerator, v.denominator)


def build(p, head, terms, outer, order):
    x = p.symbol("x")
    o = opts(p)
    ts = terms(x, o)
    arg = ts[order[0]]
    for k in order[1:]:
        arg = arg + ts[k]
    s = o[head](arg)
    return x, (s if outer is None else outer(s, x, o))


def crowded_pool(head, terms, outer):
    """A pool that already holds the pieces, the other steps of the same
    argument and a limit taken in it."""
    p = q.ExprPool()
    x = p.symbol("x")
    o = opts(p)
    ts = terms(x, o)
    for t in reversed(ts):
        for h in FUNCS:
            o[h](t)
    q.limit(q.round(x), x, p.rational(1, 3))
    return p


DPS = 120


def near(point, d):
    """Points exact at 120 digits that approach the limit point from side d."""
    s = -1 if d == "-" else 1
    with mpmath.workdps(DPS):
        at = mpmath.mpf(point.numerator) / point.denominator
        return [at + s * mpmath.mpf(2) ** -k for k in (30, 60, 90)]


def value(e, at):
    with mpmath.workdps(DPS):
        return mp_value(e, {"x": at}, FUNCS)


def check_side(p, x, e, point, d, want, name):
    with mpmath.workdps(DPS):
        vs = [value(e, t) for t in near(point, d)]
        if want == INF:
            assert vs[0] < vs[1] < vs[2] and vs[2] > mpmath.mpf(2) ** 80, (name, d, vs)
        else:
            gaps = [abs(v - want) for v in vs]
            assert gaps[2] <= gaps[0] and gaps[2] < mpmath.mpf(10) ** -20, (name, d, vs)
    got = q.limit(e, x, point_of(p, point), d)
    if want == INF:
        assert got == p.pos_infinity(), (name, d, str(got))
    else:
        assert got.node()[0] == "integer" and value(got, 0) == want, (name, d, str(got))


@pytest.mark.parametrize("name, head, terms, outer, point, above, below", CASES, ids=[c[0] for c in CASES])
def test_step_limits_take_the_value_beside_the_jump(name, head, terms, outer, point, above, below):
    for crowded in (False, True):
        for order in itertools.permutations(range(len(terms(q.ExprPool().symbol("x"), opts(q.ExprPool()))))):
            p = crowded_pool(head, terms, outer) if crowded else q.ExprPool()
            x, e = build(p, head, terms, outer, order)
            for d, want in (("+", above), ("-", below)):
                if want is not None:
                    check_side(p, x, e, point, d, want, name)
            if below is None:
                continue
            if above == below:
                assert q.limit(e, x, point_of(p, point)) == p.integer(above), name
            else:
                with pytest.raises(q.LimitError) as info:
                    q.limit(e, x, point_of(p, point))
                assert info.value.code == "E-LIMIT-006", name


@pytest.mark.parametrize("head, point", [("round", F(1, 2)), ("floor", F(0))])
def test_no_expansion_is_taken_across_a_jump(head, point):
    """round(x) at 1/2 has no expansion to order 1, as floor(x) at 0 has none."""
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(q.SeriesError) as info:
        q.series(getattr(q, head)(x), x, point_of(p, point), 1)
    assert info.value.code == "E-SERIES-001"


# (name, step head, the terms of its argument, point); the argument's value
# there holds a symbol, so it may sit on a jump: k an integer, a a real and I
# the imaginary unit.
SYMBOLIC_JUMPS = [
    ("floor(x + k) at 0", "floor", lambda x, s: [x, s["k"]], F(0)),
    ("ceil(k - x^2) at 0", "ceil", lambda x, s: [s["k"], -x ** 2], F(0)),
    ("round(x + k + 1/2) at 0", "round", lambda x, s: [x, s["k"], s["r"](1, 2)], F(0)),
    ("floor(x + a) at 0", "floor", lambda x, s: [x, s["a"]], F(0)),
    ("floor(x·k + k) at 1", "floor", lambda x, s: [x * s["k"], s["k"]], F(1)),
    ("floor(x + I) at 0", "floor", lambda x, s: [x, s["I"]], F(0)),
]


def symbols_of(p):
    return dict(k=p.symbol("k", q.Domain.Integer), a=p.symbol("a"), I=p.symbol("I", q.Domain.Complex),
                r=p.rational)


@pytest.mark.parametrize("name, head, terms, point", SYMBOLIC_JUMPS, ids=[c[0] for c in SYMBOLIC_JUMPS])
def test_a_jump_at_a_symbolic_value_is_not_read_as_continuity(name, head, terms, point):
    """floor(x + k) is k from above and k - 1 from below: its value floor(k)
    is no limit on either side."""
    for crowded in (False, True):
        scratch = q.ExprPool()
        n = len(terms(scratch.symbol("x"), symbols_of(scratch)))
        for order in itertools.permutations(range(n)):
            p = q.ExprPool()
            x = p.symbol("x")
            s = symbols_of(p)
            if crowded:
                for t in reversed(terms(x, s)):
                    for h in ("floor", "ceil", "round", "sign"):
                        getattr(q, h)(t)
                q.limit(q.floor(x + p.rational(1, 2)), x, p.integer(0))
            ts = terms(x, s)
            arg = ts[order[0]]
            for j in order[1:]:
                arg = arg + ts[j]
            e = getattr(q, head)(arg)
            for d in ("+", "-", None):
                with pytest.raises(q.LimitError):
                    q.limit(e, x, point_of(p, point), d)


@pytest.mark.parametrize("name, build, want", [
    ("floor(x + pi) at 0", lambda x, p: q.floor(x + q.acos(p.integer(-1))), 3),
    ("floor(x + sqrt 2) at 0", lambda x, p: q.floor(x + q.sqrt(p.integer(2))), 1),
    ("ceil(x - pi) at 0", lambda x, p: q.ceil(x - q.acos(p.integer(-1))), -3),
], ids=lambda v: v if isinstance(v, str) else "")
def test_a_step_at_an_irrational_value_stays_continuous(name, build, want):
    """An irrational value without symbols lies off every jump: the limit is
    the value from both sides."""
    p = q.ExprPool()
    x = p.symbol("x")
    e = build(x, p)
    for d in ("+", "-", None):
        got = q.limit(e, x, p.integer(0), d)
        with mpmath.workdps(DPS):
            assert mp_value(got, {}, FUNCS | {"acos": mpmath.acos}) == want, (name, d, str(got))
