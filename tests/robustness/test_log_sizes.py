"""Step logs grow with the shared DAG, not with the tree it unfolds to: every
expression a step quotes is cut at the quoting bound."""
import pytest

import quenlith as q

QUOTE = 4096


def shared(levels):
    p = q.ExprPool()
    r = x = p.symbol("x")
    for _ in range(levels):
        r = r * r + r
    return p, x, r


@pytest.mark.parametrize("levels", [12, 20, 30, 60])
def test_simplify_log_follows_the_dag(levels):
    _, _, r = shared(levels)
    d = q.simplify(r)
    steps = d.steps
    # One step or two per level of the 2·levels + 1 nodes.
    assert 0 < len(steps) <= 4 * levels + 4
    for s in steps:
        for text in (s["before"], s["after"]):
            assert len(text.encode()) <= QUOTE + 3
            assert len(text.encode()) < QUOTE or text.endswith("\u2026")
    derivation = str(d.derivation)
    assert derivation.count("\n") == len(steps) - 1
    assert len(derivation.encode()) <= len(steps) * (2 * QUOTE + 200)


def test_quoted_step_is_a_prefix_of_the_expression():
    # At 12 levels the result prints in 0.2 MB: the last step quotes its
    # beginning.
    _, _, r = shared(12)
    d = q.simplify(r)
    full = str(d.value)
    last = d.steps[-1]["after"]
    assert len(full) > QUOTE and last.endswith("\u2026")
    assert full.startswith(last[:-1])


def test_derivative_log_is_cut_as_well():
    _, x, r = shared(30)
    d = q.diff(r, x)
    assert d.steps
    for s in d.steps:
        assert len(s["before"].encode()) <= QUOTE + 3 and len(s["after"].encode()) <= QUOTE + 3
