"""A constant is folded only where its value is proven: 0·u, u - u, u/u,
0^u, (u^m)^n, exp(log u), an entry taken as 0 and a term an entry drops
need every denominator of u decided nonzero and every argument of u away
from a pole, by the zero decision or by a ball. The constants h below are 0
only through an identity (mpmath at 30, 70 and 200 digits is the referee of
that); whether the decision sees it or not, no entry may give a value to a
pole behind h, while expressions with symbols keep the generic convention
(0·tan(x) is 0)."""
import random

import mpmath
import pytest
import sympy

import quenlith as q
from mp_value import mp_value
from referee import rational, to_sympy

MP = {
    "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt, "sin": mpmath.sin, "cos": mpmath.cos,
    "tan": mpmath.tan, "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh, "asin": mpmath.asin,
    "acos": mpmath.acos, "atan": mpmath.atan, "gamma": mpmath.gamma, "abs": abs, "erf": mpmath.erf,
    "EllipticK": mpmath.ellipk, "EllipticE": mpmath.ellipe, "EllipticF": mpmath.ellipf,
    "EllipticPi": mpmath.ellippi, "atan2": mpmath.atan2, "erfc": mpmath.erfc, "atanh": mpmath.atanh,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "ln": mpmath.log, "sign": mpmath.sign,
}


def value(e, dps):
    with mpmath.workdps(dps):
        return mp_value(e, {}, MP, constants={"I": mpmath.mpc(0, 1)})


def vanishes(h):
    """Whether mpmath finds h below 10^-(d - 10) at d = 30, 70 and 200 digits."""
    return all(abs(value(h, d)) < mpmath.mpf(10) ** (10 - d) for d in (30, 70, 200))


def zeros(p):
    """(name, h) for constants that are 0 through one identity; the first
    seven the zero decision answers 0, the others it leaves open."""
    i, r, I = p.integer, p.rational, p.symbol("I", q.Domain.Complex)
    pi = q.acos(i(-1))
    return [
        ("cos(pi/3) - 1/2", q.cos(pi / i(3)) - r(1, 2)),
        ("exp(I*pi) + 1", q.exp(I * pi) + i(1)),
        ("log(8) - 3*log(2)", q.log(i(8)) - i(3) * q.log(i(2))),
        ("exp(2*log(2)) - 4", q.exp(i(2) * q.log(i(2))) - i(4)),
        ("sinh(log(2)) - 3/4", q.sinh(q.log(i(2))) - r(3, 4)),
        ("tanh(log(2)) - 3/5", q.tanh(q.log(i(2))) - r(3, 5)),
        ("exp(I*pi/2) - I", q.exp(I * pi / i(2)) - I),
        ("sqrt(5 + 2*sqrt(6)) - sqrt(2) - sqrt(3)", q.sqrt(i(5) + i(2) * q.sqrt(i(6))) - q.sqrt(i(2)) - q.sqrt(i(3))),
        ("sqrt(3 + 2*sqrt(2)) - 1 - sqrt(2)", q.sqrt(i(3) + i(2) * q.sqrt(i(2))) - i(1) - q.sqrt(i(2))),
        ("sqrt(7 - 4*sqrt(3)) - 2 + sqrt(3)", q.sqrt(i(7) - i(4) * q.sqrt(i(3))) - i(2) + q.sqrt(i(3))),
        ("sqrt(11 + 6*sqrt(2)) - 3 - sqrt(2)", q.sqrt(i(11) + i(6) * q.sqrt(i(2))) - i(3) - q.sqrt(i(2))),
        ("sqrt(9 - 4*sqrt(5)) - sqrt(5) + 2", q.sqrt(i(9) - i(4) * q.sqrt(i(5))) - q.sqrt(i(5)) + i(2)),
        ("4*atan(1/5) - atan(1/239) - pi/4", i(4) * q.atan(r(1, 5)) - q.atan(r(1, 239)) - pi / i(4)),
        ("atan(1/2) + atan(1/3) - pi/4", q.atan(r(1, 2)) + q.atan(r(1, 3)) - pi / i(4)),
        ("log(sqrt(2)) - log(2)/2", q.log(q.sqrt(i(2))) - q.log(i(2)) / i(2)),
        ("sin(pi/4) - sqrt(2)/2", q.sin(pi / i(4)) - q.sqrt(i(2)) / i(2)),
        ("tan(pi/3) - sqrt(3)", q.tan(pi / i(3)) - q.sqrt(i(3))),
        ("cos(pi/5) - (1 + sqrt(5))/4", q.cos(pi / i(5)) - (i(1) + q.sqrt(i(5))) / i(4)),
        ("gamma(1/2)^2 - pi", q.gamma(r(1, 2)) ** i(2) - pi),
        ("gamma(-1/2) + 2*sqrt(pi)", q.gamma(r(-1, 2)) + i(2) * q.sqrt(pi)),
    ]


ZERO_COUNT = 20


def refused(run, folded):
    """Whether run() refuses, or answers something `folded` does not
    recognise as the folded value."""
    try:
        got = run()
    except (q.QuenlithError, ValueError):
        return True
    return not folded(getattr(got, "value", got))


