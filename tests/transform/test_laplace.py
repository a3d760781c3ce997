import mpmath
import pytest

import quenlith as q

from conftest import close
from referee import nodes

S0 = (3.5, 5.0)
E = mpmath.e


def H(v):
    return 1.0 if v > 0 else 0.0


# (name, builder, integrand of t, breakpoints of the integral, impulse part at s0 or None)
FORWARD = [
    ("constant", lambda e: e.i(5), lambda t: 5, [], None),
    ("t", lambda e: e.t, lambda t: t, [], None),
    ("t^3", lambda e: e.t ** e.i(3), lambda t: t ** 3, [], None),
    ("exp", lambda e: q.exp(e.i(2) * e.t), lambda t: mpmath.exp(2 * t), [], None),
    ("3 sin 2t", lambda e: e.i(3) * q.sin(e.i(2) * e.t), lambda t: 3 * mpmath.sin(2 * t), [], None),
    ("cos 3t", lambda e: q.cos(e.i(3) * e.t), lambda t: mpmath.cos(3 * t), [], None),
    ("sinh t + cosh 2t", lambda e: q.sinh(e.t) + q.cosh(e.i(2) * e.t),
     lambda t: mpmath.sinh(t) + mpmath.cosh(2 * t), [], None),
    ("t e^2t", lambda e: e.t * q.exp(e.i(2) * e.t), lambda t: t * mpmath.exp(2 * t), [], None),
    ("t sin t", lambda e: e.t * q.sin(e.t), lambda t: t * mpmath.sin(t), [], None),
    ("t^2 e^t", lambda e: e.t ** e.i(2) * q.exp(e.t), lambda t: t ** 2 * mpmath.exp(t), [], None),
    ("t e^-t cos 2t", lambda e: e.p.mul([e.t, q.exp(-e.t), q.cos(e.i(2) * e.t)]),
     lambda t: t * mpmath.exp(-t) * mpmath.cos(2 * t), [], None),
    ("symbolic rate", lambda e: q.exp(e.a * e.t), lambda t: mpmath.exp(0.5 * t), [], None),
    ("step times t", lambda e: q.heaviside(e.t - e.i(1)) * e.t, lambda t: H(t - 1) * t, [1], None),
    ("3 step", lambda e: e.i(3) * q.heaviside(e.t - e.i(1)), lambda t: 3 * H(t - 1), [1], None),
    ("step e^-t", lambda e: q.heaviside(e.t - e.i(2)) * q.exp(-e.t), lambda t: H(t - 2) * mpmath.exp(-t), [2], None),
    ("delta", lambda e: q.dirac_delta(e.t - e.i(3)), lambda t: 0, [], lambda s: mpmath.exp(-3 * s)),
    # A shift before t = 0 is invisible to the unilateral transform.
    ("advanced step", lambda e: q.heaviside(e.t + e.i(3)), lambda t: 1, [], None),
    ("advanced float step", lambda e: q.heaviside(e.t + e.p.float(1.5)), lambda t: 1, [], None),
    ("advanced step times sin", lambda e: q.heaviside(e.t + e.i(3)) * q.sin(e.t), lambda t: mpmath.sin(t), [], None),
    ("advanced delta", lambda e: q.dirac_delta(e.t + e.i(3)) + e.t, lambda t: t, [], None),
    ("rational advance", lambda e: q.heaviside(e.t + e.r(1, 2)) * e.t, lambda t: t, [], None),
    # Shifts that are constants but not numbers, before and after t = 0.
    ("advance by 2 - sqrt 2", lambda e: q.heaviside(e.t + e.i(2) - q.sqrt(e.i(2))), lambda t: 1, [], None),
    ("advance by log 2", lambda e: q.heaviside(e.t - q.log(e.r(1, 2))) * e.t, lambda t: t, [], None),
    ("impulse before zero", lambda e: q.dirac_delta(e.t + q.log(e.i(2))) + e.t, lambda t: t, [], None),
    ("delay by log 2", lambda e: q.heaviside(e.t + q.log(e.r(1, 2))),
     lambda t: H(t - mpmath.log(2)), [mpmath.log(2)], None),
    ("impulse at sqrt 2", lambda e: q.dirac_delta(e.t - q.sqrt(e.i(2))), lambda t: 0, [],
     lambda s: mpmath.exp(-mpmath.sqrt(2) * s)),
    # Affine arguments in any written form.
    ("delayed cos", lambda e: q.heaviside(e.t - e.i(3)) * q.cos(e.i(3) * e.t - e.i(9)),
     lambda t: H(t - 3) * mpmath.cos(3 * t - 9), [3], None),
    ("cos of 3(t + 1) - 3", lambda e: q.cos(e.i(3) * (e.t + e.i(1)) - e.i(3)), lambda t: mpmath.cos(3 * t), [], None),
    ("delayed sin of 2(t - 1)", lambda e: q.heaviside(e.t - e.i(1)) * q.sin(e.i(2) * (e.t - e.i(1))),
     lambda t: H(t - 1) * mpmath.sin(2 * (t - 1)), [1], None),
    ("exp of -(t + 2) + 2", lambda e: q.exp(-(e.t + e.i(2)) + e.i(2)), lambda t: mpmath.exp(-t), [], None),
    ("cosh of (t + 1)^2 - t^2 - 1", lambda e: q.cosh((e.t + e.i(1)) ** e.i(2) - e.t ** e.i(2) - e.i(1)),
     lambda t: mpmath.cosh(2 * t), [], None),
]


