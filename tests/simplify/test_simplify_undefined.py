"""Undefined is not a number: the rule-based and the e-graph simplifiers
never cancel or annihilate a term or factor that holds an infinity or an
exact constant without a value (or a reciprocal of a base that is 0 for
every value of its symbols), while 0·x is still 0. sympy is the referee
of what each input and each answer is worth."""
import pytest
import sympy

import quenlith as q
from referee import nodes, rational, to_sympy

SIMPLIFIERS = {"simplify": q.simplify, "simplify_egraph": q.simplify_egraph}


def is_undefined(v):
    """Whether a sympy value is undefined or infinite, or holds such a part."""
    bad = (sympy.nan, sympy.zoo, sympy.oo, -sympy.oo)
    return v in bad or any(v.has(b) for b in bad)


def cases(p):
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    yz = y + p.symbol("z")
    oo = p.pos_infinity()
    log0 = q.log(i(0))
    # (name, expression, its value: None when undefined)
    return [
        ("oo - oo", oo - oo, None),
        ("0*oo", p.mul([i(0), oo]), None),
        ("0*2*oo", p.mul([i(0), i(2), oo]), None),
        ("oo/oo", oo / oo, None),
        ("0*log(0)", i(0) * log0, None),
        ("0*gamma(0)", i(0) * q.gamma(i(0)), None),
        ("0*gamma(-2)", i(0) * q.gamma(i(-2)), None),
        ("0*tanh(0)^-1", i(0) * q.tanh(i(0)) ** -1, None),
        ("log(0) - log(0)", log0 - log0, None),
        ("log(0)/log(0)", log0 / log0, None),
        ("0*tan(acos(0))", i(0) * q.tan(q.acos(i(0))), None),
        ("tan(acos(0)) - tan(acos(0))", q.tan(q.acos(i(0))) - q.tan(q.acos(i(0))), None),
        ("0*EllipticK(1)", i(0) * q.elliptic_k(i(1)), None),
        ("EllipticK(1) - EllipticK(1)", q.elliptic_k(i(1)) - q.elliptic_k(i(1)), None),
        ("0*(x + oo)", i(0) * (x + oo), None),
        ("0*log(1 - 1)", i(0) * q.log(i(1) - i(1)), None),
        ("x*oo - x*oo", x * oo - x * oo, None),
        ("0*(2 - 2)^-1", i(0) * (i(2) - i(2)) ** -1, None),
        # Bases with symbols that are 0 for every value of them.
        ("0*(x + 1 - (x + 1))^-1", i(0) * (x + i(1) - (x + i(1))) ** -1, None),
        ("0*(2*x - x - x)^-1/2", i(0) * (i(2) * x - x - x) ** p.rational(-1, 2), None),
        ("0*(x*y - x*y)^-2", i(0) * (x * y - x * y) ** -2, None),
        ("y*(x - x)^-1", y * (x - x) ** -1, None),
        ("exp(log(x - x))", q.exp(q.log(x - x)), None),
        ("0*log(x - x)", i(0) * q.log(x - x), None),
        ("0*log((y + z) - (y + z))", i(0) * q.log(yz - yz), None),
        ("log((y + z) - (y + z)) - log((y + z) - (y + z))", q.log(yz - yz) - q.log(yz - yz), None),
        ("y*log(2*x - x - x)", y * q.log(i(2) * x - x - x), None),
        # What is a number still folds.
        ("0*x", i(0) * x, 0),
        ("0*log(x)", i(0) * q.log(x), 0),
        ("0*log(2)", i(0) * q.log(i(2)), 0),
        ("x + oo - x", x + oo - x, sympy.oo),
        ("x - x", x - x, 0),
        ("x/x", x / x, 1),
    ]


@pytest.mark.parametrize("which", sorted(SIMPLIFIERS))
@pytest.mark.parametrize("k", range(33))
def test_undefined_values_are_not_folded(which, k):
    p = q.ExprPool()
    name, e, value = cases(p)[k]
    got = SIMPLIFIERS[which](e).value
    before, after = to_sympy(e), to_sympy(got)
    if value is None:
        assert is_undefined(before), name
        assert is_undefined(after), f"{which}({name}) gave {got}"
        # The log without a value stays in the answer.
        if "log" in name:
            assert any(n.node()[:2] == ["func", "log"] for n in nodes(got)), f"{which}({name}) gave {got}"
    else:
        assert sympy.simplify(before - value) == 0 or before == value, name
        assert after == value, f"{which}({name}) gave {got}"