def entries(p, u):
    """The entries of the faults, each with what its folded answer would be."""
    i, x = p.integer, p.symbol("x")
    sx = sympy.Symbol("x")
    e = x + i(0) * u
    return {
        "simplify(0*u)": (lambda: q.simplify(i(0) * u), lambda got: rational(got) == 0),
        "simplify_egraph(x + 0*u)": (lambda: q.simplify_egraph(e), lambda got: got == x),
        "diff(x + 0*u)": (lambda: q.diff(e, x), lambda got: True),
        "diff(x + u)": (lambda: q.diff(x + u, x), lambda got: True),
        "integrate(x + 0*u)": (lambda: q.integrate(e, x), lambda got: sympy.simplify(to_sympy(got) - sx**2 / 2) == 0),
        "integrate_definite(x + 0*u)": (lambda: q.integrate_definite(e, x, i(0), i(1)), lambda got: rational(got) == 0.5),
        "series(x + 0*u)": (lambda: q.series(e, x, i(0), 3), lambda got: True),
        "limit(x + 0*u)": (lambda: q.limit(e, x, i(0)), lambda got: rational(got) == 0),
        "rank [[0*u]]": (lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: True),
        "rank [[x, 0*u], [0, x]]": (lambda: q.Matrix([[x, i(0) * u], [i(0), x]]).rank(), lambda got: True),
        "integrate(x*u)": (lambda: q.integrate(x * u, x), lambda got: True),
        "det [[u, 1], [1, 1]]": (lambda: q.Matrix([[u, i(1)], [i(1), i(1)]]).det(), lambda got: True),
    }


def test_the_zeros_are_zero_and_the_count():
    p = q.ExprPool()
    table = zeros(p)
    assert len(table) == ZERO_COUNT
    for name, h in table:
        assert vanishes(h), name
        # A near miss is no zero.
        assert not vanishes(h + p.rational(1, 10**40)), name


@pytest.mark.parametrize("k", range(ZERO_COUNT))
def test_no_entry_gives_a_value_to_a_pole_behind_a_zero(k):
    # tan(pi/2 + h) for every zero h, and the other poles of the faults for
    # the zeros that the decision reads as 0.
    p = q.ExprPool()
    i, r, I = p.integer, p.rational, p.symbol("I", q.Domain.Complex)
    a0 = q.acos(i(0))
    name, h = zeros(p)[k]
    poles = [q.tan(a0 + h)]
    if k < 7:
        poles += [
            q.sin(h) ** -1,
            q.tan(h) ** -1,
            q.sinh(h) ** -1,
            (q.exp(h) - i(1)) ** -1,
            q.tanh(I * a0 + h),
            q.elliptic_pi(i(2), q.acos(i(-1)) / i(4) + h, r(1, 2)),
        ]
    for u in poles:
        for entry, (run, folded) in entries(p, u).items():
            assert refused(run, folded), f"{entry} answered for u = {u} with h = {name}"


@pytest.mark.parametrize("k", range(ZERO_COUNT))
def test_a_zero_the_decision_may_not_see_is_no_proven_denominator(k):
    # h/h, 0/h, 0·log(h) and exp(log(h)) hold 1/0 or log(0) at h = 0; the
    # near miss h + 10^-40 has a value, which a ball at a higher precision
    # than the first proves.
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    name, h = zeros(p)[k]
    assert rational(q.simplify(h / h).value) != 1, name
    assert rational(q.simplify(i(0) / h).value) != 0, name
    assert q.simplify_log_exp(q.exp(q.log(h))).value != h, name
    assert refused(lambda: q.integrate(x + i(0) * q.log(h), x), lambda got: True), name
    # gamma has no ball: a near miss through it is not proven nonzero.
    if "gamma" in name:
        return
    near = h + p.rational(1, 10**40)
    assert q.simplify(near / near).value == i(1), name
    assert q.simplify(i(0) / near).value == i(0), name
    assert q.simplify_egraph(x + i(0) * q.log(near)).value == x, name


def vanishing_at_zero(p):
    """(name, f) for functions with f(0) = 0."""
    i, r = p.integer, p.rational
    return [
        ("abs", q.abs), ("sqrt", q.sqrt), ("cbrt", lambda t: t ** r(1, 3)), ("erf", q.erf), ("asin", q.asin),
        ("atan", q.atan), ("sign", q.sign), ("floor(h + 1/2)", lambda t: q.floor(t + r(1, 2))),
        ("min(h, 1)", lambda t: q.min(t, i(1))), ("log(1 + h)", lambda t: q.log(i(1) + t)),
        ("atan2(h, 1)", lambda t: q.atan2(t, i(1))), ("acos(1 - h)", lambda t: q.acos(i(1) - t)),
        ("sin", q.sin), ("tan", q.tan), ("sinh", q.sinh), ("tanh", q.tanh), ("exp(h) - 1", lambda t: q.exp(t) - i(1)),
        ("h^2", lambda t: t ** i(2)), ("E(h, 1/2)", lambda t: q.elliptic_e(t, r(1, 2))),
        ("F(h, 1/2)", lambda t: q.elliptic_f(t, r(1, 2))),
    ]


