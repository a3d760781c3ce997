import math

import pytest

import quenlith as q


@pytest.fixture
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def value_at(e, x, v):
    return q.eval_expr(e, {x: v})


def test_diff_and_forward_results(env):
    p, x, y = env
    e = q.sin(x) * x ** p.integer(3)
    for mode in (q.diff, q.diff_forward):
        r = mode(e, x)
        assert isinstance(r, q.DerivedResult)
        # d/dx sin(x) x^3 = cos(x) x^3 + 3 x^2 sin(x)

        for v in (0.3, -1.2):
            assert value_at(r.value, x, v) == pytest.approx(math.cos(v) * v ** 3 + 3 * v * v * math.sin(v))
    assert q.diff(x, x).steps[0]["rule"] == "diff_identity"
    assert q.diff_forward(x, x).steps[0]["rule"] == "diff_forward"


@pytest.mark.parametrize(
    "make, mode, code, text",
    [
        (lambda p, x, y: p.func("f", [x]), q.diff, "E-DIFF-001", "cannot differentiate unknown function 'f'"),
        (lambda p, x, y: x ** y, q.diff, "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
        (lambda p, x, y: q.tan(x), q.diff_forward, "E-DIFF-003", "diff_forward: unknown function 'tan'"),
        (lambda p, x, y: x ** y, q.diff_forward, "E-DIFF-004", "diff_forward: non-integer exponent"),
        (lambda p, x, y: p.big_o(x), q.diff, "E-DIFF-005", "cannot differentiate a Landau O term"),
    ],
)
def test_diff_errors(env, make, mode, code, text):
    p, x, y = env
    with pytest.raises(q.DiffError) as info:
        mode(make(p, x, y), x)
    assert info.value.code == code
    assert str(info.value).split("\n")[0] == text
    assert info.value.span is None


def test_grad(env):
    p, x, y = env
    g = q.grad(x * y, [x, y])
    assert g == [y, x]
    assert q.grad(x * y, []) == []
    assert q.grad(x * y, (x, x)) == [y, y]
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`$"):
        q.grad(x, "xy")
    # grad fails where diff fails instead of reporting 0.
    with pytest.raises(q.DiffError) as info:
        q.grad(x ** y, [x, y])
    assert info.value.code == "E-DIFF-002"
    s = q.grad(q.sinh(x * y), [x])[0]
    for v in (0.5, 1.5):
        b = {x: v, y: 0.7}
        assert q.eval_expr(s, b) == pytest.approx(q.eval_expr(q.diff(q.sinh(x * y), x).value, b))


def test_deep_nesting_is_a_clear_error(env):
    p, x, y = env
    e = x
    for _ in range(100_000):
        e = q.sin(e)
    with pytest.raises(q.DiffError) as info:
        q.diff(e, x)
    assert info.value.code == "E-DIFF-006"
    # The interpreter walks it without a stack of its own depth.
    assert isinstance(q.eval_expr(e, {x: 0.5}), float)