def test_case_count():
    assert len(cases(q.ExprPool())) == 33


@pytest.mark.parametrize("which", sorted(SIMPLIFIERS))
def test_zero_times_the_reciprocal_of_an_identity_that_vanishes_stays(which):
    # The bases are 0 by the identities of sin/cos, exp, log and gamma, as
    # 0*(x - x)^-1 is 0 by arithmetic: none of them may fold to 0. gamma has
    # no ball, so the filter cannot look at a point first.
    p = q.ExprPool()
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    bases = [
        q.sin(x) ** 2 + q.cos(x) ** 2 - i(1),
        q.exp(x) * q.exp(y) - q.exp(x + y),
        q.exp(i(2) * x) - q.exp(x) ** 2,
        q.log(i(6)) - q.log(i(2)) - q.log(i(3)),
        q.cosh(x) ** 2 - q.sinh(x) ** 2 - i(1),
        i(2) ** (x + i(1)) - i(2) * i(2) ** x,
        i(3) ** (i(2) * x) - (i(3) ** x) ** i(2),
        q.gamma(x + i(1)) - x * q.gamma(x),
        q.gamma(x + i(2)) - (x + i(1)) * x * q.gamma(x),
        q.gamma(x) - (x - i(1)) * q.gamma(x - i(1)),
    ]
    for base in bases:
        assert sympy.simplify(sympy.expand_log(to_sympy(base), force=True)) == 0, str(base)
        got = SIMPLIFIERS[which](i(0) * base**-1).value
        assert rational(got) is None, f"{which}(0*({base})^-1) gave {got}"
        # The reciprocal of a base that is 0 is still there.
        kept = [n for n in nodes(got) if n.node()[0] == "pow" and (rational(n.node()[2]) or 0) < 0]
        assert any(sympy.simplify(sympy.expand_log(to_sympy(n.node()[1]), force=True)) == 0 for n in kept), str(got)
    # Nonzero bases still fold.
    nonzero = [
        q.sin(x) ** 2 + q.cos(x) ** 2,
        q.exp(x) * q.exp(y) - q.exp(x + y) + i(1),
        i(2) ** (x + i(1)) - i(2) ** x,
        q.gamma(x + i(1)) - q.gamma(x),
    ]
    for base in nonzero:
        assert SIMPLIFIERS[which](i(0) * base**-1).value == i(0)


IDENTITIES = [
    # (the form over mpmath, the form over quenlith with i the imaginary
    # unit, whether it is 0 everywhere)
    (lambda m, u: m.sin(m.asin(u)) - u, lambda p, u, i: q.sin(q.asin(u)) - u, True),
    (lambda m, u: m.cos(m.acos(u)) - u, lambda p, u, i: q.cos(q.acos(u)) - u, True),
    (lambda m, u: m.sin(m.acos(u)) - m.sqrt(1 - u**2), lambda p, u, i: q.sin(q.acos(u)) - q.sqrt(p.integer(1) - u**2), True),
    (lambda m, u: m.cos(m.asin(u)) - m.sqrt(1 - u**2), lambda p, u, i: q.cos(q.asin(u)) - q.sqrt(p.integer(1) - u**2), True),
    (lambda m, u: m.sin(m.acos(u)) - u, lambda p, u, i: q.sin(q.acos(u)) - u, False),
    (lambda m, u: m.sin(m.asin(u)) - m.sqrt(1 - u**2), lambda p, u, i: q.sin(q.asin(u)) - q.sqrt(p.integer(1) - u**2), False),
    (lambda m, u: m.exp(1j * u) - m.cos(u) - 1j * m.sin(u), lambda p, u, i: q.exp(i * u) - q.cos(u) - i * q.sin(u), True),
    (lambda m, u: m.cos(u) - (m.exp(1j * u) + m.exp(-1j * u)) / 2,
     lambda p, u, i: q.cos(u) - (q.exp(i * u) + q.exp(-i * u)) / p.integer(2), True),
    (lambda m, u: m.exp(2j * u) - (m.cos(u) + 1j * m.sin(u)) ** 2,
     lambda p, u, i: q.exp(p.integer(2) * i * u) - (q.cos(u) + i * q.sin(u)) ** p.integer(2), True),
    (lambda m, u: m.exp(1j * u) - m.cos(u) + 1j * m.sin(u), lambda p, u, i: q.exp(i * u) - q.cos(u) + i * q.sin(u), False),
    (lambda m, u: m.exp(2j * u) - m.cos(u) - 1j * m.sin(u),
     lambda p, u, i: q.exp(p.integer(2) * i * u) - q.cos(u) - i * q.sin(u), False),
    (lambda m, u: m.cos(1j * u) - m.cosh(u), lambda p, u, i: q.cos(i * u) - q.cosh(u), True),
    (lambda m, u: m.sin(1j * u) - 1j * m.sinh(u), lambda p, u, i: q.sin(i * u) - i * q.sinh(u), True),
    (lambda m, u: m.cos(1j * u) - m.cosh(2 * u), lambda p, u, i: q.cos(i * u) - q.cosh(p.integer(2) * u), False),
    (lambda m, u: m.sin(1j * u) + 1j * m.sinh(u), lambda p, u, i: q.sin(i * u) + i * q.sinh(u), False),
]