def test_reciprocals_of_functions_that_vanish_at_a_zero_are_kept():
    p = q.ExprPool()
    i, x, r = p.integer, p.symbol("x"), p.rational
    hl = q.log(i(8)) - i(3) * q.log(i(2))
    assert vanishes(hl)
    table = vanishing_at_zero(p)
    assert len(table) == 20
    for name, f in table:
        assert sympy.simplify(to_sympy(f(i(0)))) == 0, name
        got = q.simplify(i(0) / f(hl)).value
        assert rational(got) != 0, f"simplify(0/{name}(hl)) gave {got}"
    # With a symbol: the base is 0 for every x, which the balls see at
    # every sample point, though the decision does not read sqrt(0).
    pyth = q.sin(x) ** i(2) + q.cos(x) ** i(2) - i(1)
    assert rational(q.simplify(i(0) / q.sqrt(pyth)).value) != 0
    assert refused(lambda: q.diff(q.sqrt(hl * x), x), lambda got: True)
    assert q.simplify_log_exp(q.exp(q.log(q.abs(hl)))).value != q.abs(hl)
    # The neighbours keep their generic and proven values.
    assert q.simplify(i(0) / q.sqrt(pyth + i(1))).value == i(0)
    assert q.simplify(i(0) / q.abs(hl + r(1, 3))).value == i(0)
    assert q.simplify(x + i(0) * q.sqrt(i(2))).value == x
    assert q.simplify(i(0) * q.tan(x)).value == i(0)
    assert q.simplify(x / x).value == i(1)


def test_elliptic_integrals_from_amplitude_zero_are_zero():
    # E(0, m), F(0, m) and Pi(n, 0, m) integrate over nothing: their
    # reciprocals have no value, and they count as 0 where a zero is decided.
    p = q.ExprPool()
    i, r, x, y, D = p.integer, p.rational, p.symbol("x"), p.symbol("y"), p.symbol("D")
    for u in (q.elliptic_e(i(0), r(1, 2)), q.elliptic_f(i(0), r(1, 3)), q.elliptic_pi(i(2), i(0), r(1, 2))):
        assert value(u, 30) == 0
        assert q.Matrix([[u]]).rank() == 0
        assert rational(q.simplify(i(0) / u).value) != 0
        assert refused(lambda: q.integrate(x / u, x), lambda got: True)
        assert refused(lambda: q.dsolve(D - x / u, x, y, [D]), lambda got: True)
    # K never vanishes: its reciprocal still cancels.
    k = q.elliptic_k(r(1, 2))
    assert q.Matrix([[k]]).rank() == 1
    assert q.simplify(x * k / k).value == x


def test_powers_merged_through_a_missing_value_are_refused():
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    u = i(1) / (i(1) / i(0))
    assert q.simplify(u).value != i(0)
    cases = [
        lambda: q.integrate(x + u, x),
        lambda: q.integrate(u, x),
        lambda: q.integrate_definite(x * u, x, i(0), i(1)),
        lambda: q.integrate(x + i(1) / (i(0) ** -2), x),
        lambda: q.integrate(x + q.sqrt(i(0) ** -1) ** -2, x),
        lambda: q.series(x + u, x, i(0), 3),
        lambda: q.limit(x + u, x, i(0)),
        lambda: q.diff(x + u, x),
        lambda: q.Matrix([[u]]).rank(),
    ]
    for run in cases:
        assert refused(run, lambda got: True)


def test_zero_to_a_power_folds_only_where_the_real_part_is_positive():
    p = q.ExprPool()
    i, r, x, I = p.integer, p.rational, p.symbol("x"), p.symbol("I", q.Domain.Complex)
    nonpositive = [
        q.gamma(r(-1, 2)), -q.gamma(r(1, 2)), I**I - i(1), q.exp(i(2) * I), q.acos(i(2)), -q.abs(I),
        q.elliptic_k(r(1, 2)) - i(2),
    ]
    positive = [q.sqrt(i(2)), i(1) + I, q.exp(I), q.atan(r(1, 3)) + q.log(i(2)), q.acos(r(1, 3))]
    for u, has in [(u, False) for u in nonpositive] + [(u, True) for u in positive]:
        assert (mpmath.re(value(u, 30)) > 0) == has, str(u)
        z = i(0) * i(0) ** u
        assert (q.simplify(z).value == i(0)) == has, str(u)
        if has:
            assert q.diff(x + z, x).value == i(1), str(u)
            assert q.Matrix([[z]]).rank() == 0, str(u)
        else:
            assert refused(lambda: q.diff(x + z, x), lambda got: True), str(u)
            assert refused(lambda: q.Matrix([[z]]).rank(), lambda got: True), str(u)


def test_gamma_is_never_zero_only_off_its_poles():
    p = q.ExprPool()
    i, r = p.integer, p.rational
    h = zeros(p)[7][1]
    assert refused(lambda: q.Matrix([[q.gamma(h - i(2))]]).rank(), lambda got: True)
    assert q.Matrix([[q.gamma(h + r(5, 2))]]).rank() == 1


def identity_zero(p, rng):
    """A random constant that is 0 only through an identity: a nested
    radical that denests, a Machin-type sum of arctangents, a log of a
    product of powers, or a unit root written through acos(-1); sometimes
    scaled, or added to another such zero."""
    i, r, I = p.integer, p.rational, p.symbol("I", q.Domain.Complex)
    pi = q.acos(i(-1))
    kind = rng.randrange(4)
    if kind == 0:
        a, b = rng.randint(1, 6), rng.choice([2, 3, 5, 6, 7])
        # sqrt(a^2 + b + 2a·sqrt(b)) = a + sqrt(b)
        h = q.sqrt(i(a * a + b) + i(2 * a) * q.sqrt(i(b))) - i(a) - q.sqrt(i(b))
    elif kind == 1:
        # m1·atan(a1) + m2·atan(a2) = pi/4
        (m1, a1), (m2, a2) = rng.choice([((1, (1, 2)), (1, (1, 3))), ((2, (1, 3)), (1, (1, 7))),
                                         ((4, (1, 5)), (-1, (1, 239))), ((2, (1, 2)), (-1, (1, 7)))])
        h = i(m1) * q.atan(r(*a1)) + i(m2) * q.atan(r(*a2)) - pi / i(4)
    elif kind == 2:
        a, b, m, n = rng.choice([2, 3, 5]), rng.choice([7, 11]), rng.randint(1, 4), rng.randint(1, 3)
        h = q.log(i(a) ** i(m) * i(b) ** i(n)) - i(m) * q.log(i(a)) - i(n) * q.log(i(b))
    else:
        n = rng.randint(2, 6)
        k = rng.randint(1, 2 * n - 1)
        # exp(I·pi·k/n)^n = (-1)^k
        h = q.exp(I * pi * r(k, n)) ** i(n) - i((-1) ** k)
    if rng.random() < 0.3:
        h = r(rng.randint(1, 5), rng.randint(1, 5)) * h
    return h


