"""A value substituted into a quantified formula that holds the bound
variable free must not be captured by the quantifier: the binder is renamed,
as a RootSum's is, and the formula keeps its meaning at every value of the
free symbol."""
import pytest

import quenlith as q


def forall_square(p, y, a, flip=False):
    s = a + y ** p.integer(2) if flip else y ** p.integer(2) + a
    return q.Forall(y, p.gt(s, p.integer(0)))  # true iff a > 0


def exists_below(p, y, a, flip=False):
    return q.Exists(y, p.lt(a + y if flip else y + a, p.integer(0)))  # true for every a


# (name, the formula in a bound y and a free a, the value put for a in terms of
# the free y, values of y and the truth there)
CASES = [
    ("forall y. y^2 + a > 0, a = y", forall_square, lambda p, y: y, [(1, True), (-1, False)]),
    ("forall y. y^2 + a > 0, a = y^3", forall_square, lambda p, y: y ** p.integer(3), [(2, True), (-2, False)]),
    ("exists y. y + a < 0, a = -y", exists_below, lambda p, y: -y, [(5, True), (-5, True)]),
]


def crowd(p, y, a):
    """Fill the pool with the captured formulas and a renamed one first, so a
    node the pool already holds cannot stand in for the answer."""
    for formula in (forall_square, exists_below):
        q.subs(formula(p, y, a), {a: y})
        formula(p, y, y)
        formula(p, a, a)


@pytest.mark.parametrize("crowded", [False, True], ids=["fresh pool", "crowded pool"])
@pytest.mark.parametrize("flip", [False, True], ids=["a last", "a first"])
@pytest.mark.parametrize("name, formula, value, truths", CASES, ids=[c[0] for c in CASES])
def test_substitution_does_not_capture_the_bound_variable(name, formula, value, truths, flip, crowded):
    p = q.ExprPool()
    y, a = p.symbol("y"), p.symbol("a")
    if crowded:
        crowd(p, y, a)
    f = q.subs(formula(p, y, a, flip), {a: value(p, y)})
    for v, truth in truths:
        assert q.decide(q.subs(f, {y: p.integer(v)}))[0] is truth, (name, str(f), v)

