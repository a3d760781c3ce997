import random
from fractions import Fraction

import pytest

import quenlith as q


@pytest.fixture
def ctx():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.integer


# (formula, expected answer)
EXAMPLES = [
    (lambda p, x, y, I: q.And(p.gt(x, I(0)), p.lt(x, I(1))), {"x": "1/2"}),
    (lambda p, x, y, I: q.And(p.ge(x, I(1)), p.le(x, I(1))), {"x": "1"}),
    (lambda p, x, y, I: q.And(p.gt(x, I(1)), p.lt(x, I(1))), False),
    (lambda p, x, y, I: q.And(p.gt(x, I(1)), p.le(x, I(1))), False),
    (lambda p, x, y, I: p.gt(x, I(5)), {"x": "50001/10000"}),
    (lambda p, x, y, I: p.lt(x, p.rational(1, 2)), {"x": "4999/10000"}),
    (lambda p, x, y, I: p.le(x, I(3)), {"x": "3"}),
    (lambda p, x, y, I: p.lt(I(2), x), {"x": "20001/10000"}),
    (lambda p, x, y, I: p.pred_eq(x, I(3)), {"x": "3"}),
    (lambda p, x, y, I: p.pred_eq(I(3), x), {"x": "3"}),
    (lambda p, x, y, I: p.pred_ne(x, I(1)), None),
    (lambda p, x, y, I: p.lt(x, y), None),
    (lambda p, x, y, I: p.lt(x**2, I(4)), None),
    (lambda p, x, y, I: p.lt(I(1), I(2)), None),
    (lambda p, x, y, I: p.pred_true(), True),
    (lambda p, x, y, I: p.pred_false(), False),
    (lambda p, x, y, I: q.Forall(x, p.gt(x, I(0))), None),
    (lambda p, x, y, I: x, None),
    (lambda p, x, y, I: q.Exists(x, p.gt(x, I(2))), {"x": "20001/10000"}),
    (lambda p, x, y, I: q.Or(p.lt(x, I(0)), p.gt(x, I(1))), {"x": "-1/10000"}),
    (lambda p, x, y, I: q.Or(p.pred_false(), p.gt(x, I(1))), {"x": "10001/10000"}),
    (lambda p, x, y, I: q.Or(p.pred_ne(x, I(1)), q.And(p.gt(x, I(2)), p.lt(x, I(1)))), None),
    (lambda p, x, y, I: q.And(p.pred_ne(x, I(1)), p.pred_false()), False),
    (lambda p, x, y, I: q.And(p.pred_ne(x, I(1)), q.And(p.gt(x, I(2)), p.lt(x, I(1)))), None),
    (lambda p, x, y, I: q.Not(p.lt(x, I(1))), {"x": "1"}),
    (lambda p, x, y, I: q.Not(q.And(p.lt(x, I(1)), p.pred_false())), True),
    (lambda p, x, y, I: p.pred_and([]), True),
    (lambda p, x, y, I: p.pred_or([]), False),
]


@pytest.mark.parametrize("make, expected", EXAMPLES)
def test_examples(ctx, make, expected):
    got = q.satisfiable(make(*ctx))
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("make, expected", [
    # An Or operand is tried together with the rest of the conjunction.
    (lambda p, x, y, I: q.And(q.Or(p.lt(x, I(0)), p.gt(x, I(1))), p.gt(x, I(5))), {"x": "50001/10000"}),
    (lambda p, x, y, I: q.And(p.gt(x, I(5)), q.Or(p.lt(x, I(0)), p.gt(x, I(1)))), {"x": "50001/10000"}),
    (lambda p, x, y, I: q.And(q.Or(p.lt(x, I(0)), p.gt(y, I(1))), q.Or(p.gt(x, I(3)), p.lt(y, I(2)))),
     {"x": "-1/10000", "y": "19999/10000"}),
    # Unsat only once the operand outside the fragment was dropped: undecided.
    (lambda p, x, y, I: q.And(q.Or(p.pred_ne(x, I(1)), p.gt(x, I(2))), p.lt(x, I(0))), None),
    # A satisfiable branch is still found past an undecided one.
    (lambda p, x, y, I: q.And(q.Or(p.pred_ne(x, I(1)), p.gt(x, I(2))), p.gt(x, I(3))), {"x": "30001/10000"}),
    # A quantified symbol used outside its quantifier is a different variable.
    (lambda p, x, y, I: q.And(q.Exists(x, p.gt(x, I(2))), p.lt(x, I(0))), None),
    (lambda p, x, y, I: q.Or(q.Exists(x, p.gt(x, I(2))), p.lt(x, I(0))), None),
    (lambda p, x, y, I: q.And(q.Exists(x, p.gt(x, I(2))), p.lt(y, I(0))), {"x": "20001/10000", "y": "-1/10000"}),
])
def test_or_in_context_and_undecided_branches(ctx, make, expected):
    assert q.satisfiable(make(*ctx)) == expected