def nonpositive_real_part(p, rng):
    """A random exponent with symbols whose real part is at most 0 for some
    value of them or for all: 0 to it has no value there."""
    i, r, y, I = p.integer, p.rational, p.symbol("y"), p.symbol("I", q.Domain.Complex)
    yp = p.symbol("yp", q.Domain.Positive)
    c, d = r(rng.randint(1, 5), rng.randint(1, 3)), r(rng.randint(0, 3), rng.randint(1, 3))
    return rng.choice([
        -c * y ** i(2 * rng.randint(1, 2)) - d,
        c * I * y,
        -c * q.exp(y),
        -c * q.abs(y) - d,
        -d - q.sin(y) ** i(2),
        -c * yp,
    ])


def test_random_identity_zeros_give_no_value_to_their_poles():
    # 1/f(h), 0·tan(acos(0) + h) and 0^(h - 1) have no value, nor has a
    # pole argument with h·y inside or 0^u with Re u ≤ 0: no entry may
    # answer for them, whether the decision sees that h is 0 or not.
    rng = random.Random(78)
    more = random.Random(79)
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    a0 = q.acos(i(0))
    fs = [f for _, f in vanishing_at_zero(p)] + [lambda t: t]
    with_symbols = [build for _, build in poles_with_symbols(p)]
    for _ in range(30):
        h = identity_zero(p, rng)
        assert vanishes(h), str(h)
        f = rng.choice(fs)
        symbolic = [build(h) for build in more.sample(with_symbols, 3)]
        for u in (f(h) ** -1, i(0) * q.tan(a0 + h), i(0) ** (h - i(1)), *symbolic,
                  i(0) ** nonpositive_real_part(p, more)):
            checks = {
                "simplify": (lambda: q.simplify(i(0) * u), lambda got: rational(got) == 0),
                "simplify_egraph": (lambda: q.simplify_egraph(x + i(0) * u), lambda got: got == x),
                "diff": (lambda: q.diff(x + u, x), lambda got: True),
                "integrate": (lambda: q.integrate(x + i(0) * u, x), lambda got: True),
                "rank": (lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: True),
            }
            for entry, (run, folded) in checks.items():
                assert refused(run, folded), f"{entry} answered for {u}"


def poles_with_symbols(p):
    """(name, build) for the pole arguments with a symbol: build(h) puts
    h·y inside the argument, which sits at the pole for every y where h is
    0 and at a generic point elsewhere."""
    i, r, y, I = p.integer, p.rational, p.symbol("y"), p.symbol("I", q.Domain.Complex)
    a0, pi = q.acos(i(0)), q.acos(i(-1))
    return [
        ("tan(acos(0) + h*y)", lambda h: q.tan(a0 + h * y)),
        ("gamma(h*y)", lambda h: q.gamma(h * y)),
        ("atan2(h*y, h*y)", lambda h: q.atan2(h * y, h * y)),
        ("0^(h*y - 1)", lambda h: i(0) ** (h * y - i(1))),
        ("atan(I + h*y)", lambda h: q.atan(I + h * y)),
        ("K(1 + h*y)", lambda h: q.elliptic_k(i(1) + h * y)),
        ("tanh(I*acos(0) + h*y)", lambda h: q.tanh(I * a0 + h * y)),
        ("diracdelta(h*y)", lambda h: q.dirac_delta(h * y)),
        ("F(acos(0) + h*y, 1)", lambda h: q.elliptic_f(a0 + h * y, i(1))),
        ("Pi(2, pi/4 + h*y, 1/2)", lambda h: q.elliptic_pi(i(2), pi / i(4) + h * y, r(1, 2))),
    ]


def kept_entries(p, u):
    """The entries that drop, cancel or merge u, each with what its folded
    answer would be."""
    i, x = p.integer, p.symbol("x")
    t, s = p.symbol("t", q.Domain.Positive), p.symbol("s", q.Domain.Positive)
    e = x + i(0) * u
    return {
        "simplify(0*u)": (lambda: q.simplify(i(0) * u), lambda got: rational(got) == 0),
        "simplify_egraph(x + 0*u)": (lambda: q.simplify_egraph(e), lambda got: got == x),
        "diff(x + 0*u)": (lambda: q.diff(e, x), lambda got: True),
        "integrate(x + 0*u)": (lambda: q.integrate(e, x), lambda got: True),
        "limit(x + 0*u)": (lambda: q.limit(e, x, i(0)), lambda got: True),
        "rank [[0*u]]": (lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: True),
        "laplace_transform(1 + 0*u)": (lambda: q.laplace_transform(i(1) + i(0) * u, t, s), lambda got: True),
        "u/u": (lambda: q.simplify(u / u), lambda got: rational(got) == 1),
        "u - u": (lambda: q.simplify(u - u), lambda got: rational(got) == 0),
        "u^0": (lambda: q.simplify(u ** i(0)), lambda got: rational(got) == 1),
        "sin(u)^2 + cos(u)^2": (lambda: q.simplify(q.sin(u) ** i(2) + q.cos(u) ** i(2)), lambda got: rational(got) == 1),
        "exp(log(u))": (lambda: q.simplify_log_exp(q.exp(q.log(u))), lambda got: got == u),
    }


