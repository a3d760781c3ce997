"""Every head with a value at rational arguments gives the double nearest its
exact value: 40 seeded rational constants in its domain for each, and for
each head whose value is not an integer a few arguments built to lie next
to the midpoint of two doubles, against mpmath at 200 digits; eval_expr, a
compiled call and a batch agree bit for bit."""

import math
import random
import struct
import warnings
from fractions import Fraction

import mpmath
import pytest

import quenlith as q

P = q.ExprPool()
X = P.symbol("x")
DIGITS = 200


def bits(v):
    return struct.pack("<d", v)


def node(r):
    r = Fraction(r)
    if r.denominator == 1:
        return P.integer(r.numerator)
    return q.simplify(P.integer(r.numerator) / P.integer(r.denominator)).value


def mp(r):
    return mpmath.mpf(r.numerator) / r.denominator


def evaluated(e):
    """e by the interpreter, a compiled call and a batch, bit for bit alike."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        f = q.compile_expr(e + X * 0, [X])
    got = [q.eval_expr(e, {}), f([0.5]), f.call_batch_raw([0.5, 0.5], 1, 2)[1]]
    assert len({bits(v) for v in got}) == 1, (str(e), got)
    return got[0]


def nearest(v):
    """The double nearest the mpmath value v (computed at DIGITS digits)."""
    with mpmath.workdps(DIGITS):
        if abs(v) >= mpmath.mpf(2) ** 1024:
            return math.copysign(math.inf, v)
        return float(v)


def ratio(rng, lo, hi, den=10**6):
    """A rational in [lo, hi] with a random denominator up to den."""
    d = rng.randint(1, den)
    return Fraction(rng.randint(math.ceil(lo * d), math.floor(hi * d)), d)


def heaviside(x):
    return mpmath.mpf(1) if x > 0 else (mpmath.mpf(0) if x < 0 else mpmath.mpf(0.5))


def not_pole(x):
    return x > 0 or x.denominator != 1


# name -> (builder of the node from rationals, mpmath referee, sampler of a
# point of the domain, index of the argument moved to reach a midpoint, or
# None for a head with integer values).
HEADS = {
    "sin": (q.sin, mpmath.sin, lambda g: (ratio(g, -100, 100),), 0),
    "cos": (q.cos, mpmath.cos, lambda g: (ratio(g, -100, 100),), 0),
    "tan": (q.tan, mpmath.tan, lambda g: (ratio(g, -10, 10),), 0),
    "exp": (q.exp, mpmath.exp, lambda g: (ratio(g, -700, 700),), 0),
    "log": (q.log, mpmath.log, lambda g: (ratio(g, 1e-6, 1e6),), 0),
    "sqrt": (q.sqrt, mpmath.sqrt, lambda g: (ratio(g, 0, 1e6),), 0),
    "sinh": (q.sinh, mpmath.sinh, lambda g: (ratio(g, -50, 50),), 0),
    "cosh": (q.cosh, mpmath.cosh, lambda g: (ratio(g, -50, 50),), 0),
    "tanh": (q.tanh, mpmath.tanh, lambda g: (ratio(g, -10, 10),), 0),
    "asin": (q.asin, mpmath.asin, lambda g: (ratio(g, -1, 1),), 0),
    "acos": (q.acos, mpmath.acos, lambda g: (ratio(g, -1, 1),), 0),
    "atan": (q.atan, mpmath.atan, lambda g: (ratio(g, -1000, 1000),), 0),
    "erf": (q.erf, mpmath.erf, lambda g: (ratio(g, -6, 6),), 0),
    "erfc": (q.erfc, mpmath.erfc, lambda g: (ratio(g, -6, 26),), 0),
    "gamma": (q.gamma, mpmath.gamma, lambda g: (ratio(g, -30, 60),), 0),
    "atan2": (q.atan2, mpmath.atan2, lambda g: (ratio(g, -50, 50), ratio(g, -50, 50)), 0),
    "EllipticK": (q.elliptic_k, mpmath.ellipk, lambda g: (ratio(g, -50, 1 - 1e-6),), 0),
    "EllipticE": (q.elliptic_e, mpmath.ellipe, lambda g: (ratio(g, -50, 1),), 0),
    "EllipticE2": (q.elliptic_e, mpmath.ellipe, lambda g: (ratio(g, -12, 12), ratio(g, -20, 1)), 0),
    "EllipticF": (q.elliptic_f, mpmath.ellipf, lambda g: (ratio(g, -12, 12), ratio(g, -20, 1 - 1e-6)), 0),
    "EllipticPi": (q.elliptic_pi, mpmath.ellippi,
                   lambda g: (ratio(g, -20, 1 - 1e-6), ratio(g, -12, 12), ratio(g, -20, 1 - 1e-6)), 1),
    "abs": (q.abs, abs, lambda g: (ratio(g, -1e6, 1e6),), None),
    "floor": (q.floor, mpmath.floor, lambda g: (ratio(g, -1e6, 1e6),), None),
    "ceil": (q.ceil, mpmath.ceil, lambda g: (ratio(g, -1e6, 1e6),), None),
    "round": (q.round, lambda x: mpmath.sign(x) * mpmath.floor(abs(x) + mpmath.mpf(1) / 2),
              lambda g: (ratio(g, -1e6, 1e6),), None),
    "sign": (q.sign, mpmath.sign, lambda g: (ratio(g, -1e6, 1e6),), None),
    "heaviside": (q.heaviside, heaviside, lambda g: (ratio(g, -1e6, 1e6),), None),
    "min": (q.min, min, lambda g: (ratio(g, -1e6, 1e6), ratio(g, -1e6, 1e6)), None),
    "max": (q.max, max, lambda g: (ratio(g, -1e6, 1e6), ratio(g, -1e6, 1e6)), None),
}

# The heads with a formula in doubles whose value at rationals is an
# integer, a sign or one of the arguments: exact however the argument
# rounds, they need no ball.
EXACT_WITHOUT_BALL = {"sign", "heaviside", "min", "max"}


def test_every_head_with_a_double_formula_has_a_ball():
    reg = q.PrimitiveRegistry.default_registry()
    names = {row["name"] for row in reg.coverage_report()}
    numeric = {n for n in names if reg.capabilities(n)["numeric_f64"]}
    assert set(HEADS) - {"EllipticE2"} == numeric
    for n in numeric - EXACT_WITHOUT_BALL:
        assert reg.capabilities(n)["numeric_ball"], n


def points(name):
    """40 seeded points of the head's domain."""
    rng = random.Random(f"rounding-{name}")
    out = []
    while len(out) < 40:
        xs = HEADS[name][2](rng)
        if name == "gamma" and not not_pole(xs[0]):
            continue
        if name == "atan2" and xs == (0, 0):
            continue
        out.append(xs)
    return out