@pytest.mark.parametrize("name, build, f, cuts, impulse", FORWARD, ids=[c[0] for c in FORWARD])
def test_laplace_matches_integral(env, name, build, f, cuts, impulse):
    big_f = q.laplace_transform(build(env), env.t, env.s)
    for s0 in S0:
        want = mpmath.quad(lambda t: f(t) * mpmath.exp(-s0 * t), [0, *cuts, mpmath.inf])
        if impulse:
            want += impulse(s0)
        got = q.eval_expr(big_f, {env.s: s0, env.a: 0.5})
        assert close(got, want), (name, s0, got, want)


INVERSE = [
    ("simple pole", lambda e: e.i(1) / (e.s - e.i(2)), []),
    ("double pole", lambda e: e.i(3) / (e.s + e.i(1)) ** e.i(2), []),
    ("triple pole", lambda e: e.i(1) / (e.s + e.i(1)) ** e.i(3), []),
    ("sine", lambda e: e.i(1) / (e.s ** e.i(2) + e.i(1)), []),
    ("cosine", lambda e: e.s / (e.s ** e.i(2) + e.i(4)), []),
    ("damped", lambda e: e.i(1) / (e.s ** e.i(2) + e.i(2) * e.s + e.i(5)), []),
    ("damped with s", lambda e: (e.i(2) * e.s + e.i(1)) / (e.s ** e.i(2) + e.s + e.i(1)), []),
    ("two poles", lambda e: (e.i(2) * e.s + e.i(3)) / ((e.s + e.i(1)) * (e.s + e.i(2))), []),
    ("pole at 0", lambda e: e.i(1) / (e.s * (e.s + e.i(1))), []),
    ("delay", lambda e: q.exp(e.i(-2) * e.s) / (e.s + e.i(1)), [2]),
    ("two delays", lambda e: e.p.mul([q.exp(-e.s), q.exp(e.i(-2) * e.s), e.i(1) / (e.s + e.i(1))]), [3]),
]


@pytest.mark.parametrize("name, build, cuts", INVERSE, ids=[c[0] for c in INVERSE])
def test_inverse_laplace_transforms_back(env, name, build, cuts):
    big_f = build(env)
    x = q.inverse_laplace_transform(big_f, env.s, env.t)
    for s0 in S0:
        got = mpmath.quad(lambda t: q.eval_expr(x, {env.t: float(t)}) * mpmath.exp(-s0 * t), [0, *cuts, 200])
        assert close(got, q.eval_expr(big_f, {env.s: s0}), 1e-8), (name, s0)


@pytest.mark.parametrize("build", [
    lambda e: e.i(1) / (e.s ** e.i(2) + e.i(2) * e.s + e.i(5)),
    lambda e: e.s / (e.s ** e.i(2) + e.i(4)),
    lambda e: e.i(3) / (e.s ** e.i(2) + e.i(9)),
])
def test_inverse_laplace_answers_hold_no_root_of_a_square(env, build):
    # The frequency of a pole pair s^2 + 2as + b is sqrt(b - a^2): 2, not sqrt(4).
    x = q.inverse_laplace_transform(build(env), env.s, env.t)
    pows = [n.node() for n in nodes(x) if n.node()[0] == "pow"]
    assert all(ex.node()[0] == "integer" for _, _, ex in pows), str(x)
    assert "sqrt" not in str(x)


