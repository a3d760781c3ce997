import mpmath
import pytest
import sympy

import quenlith as q

from conftest import close
from referee import to_sympy

Z0 = 3.0

# (name, builder, a[n])
FORWARD = [
    ("constant", lambda e: e.i(7), lambda n: 7),
    ("n", lambda e: e.n, lambda n: n),
    ("n^2", lambda e: e.n ** e.i(2), lambda n: n ** 2),
    ("2 n^3", lambda e: e.i(2) * e.n ** e.i(3), lambda n: 2 * n ** 3),
    ("geometric", lambda e: e.i(2) ** e.n, lambda n: mpmath.mpf(2) ** n),
    ("n 2^n", lambda e: e.n * e.i(2) ** e.n, lambda n: n * mpmath.mpf(2) ** n),
    ("rational base", lambda e: e.r(1, 2) ** e.n + e.i(3) * e.n, lambda n: mpmath.mpf(0.5) ** n + 3 * n),
    ("sin", lambda e: q.sin(e.i(2) * e.n), lambda n: mpmath.sin(2 * n)),
    ("cos", lambda e: q.cos(e.r(1, 3) * e.n), lambda n: mpmath.cos(n / 3)),
    ("n cos", lambda e: e.n * q.cos(e.n), lambda n: n * mpmath.cos(n)),
    ("scaled cos", lambda e: e.p.mul([e.r(1, 2) ** e.n, q.cos(e.n)]), lambda n: mpmath.mpf(0.5) ** n * mpmath.cos(n)),
]


@pytest.mark.parametrize("name, build, a", FORWARD, ids=[c[0] for c in FORWARD])
def test_z_transform_matches_series(env, name, build, a):
    big_x = q.z_transform(build(env), env.n, env.z)
    want = mpmath.nsum(lambda n: a(n) * mpmath.mpf(Z0) ** (-n), [0, mpmath.inf])
    assert close(q.eval_expr(big_x, {env.z: Z0}), want, 1e-8), name


INVERSE = [
    ("simple", lambda e: e.z / (e.z - e.i(2))),
    ("unit pole", lambda e: e.i(5) * e.z / (e.z - e.i(1))),
    ("double", lambda e: e.z / (e.z - e.i(2)) ** e.i(2)),
    ("two poles", lambda e: e.z ** e.i(2) / ((e.z - e.i(1)) * (e.z - e.r(1, 2)))),
    ("complex pair", lambda e: e.z / (e.z ** e.i(2) + e.i(1))),
    ("damped pair", lambda e: e.z ** e.i(2) / (e.z ** e.i(2) - e.z + e.i(1))),
    ("round trip of n", lambda e: q.z_transform(e.n + e.i(2) ** e.n, e.n, e.z)),
]


@pytest.mark.parametrize("name, build", INVERSE, ids=[c[0] for c in INVERSE])
def test_inverse_z_partial_sums_converge(env, name, build):
    big_x = build(env)
    x = q.inverse_z_transform(big_x, env.z, env.n)
    total = mpmath.fsum(q.eval_expr(x, {env.n: float(k)}) * Z0 ** (-k) for k in range(200))
    assert close(total, q.eval_expr(big_x, {env.z: Z0}), 1e-8), name


def _err(fn, *args):
    with pytest.raises(ValueError) as info:
        fn(*args)
    assert type(info.value) is ValueError
    return str(info.value)


def _nr(p):
    return f"z_transform: no rule for {p} [E-TRANSFORM-101]"


def _ci(p):
    return f"inverse_z_transform: cannot invert {p} [E-TRANSFORM-102]"