def near_midpoints(name, count=3):
    """Points whose value lies within about 10^-60 (relative) of the midpoint
    of two neighbouring doubles: found by mpmath from a seeded start, the
    moved argument then rounded to a rational of 60 decimals."""
    build, f, sample, at = HEADS[name]
    rng = random.Random(f"midpoint-{name}")
    out = []
    with mpmath.workdps(DIGITS):
        while len(out) < count:
            xs = list(sample(rng))
            if name == "gamma" and not not_pole(xs[0]):
                continue
            args = [mp(x) for x in xs]
            d = float(f(*args))
            if d == 0 or not math.isfinite(d):
                continue
            mid = (mpmath.mpf(d) + mpmath.mpf(math.nextafter(d, math.inf))) / 2

            def moved(t):
                a = list(args)
                a[at] = t
                return f(*a) - mid

            try:
                root = mpmath.findroot(moved, args[at], tol=mpmath.mpf(10) ** (-DIGITS + 20))
            except (ValueError, ZeroDivisionError):
                continue
            if not isinstance(root, mpmath.mpf):
                continue
            xs[at] = Fraction(int(mpmath.nint(root * mpmath.mpf(10) ** 60)), 10**60)
            value = f(*[mp(x) for x in xs])
            if not isinstance(value, mpmath.mpf):
                continue
            # The case is hard: its value lies far inside one ulp's 2^-100.
            if abs(value - mid) > abs(mid) * mpmath.mpf(2) ** -150:
                continue
            out.append(tuple(xs))
    return out


