"""An answer is the node it stands for: no transform answers with a sum or
product of one term, so the answer equals the expression a user builds for
it, and simplify leaves it as it is."""
import pytest

import quenlith as q

POS, INT = q.Domain.Positive, q.Domain.Integer


def env():
    p = q.ExprPool()
    return p, p.symbol("s", POS), p.symbol("t", POS), p.symbol("z"), p.symbol("n", INT), p.integer


# (name, the call, the answer as a user writes it)
CASES = [
    ("1/(s^2 + 1)", lambda p, s, t, z, n, i: q.inverse_laplace_transform(i(1) / (s ** i(2) + i(1)), s, t),
     lambda p, s, t, z, n, i: q.sin(t)),
    ("1/s^2", lambda p, s, t, z, n, i: q.inverse_laplace_transform(s ** i(-2), s, t), lambda p, s, t, z, n, i: t),
    ("exp(-2s)/s", lambda p, s, t, z, n, i: q.inverse_laplace_transform(q.exp(i(-2) * s) / s, s, t),
     lambda p, s, t, z, n, i: q.heaviside(t + i(-2))),
    ("z/(z - 1)^2", lambda p, s, t, z, n, i: q.inverse_z_transform(z / (z - i(1)) ** i(2), z, n),
     lambda p, s, t, z, n, i: n),
    ("z/(z - 1)", lambda p, s, t, z, n, i: q.inverse_z_transform(z / (z - i(1)), z, n), lambda p, s, t, z, n, i: i(1)),
    ("laplace of t", lambda p, s, t, z, n, i: q.laplace_transform(t, t, s), lambda p, s, t, z, n, i: s ** i(-2)),
]


@pytest.mark.parametrize("name, call, want", CASES, ids=[c[0] for c in CASES])
def test_an_answer_is_the_node_a_user_builds(name, call, want):
    e = env()
    r = call(*e)
    r = r.value if isinstance(r, q.DerivedResult) else r
    assert r == want(*e), (name, r.node())
    assert q.simplify(r).value == r