Z_ERRORS = [
    (lambda e: (q.z_transform, e.n, e.n, e.n), "z_transform: index and frequency variables must differ [E-TRANSFORM-103]"),
    (lambda e: (q.inverse_z_transform, e.z, e.z, e.z),
     "z_transform: index and frequency variables must differ [E-TRANSFORM-103]"),
    (lambda e: (q.z_transform, e.n ** e.i(3), e.n, e.z), _nr("n^e (only n and n^2 are tabulated): n^3")),
    (lambda e: (q.z_transform, e.i(2) ** (e.n + e.i(1)), e.n, e.z), _nr("2^(n + 1)")),
    (lambda e: (q.z_transform, (e.i(2) * e.n) ** e.n, e.n, e.z), _nr("base^n with base depending on n: (n * 2)^n")),
    (lambda e: (q.z_transform, q.sin(e.i(2) * e.n + e.i(1)), e.n, e.z),
     _nr("sin(ω n): argument must be a nonzero multiple of n")),
    (lambda e: (q.z_transform, q.sin(e.n ** e.i(2)), e.n, e.z), _nr("sin of non-affine argument: n^2")),
    (lambda e: (q.z_transform, q.sinh(e.n), e.n, e.z), _nr("sinh(...)")),
    (lambda e: (q.z_transform, q.sin(e.n) * q.cos(e.n), e.n, e.z), _nr("(sin(n) * cos(n))")),
    (lambda e: (q.z_transform, e.i(2) * e.n ** e.p.integer(2 ** 40), e.n, e.z), _nr("power above 1000: 1099511627776")),
    # A piecewise holding n is not a constant sequence.
    (lambda e: (q.z_transform, q.piecewise([(e.p.lt(e.n, e.i(3)), e.i(1))], e.i(0)), e.n, e.z),
     _nr("Piecewise(((n < 3), 1); default=0)")),
    # The order of a pole and the index of an impulse are bounded before any term is built.
    (lambda e: (q.inverse_z_transform, e.z / (e.z - e.i(2)) ** e.i(1001), e.z, e.n), _ci("power above 1000: 1001")),
    (lambda e: (q.inverse_z_transform, e.z ** e.i(-1001), e.z, e.n), _ci("power above 1000: 1001")),
    (lambda e: (q.inverse_z_transform, e.z ** e.i(2) / (e.z ** e.i(2) - e.i(2)), e.z, e.n),
     _ci("real-root quadratic denominator (discriminant ≥ 0): (z^2 + -2)")),
    # A repeated quadratic is classified by its roots, real here, before its
    # multiplicity.
    (lambda e: (q.inverse_z_transform, e.z / (e.z ** e.i(2) - e.i(2)) ** e.i(2), e.z, e.n),
     _ci("real-root quadratic denominator (discriminant ≥ 0): (z^2 + -2)")),
    (lambda e: (q.inverse_z_transform, e.z / (e.z ** e.i(2) + e.i(1)) ** e.i(2), e.z, e.n),
     _ci("repeated complex-conjugate pole of order 2 (only k = 1 is tabulated)")),
    (lambda e: (q.inverse_z_transform, q.sin(e.z), e.z, e.n),
     _ci("apart failed: apart: input is not a rational function of the variable")),
]


@pytest.mark.parametrize("call, text", Z_ERRORS)
def test_z_error_texts(env, call, text):
    fn, *args = call(env)
    assert _err(fn, *args) == text


# Numerators and denominators written in any form: their coefficients are
# read exactly. The referee: the terms of X(z) expanded by sympy in 1/z.
@pytest.mark.parametrize("name, build", [
    ("P z^2 + Q z", lambda e: (e.i(2) * e.z ** e.i(2) + e.i(3) * e.z) / (e.z ** e.i(2) + e.i(1))),
    ("z (Q + P z)", lambda e: e.z * (e.i(3) + e.i(2) * e.z) / (e.z ** e.i(2) + e.i(1))),
    ("damped, both powers", lambda e: (e.z ** e.i(2) + e.i(2) * e.z) / (e.z ** e.i(2) - e.z + e.i(1))),
    ("written-out numerator", lambda e: ((e.z + e.i(1)) ** e.i(2) - e.z - e.i(1)) / (e.z ** e.i(2) + e.i(4))),
    ("written-out denominator", lambda e: e.i(5) * e.z / ((e.z - e.i(1)) ** e.i(2) + e.i(2) * e.z + e.i(3))),
])
def test_inverse_z_terms_match_the_expansion(env, name, build):
    big_x = build(env)
    x = q.inverse_z_transform(big_x, env.z, env.n)
    w, z, n = sympy.Symbol("w"), sympy.Symbol("z"), sympy.Symbol("n")
    expansion = sympy.series(to_sympy(big_x).subs(z, 1 / w), w, 0, 12).removeO()
    seq = to_sympy(x)
    for k in range(12):
        assert sympy.simplify(seq.subs(n, k) - expansion.coeff(w, k)) == 0, (name, k)