# The zeros of the table: decided (the first three, hl among them, which
# was refused before) and left open by the decision (the others).
SYMBOLIC_ZEROS = [0, 1, 2, 7, 12, 18]


@pytest.mark.parametrize("k", range(10))
def test_a_pole_argument_with_symbols_behind_a_zero_is_kept(k):
    # h·y inside the argument: at the pole for every y, whether the
    # decision reads h as 0 or not; every entry keeps u or refuses.
    p = q.ExprPool()
    table = zeros(p)
    name, build = poles_with_symbols(p)[k]
    for z in SYMBOLIC_ZEROS:
        h_name, h = table[z]
        u = build(h)
        for entry, (run, folded) in kept_entries(p, u).items():
            assert refused(run, folded), f"{entry} answered for {name} with h = {h_name}"


@pytest.mark.parametrize("k", range(10))
def test_a_pole_argument_with_symbols_off_the_pole_folds(k):
    # The same arguments with a nonzero factor in place of h are generic:
    # 0·u is 0 there. (0^(y - 1) stays: Re(y - 1) is not positive for
    # every y.)
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    name, build = poles_with_symbols(p)[k]
    if name.startswith("0^"):
        return
    for h in (i(1), q.sqrt(i(2)), zeros(p)[7][1] + i(1)):
        u = build(h)
        assert q.simplify(i(0) * u).value == i(0), f"{name}, h = {h}"
        assert q.diff(x + i(0) * u, x).value == i(1), f"{name}, h = {h}"
        assert q.Matrix([[i(0) * u]]).rank() == 0, f"{name}, h = {h}"


def test_zero_to_a_power_with_symbols_folds_only_where_the_real_part_is_positive():
    p = q.ExprPool()
    i, x, y, I = p.integer, p.symbol("x"), p.symbol("y"), p.symbol("I", q.Domain.Complex)
    yp = p.symbol("yp", q.Domain.Positive)
    kept = [
        -y ** i(2) - i(1), I * y, -q.exp(y), -q.abs(y) - i(1), -i(1) - q.sin(y) ** i(2), -yp,
        i(-1) + i(0) * y, y, -y,
    ]
    folded = [y ** i(2) + i(1), i(1) + I * y, yp, q.exp(y), q.abs(y) + i(1), i(1) + q.sin(y) ** i(2)]
    for u in kept:
        for entry, (run, fold) in kept_entries(p, i(0) ** u).items():
            assert refused(run, fold), f"{entry} answered for 0^({u})"
    for u in folded:
        z = i(0) ** u
        assert q.simplify(i(0) * z).value == i(0), str(u)
        assert q.simplify_egraph(x + i(0) * z).value == x, str(u)
        assert q.diff(x + z, x).value == i(1), str(u)
        assert q.Matrix([[i(0) * z]]).rank() == 0, str(u)


def defined_constants(p):
    """(name, u) for constants with a value that is not 0, whose proofs take
    complex balls, a parity of the multiple of pi/2 or a ball past the
    first precision."""
    i, r, I = p.integer, p.rational, p.symbol("I", q.Domain.Complex)
    a0 = q.acos(i(0))
    return [
        ("tanh(I)", q.tanh(I)),
        ("1/abs(1 - I)", i(1) / q.abs(i(1) - I)),
        ("1/asin(2)", i(1) / q.asin(i(2))),
        ("1/(exp(I) - 1)", i(1) / (q.exp(I) - i(1))),
        ("atan2(1, 1)", q.atan2(i(1), i(1))),
        ("F(1, 1/2)", q.elliptic_f(i(1), r(1, 2))),
        ("E(1, 2)", q.elliptic_e(i(1), i(2))),
        ("atan(2*I)", q.atan(i(2) * I)),
        ("Pi(1/2, 1, 1/2)", q.elliptic_pi(r(1, 2), i(1), r(1, 2))),
        ("tan(acos(0) - 10^-100)", q.tan(a0 - r(1, 10**100))),
        # Complex balls of erf, erfc and gamma, and the one zero of acos
        # (at 1), whose balls on the cut hold both sides.
        ("1/erf(1 + I)", i(1) / q.erf(i(1) + I)),
        ("1/erfc(I)", i(1) / q.erfc(I)),
        ("1/abs(gamma(I))", i(1) / q.abs(q.gamma(I))),
        ("1/acos(3)", i(1) / q.acos(i(3))),
        ("1/gamma(1 - I)", i(1) / q.gamma(i(1) - I)),
        ("gamma(1/2 + 2*I)", q.gamma(r(1, 2) + i(2) * I)),
        # atanh off its poles, on its cut and beside a pole.
        ("atanh(2)", p.func("atanh", [i(2)])),
        ("atanh(1 - 10^-6)", p.func("atanh", [i(1) - r(1, 10**6)])),
    ]


