from hypothesis import given, settings, strategies as st

import quenlith
from simplify_eval import evaluate, nodes

POOL = quenlith.ExprPool()
SYMBOLS = [POOL.symbol(n) for n in ("x", "y", "z")]


def exprs():
    leaves = st.one_of(
        st.sampled_from(SYMBOLS),
        st.integers(-4, 4).map(POOL.integer),
        st.tuples(st.integers(-3, 3), st.integers(1, 3)).map(lambda pq: POOL.rational(*pq)),
    )

    def extend(children):
        return st.one_of(
            st.tuples(children, children).map(lambda ab: ab[0] + ab[1]),
            st.tuples(children, children).map(lambda ab: ab[0] - ab[1]),
            st.tuples(children, children).map(lambda ab: ab[0] * ab[1]),
            st.tuples(children, st.integers(0, 3)).map(lambda be: be[0] ** be[1]),
            # Division only by nonzero constants and by symbols; points where a
            # symbol divisor vanishes are skipped.
            st.tuples(children, st.sampled_from(SYMBOLS + [POOL.integer(2), POOL.integer(-3)])).map(
                lambda ab: ab[0] / ab[1]
            ),
            st.lists(children, min_size=1, max_size=4).map(POOL.add),
            st.lists(children, min_size=1, max_size=3).map(POOL.mul),
        )

    return st.recursive(leaves, extend, max_leaves=14)


points = st.fixed_dictionaries(
    {n: st.fractions(min_value=-5, max_value=5, max_denominator=7) for n in ("x", "y", "z")}
)


def same_value(before, after, point):
    try:
        want = evaluate(before, point)
    except ZeroDivisionError:
        return True
    return evaluate(after, point) == want


@settings(max_examples=300, deadline=None)
@given(exprs(), points, points)
def test_simplify_keeps_the_value_and_is_idempotent(e, p1, p2):
    r = quenlith.simplify(e)
    assert same_value(e, r.value, p1), (str(e), str(r.value))
    assert same_value(e, r.value, p2), (str(e), str(r.value))
    again = quenlith.simplify(r.value)
    assert again.value == r.value
    assert again.steps == []


@settings(max_examples=200, deadline=None)
@given(exprs(), points)
def test_simplify_expanded_keeps_the_value_and_leaves_no_sum_in_a_product(e, p):
    r = quenlith.simplify_expanded(e)
    assert same_value(e, r.value, p), (str(e), str(r.value))
    for n in nodes(r.value):
        node = n.node()
        if node[0] == "mul":
            assert all(f.node()[0] != "add" for f in node[1]), str(r.value)
