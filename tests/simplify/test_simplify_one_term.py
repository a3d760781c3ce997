"""The normal form has no sum or product of one child: the kernel keeps
add([u]) and mul([u]) as built, and simplify reads them as u, however deep
they stand and whichever node the pool made first."""
import pytest

import quenlith as q


def leaves(p, first):
    if first == "number":
        p.integer(3)
    x, y = p.symbol("x"), p.symbol("y")
    return x, y, p.integer(3)


# (name, the expression, what simplify gives)
CASES = [
    ("add([x])", lambda p, x, y, k: p.add([x]), lambda p, x, y, k: x),
    ("mul([x])", lambda p, x, y, k: p.mul([x]), lambda p, x, y, k: x),
    ("add([mul([x])])", lambda p, x, y, k: p.add([p.mul([x])]), lambda p, x, y, k: x),
    ("add([add([3])])", lambda p, x, y, k: p.add([p.add([k])]), lambda p, x, y, k: k),
    ("sin(add([x])) * mul([y])", lambda p, x, y, k: q.sin(p.add([x])) * p.mul([y]), lambda p, x, y, k: q.sin(x) * y),
    ("mul([add([1])]) * exp(x)", lambda p, x, y, k: p.mul([p.add([p.integer(1)])]) * q.exp(x),
     lambda p, x, y, k: q.exp(x)),
    ("add([y]) + add([x])", lambda p, x, y, k: p.add([y]) + p.add([x]), lambda p, x, y, k: x + y),
]


@pytest.mark.parametrize("first", ["number", "symbol"])
@pytest.mark.parametrize("name, build, want", CASES, ids=[c[0] for c in CASES])
def test_a_one_child_sum_or_product_is_its_child(first, name, build, want):
    p = q.ExprPool()
    x, y, k = leaves(p, first)
    assert q.simplify(build(p, x, y, k)).value == q.simplify(want(p, x, y, k)).value, name
