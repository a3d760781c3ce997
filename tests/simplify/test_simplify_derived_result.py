import math

import pytest

import quenlith


@pytest.fixture
def p():
    return quenlith.ExprPool()


def test_empty_log(p):
    x = p.symbol("x")
    r = quenlith.simplify(x)
    assert r.derivation == "(no steps)"
    assert r.steps == []
    assert repr(r) == str(r) == "DerivedResult(value=x)"
    assert bool(r)


def test_steps_and_derivation_texts(p):
    x = p.symbol("x")
    ex = quenlith.exp(x)  # interned before y, so the product lists it first
    y = p.symbol("y")
    r = quenlith.simplify_log_exp(quenlith.log(ex * y))
    first, second = r.steps
    assert list(first) == ["rule", "before", "after", "side_conditions"]
    assert first["side_conditions"] == [f"{quenlith.exp(x)} > 0", "y > 0"]
    assert second["side_conditions"] == []
    lines = r.derivation.split("\n")
    assert lines == [
        f"step 1: log_of_product applied to {first['before']} \u2192 {first['after']}"
        f"  [{quenlith.exp(x)} > 0]  [y > 0]",
        f"step 2: log_of_exp applied to {second['before']} \u2192 {second['after']}",
    ]
    steps = r.steps
    steps[0]["rule"] = "changed"
    steps.clear()
    assert r.steps[0]["rule"] == "log_of_product"


def test_equality_and_hashing(p):
    x = p.symbol("x")
    a, b = quenlith.simplify(x + 0), quenlith.simplify(x * 1)
    assert a == b and a == x and a == a.value
    assert not (a != x)
    q = quenlith.ExprPool()
    assert a != quenlith.simplify(q.symbol("x"))
    assert a != q.symbol("x")
    assert (a == 0) is False and (a != 0) is True and (a == "x") is False
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)


@pytest.mark.parametrize(
    "make, truth",
    [
        (lambda p: p.integer(0), False),
        (lambda p: p.float(0.0), False),
        (lambda p: p.float(-0.0), False),
        (lambda p: p.float(math.nan), True),
        (lambda p: p.integer(1), True),
        (lambda p: p.rational(1, 2), True),
        (lambda p: p.symbol("x"), True),
    ],
)
def test_truth_follows_the_value(p, make, truth):
    assert bool(quenlith.simplify(make(p))) is truth


def test_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        quenlith.DerivedResult()


def test_subs_reads_a_result_as_its_value(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    r = quenlith.simplify(z + 0)
    assert quenlith.subs(x + y, {y: r}) == x + z
    with pytest.raises(quenlith.PoolError):
        quenlith.subs(x, {x: quenlith.simplify(quenlith.ExprPool().symbol("x"))})


def test_context_simplify(p):
    x = p.symbol("x")
    ctx = quenlith._derived_result_context_simplify
    done = quenlith.simplify(x + 0)
    same = ctx(done)
    assert same is not done and same == done
    assert same.derivation == done.derivation and same.steps == done.steps

    first = quenlith.simplify_log_exp(quenlith.log(quenlith.exp(x + 0)))
    assert first.value == x + 0
    r = ctx(first)
    assert r.value == x
    assert [s["rule"] for s in r.steps] == ["log_of_exp", "context_simplify", "add_zero"]
    assert r.steps[1] == {"rule": "context_simplify", "before": str(x + 0), "after": "x", "side_conditions": []}
    with pytest.raises(TypeError, match="argument 'dr'"):
        ctx(x)