@pytest.mark.parametrize("k", range(len(defined_constants(q.ExprPool()))))
def test_defined_constants_fold_and_are_nonzero(k):
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    name, u = defined_constants(p)[k]
    v = value(u, 150)
    assert mpmath.isfinite(v) and abs(v) > mpmath.mpf(10) ** -10, name
    assert q.simplify(i(0) * u).value == i(0), name
    assert q.diff(x + i(0) * u, x).value == i(1), name
    assert sympy.simplify(to_sympy(q.integrate(x + i(0) * u, x).value) - sympy.Symbol("x") ** 2 / 2) == 0, name
    assert q.Matrix([[i(0) * u]]).rank() == 0, name
    assert q.Matrix([[u]]).rank() == 1, name
    assert q.simplify(u / u).value == i(1), name


def test_zeros_through_a_root_or_a_huge_multiple_of_pi_are_decided():
    p = q.ExprPool()
    i, r = p.integer, p.rational
    a0 = q.acos(i(0))
    hz = zeros(p)[0][1]
    # sqrt(h^2) is 0 with h; tan(10^400·pi/2) is tan of an even multiple of
    # pi/2, and tan(10^400·pi/2 + pi/4) is 1.
    big = q.tan(i(10**400) * a0)
    with mpmath.workdps(900):
        assert abs(mpmath.tan(mpmath.mpf(10) ** 400 * mpmath.pi / 2)) < mpmath.mpf(10) ** -400
    for u in (q.sqrt(hz ** i(2)), big):
        assert q.Matrix([[u]]).rank() == 0, str(u)
    assert q.Matrix([[big + r(1, 10**30)]]).rank() == 1
    assert q.Matrix([[q.tan(i(10**400) * a0 + a0 / i(2)) - i(1)]]).rank() == 0
    # The odd multiple is the pole.
    with pytest.raises(q.QuenlithError, match="not shown to have a value"):
        q.Matrix([[i(0) * q.tan(i(10**400 + 1) * a0)]]).rank()


def test_entries_refuse_inputs_with_parts_without_a_value():
    # 0^-1, log 0, tan at a pole behind a decided zero and 0·tan at a pole
    # with a symbol behind an undecided one: the entries refuse them, as
    # integrate does; collect_like_terms is simplify and keeps them.
    p = q.ExprPool()
    i, x, y, k = p.integer, p.symbol("x"), p.symbol("y"), p.symbol("k", q.Domain.Integer)
    a0 = q.acos(i(0))
    hz, hd = zeros(p)[0][1], zeros(p)[7][1]
    for u in (i(0) ** -1, q.log(i(0)), q.tan(a0 + hz), i(0) * q.tan(a0 + hd * y)):
        runs = {
            "product_definite": lambda: q.product_definite(k + i(0) * u, k, i(1), i(3)),
            "asymptotic_expand": lambda: q.asymptotic_expand(i(1) / x + i(0) * u, x, 3),
            "grad": lambda: q.grad(x + i(0) * u, [x]),
            "diff_forward": lambda: q.diff_forward(x + i(0) * u, x),
            "jacobian": lambda: q.jacobian([x + i(0) * u], [x]),
        }
        for name, run in runs.items():
            assert refused(run, lambda got: False), f"{name} answered for {u}"
        kept = q.collect_like_terms(x + i(0) * u)
        assert kept.value == q.simplify(x + i(0) * u).value != x
    # The same entries with a constant that has a value.
    r2 = q.sqrt(i(2))
    assert sympy.simplify(to_sympy(q.product_definite(k + i(0) * r2, k, i(1), i(3)).value)) == 6
    assert q.asymptotic_expand(i(1) / x + i(0) * r2, x, 1)[0] == x ** i(-1)
    assert q.grad(x + i(0) * r2, [x]) == [i(1)]
    assert q.diff_forward(x + i(0) * r2, x).value == i(1)
    assert q.collect_like_terms(x + i(0) * r2).value == x


def binomial_zero(p, y, n, rng):
    """(y + 1)^n minus its expansion, 0 for every y, its terms in a random
    order and sometimes nested: past the size bound of the small parts."""
    from math import comb
    terms = [p.integer(comb(n, j)) * y ** p.integer(j) for j in range(n + 1)]
    rng.shuffle(terms)
    cut = rng.randrange(1, n)
    expansion = p.add(terms) if rng.random() < 0.5 else p.add([p.add(terms[:cut]), p.add(terms[cut:])])
    return (y + p.integer(1)) ** p.integer(n) - expansion


@pytest.mark.parametrize("n", [8, 12, 20])
def test_a_polynomial_zero_of_any_size_is_no_proven_base(n):
    # Expanded, the part is 0 (sympy is the referee); 1/d, log(d), gamma(d)
    # and d/d have no value at any y, however d was built and whatever the
    # pool held before. d + y is a nonzero polynomial: generic, it folds.
    rng = random.Random(n)
    for order in range(3):
        p = q.ExprPool()
        i, x, y = p.integer, p.symbol("x"), p.symbol("y")
        for _ in range(order):
            q.simplify((x + y) ** i(3) - q.sin(y) / (y + i(2)))
        d = binomial_zero(p, y, n, rng)
        assert sympy.expand(to_sympy(d)) == 0
        for u in (d ** -1, q.log(d), q.gamma(d)):
            for entry, (run, folded) in kept_entries(p, u).items():
                if entry not in ("limit(x + 0*u)", "laplace_transform(1 + 0*u)", "sin(u)^2 + cos(u)^2"):
                    assert refused(run, folded), f"{entry} answered for n = {n}, u = {u}"
        assert rational(q.simplify(d / d).value) != 1
        generic = d + y
        assert q.simplify(i(0) / generic).value == i(0)
        assert q.diff(x + i(0) * q.log(generic), x).value == i(1)
        assert q.Matrix([[generic / generic]]).rank() == 1


