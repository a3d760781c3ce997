import random
from fractions import Fraction

import pytest
import sympy

import quenlith as q
from referee import to_sympy

X = sympy.Symbol("x")


@pytest.fixture
def ctx():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.integer


def S(e):
    return to_sympy(e, {"x": X, "y": sympy.Symbol("y")})


@pytest.mark.parametrize("make, expected", [
    (lambda p, x, y, I: q.Exists(x, p.gt(x, I(5))), (True, {"x": "6"})),
    (lambda p, x, y, I: q.Exists(x, p.pred_eq(x**2, I(0))), (True, {"x": "0"})),
    (lambda p, x, y, I: q.Forall(x, p.ge(x**2, I(0))), (True, None)),
    (lambda p, x, y, I: q.Exists(x, p.pred_true()), (True, {"x": "0"})),
    (lambda p, x, y, I: q.Forall(x, p.pred_false()), (False, None)),
    (lambda p, x, y, I: p.lt(I(1), I(2)), (True, None)),
    (lambda p, x, y, I: q.And(q.Exists(x, p.gt(x, I(0))), p.pred_true()), (True, {"x": "1"})),
    (lambda p, x, y, I: q.Exists(x, q.And(p.lt(x, I(0)), p.gt(x, I(0)))), (False, None)),
    # Roots of inequality atoms are samples, rational ones exactly.
    (lambda p, x, y, I: q.Exists(x, p.le(x**2, I(0))), (True, {"x": "0"})),
    (lambda p, x, y, I: q.Forall(x, p.gt(x**2, I(0))), (False, None)),
    (lambda p, x, y, I: q.Forall(x, p.pred_ne(x**2, I(0))), (False, None)),
    (lambda p, x, y, I: q.Exists(x, q.And(p.ge(x, I(3)), p.le(x, I(3)))), (True, {"x": "3"})),
    # Signs at irrational roots decided exactly.
    (lambda p, x, y, I: q.Forall(x, q.Or(q.Or(p.lt(x**2, I(2)), p.gt(x**2, I(2))), p.lt(x, I(0)))), (False, None)),
    (lambda p, x, y, I: q.Forall(x, q.Or(p.lt(x**3, I(2)), p.gt(x**3, I(2)))), (False, None)),
])
def test_examples(ctx, make, expected):
    assert q.decide(make(*ctx)) == expected


@pytest.mark.parametrize("make", [
    lambda p, x, y, I: p.pred_eq(x**2, I(2)),
    lambda p, x, y, I: q.And(q.And(p.le(x**2, I(2)), p.ge(x**2, I(2))), p.gt(x, I(0))),
    lambda p, x, y, I: q.And(p.pred_eq(x**3, I(2)), p.gt(x, I(1))),
    lambda p, x, y, I: q.Or(p.pred_eq(x**2, I(3)), p.pred_eq(x**2 + I(1), I(0))),
])
def test_no_witness_when_only_irrational_points_satisfy(ctx, make):
    p, x, y, I = ctx
    assert q.decide(q.Exists(x, make(*ctx))) == (True, None)


# Each body beside the same condition written in Python, to check the
# witness by substituting it exactly.
@pytest.mark.parametrize("make, holds", [
    (lambda p, x, y, I: q.Or(p.pred_eq(x**2, I(2)), p.pred_eq(I(3) * x, I(1))), lambda v: v * v == 2 or 3 * v == 1),
    (lambda p, x, y, I: q.And(p.le(x**2, I(2)), p.gt(x**3, I(2))), lambda v: v * v <= 2 and v**3 > 2),
    (lambda p, x, y, I: q.And(p.gt(I(4) * x**2, I(3)), p.lt(x, I(1))), lambda v: 4 * v * v > 3 and v < 1),
    (lambda p, x, y, I: q.And(p.ge(x**2, I(4)), p.le(x, I(-2))), lambda v: v * v >= 4 and v <= -2),
    (lambda p, x, y, I: q.Not(p.lt(x**4 - I(5) * x**2 + I(4), I(0))), lambda v: not v**4 - 5 * v * v + 4 < 0),
])
def test_every_witness_satisfies_the_body(ctx, make, holds):
    p, x, y, I = ctx
    truth, w = q.decide(q.Exists(x, make(*ctx)))
    assert truth and holds(Fraction(w["x"]))


@pytest.mark.parametrize("make, holds_at", [
    # √2 and ∛2 have isolating intervals that meet; the cell between them counts.
    (lambda p, x, y, I: q.And(p.le(x**2, I(2)), p.gt(x**3, I(2))), lambda v: v * v <= 2 and v**3 > 2),
    # √3/2 beside the rational root 1.
    (lambda p, x, y, I: q.And(p.gt(I(4) * x**2, I(3)), p.lt(x, I(1))), lambda v: 4 * v * v > 3 and v < 1),
    (lambda p, x, y, I: q.And(p.gt(x, I(1)), p.lt(I(4) * x**2, I(5))), lambda v: v > 1 and 4 * v * v < 5),
])
def test_open_cells_between_close_roots(ctx, make, holds_at):
    truth, w = q.decide(q.Exists(ctx[1], make(*ctx)))
    assert truth and holds_at(Fraction(w["x"]))


