"""Sub-expressions that mention the variable but are constants, constant
factors, and radicals of constants: answered, never given a false proof."""

import pytest

import quenlith as q
from antiderivative import check_antiderivative


def zero(p):
    return p.integer(0)


@pytest.mark.parametrize(
    "make, value",
    [
        # exponents decided zero or constant: exp(η) is a constant, not a generator
        (lambda p, x: q.exp(zero(p) * x) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.exp(x - x) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.exp(zero(p) * x**2) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.exp(zero(p) / x) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.exp(zero(p) * q.log(x)) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.exp(1 + zero(p) * x) / x, None),
        (lambda p, x: q.exp(zero(p) * x) / (x + 1), None),
        (lambda p, x: q.exp(zero(p) * x) / (x**2 + 1), lambda p, x: q.atan(x)),
        (lambda p, x: q.exp((q.sqrt(p.integer(2)) ** 2 - 2) * x) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.exp(zero(p) * x + q.sqrt(p.integer(2))) / x, None),
        # cofactors whose derivative is zero
        (lambda p, x: q.cos(zero(p) * x) / x, lambda p, x: q.log(x)),
        (lambda p, x: q.cos(zero(p) * x), lambda p, x: x),
        (lambda p, x: x * q.cos(zero(p) * x), None),
        (lambda p, x: q.sin(zero(p) * x + 1) / x, None),
        (lambda p, x: q.sqrt(zero(p) * x + 1) / x, lambda p, x: q.log(x)),
        # constants of the field: radicals of numbers and other symbols
        (lambda p, x: 1 / (x + q.sqrt(p.integer(2))), None),
        (lambda p, x: q.sqrt(p.integer(2)) / (x**2 + 1), None),
        (lambda p, x: p.symbol("y") / (x**2 + 1), lambda p, x: p.symbol("y") * q.atan(x)),
        (lambda p, x: q.sqrt(p.integer(3)) * x / (x**2 - 3), None),
        (lambda p, x: 1 / (1 + q.sqrt(p.integer(1))), None),
        (lambda p, x: x / (3 + q.sqrt(p.integer(9))), None),
    ],
)
def test_constants_are_constants(px, make, value):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    if value is not None:
        assert r.value == value(p, x)
    check_antiderivative(r.value, f, x)


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x: q.exp(x**2),
        lambda p, x: q.exp(x) / x,
        lambda p, x: q.sqrt(p.integer(2)) * q.exp(x**2),  # a proven nonzero constant factor keeps the proof
        lambda p, x: q.sin(x) / x,
    ],
)
def test_proofs_with_a_varying_exponent_stand(px, make):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-004"


def test_constant_exponent_not_decided_gives_no_proof(px):
    # log(2x) − log(x) is the constant log(2), which the zero decision does
    # not fold: no proof of non-elementarity may stand on it.
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.exp(q.log(2 * x) - q.log(x)) / x, x)
    assert e.value.code == "E-INT-001"


def test_undefined_constant_is_refused(px):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(1 / q.sqrt(p.integer(0)) + x, x)
    assert e.value.code == "E-INT-002"


# Real constants written through i and logs of negative numbers: the answer
# holds their real value, which the evaluators take.
REAL_CONSTANTS = [
    (lambda p, x: q.sqrt(p.integer(-1)) * q.sqrt(p.integer(-4)) / (x + 1), lambda p, x: -2 * q.log(x + 1)),
    (lambda p, x: x * (q.log(p.integer(-2)) - q.log(p.integer(-1))), lambda p, x: x**2 * q.log(p.integer(2)) / 2),
]


@pytest.mark.parametrize("make, value", REAL_CONSTANTS)
def test_real_constants_are_written_real(px, make, value):
    p, x = px
    f = make(p, x)
    F = q.integrate(f, x).value
    check_antiderivative(F, f, x)
    for t in (0.5, 2.0):
        assert abs(q.eval_expr(F, {x: t}) - q.eval_expr(value(p, x), {x: t})) < 1e-12, str(F)


def test_constants_that_are_not_real_are_kept(px):
    # i·log(x + 1) has no real form: the constant stays as the stages gave it
    p, x = px
    f = q.sqrt(p.integer(-1)) / (x + 1)
    F = q.integrate(f, x).value
    assert "sqrt(-1)" in str(F)
    check_antiderivative(F, f, x)