@pytest.mark.parametrize("which", sorted(SIMPLIFIERS))
@pytest.mark.parametrize("k", range(len(IDENTITIES)))
def test_identities_of_the_principal_inverses_and_of_euler(which, k):
    # On the principal branches sin(asin u) = cos(acos u) = u and
    # sin(acos u) = cos(asin u) = sqrt(1 - u^2) for every complex u, cuts
    # included, and exp(i u) = cos u + i sin u; mpmath checks each form at
    # random complex points and on the real cuts, and the reciprocal of a
    # form that is 0 keeps its 0 factor.
    import random

    import mpmath

    value, build, vanishes = IDENTITIES[k]
    rng = random.Random(k)
    points = [mpmath.mpc(rng.uniform(-4, 4), rng.uniform(-4, 4)) for _ in range(20)] + [mpmath.mpf(2), mpmath.mpf(-3)]
    worst = max(abs(value(mpmath, u)) for u in points)
    assert (worst < 1e-12) == vanishes
    p = q.ExprPool()
    x, i = p.symbol("x"), p.symbol("I", "complex")
    for u in (x, x * x + p.integer(2), q.exp(x)):
        got = SIMPLIFIERS[which](p.integer(0) * build(p, u, i) ** -1).value
        assert (got != p.integer(0)) == vanishes, f"{which}: {got}"


@pytest.mark.parametrize("which", sorted(SIMPLIFIERS))
def test_trig_of_an_imaginary_root_that_vanishes_keeps_its_reciprocal(which):
    # cos(i t) = cosh t and sin(i t) = i sinh t, with i t written as
    # (-4)^(1/2) = 2i or as sqrt(-x^2 - 1) = i sqrt(x^2 + 1) for real x:
    # each form is 0 (sympy for the constants, mpmath at random real x for
    # all), so neither 0*E^-1 nor E*E^-1 may fold.
    import random

    import mpmath

    p = q.ExprPool()
    i, x, I = p.integer, p.symbol("x"), p.symbol("I", "complex")
    half = p.rational(1, 2)
    forms = [
        (q.cos(i(-4) ** half) - q.cosh(i(2)), lambda v: mpmath.cos(mpmath.sqrt(-4)) - mpmath.cosh(2)),
        (q.sin(i(-4) ** half) - I * q.sinh(i(2)), lambda v: mpmath.sin(mpmath.sqrt(-4)) - 1j * mpmath.sinh(2)),
        (q.cos(q.sqrt(-x * x - i(1))) - q.cosh(q.sqrt(x * x + i(1))),
         lambda v: mpmath.cos(mpmath.sqrt(-v * v - 1)) - mpmath.cosh(mpmath.sqrt(v * v + 1))),
        (q.sin(q.sqrt(-x * x - i(1))) - I * q.sinh(q.sqrt(x * x + i(1))),
         lambda v: mpmath.sin(mpmath.sqrt(-v * v - 1)) - 1j * mpmath.sinh(mpmath.sqrt(v * v + 1))),
    ]
    rng = random.Random(9)
    for e, value in forms:
        assert max(abs(value(mpmath.mpf(rng.uniform(-5, 5)))) for _ in range(20)) < 1e-12, str(e)
        if not any(n.node()[:2] == ["symbol", "x"] for n in nodes(e)):
            v = to_sympy(e)
            v = v.subs({s: sympy.I for s in v.free_symbols if s.name == "I"})
            assert sympy.simplify(v) == 0, str(e)
        zero_times = SIMPLIFIERS[which](p.integer(0) * e**-1).value
        assert zero_times != p.integer(0), f"{which}(0*({e})^-1) gave {zero_times}"
        ratio = SIMPLIFIERS[which](e * e**-1).value
        assert ratio != p.integer(1), f"{which}(({e})/({e})) gave {ratio}"
    # A form off by one still folds: its base is proven nonzero.
    off = q.cos(i(-4) ** half) - q.cosh(i(2)) + i(1)
    assert SIMPLIFIERS[which](p.integer(0) * off**-1).value == p.integer(0)