LAPLACE_ERRORS = [
    (lambda e: (q.laplace_transform, e.t, e.t, e.t), "laplace_transform: time and frequency variables must differ "
     "[E-TRANSFORM-003]"),
    (lambda e: (q.inverse_laplace_transform, e.s, e.s, e.s), "laplace_transform: time and frequency variables "
     "must differ [E-TRANSFORM-003]"),
    (lambda e: (q.laplace_transform, q.sin(e.i(2) * e.t + e.i(1)), e.t, e.s),
     "laplace_transform: no rule for sin(b t): argument must be a nonzero multiple of t [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, q.sin(e.t ** e.i(2)), e.t, e.s),
     "laplace_transform: no rule for sin of non-affine argument: t^2 [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, q.tan(e.t), e.t, e.s), "laplace_transform: no rule for tan(...) [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, q.exp(e.i(2) * e.t + e.i(1)), e.t, e.s),
     "laplace_transform: no rule for exp(a t + b): nonzero constant offset [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, q.heaviside(e.i(2) * e.t - e.i(1)), e.t, e.s),
     "laplace_transform: no rule for heaviside(c·t − a): coefficient of t must be 1 [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, q.sin(e.t) * q.cos(e.t), e.t, e.s),
     "laplace_transform: no rule for (sin(t) * cos(t)) [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, e.t ** e.r(1, 2), e.t, e.s),
     "laplace_transform: no rule for t^e with non-integer exponent: t^1/2 [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, e.i(2) ** e.t, e.t, e.s), "laplace_transform: no rule for 2^t [E-TRANSFORM-001]"),
    # Powers past the bound are refused before n! or n differentiations are attempted.
    (lambda e: (q.laplace_transform, e.t ** e.p.integer(10 ** 18), e.t, e.s),
     "laplace_transform: no rule for power above 1000: 1000000000000000000 [E-TRANSFORM-001]"),
    (lambda e: (q.laplace_transform, e.t ** e.i(1001) * q.sin(e.t), e.t, e.s),
     "laplace_transform: no rule for power above 1000: 1001 [E-TRANSFORM-001]"),
    (lambda e: (q.inverse_laplace_transform, q.exp(e.i(2) * e.s) / (e.s + e.i(1)), e.s, e.t),
     "inverse_laplace_transform: cannot invert advance factor exp((s * 2)) (no causal inverse) [E-TRANSFORM-002]"),
    # An advance by a constant that is not a number: log 2 > 0.
    (lambda e: (q.inverse_laplace_transform, q.exp(q.log(e.i(2)) * e.s) / e.s, e.s, e.t),
     "inverse_laplace_transform: cannot invert advance factor exp((s * log(2))) (no causal inverse) "
     "[E-TRANSFORM-002]"),
    (lambda e: (q.inverse_laplace_transform, e.s ** e.i(2) / (e.s + e.i(1)), e.s, e.t),
     "inverse_laplace_transform: cannot invert polynomial part (s + -1) (δ / derivatives of δ — improper rational) "
     "[E-TRANSFORM-002]"),
    (lambda e: (q.inverse_laplace_transform, e.i(1) / (e.s ** e.i(2) + e.i(1)) ** e.i(2), e.s, e.t),
     "inverse_laplace_transform: cannot invert repeated irreducible quadratic pole (n ≥ 2) not in table "
     "[E-TRANSFORM-002]"),
    (lambda e: (q.inverse_laplace_transform, e.i(1) / (e.s ** e.i(4) + e.i(1)), e.s, e.t),
     "inverse_laplace_transform: cannot invert denominator factor of degree > 2: (1 + s^4) [E-TRANSFORM-002]"),
    (lambda e: (q.inverse_laplace_transform, q.sin(e.s), e.s, e.t),
     "inverse_laplace_transform: cannot invert apart failed: apart: input is not a rational function of the "
     "variable [E-TRANSFORM-002]"),
    (lambda e: (q.inverse_laplace_transform, e.i(1) / (e.s + e.i(1)) ** e.i(1001), e.s, e.t),
     "inverse_laplace_transform: cannot invert power above 1000: 1001 [E-TRANSFORM-002]"),
]


@pytest.mark.parametrize("call, text", LAPLACE_ERRORS)
def test_laplace_error_texts(env, call, text):
    fn, *args = call(env)
    with pytest.raises(ValueError) as info:
        fn(*args)
    assert str(info.value) == text
    assert type(info.value) is ValueError


def test_inverse_delay_chain_is_bounded(env):
    e = env
    big_f = e.i(1) / (e.s + e.i(1))
    for k in range(34):
        big_f = e.p.mul([big_f, q.exp(e.p.mul([e.i(-1), e.p.symbol(f"T{k}"), e.s]))])
    with pytest.raises(ValueError, match=r"cannot invert an expression nested more than 32 levels deep \[E-TRANSFORM-002\]"):
        q.inverse_laplace_transform(big_f, e.s, e.t)