def test_witness_in_symbol_order():
    p = q.ExprPool()
    b, a, c = p.symbol("b"), p.symbol("a"), p.symbol("c")
    f = q.And(q.And(p.gt(c, p.integer(0)), p.lt(a, p.integer(0))), p.pred_eq(b, p.integer(7)))
    assert list(q.satisfiable(f)) == ["b", "a", "c"]


def test_deep_and_wide_formulas():
    p = q.ExprPool()
    x = p.symbol("x")
    n = 10**5
    wide = p.pred_and([p.gt(x, p.integer(i)) for i in range(n)])
    assert q.satisfiable(wide) == {"x": f"{(n - 1) * 10000 + 1}/10000"}
    deep = p.gt(x, p.integer(0))
    for i in range(1, n):
        deep = q.And(deep, p.lt(x, p.integer(i)))
    assert q.satisfiable(deep) == {"x": "1/2"}
    nested = p.gt(x, p.integer(2))
    for _ in range(n):
        nested = q.Exists(x, nested)
    assert q.satisfiable(nested) == {"x": "20001/10000"}
    assert q.satisfiable(q.Exists(x, q.And(nested, p.lt(x, p.integer(0))))) is None
    deep_not = p.gt(x, p.integer(0))
    for _ in range(n):
        deep_not = q.Not(deep_not)
    assert q.satisfiable(deep_not) == {"x": "1/10000"}


def test_argument_error(ctx):
    with pytest.raises(TypeError, match="argument 'formula'"):
        q.satisfiable(3)


# ---- agreement with a brute-force search --------------------------------

def truth(node, value):
    """Exact truth of a formula of atoms `x kind c` at x = value."""
    kind = node[0]
    if kind == "atom":
        _, rel, c = node
        return {"lt": value < c, "le": value <= c, "gt": value > c, "ge": value >= c,
                "eq": value == c, "ne": value != c}[rel]
    if kind == "and":
        return truth(node[1], value) and truth(node[2], value)
    if kind == "or":
        return truth(node[1], value) or truth(node[2], value)
    return not truth(node[1], value)


def random_formula(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return ("atom", rng.choice(["lt", "le", "gt", "ge", "eq", "ne"]), Fraction(rng.randint(-4, 4), rng.choice([1, 2])))
    kind = rng.choice(["and", "and", "or", "not"])
    if kind == "not":
        return ("not", random_formula(rng, depth - 1))
    return (kind, random_formula(rng, depth - 1), random_formula(rng, depth - 1))


def build(p, x, node):
    if node[0] == "atom":
        _, rel, c = node
        const = p.rational(c.numerator, c.denominator) if c.denominator != 1 else p.integer(c.numerator)
        return {"lt": p.lt, "le": p.le, "gt": p.gt, "ge": p.ge, "eq": p.pred_eq, "ne": p.pred_ne}[rel](x, const)
    if node[0] == "not":
        return q.Not(build(p, x, node[1]))
    return (q.And if node[0] == "and" else q.Or)(build(p, x, node[1]), build(p, x, node[2]))


def constants(node, out):
    if node[0] == "atom":
        out.add(node[2])
    else:
        for child in node[1:]:
            constants(child, out)
    return out


def test_agrees_with_brute_force():
    rng = random.Random(424242)
    p = q.ExprPool()
    x = p.symbol("x")
    answered = 0
    for _ in range(400):
        node = random_formula(rng, 3)
        cs = sorted(constants(node, set()))
        samples = set(cs) | {cs[0] - 1, cs[-1] + 1} | {(a + b) / 2 for a, b in zip(cs, cs[1:])}
        reference = any(truth(node, s) for s in samples)
        got = q.satisfiable(build(p, x, node))
        if got is None:
            continue
        answered += 1
        assert (got is not False) == reference, node
        if isinstance(got, dict):
            assert truth(node, Fraction(got["x"])), (node, got)
    assert answered > 200