def test_zero_times_a_negative_rational_power_of_zero_stays():
    # 0·0^(-1/2) is left alone, as before.
    p = q.ExprPool()
    e = p.integer(0) * p.integer(0) ** p.rational(-1, 2)
    for f in SIMPLIFIERS.values():
        assert f(e).value == e


def rewriter_cases(p):
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    oo, log0, pole = p.pos_infinity(), q.log(i(0)), i(0) ** -1

    def pythagoras(a):
        return q.sin(a) ** 2 + q.cos(a) ** 2

    # (rewriter, expression, its value: None when undefined)
    return [
        (q.simplify_log_exp, q.exp(log0), None),
        (q.simplify_log_exp, i(2) * q.exp(log0), None),
        (q.simplify_log_exp, q.atan(q.exp(log0)), None),
        (q.simplify_log_exp, q.exp(q.log(x - x)), None),
        (q.simplify_log_exp, i(3) * q.exp(q.log(y * x - x * y)), None),
        (q.simplify_trig, pythagoras(log0), None),
        (q.simplify_trig, pythagoras(oo), None),
        (q.simplify_trig, pythagoras(pole), None),
        (q.simplify_trig, y + pythagoras(log0), None),
        # What has a value still rewrites.
        (q.simplify_log_exp, q.exp(q.log(i(2))), 2),
        (q.simplify_log_exp, q.exp(q.log(x)), sympy.Symbol("x")),
        (q.simplify_trig, pythagoras(i(2)), 1),
        (q.simplify_trig, pythagoras(x), 1),
    ]


def test_trig_and_log_exp_rules_give_no_value_to_an_undefined_argument():
    p = q.ExprPool()
    for rewrite, e, value in rewriter_cases(p):
        got = rewrite(e).value
        after = to_sympy(got)
        if value is None:
            assert is_undefined(to_sympy(e)) or to_sympy(e).has(sympy.AccumBounds), str(e)
            assert is_undefined(after) or after.has(sympy.AccumBounds), f"{rewrite.__name__}({e}) gave {got}"
        else:
            assert after == value, f"{rewrite.__name__}({e}) gave {got}"


def undefined_parts(e):
    """The parts of e that have no value: ∞, log(0) and 0 to a negative
    integer power."""
    out = set()
    for n in nodes(e):
        node = n.node()
        if node[0] == "symbol" and node[1] == "\u221e":
            out.add("oo")
        elif node[0] == "func" and node[1] == "log" and rational(node[2][0]) == 0:
            out.add("log0")
        elif node[0] == "pow" and rational(node[1]) == 0 and (rational(node[2]) or 0) < 0:
            out.add("pole")
    return out


@pytest.mark.parametrize("which", sorted(SIMPLIFIERS))
def test_powers_of_an_undefined_base_keep_it(which):
    # A zeroth power or a power that cancels the exponent of a power without
    # a value is no number: sympy's convention u^0 = 1 is not this system's,
    # so the check is that the undefined part is still there.
    p = q.ExprPool()
    i, x, oo = p.integer, p.symbol("x"), p.pos_infinity()
    pole = i(0) ** -1
    for e in [
        oo**0,
        q.log(i(0)) ** 0,
        pole**0,
        (x + oo) ** 0,
        x + q.log(i(0)) ** 0,
        pole**-1,
        (pole**-2) ** -1,
        ((x - x) ** -1) ** -1,
    ]:
        got = SIMPLIFIERS[which](e).value
        assert rational(got) is None, f"{which}({e}) gave {got}"
        assert undefined_parts(got), f"{which}({e}) gave {got}"
    # What has a value still folds.
    assert SIMPLIFIERS[which](x**0).value == i(1)
    assert SIMPLIFIERS[which]((x**-1) ** -1).value == x
    assert SIMPLIFIERS[which]((i(2) ** -1) ** -1).value == i(2)
    assert SIMPLIFIERS[which]((pole**2) ** 2).value == i(0) ** -4


