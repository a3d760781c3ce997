import mpmath
import pytest

import quenlith as q

from conftest import close, cvalue

XI0 = (0.3, 0.8)
PI = mpmath.pi


def H(v):
    return 1 if v > 0 else 0


def modulated_gaussian(e):
    # The modulation factor is recognised only as one flat product 2·pi·I·ν·x.
    return e.p.mul([q.exp(e.p.mul([e.i(2), e.pi, e.I, e.r(1, 2), e.x])), q.exp(-e.x ** e.i(2))])


# (name, whether the table inverts the result, builder, f(x)); a result that is a product of two
# exponentials in ξ, or 1/(a + 2π·i·ξ), has no inverse rule.
FORWARD = [
    ("gaussian", True, lambda e: q.exp(-e.x ** e.i(2)), lambda x: mpmath.exp(-x * x)),
    ("shifted gaussian", False, lambda e: q.exp(-(e.x - e.i(1)) ** e.i(2)), lambda x: mpmath.exp(-(x - 1) ** 2)),
    ("gaussian with constant", True, lambda e: q.exp(-e.x ** e.i(2) + e.i(3)), lambda x: mpmath.exp(3 - x * x)),
    ("gaussian 2x^2 - 4x", False, lambda e: q.exp(e.i(-2) * e.x ** e.i(2) + e.i(4) * e.x),
     lambda x: mpmath.exp(-2 * x * x + 4 * x)),
    ("float gaussian", True, lambda e: q.exp(e.p.float(-0.5) * e.x ** e.i(2)), lambda x: mpmath.exp(-0.5 * x * x)),
    ("two-sided", True, lambda e: q.exp(-q.abs(e.x)), lambda x: mpmath.exp(-abs(x))),
    ("two-sided sqrt", True, lambda e: q.exp(e.i(-2) * q.sqrt(e.x ** e.i(2))), lambda x: mpmath.exp(-2 * abs(x))),
    ("one-sided", False, lambda e: q.heaviside(e.x) * q.exp(e.i(-2) * e.x), lambda x: H(x) * mpmath.exp(-2 * x)),
    ("lorentzian", True, lambda e: e.i(2) / (e.i(1) + e.i(4) * e.pi ** e.i(2) * e.x ** e.i(2)),
     lambda x: 2 / (1 + 4 * PI ** 2 * x * x)),
    ("sum with constant factor", False, lambda e: e.i(3) * q.exp(-q.abs(e.x)) + q.exp(-e.x ** e.i(2)),
     lambda x: 3 * mpmath.exp(-abs(x)) + mpmath.exp(-x * x)),
    ("modulated gaussian", True, modulated_gaussian, lambda x: mpmath.exp(PI * 1j * x) * mpmath.exp(-x * x)),
    ("gaussian of rate log 2", True, lambda e: q.exp(-e.x ** e.i(2) * q.log(e.i(2))),
     lambda x: mpmath.exp(-mpmath.log(2) * x * x)),
    ("two-sided of rate 2 - sqrt 2", True, lambda e: q.exp(q.abs(e.x) * (q.sqrt(e.i(2)) - e.i(2))),
     lambda x: mpmath.exp((mpmath.sqrt(2) - 2) * abs(x))),
]


def integral(f, xi0):
    # Both halves folded onto x > 0, summed period by period.
    return mpmath.quadosc(lambda x: f(x) * mpmath.exp(-2j * PI * x * xi0) + f(-x) * mpmath.exp(2j * PI * x * xi0),
                          [0, mpmath.inf], omega=2 * PI * xi0)


@pytest.mark.parametrize("name, invertible, build, f", FORWARD, ids=[c[0] for c in FORWARD])
def test_fourier_matches_integral_and_inverts(env, name, invertible, build, f):
    big_f = q.fourier_transform(build(env), env.x, env.xi)
    for xi0 in XI0:
        want = integral(f, xi0)
        got = cvalue(big_f, {"xi": xi0, "pi": PI})
        assert close(got, want, 1e-8), (name, xi0, got, want)
    if not invertible:
        return
    back = q.inverse_fourier_transform(big_f, env.xi, env.x)
    for x0 in (-0.7, 0.4, 1.3):
        assert close(cvalue(back, {"x": x0, "pi": PI}), f(x0), 1e-9), (name, x0)


def test_inverse_of_delta_is_phase(env):
    e = env
    g = q.inverse_fourier_transform(q.dirac_delta(e.xi - e.i(3)), e.xi, e.x)
    for x0 in (0.1, 0.35):
        assert close(cvalue(g, {"x": x0, "pi": PI}), mpmath.exp(6j * PI * x0))
    # Forward transform of a constant and of a delta.
    five = q.fourier_transform(e.i(5), e.x, e.xi)
    assert five.node()[0] == "mul" and any(u.node()[:2] == ["func", "diracdelta"] for u in five.node()[1])
    d = q.fourier_transform(q.dirac_delta(e.x - e.i(3)), e.x, e.xi)
    assert close(cvalue(d, {"xi": 0.3, "pi": PI}), mpmath.exp(-6j * PI * 0.3))


def _nr(p):
    return f"fourier_transform: no rule for {p} [E-TRANSFORM-011]"


STEP5 = "): not a recognised Gaussian / two-sided-exponential / modulation form"
THETA = "θ(x)·g(x): g is not a recognised one-sided exponential"