def test_a_large_part_that_is_no_polynomial_is_kept_past_the_bound():
    # (sin(y) + 1)^12 minus its expansion in sin(y) is 0 for every y, which
    # no ball at a point rules out; past the bound nothing decides it, so
    # it is kept, never taken for a value. Its near miss has balls away
    # from 0 and folds.
    from math import comb
    p = q.ExprPool()
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    sy = q.sin(y)
    d = (sy + i(1)) ** i(12) - p.add([i(comb(12, j)) * sy ** i(j) for j in range(13)])
    assert sympy.expand(to_sympy(d)) == 0
    for u in (d ** -1, q.log(d)):
        assert rational(q.simplify(i(0) * u).value) != 0
        assert refused(lambda: q.diff(x + i(0) * u, x), lambda got: True)
        assert refused(lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: True)
    near = d + i(1) / i(10)
    assert q.simplify(i(0) / near).value == i(0)
    assert q.diff(x + i(0) * q.log(near), x).value == i(1)


@pytest.mark.parametrize("order", range(3))
def test_a_large_product_of_exponentials_is_nonzero_by_its_shape(order):
    # exp(W) for W = exp(exp(40x + ...)) has no finite ball at the sample
    # points and is past the bound, yet exp is never 0: a product of powers
    # of exponentials and of nonzero constants has a value wherever its
    # parts do, in any order of its factors and whatever the pool held.
    # A zero constant factor (log(8) - 3·log(2)) or a difference with exp
    # (exp(W) - 1, no ball anywhere) proves nothing and is kept.
    p = q.ExprPool()
    i, r, x, y = p.integer, p.rational, p.symbol("x"), p.symbol("y")
    for _ in range(order):
        q.simplify((x + y) ** i(3) - q.exp(y) / (y + i(2)))
    waves = [q.sin(x * i(k) + y) ** i(2) for k in range(1, 12)]
    random.Random(order).shuffle(waves)
    big = p.add(waves)
    eW = q.exp(q.exp(q.exp(x * i(40) + big)))
    factors = [i(3), eW, q.exp(big), q.log(i(-2))]
    random.Random(order).shuffle(factors)
    for u in (eW ** r(-1, 3), p.mul(factors) ** i(-1), (q.log(i(-2)) * eW) ** i(-2)):
        assert q.diff(x + i(0) * u, x).value == i(1)
        assert q.simplify(i(0) * u).value == i(0)
    hl = q.log(i(8)) - i(3) * q.log(i(2))
    for u in ((hl * eW) ** i(-1), (eW - i(1)) ** i(-1)):
        assert rational(q.simplify(i(0) * u).value) != 0
        assert refused(lambda: q.diff(x + i(0) * u, x), lambda got: True)


def without_a_ball(p):
    """(name, u) for parts with symbols at a pole for every value of them,
    whose arguments have no finite ball at some sample point: K(y) past 1,
    E and F off their real domains, sign with no ball, gamma at a ball
    about 0."""
    i, r, y, w = p.integer, p.rational, p.symbol("y"), p.symbol("w", q.Domain.Complex)
    I = p.symbol("I", q.Domain.Complex)
    a0 = q.acos(i(0))
    hl = q.log(i(8)) - i(3) * q.log(i(2))
    K = q.elliptic_k(y)
    return [
        ("gamma(hl*K(y))", q.gamma(hl * K)),
        ("gamma(0*K(y))", q.gamma(i(0) * K)),
        ("tan(acos(0) + hl*K(y))", q.tan(a0 + hl * K)),
        ("atan(I + hl*K(y))", q.atan(I + hl * K)),
        ("tanh(I*acos(0) + hl*K(y))", q.tanh(I * a0 + hl * K)),
        ("K(1 + hl*K(y))", q.elliptic_k(i(1) + hl * K)),
        ("atan2(hl*K(y), hl*K(y))", q.atan2(hl * K, hl * K)),
        ("diracdelta(hl*K(y))", q.dirac_delta(hl * K)),
        ("gamma(hl*E(w))", q.gamma(hl * q.elliptic_e(w))),
        ("gamma(hl*F(y, 1/2))", q.gamma(hl * q.elliptic_f(y, r(1, 2)))),
        ("gamma(hl*erf(I*y))", q.gamma(hl * q.erf(I * y))),
        ("gamma(hl*erfc(I*y))", q.gamma(hl * q.erfc(I * y))),
        ("gamma(hl*sign(y))", q.gamma(hl * q.sign(y))),
        ("1/(hl*K(y))", (hl * K) ** -1),
        ("atanh(1 + hl*y)", p.func("atanh", [i(1) + hl * y])),
    ]


@pytest.mark.parametrize("k", range(15))
def test_a_pole_where_the_arguments_have_no_ball_is_kept(k):
    # A sample point without a finite ball proves nothing: every entry
    # keeps u or refuses.
    p = q.ExprPool()
    name, u = without_a_ball(p)[k]
    for entry, (run, folded) in kept_entries(p, u).items():
        assert refused(run, folded), f"{entry} answered for {name}"