def test_egraph_keeps_a_large_base_that_cancels_to_zero():
    # The base is past the size up to which the definedness predicate looks
    # for a vanishing base; the engine cancels it anyway.
    p = q.ExprPool()
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    big = p.add([q.sin(x * y + i(k)) for k in range(12)])
    a = big - big
    # Nor does it cancel the log of a product that cancels to 0.
    b = x * y - x * y
    for e in [a * a**-1, i(5) + a * a**-1, y * a**-1 * a, (i(2) + a * a**-1) * x, q.log(b) - q.log(b)]:
        got = q.simplify_egraph(e).value
        assert is_undefined(to_sympy(got)), f"simplify_egraph({e}) gave {got}"


def exact_constants(p):
    """(name, constant, whether it has a value): pi and pi/2 written through
    acos and asin, the imaginary unit I, and the piecewise functions at
    rationals, under the reciprocal or in places that have no value at 0."""
    i, r, I = p.integer, p.rational, p.symbol("I", "complex")
    half_pi, pi = q.acos(i(0)), q.acos(i(-1))
    inv = lambda u: u ** -1  # noqa: E731
    return [
        ("tan(3*pi/2)", q.tan(i(3) * half_pi), False),
        ("tan(pi/2 + pi)", q.tan(half_pi + pi), False),
        ("tan(3*asin(-1))", q.tan(i(3) * q.asin(i(-1))), False),
        ("tan(2*atan(1))", q.tan(i(2) * q.atan(i(1))), False),
        ("tan(acos(1/2) + asin(1/2))", q.tan(q.acos(r(1, 2)) + q.asin(r(1, 2))), False),
        ("1/(acos(-1/2) - 2*acos(1/2))", inv(q.acos(r(-1, 2)) - i(2) * q.acos(r(1, 2))), False),
        ("tanh(I*pi/2)", q.tanh(I * half_pi), False),
        ("tanh(3*I*asin(1))", q.tanh(i(3) * I * q.asin(i(1))), False),
        ("1/(exp(I*pi) + 1)", inv(q.exp(I * pi) + i(1)), False),
        ("1/cosh(I*pi/2)", inv(q.cosh(I * half_pi)), False),
        ("log(sin(2*asin(1)))", q.log(q.sin(i(2) * q.asin(i(1)))), False),
        ("0^I", i(0) ** I, False),
        ("0^(-2*I)", i(0) ** (i(-2) * I), False),
        ("0^(-sqrt(2))", i(0) ** (i(-1) * q.sqrt(i(2))), False),
        ("0^log(1/2)", i(0) ** q.log(r(1, 2)), False),
        ("1/acos(1)", inv(q.acos(i(1))), False),
        ("1/round(1/3)", inv(q.round(r(1, 3))), False),
        ("1/(round(-5/2) + 3)", inv(q.round(r(-5, 2)) + i(3)), False),
        ("1/heaviside(-1)", inv(q.heaviside(i(-1))), False),
        ("1/(heaviside(0) - 1/2)", inv(q.heaviside(i(0)) - r(1, 2)), False),
        ("1/max(0, -1)", inv(q.max(i(0), i(-1))), False),
        ("1/min(0, 1)", inv(q.min(i(0), i(1))), False),
        ("1/atan2(0, 1)", inv(q.atan2(i(0), i(1))), False),
        ("1/(EllipticE(1) - 1)", inv(q.elliptic_e(i(1)) - i(1)), False),
        ("EllipticF(pi/2, 1)", q.elliptic_f(half_pi, i(1)), False),
        ("EllipticPi(1, pi/2, 1/2)", q.elliptic_pi(i(1), half_pi, r(1, 2)), False),
        ("0^(-1 + I)", i(0) ** (i(-1) + I), False),
        ("0^sqrt(-1)", i(0) ** q.sqrt(i(-1)), False),
        ("0^(I - 1/2)", i(0) ** (I - r(1, 2)), False),
        ("0^((-1)^(2/3))", i(0) ** (i(-1) ** r(2, 3)), False),
        ("atan2(0, 0)", q.atan2(i(0), i(0)), False),
        ("tan(pi/2 + exp(1/2)^2 - exp(1))", q.tan(half_pi + q.exp(r(1, 2)) ** i(2) - q.exp(i(1))), False),
        ("1/sin(exp(1/2)^2 - exp(1))", inv(q.sin(q.exp(r(1, 2)) ** i(2) - q.exp(i(1)))), False),
        # Their neighbours have values and still fold.
        ("tan(2*asin(1))", q.tan(i(2) * q.asin(i(1))), True),
        ("tan(atan(1))", q.tan(q.atan(i(1))), True),
        ("1/(acos(-1/2) - acos(1/2))", inv(q.acos(r(-1, 2)) - q.acos(r(1, 2))), True),
        ("tanh(I*pi)", q.tanh(I * pi), True),
        ("1/(exp(I*pi/2) + I)", inv(q.exp(I * half_pi) + I), True),
        ("0^sqrt(2)", i(0) ** q.sqrt(i(2)), True),
        ("1/round(2/3)", inv(q.round(r(2, 3))), True),
        ("1/heaviside(0)", inv(q.heaviside(i(0))), True),
        ("1/max(0, 1)", inv(q.max(i(0), i(1))), True),
        ("EllipticF(pi/2, 1/2)", q.elliptic_f(half_pi, r(1, 2)), True),
        ("EllipticPi(1/2, pi/2, 1/2)", q.elliptic_pi(r(1, 2), half_pi, r(1, 2)), True),
        ("tan(pi/2 + exp(1/2)^2 - exp(1/2))", q.tan(half_pi + q.exp(r(1, 2)) ** i(2) - q.exp(r(1, 2))), True),
        ("atan2(0, -1)", q.atan2(i(0), i(-1)), True),
    ]