FOURIER_ERRORS = [
    (lambda e: (q.fourier_transform, e.x, e.x, e.x),
     "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]"),
    (lambda e: (q.inverse_fourier_transform, e.x, e.x, e.x),
     "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]"),
    (lambda e: (q.fourier_transform, q.dirac_delta(e.i(2) * e.x), e.x, e.xi),
     _nr("diracdelta(c·x − a): coefficient of x must be 1")),
    (lambda e: (q.fourier_transform, q.heaviside(e.x), e.x, e.xi), _nr("heaviside(...)")),
    (lambda e: (q.fourier_transform, e.i(3) * q.heaviside(e.x), e.x, e.xi), _nr("heaviside(...)")),
    (lambda e: (q.fourier_transform, q.sin(e.x), e.x, e.xi), _nr("sin(...)")),
    (lambda e: (q.fourier_transform, e.x, e.x, e.xi), _nr("x")),
    (lambda e: (q.fourier_transform, q.exp(e.x ** e.i(2)), e.x, e.xi), _nr("exp(x^2" + STEP5)),
    (lambda e: (q.fourier_transform, q.exp(-e.x ** e.i(2) + q.sin(e.x)), e.x, e.xi), None),
    (lambda e: (q.fourier_transform, q.exp(q.abs(e.x)), e.x, e.xi), _nr("exp(abs(x)" + STEP5)),
    (lambda e: (q.fourier_transform, q.heaviside(e.x) * q.exp(e.i(-2) * e.x + e.i(1)), e.x, e.xi), _nr(THETA)),
    (lambda e: (q.fourier_transform, q.heaviside(e.x) * q.exp(e.x ** e.i(2)), e.x, e.xi),
     _nr("one-sided exp: non-affine")),
    (lambda e: (q.fourier_transform, q.heaviside(e.x - e.i(1)) * q.exp(-e.x), e.x, e.xi),
     _nr("(heaviside((x + (1 * -1))) * exp((x * -1)))")),
    # Divergent integrals are refused, not given a value.
    (lambda e: (q.fourier_transform, q.exp(e.i(2) * q.abs(e.x)), e.x, e.xi), _nr("exp((2 * abs(x))" + STEP5)),
    (lambda e: (q.fourier_transform, q.heaviside(e.x) * q.exp(e.i(2) * e.x), e.x, e.xi), _nr(THETA)),
    (lambda e: (q.fourier_transform, q.heaviside(e.x) * q.exp(e.p.float(0.5) * e.x), e.x, e.xi), _nr(THETA)),
    (lambda e: (q.fourier_transform, q.exp(e.p.float(1.0) * e.x ** e.i(2)), e.x, e.xi),
     _nr("exp((1.0000000000000000 * x^2)" + STEP5)),
    # Growth rates that are constants but not numbers.
    (lambda e: (q.fourier_transform, q.exp(e.x ** e.i(2) * (e.i(2) - q.sqrt(e.i(2)))), e.x, e.xi), None),
    (lambda e: (q.fourier_transform, q.exp(e.x ** e.i(2) * q.log(e.i(2))), e.x, e.xi), None),
    (lambda e: (q.fourier_transform, q.exp(q.abs(e.x) * (e.i(2) - q.sqrt(e.i(2)))), e.x, e.xi), None),
    (lambda e: (q.fourier_transform, q.heaviside(e.x) * q.exp(e.x * (q.sqrt(e.i(2)) - e.i(1))), e.x, e.xi),
     _nr(THETA)),
    (lambda e: (q.fourier_transform, e.i(-2) / (e.i(1) + e.i(4) * e.pi ** e.i(2) * e.x ** e.i(2)), e.x, e.xi),
     None),
]


@pytest.mark.parametrize("call, text", FOURIER_ERRORS)
def test_fourier_error_texts(env, call, text):
    fn, *args = call(env)
    with pytest.raises(ValueError) as info:
        fn(*args)
    assert type(info.value) is ValueError
    if text is None:
        assert str(info.value).startswith("fourier_transform: no rule for ") and "[E-TRANSFORM-011]" in str(info.value)
    else:
        assert str(info.value) == text


# π in an answer is acos(-1); a symbol named pi is the user's parameter, as
# any other name would be.
USER_PI = [
    ("gaussian", lambda e, a: q.exp(-e.x ** e.i(2)),
     lambda xi, a: mpmath.sqrt(PI) * mpmath.exp(-PI ** 2 * xi ** 2)),
    ("gaussian of rate pi", lambda e, a: q.exp(-a * e.x ** e.i(2)),
     lambda xi, a: mpmath.sqrt(PI / a) * mpmath.exp(-PI ** 2 * xi ** 2 / a)),
    ("lorentzian with pi a parameter", lambda e, a: e.i(2) / (e.i(1) + e.i(4) * a ** e.i(2) * e.x ** e.i(2)), None),
]


@pytest.mark.parametrize("name, build, want", USER_PI, ids=[c[0] for c in USER_PI])
def test_pi_is_acos_minus_one_and_a_symbol_pi_a_parameter(env, name, build, want):
    a = env.p.symbol("pi", q.Domain.Positive)
    f = build(env, a)
    if want is None:
        # 2/(1 + 4 a² x²) is the Lorentzian pair of e^(-|ξ|) only for a = π.
        with pytest.raises(ValueError):
            q.fourier_transform(f, env.x, env.xi)
        return
    big_f = q.fourier_transform(f, env.x, env.xi)
    for a0 in (mpmath.mpf(2), mpmath.mpf(7) / 2):
        got = q.eval_expr(big_f, {env.xi: 0.5, a: float(a0)})
        assert close(got, want(mpmath.mpf(1) / 2, a0), 1e-12), (name, a0, got)