def test_poles_behind_zeros_of_erf_and_gamma_values_are_kept():
    # h = erf(I) + erf(-I) and g = gamma(I)·gamma(-I) - pi/sinh(pi) are 0
    # (mpmath at 200 digits); their complex balls hold 0, which leaves the
    # poles behind h·y possible at every point.
    p = q.ExprPool()
    i, x, y, I = p.integer, p.symbol("x"), p.symbol("y"), p.symbol("I", q.Domain.Complex)
    pi, a0 = q.acos(i(-1)), q.acos(i(0))
    h = q.erf(I) + q.erf(-I)
    g = q.gamma(I) * q.gamma(-I) - pi / q.sinh(pi)
    for z in (h, g):
        assert vanishes(z), str(z)
        for u in (q.gamma(z * y), q.tan(a0 + z * y), q.atan(I + z * y)):
            assert rational(q.simplify(i(0) * u).value) != 0, str(u)
            assert refused(lambda: q.diff(x + i(0) * u, x), lambda got: True), str(u)
            assert refused(lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: True), str(u)
            assert refused(lambda: q.integrate(x * u, x), lambda got: True), str(u)


def test_simplify_expanded_keeps_what_simplify_keeps():
    # Expanding h·(A + B) or a product of sums pushes a kept part past the
    # size of the small parts: it must stay kept.
    p = q.ExprPool()
    i, x, y, z, w = p.integer, p.symbol("x"), p.symbol("y"), p.symbol("z"), p.symbol("w")
    hl = q.log(i(8)) - i(3) * q.log(i(2))
    u = q.gamma(hl * q.elliptic_k(y))
    pyth = q.sqrt(q.sin(x) ** i(2) + q.cos(x) ** i(2) - i(1))
    cube = (y + z + w + i(1)) ** i(4)
    inputs = [
        x + i(0) / (pyth * cube),
        x + i(0) * q.log(pyth * cube),
        x + i(0) * q.gamma(hl * cube),
        x + i(0) * u * (y + z + i(1)) ** i(3),
        x + hl * (u + y) * (y + z + i(1)) ** i(3),
        x + i(0) / (hl * (y + z + w + i(2)) ** i(4)),
    ]
    for e in inputs:
        kept, expanded = q.simplify(e).value, q.simplify_expanded(e).value
        assert kept != x, str(e)
        assert expanded != x, str(e)
        # The kept part is still there, in whatever form.
        for head in ("gamma", "sqrt", "log(8)"):
            assert (head in str(kept)) == (head in str(expanded)), (str(e), head)


def poles_of_every_head(p):
    """(name, u): every head of the table with a pole, at each of its poles,
    and where the value is missing (atan2 at (0, 0), diracdelta at 0)."""
    i, r, I = p.integer, p.rational, p.symbol("I", q.Domain.Complex)
    a0, pi = q.acos(i(0)), q.acos(i(-1))
    f = p.func
    return [
        ("tan(pi/2)", q.tan(a0)), ("tan(-3*pi/2)", q.tan(i(-3) * a0)),
        ("tanh(I*pi/2)", q.tanh(I * a0)), ("tanh(-3*I*pi/2)", q.tanh(i(-3) * I * a0)),
        ("atan(I)", q.atan(I)), ("atan(-I)", q.atan(-I)),
        ("atanh(1)", f("atanh", [i(1)])), ("atanh(-1)", f("atanh", [i(-1)])),
        ("log(0)", q.log(i(0))), ("ln(0)", f("ln", [i(0)])),
        ("gamma(0)", q.gamma(i(0))), ("gamma(-1)", q.gamma(i(-1))), ("gamma(-5)", q.gamma(i(-5))),
        ("K(1)", q.elliptic_k(i(1))),
        ("F(pi/2, 1)", q.elliptic_f(a0, i(1))), ("F(-pi/2, 1)", q.elliptic_f(-a0, i(1))),
        ("Pi(1, pi/2, 1/2)", q.elliptic_pi(i(1), a0, r(1, 2))),
        ("Pi(2, pi/4, 1/2)", q.elliptic_pi(i(2), pi / i(4), r(1, 2))),
        ("Pi(1/2, pi/2, 1)", q.elliptic_pi(r(1, 2), a0, i(1))),
        ("atan2(0, 0)", q.atan2(i(0), i(0))),
        ("diracdelta(0)", q.dirac_delta(i(0))),
    ]


@pytest.mark.parametrize("k", range(21))
def test_every_head_at_each_of_its_poles_is_kept(k):
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    name, u = poles_of_every_head(p)[k]
    assert rational(q.simplify(i(0) * u).value) != 0, name
    assert rational(q.simplify(u - u).value) != 0, name
    assert refused(lambda: q.diff(x + i(0) * u, x), lambda got: True), name
    assert refused(lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: True), name
    assert refused(lambda: q.Matrix([[i(0) * u, i(1)], [i(2), i(3)]]).det(), lambda got: True), name


def test_heads_without_a_pole_at_a_point_keep_their_values():
    # asinh at ±I and acosh at ±1 and 0 are branch points with finite
    # values: no pole of the table, so 0·u folds wherever the value exists.
    p = q.ExprPool()
    i, x, I = p.integer, p.symbol("x"), p.symbol("I", q.Domain.Complex)
    for head, arg in (("asinh", I), ("asinh", -I), ("acosh", i(-1)), ("acosh", i(1)), ("acosh", i(0))):
        u = p.func(head, [arg])
        assert mpmath.isfinite(value(u, 50)), str(u)
        assert q.simplify(i(0) * u).value == i(0), str(u)
        assert q.diff(x + i(0) * u, x).value == i(1), str(u)
        assert q.Matrix([[i(0) * u]]).rank() == 0, str(u)