@pytest.mark.parametrize("which", sorted(SIMPLIFIERS))
@pytest.mark.parametrize("k", range(46))
def test_exact_constants_without_a_value_are_not_absorbed_by_zero(which, k):
    p = q.ExprPool()
    name, c, has_value = exact_constants(p)[k]
    value = to_sympy(c, {"I": sympy.I})
    assert is_undefined(value) != has_value, name
    got = SIMPLIFIERS[which](p.mul([p.integer(0), c])).value
    if has_value:
        assert got == p.integer(0), f"{which}(0*{name}) gave {got}"
    else:
        assert is_undefined(to_sympy(got, {"I": sympy.I})), f"{which}(0*{name}) gave {got}"
        got = SIMPLIFIERS[which](c - c).value
        assert is_undefined(to_sympy(got, {"I": sympy.I})), f"{which}({name} - {name}) gave {got}"


def test_exact_constant_count():
    assert len(exact_constants(q.ExprPool())) == 46


def hidden_zeros(p):
    """The two spellings of an exact 0 that only the identities of log and
    exp show."""
    i, r = p.integer, p.rational
    return {"log": q.log(i(4)) - i(2) * q.log(i(2)), "exp": q.exp(r(1, 2)) ** i(2) - q.exp(i(1))}


def without_a_value(p, h):
    """(name, value without a value, the witness: True when sympy's value
    of it, with log expanded and simplified, is undefined; a part of it whose
    sympy value is (sympy takes exp(log(u)) for u); or an mpmath function of
    eps that grows without bound as eps -> 0, the integral up to the singular
    end). The last rows hold x, and are 0·x or sin(x)^2 + cos(x)^2 - 1 away
    from a pole at every x."""
    import mpmath

    i, r, I, x = p.integer, p.rational, p.symbol("I", "complex"), p.symbol("x")
    a0 = q.acos(i(0))
    pyth = q.sin(x) ** i(2) + q.cos(x) ** i(2) - i(1)

    def pi_integral(n, phi, m):
        return lambda eps: mpmath.quad(
            lambda t: 1 / ((1 - n * mpmath.sin(t) ** 2) * mpmath.sqrt(1 - m * mpmath.sin(t) ** 2)), [0, phi - eps])

    return [
        ("tan(pi/2 + h)", q.tan(a0 + h), True),
        ("tanh(I*pi/2 + h)", q.tanh(I * a0 + h), True),
        ("1/sin(h)", q.sin(h) ** -1, True),
        ("1/(cos(h) - 1)", (q.cos(h) - i(1)) ** -1, True),
        ("1/cos(pi/2 + h)", q.cos(a0 + h) ** -1, True),
        ("1/sin(acos(-1) + h)", q.sin(q.acos(i(-1)) + h) ** -1, True),
        ("log(cos(pi/2 + h))", q.log(q.cos(a0 + h)), True),
        ("exp(log(h))", q.exp(q.log(h)), q.log(h)),
        ("exp(log(h)/2)", q.exp(q.log(h) / i(2)), q.log(h)),
        ("log(h)", q.log(h), True),
        ("0^(-1 + I)", i(0) ** (i(-1) + I), True),
        ("0^sqrt(-1)", i(0) ** q.sqrt(i(-1)), True),
        ("0^(I - 1/2)", i(0) ** (I - r(1, 2)), True),
        ("0^((-1)^(2/3))", i(0) ** (i(-1) ** r(2, 3)), True),
        ("atan2(0, 0)", q.atan2(i(0), i(0)), True),
        ("gamma(-3)", q.gamma(i(-3)), True),
        ("atan(I)", q.atan(I), True),
        ("EllipticK(sqrt(2)^2 - 1)", q.elliptic_k(q.sqrt(i(2)) ** i(2) - i(1)), True),
        ("EllipticPi(1, pi/2, 1/2)", q.elliptic_pi(i(1), a0, r(1, 2)), True),
        ("EllipticPi(2, atan(1), 1/2)", q.elliptic_pi(i(2), q.atan(i(1)), r(1, 2)), pi_integral(2, mpmath.pi / 4, 0.5)),
        ("EllipticPi(4, asin(1/2), 1/3)", q.elliptic_pi(i(4), q.asin(r(1, 2)), r(1, 3)),
         pi_integral(4, mpmath.pi / 6, mpmath.mpf(1) / 3)),
        ("tan(pi/2 + h*x)", q.tan(a0 + h * x), True),
        ("tan(pi/2 + pyth)", q.tan(a0 + pyth), True),
        ("tanh(I*pi/2 + h*x)", q.tanh(I * a0 + h * x), True),
        ("gamma(pyth)", q.gamma(pyth), True),
        ("gamma(h*x)", q.gamma(h * x), True),
        ("0^(I + pyth)", i(0) ** (I + pyth), True),
        ("(h*x)^(I - 1)", (h * x) ** (I - i(1)), True),
        ("atan2(pyth, pyth)", q.atan2(pyth, pyth), True),
        ("EllipticPi(2 + pyth, atan(1), 1/2)", q.elliptic_pi(i(2) + pyth, q.atan(i(1)), r(1, 2)),
         pi_integral(2, mpmath.pi / 4, 0.5)),
    ]