@pytest.mark.parametrize("name", HEADS)
def test_rational_constants_round_once(name):
    build, f, _, at = HEADS[name]
    for xs in points(name) + (near_midpoints(name) if at is not None else []):
        with mpmath.workdps(DIGITS):
            want = nearest(f(*[mp(x) for x in xs]))
        got = evaluated(build(*[node(x) for x in xs]))
        assert bits(got) == bits(want), (name, [str(x) for x in xs], got, want)


I, R = P.integer, P.rational


@pytest.mark.parametrize(
    "make, want",
    [
        # Two readings of one angle subtract to 0 exactly.
        (lambda: I(10**20) * (q.atan2(I(79), R(1384, 7)) - q.atan(R(553, 1384))), lambda: mpmath.mpf(0)),
        (lambda: q.atan2(I(0), I(-3)), lambda: mpmath.pi),
        (lambda: q.atan2(I(-2), I(0)), lambda: -mpmath.pi / 2),
        # A constant tiny beside another keeps its value.
        (lambda: q.elliptic_k(R(1, 2)) + node(Fraction(1, 10**30)) - q.elliptic_k(R(1, 2)),
         lambda: mpmath.mpf(10) ** -30),
        # The argument is not rounded to 1 first.
        (lambda: q.elliptic_k(I(1) - node(Fraction(1, 10**30))), lambda: mpmath.ellipk(1 - mpmath.mpf(10) ** -30)),
        (lambda: q.elliptic_e(I(1) - node(Fraction(1, 10**30))), lambda: mpmath.ellipe(1 - mpmath.mpf(10) ** -30)),
        (lambda: q.elliptic_e(I(1)), lambda: mpmath.mpf(1)),
        (lambda: q.elliptic_f(R(1, 2), I(3)), lambda: mpmath.ellipf(0.5, 3)),
        (lambda: q.elliptic_e(I(5), I(1)), lambda: 4 + mpmath.sin(5)),
        (lambda: q.elliptic_pi(R(3, 2), R(1, 2), R(1, 3)), lambda: mpmath.ellippi(1.5, 0.5, mpmath.mpf(1) / 3)),
        (lambda: q.elliptic_f(I(10**6), R(-1, 3)), lambda: mpmath.ellipf(10**6, -mpmath.mpf(1) / 3)),
    ],
)
def test_constants_of_atan2_and_the_elliptic_integrals(make, want):
    with mpmath.workdps(DIGITS):
        expected = nearest(want())
    assert bits(evaluated(make())) == bits(expected)


@pytest.mark.parametrize(
    "make",
    [
        lambda: q.elliptic_k(I(1)),
        lambda: q.elliptic_k(I(1) + node(Fraction(1, 10**30))),
        lambda: q.elliptic_e(R(3, 2)),
        # Past the domain by less than the doubles tell: no neighbour's value.
        lambda: q.elliptic_e(I(1) + node(Fraction(1, 10**30))),
        lambda: q.elliptic_e(I(2), I(1) + node(Fraction(1, 10**30))),
        lambda: q.elliptic_f(I(1), q.sin(I(1)) ** I(-2) + node(Fraction(1, 10**30))),
        lambda: q.elliptic_f(I(1), I(2)),
        lambda: q.elliptic_pi(I(2), I(1), R(1, 2)),
        lambda: q.atan2(I(0), I(0)),
    ],
)
def test_constants_outside_the_domain_have_no_value(make):
    with pytest.raises(ValueError, match="could not be evaluated"):
        q.eval_expr(make(), {})