def _expansion(big_x, terms):
    """The first coefficients of X(z) in powers of 1/z, by the referee: x[0], x[1], …"""
    w, z = sympy.Symbol("w"), sympy.Symbol("z")
    expansion = sympy.series(to_sympy(big_x).subs(z, 1 / w), w, 0, terms).removeO()
    return [expansion.coeff(w, k) for k in range(terms)]


# X(0) ≠ 0 (an impulse at n = 0), poles of X at z = 0 (later impulses), and
# linear poles of order 3 and more: the sequence's first terms are the
# referee's expansion of X in 1/z, and its partial sums converge to X.
IMPULSES_AND_HIGH_POLES = [
    ("X(0) = 2", lambda e: (e.i(2) * e.z + e.i(1)) / ((e.z - e.i(1)) * (e.z - e.r(1, 2)))),
    ("constant", lambda e: e.i(3)),
    ("1/z", lambda e: e.i(1) / e.z),
    ("(z + 1)/z^2", lambda e: (e.z + e.i(1)) / e.z ** e.i(2)),
    ("(z^2 + 1)/(z (z - 2))", lambda e: (e.z ** e.i(2) + e.i(1)) / (e.z * (e.z - e.i(2)))),
    ("complex pair and X(0)", lambda e: (e.z + e.i(1)) / (e.z ** e.i(2) + e.i(1))),
    ("order 3", lambda e: e.z / (e.z - e.i(2)) ** e.i(3)),
    ("order 4 at 1", lambda e: e.z ** e.i(2) / (e.z - e.i(1)) ** e.i(4)),
    ("order 3 and X(0)", lambda e: (e.z + e.i(1)) / (e.z - e.r(1, 2)) ** e.i(3)),
    ("order 5 and an impulse at 3", lambda e: e.z / (e.z + e.r(3, 2)) ** e.i(5) + e.z ** e.i(-3)),
]


@pytest.mark.parametrize("name, build", IMPULSES_AND_HIGH_POLES, ids=[c[0] for c in IMPULSES_AND_HIGH_POLES])
def test_inverse_z_with_impulses_and_high_poles(env, name, build):
    big_x = build(env)
    x = q.inverse_z_transform(big_x, env.z, env.n)
    seq, n = to_sympy(x), sympy.Symbol("n")
    for k, want in enumerate(_expansion(big_x, 14)):
        assert sympy.simplify(seq.subs(n, k) - want) == 0, (name, k)
    z0 = 4.0
    total = mpmath.fsum(q.eval_expr(x, {env.n: float(k)}) * z0 ** (-k) for k in range(300))
    assert close(total, q.eval_expr(big_x, {env.z: z0}), 1e-8), name


def test_an_impulse_is_the_value_at_its_index(env):
    # x[0] = 0 and x[n] = 6 - 4 (1/2)^(n - 1) for n >= 1: the value at 0 as the one branch, the sequence as default.
    e = env
    x = q.inverse_z_transform((e.i(2) * e.z + e.i(1)) / ((e.z - e.i(1)) * (e.z - e.r(1, 2))), e.z, e.n)
    kind, rows, default = x.node()
    assert kind == "piecewise" and len(rows) == 1
    (cond, value), = rows
    assert to_sympy(cond) == sympy.Eq(sympy.Symbol("n"), 0) and value == e.i(0)
    n = sympy.Symbol("n")
    assert sympy.simplify(to_sympy(default) - (6 - 4 * sympy.Rational(1, 2) ** (n - 1))) == 0
    # Without an impulse the answer stays a plain sequence.
    assert q.inverse_z_transform(e.z / (e.z - e.i(2)) ** e.i(3), e.z, e.n).node()[0] != "piecewise"