def with_a_value(p):
    """Neighbours of those that have a value and still fold."""
    i, r, I, x = p.integer, p.rational, p.symbol("I", "complex"), p.symbol("x")
    a0 = q.acos(i(0))
    pyth = q.sin(x) ** i(2) + q.cos(x) ** i(2) - i(1)
    return [
        ("tan(pi/2 + log(4) - log(2))", q.tan(a0 + q.log(i(4)) - q.log(i(2)))),
        ("1/sin(log(4) - log(3))", q.sin(q.log(i(4)) - q.log(i(3))) ** -1),
        ("log(exp(1/2)^2 - exp(1/2))", q.log(q.exp(r(1, 2)) ** i(2) - q.exp(r(1, 2)))),
        ("0^(1/2)", i(0) ** r(1, 2)),
        ("atan2(0, 1)", q.atan2(i(0), i(1))),
        ("gamma(-5/2)", q.gamma(r(-5, 2))),
        ("atan(2*I)", q.atan(i(2) * I)),
        ("EllipticPi(3, atan(1), 1/2)", q.elliptic_pi(i(3), q.atan(i(1)), r(1, 2))),
        ("EllipticF(asin(1/2), 4)", q.elliptic_f(q.asin(r(1, 2)), i(4))),
        ("tan(pi/2 + pyth + x)", q.tan(a0 + pyth + x)),
        ("gamma(pyth + 1)", q.gamma(pyth + i(1))),
        ("gamma(pyth - 1/2)", q.gamma(pyth - r(1, 2))),
        ("tanh(I*x)", q.tanh(I * x)),
        ("atan2(pyth, 1)", q.atan2(pyth, i(1))),
        ("EllipticPi(3 + pyth, atan(1), 1/2)", q.elliptic_pi(i(3) + pyth, q.atan(i(1)), r(1, 2))),
    ]