@pytest.mark.parametrize("make, cls, code, message", [
    (lambda p, x, y, I: p.lt(x, I(1)), "CadError", "E-CAD-001", "CAD: closed formula unexpectedly contains free symbols"),
    (lambda p, x, y, I: q.Exists(x, q.Exists(y, p.lt(x, y))), "CadError", "E-CAD-001",
     "CAD: nested quantifiers are not implemented"),
    (lambda p, x, y, I: q.Exists(x, p.lt(x, y)), "CadError", "E-CAD-001",
     "CAD: quantifier-free body may only reference the bound variable (constants allowed)"),
    (lambda p, x, y, I: q.And(q.Exists(x, p.gt(x, I(0))), p.lt(I(1), I(2))), "CadError", "E-CAD-001",
     "CAD: sentence must begin with forall/exists after quantifiers are outermost"),
    (lambda p, x, y, I: x, "CadError", "E-LOGIC-001", "expression is not a predicate or quantified formula"),
    (lambda p, x, y, I: q.Exists(x, p.gt(I(2) * x, p.rational(1, 2))), "CadError", "E-POLY-002", None),
])
def test_errors(ctx, make, cls, code, message):
    with pytest.raises(getattr(q, cls)) as info:
        q.decide(make(*ctx))
    assert info.value.code == code
    if message is not None:
        assert str(info.value).partition("\nRemediation: ")[0] == message


def test_deep_bodies(ctx):
    p, x, y, I = ctx
    body = p.gt(x, I(0))
    for i in range(10**5):
        body = q.And(body, p.lt(x, I(1 + i % 2)))
    assert q.decide(q.Exists(x, body)) == (True, {"x": "1/2"})
    neg = p.lt(x**2, I(2))
    for _ in range(10**5 + 1):
        neg = q.Not(neg)
    assert q.decide(q.Forall(x, neg))[0] is False


# ---- agreement with an independent sample search ------------------------

ATOM_POLYS = [X - 1, 2 * X + 1, X**2 - 2, X**2 - 4, X**2 + 1, X**3 - 2, X**2 - X, X**3 - 3 * X, X**2, (X - 1) ** 2 * (X + 3)]
RELATIONS = ["lt", "le", "gt", "ge", "eq", "ne"]


def random_body(rng, depth):
    if depth == 0 or rng.random() < 0.35:
        return ("atom", rng.randrange(len(ATOM_POLYS)), rng.choice(RELATIONS))
    kind = rng.choice(["and", "or", "not"])
    if kind == "not":
        return ("not", random_body(rng, depth - 1))
    return (kind, random_body(rng, depth - 1), random_body(rng, depth - 1))


def atoms_of(node, out):
    if node[0] == "atom":
        out.add(node[1])
    else:
        for child in node[1:]:
            atoms_of(child, out)
    return out


def holds(node, signs):
    if node[0] == "atom":
        s = signs[node[1]]
        return {"lt": s < 0, "le": s <= 0, "gt": s > 0, "ge": s >= 0, "eq": s == 0, "ne": s != 0}[node[2]]
    if node[0] == "not":
        return not holds(node[1], signs)
    a, b = holds(node[1], signs), holds(node[2], signs)
    return a and b if node[0] == "and" else a or b


def reference_points(indices):
    """Sign vectors of the atom polynomials over every cell of the line, each
    with whether the cell holds a rational point: at each distinct real root
    of the atom polynomials and at a rational point of each open cell. The
    polynomials are small, so signs at 60 digits are exact (a value that is
    not zero is far above the working accuracy)."""
    polys = [sympy.Poly(ATOM_POLYS[i], X) for i in indices]
    roots = {}
    for P in polys:
        for r in sympy.real_roots(P):
            roots.setdefault(round(sympy.N(r, 60), 40), r)
    ordered = [roots[k] for k in sorted(roots)]

    def signs(v):
        out = {}
        for i, P in zip(indices, polys):
            val = sympy.N(P.as_expr().subs(X, v), 60)
            out[i] = 0 if abs(val) < sympy.Float("1e-40") else (1 if val > 0 else -1)
        return out

    cells = [(signs(r), r.is_Rational) for r in ordered]
    approx = [sympy.Rational(str(sympy.N(r, 40))) for r in ordered]
    points = [approx[0] - 1, approx[-1] + 1] if approx else [sympy.Integer(0)]
    points += [(a + b) / 2 for a, b in zip(approx, approx[1:])]
    cells += [(signs(v), True) for v in points]
    return cells


def build(p, x, node):
    if node[0] == "atom":
        poly = sympy.Poly(ATOM_POLYS[node[1]], X)
        e = p.integer(0)
        for (k,), c in poly.terms():
            e = e + p.integer(int(c)) * x ** k if k else e + p.integer(int(c))
        rel = {"lt": p.lt, "le": p.le, "gt": p.gt, "ge": p.ge, "eq": p.pred_eq, "ne": p.pred_ne}[node[2]]
        return rel(e, p.integer(0))
    if node[0] == "not":
        return q.Not(build(p, x, node[1]))
    return (q.And if node[0] == "and" else q.Or)(build(p, x, node[1]), build(p, x, node[2]))


def test_decide_agrees_with_sign_vectors():
    rng = random.Random(1215)
    p = q.ExprPool()
    x = p.symbol("x")
    for _ in range(250):
        node = random_body(rng, 3)
        cells = reference_points(sorted(atoms_of(node, set())))
        exists = any(holds(node, c) for c, _ in cells)
        forall = all(holds(node, c) for c, _ in cells)
        body = build(p, x, node)
        truth, w = q.decide(q.Exists(x, body))
        assert truth == exists, node
        if truth:
            # A witness satisfies the body exactly; there is none only when
            # no rational point does.
            if w is None:
                assert not any(holds(node, c) for c, rational in cells if rational), node
            else:
                v = sympy.Rational(w["x"])
                signs = {i: sympy.sign(ATOM_POLYS[i].subs(X, v)) for i in atoms_of(node, set())}
                assert holds(node, signs), node
        assert q.decide(q.Forall(x, body)) == (forall, None), node
