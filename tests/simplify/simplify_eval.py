"""Exact evaluation of expressions built from numbers, symbols, +, * and
integer powers, read through Expr.node(); the simplifier's results are
checked against it."""

from fractions import Fraction

from referee import nodes  # noqa: F401  (re-exported for the simplify tests)


def evaluate(expr, point):
    """The exact value of expr at point (a dict from symbol name to Fraction).
    Raises ZeroDivisionError where expr is undefined."""
    node = expr.node()
    tag = node[0]
    if tag == "symbol":
        return point[node[1]]
    if tag == "integer":
        return Fraction(int(node[1]))
    if tag == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if tag == "add":
        return sum((evaluate(t, point) for t in node[1]), Fraction(0))
    if tag == "mul":
        values = [evaluate(f, point) for f in node[1]]
        out = Fraction(1)
        for v in values:
            out *= v
        return out
    if tag == "pow":
        base = evaluate(node[1], point)
        exp = evaluate(node[2], point)
        assert exp.denominator == 1, "only integer powers are generated"
        return base ** int(exp)
    raise AssertionError(f"unexpected node {tag}")