def no_fold(run, folded):
    """Whether run() refuses, or answers other than `folded`."""
    try:
        got = run()
    except (q.QuenlithError, ValueError):
        return True
    return folded(getattr(got, "value", got)) is False


@pytest.mark.parametrize("spelling", ["log", "exp"])
@pytest.mark.parametrize("k", range(30))
def test_values_behind_a_zero_of_the_identities_are_undefined_at_every_entry(spelling, k):
    # h is 0 by the identities of log and exp alone; the values below have
    # none (sympy at h = 0, or an integral that grows without bound towards
    # its singular end), at any x for those that hold it, so no entry may
    # fold 0·u or x + 0·u.
    import mpmath

    p = q.ExprPool()
    i, x, D, y = p.integer, p.symbol("x"), p.symbol("D"), p.symbol("y")
    h = hidden_zeros(p)[spelling]
    assert sympy.simplify(sympy.expand_log(to_sympy(h), force=True)) == 0
    name, u, witness = without_a_value(p, h)[k]
    if witness is True or isinstance(witness, q.Expr):
        part = u if witness is True else witness
        assert is_undefined(sympy.simplify(sympy.expand_log(to_sympy(part, {"I": sympy.I}), force=True))), name
    else:
        assert witness(mpmath.mpf(10) ** -12) > 2 * witness(mpmath.mpf(10) ** -6) > 0, name
    e = x + i(0) * u
    sx = sympy.Symbol("x")

    def is_x_plus(c):
        return lambda got: sympy.simplify(to_sympy(got) - sx - c) == 0

    entries = {
        "simplify": (lambda: q.simplify(i(0) * u), lambda got: rational(got) == 0),
        "simplify_egraph": (lambda: q.simplify_egraph(e), lambda got: got == x),
        # a derivative holding the value would be none either: refused
        "diff": (lambda: q.diff(e, x), lambda got: True),
        "diff_forward": (lambda: q.diff_forward(e, x), lambda got: True),
        "grad": (lambda: q.grad(e, [x]), lambda got: True),
        "integrate": (lambda: q.integrate(e, x), lambda got: sympy.simplify(to_sympy(got) - sx**2 / 2) == 0),
        "integrate_definite": (lambda: q.integrate_definite(e, x, i(0), i(1)), lambda got: rational(got) == 0.5),
        "series": (lambda: q.series(e, x, i(0), 3), lambda got: True),
        "limit": (lambda: q.limit(e, x, i(0)), lambda got: rational(got) == 0),
        "limit of u + x": (lambda: q.limit(u + x, x, i(0)), lambda got: True),
        "rank": (lambda: q.Matrix([[i(0) * u]]).rank(), lambda got: got == 0),
        "dsolve": (lambda: q.dsolve(D - u, x, y, [D]), lambda got: True),
    }
    for entry, (run, folded) in entries.items():
        assert no_fold(run, folded), f"{entry} folded {name} with h = {h}"


@pytest.mark.parametrize("k", range(15))
def test_neighbours_with_a_value_still_fold(k):
    p = q.ExprPool()
    i, x = p.integer, p.symbol("x")
    name, u = with_a_value(p)[k]
    assert not is_undefined(sympy.simplify(sympy.expand_log(to_sympy(u, {"I": sympy.I}), force=True))), name
    assert q.simplify(i(0) * u).value == i(0), name
    assert q.simplify_egraph(x + i(0) * u).value == x, name
    assert q.Matrix([[i(0) * u]]).rank() == 0, name
    assert rational(q.limit(x + i(0) * u, x, i(0))) == 0, name
    try:
        assert q.diff(x + i(0) * u, x).value == i(1), name
    except q.DiffError as e:  # gamma and atan2 of x have no derivative here
        assert e.code == "E-DIFF-001", name


def test_value_case_counts():
    p = q.ExprPool()
    assert len(without_a_value(p, hidden_zeros(p)["log"])) == 30
    assert len(with_a_value(p)) == 15
