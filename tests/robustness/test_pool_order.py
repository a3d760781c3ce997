"""One answer whatever the pool made first: each input of the table is built
in a fresh pool, in pools that made its leaves first, in every order (so
each leaf is node 0 once: a valid id, never "none"), and in a pool that already holds a few
hundred other expressions; the answers must agree. The sums and products of
an answer list their children in the order of their ids, which follows the
pool, so answers are compared in a text that lists them in a fixed order."""
import sys
from itertools import permutations
from pathlib import Path

import pytest

import quenlith as q

sys.path.insert(0, str(Path(__file__).resolve().parent))
from invariant_inputs import KINDS, make_input  # noqa: E402

POS = q.Domain.Positive
WARM_INPUTS = 60  # of each kind: several hundred expressions and their parts


def canonical(e):
    """A text of e that does not depend on the ids: the children of a sum or
    product in the order of their own texts."""
    node = e.node()
    kind = node[0]
    if kind in ("symbol", "integer", "float"):
        return node[1]
    if kind == "rational":
        return f"{node[1]}/{node[2]}"
    if kind in ("add", "mul"):
        return f"{kind}(" + ", ".join(sorted(canonical(u) for u in node[1])) + ")"
    if kind == "func":
        return f"{node[1]}(" + ", ".join(canonical(u) for u in node[2]) + ")"
    if kind == "predicate":
        args = [canonical(u) for u in node[2]]
        return f"{node[1]}(" + ", ".join(sorted(args) if node[1] in ("and", "or") else args) + ")"
    if kind == "piecewise":
        rows = "; ".join(f"{canonical(c)} -> {canonical(v)}" for c, v in node[1])
        return f"piecewise({rows}; else {canonical(node[2])})"
    return f"{kind}(" + ", ".join(canonical(u) for u in node[1:]) + ")"


def answer(result):
    """The canonical texts of what an entry gives, or its error's type."""
    if isinstance(result, q.DerivedResult):
        return answer(result.value)
    if isinstance(result, q.Expr):
        return canonical(result)
    if isinstance(result, q.Series):
        return answer(result.expr)
    if isinstance(result, dict):
        return {k: answer(v) for k, v in result.items()}
    if isinstance(result, (list, tuple)):
        return [answer(v) for v in result]
    return result


def x(p):
    return p.symbol("x")


def s(p):
    return p.symbol("s", POS)


def t(p):
    return p.symbol("t", POS)


def n(p):
    return p.symbol("n", q.Domain.Integer)


def num(k):
    return lambda p: p.integer(k)


def sym(name, domain=None):
    return lambda p: p.symbol(name) if domain is None else p.symbol(name, domain)


def dsolve_first_order(p):
    y, d = p.symbol("Y"), p.symbol("D")
    return q.dsolve(d - p.integer(2) * y - x(p), x(p), y, [d])


