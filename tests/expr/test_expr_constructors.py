import pytest

import quenlith

from descriptions import DESCRIPTIONS


@pytest.fixture
def pool():
    return quenlith.ExprPool()


UNARY = [
    ("sin", "sin"), ("cos", "cos"), ("tan", "tan"), ("exp", "exp"), ("log", "log"), ("sqrt", "sqrt"),
    ("sinh", "sinh"), ("cosh", "cosh"), ("tanh", "tanh"), ("asin", "asin"), ("acos", "acos"), ("atan", "atan"),
    ("erf", "erf"), ("erfc", "erfc"), ("abs", "abs"), ("sign", "sign"), ("floor", "floor"), ("ceil", "ceil"),
    ("round", "round"), ("gamma", "gamma"), ("heaviside", "heaviside"), ("dirac_delta", "diracdelta"),
    ("elliptic_k", "EllipticK"),
]


@pytest.mark.parametrize("py_name, node_name", UNARY)
def test_unary_function_nodes(pool, py_name, node_name):
    x = pool.symbol("x")
    fn = getattr(quenlith, py_name)
    assert fn(x) == fn(x) == pool.func(node_name, [x])
    assert fn(pool.integer(0)).node() == ["func", node_name, [pool.integer(0)]]  # nothing is evaluated


def test_several_argument_functions(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    assert quenlith.atan2(y, x).node() == ["func", "atan2", [y, x]]
    assert quenlith.max(x, y) != quenlith.max(y, x)
    assert quenlith.min(a=x, b=y) == pool.func("min", [x, y])
    assert quenlith.elliptic_e(x) == quenlith.elliptic_e(x, None) == pool.func("EllipticE", [x])
    assert quenlith.elliptic_e(x, y) == pool.func("EllipticE", [x, y])
    assert quenlith.elliptic_f(x, y) == pool.func("EllipticF", [x, y])
    assert quenlith.elliptic_pi(x, y, z) == pool.func("EllipticPi", [x, y, z])
    assert quenlith.dirac_delta(x) == pool.func("diracdelta", [x])


def test_logic_and_piecewise(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert quenlith.And(x, y) == pool.pred_and([x, y])
    assert quenlith.Or(x, y) == pool.pred_or([x, y])
    assert quenlith.Not(x) == pool.pred_not(x)
    assert quenlith.Forall(x, y) == pool.forall(x, y)
    assert quenlith.Exists(x, y) == pool.exists(x, y)
    assert quenlith.piecewise([], x).node() == ["piecewise", [], x]
    c = pool.gt(x, pool.integer(0))
    assert quenlith.piecewise(((c, x),), y).node() == ["piecewise", [(c, x)], y]
    for bad in ([[c, x]], "ab", [(c, x, y)], [(c, 1)]):
        with pytest.raises(TypeError, match="argument 'branches'"):
            quenlith.piecewise(bad, y)


def test_mixed_pools_raise_value_error(pool):
    x = pool.symbol("x")
    q = quenlith.ExprPool()
    y = q.symbol("y")
    c = q.lt(y, q.integer(0))
    calls = [lambda: quenlith.And(x, y), lambda: quenlith.atan2(x, y), lambda: quenlith.elliptic_pi(x, x, y),
             lambda: quenlith.piecewise([(c, y)], x), lambda: quenlith.Forall(y, x), lambda: quenlith.elliptic_e(x, y)]
    for call in calls:
        with pytest.raises(ValueError) as info:
            call()
        assert type(info.value) is ValueError
        assert str(info.value) == "expressions must belong to the same ExprPool"


def test_subs(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = x + 1
    assert quenlith.subs(e, {x: 2}) == pool.integer(2) + 1
    assert quenlith.subs(e, {x: 2.5}) == pool.float(2.5) + 1
    assert quenlith.subs(e, {x: "7"}) == pool.integer(7) + 1
    assert quenlith.subs(e, {x: 2**80}) == pool.integer(2**80) + 1
    assert quenlith.subs(e, {x: y, 1: 3}) == y + 3
    with pytest.raises(OverflowError, match="^integer literal out of range or invalid: a$"):
        quenlith.subs(e, {x: "a"})
    with pytest.raises(TypeError, match="argument 'mapping'"):
        quenlith.subs(e, [(x, 2)])
    q = quenlith.ExprPool()
    with pytest.raises(quenlith.PoolError):
        quenlith.subs(e, {q.symbol("x"): 1})
    with pytest.raises(quenlith.PoolError):
        quenlith.subs(e, {x: q.symbol("x")})


def test_subs_folds_constant_conditions_even_with_an_empty_mapping(pool):
    x = pool.symbol("x")
    pw = quenlith.piecewise([(pool.pred_true(), x)], pool.integer(0))
    assert quenlith.subs(pw, {}) == x
    c = pool.lt(x, pool.integer(0))
    pw2 = quenlith.piecewise([(c, pool.integer(1))], pool.integer(2))
    assert quenlith.subs(pw2, {x: -3}) == pool.integer(1)
    assert quenlith.subs(pw2, {x: 3}) == pool.integer(2)


def test_docstrings(pool):
    assert quenlith.version.__doc__ == DESCRIPTIONS["version"]
    assert quenlith.sin.__text_signature__ == "(expr)"
    assert quenlith.And.__doc__ == DESCRIPTIONS["And"]