# (name, the leaves of the input, the call in a pool p).
CASES = [
    ("exp(x)^2 exp(x)", [num(2), x], lambda p: q.integrate(q.exp(x(p)) ** p.integer(2) * q.exp(x(p)), x(p))),
    ("exp(x)/exp(-x)", [num(-1), x], lambda p: q.integrate(q.exp(x(p)) / q.exp(-x(p)), x(p))),
    ("exp(x)^x exp(x)", [x], lambda p: q.integrate(q.exp(x(p)) ** x(p) * q.exp(x(p)), x(p))),
    ("exp(-y x) exp(2x)", [num(2), num(-1), x, sym("y")],
     lambda p: q.integrate(q.exp(-sym("y")(p) * x(p)) * q.exp(p.integer(2) * x(p)), x(p))),
    ("1/(x^3 + x + 1)", [num(1), num(3), x],
     lambda p: q.integrate(p.integer(1) / (x(p) ** p.integer(3) + x(p) + p.integer(1)), x(p))),
    ("definite with exp(3 - 3x)^-1", [num(-1), num(2), num(3), x],
     lambda p: q.integrate_definite(
         (x(p) ** p.integer(3) - p.integer(2) * x(p) ** p.integer(2) + x(p) - p.integer(1))
         * (q.exp(p.integer(3) - p.integer(3) * x(p)) ** p.integer(-1)) * q.exp(-p.integer(3) - p.integer(2) * x(p)),
         x(p), p.integer(0), p.integer(2))),
    ("limit sin(2x)/x", [num(0), num(2), x], lambda p: q.limit(q.sin(p.integer(2) * x(p)) / x(p), x(p), p.integer(0))),
    ("limit (1 + a/x)^x", [num(1), x, sym("a")],
     lambda p: q.limit((p.integer(1) + sym("a")(p) / x(p)) ** x(p), x(p), p.pos_infinity())),
    ("series exp(x)^2/(1 - x)", [num(1), num(2), x],
     lambda p: q.series(q.exp(x(p)) ** p.integer(2) / (p.integer(1) - x(p)), x(p), p.integer(0), 4)),
    ("sum k^2 + k/2", [num(1), num(2), sym("k", q.Domain.Integer), n],
     lambda p: q.sum_definite(sym("k", q.Domain.Integer)(p) ** p.integer(2) + sym("k", q.Domain.Integer)(p) / p.integer(2),
                              sym("k", q.Domain.Integer)(p), p.integer(1), n(p))),
    ("dsolve D = 2Y + x", [num(2), x, sym("Y"), sym("D")], dsolve_first_order),
    ("laplace exp(-2t) sin(3t)", [num(-2), num(3), t, s],
     lambda p: q.laplace_transform(q.exp(p.integer(-2) * t(p)) * q.sin(p.integer(3) * t(p)), t(p), s(p))),
    ("inverse laplace 1/(s^2 + 1)", [num(1), num(2), s, t],
     lambda p: q.inverse_laplace_transform(p.integer(1) / (s(p) ** p.integer(2) + p.integer(1)), s(p), t(p))),
    ("inverse laplace exp(-2s)/s", [num(-2), s, t],
     lambda p: q.inverse_laplace_transform(q.exp(p.integer(-2) * s(p)) / s(p), s(p), t(p))),
    ("fourier exp(-pi x^2), pi a parameter", [num(2), x, sym("pi"), sym("xi")],
     lambda p: q.fourier_transform(q.exp(-sym("pi")(p) * x(p) ** p.integer(2)), x(p), sym("xi")(p))),
    ("z transform n 2^n", [num(2), n, sym("z")],
     lambda p: q.z_transform(n(p) * p.integer(2) ** n(p), n(p), sym("z")(p))),
    ("inverse z z/(z - 1)^2", [num(-1), num(2), sym("z"), n],
     lambda p: q.inverse_z_transform(sym("z")(p) / (sym("z")(p) - p.integer(1)) ** p.integer(2), sym("z")(p), n(p))),
    ("simplify exp(x)^2 exp(x) + 2x - x - x", [num(1), num(2), num(-1), x],
     lambda p: q.simplify(q.exp(x(p)) ** p.integer(2) * q.exp(x(p)) + p.integer(2) * x(p) - x(p) - x(p)
                          + p.add([p.integer(1)]))),
]


def run(call, p):
    try:
        return answer(call(p))
    except (q.QuenlithError, ValueError, ArithmeticError) as e:
        return type(e).__name__


def warmed():
    p = q.ExprPool()
    for kind in KINDS:
        for i in range(WARM_INPUTS):
            make_input(p, kind, i)
    return p


@pytest.mark.parametrize("name, leaves, call", CASES, ids=[c[0] for c in CASES])
def test_answer_does_not_depend_on_what_the_pool_made_first(name, leaves, call):
    fresh = run(call, q.ExprPool())
    for order in permutations(range(len(leaves))):
        p = q.ExprPool()
        for k in order:
            leaves[k](p)
        assert run(call, p) == fresh, f"{name}: leaves made in the order {order}"
    assert run(call, warmed()) == fresh, f"{name}: in a warmed pool"
