"""The tests' one bridge to sympy: an expression read off its nodes into the
exact sympy value, so that sympy can serve as an independent referee; the
rational number a number node stands for and the name a symbol node holds;
and the one walk over the nodes of an expression, for checks on its
structure."""
from fractions import Fraction

import sympy

FUNCS = {
    "exp": sympy.exp, "log": sympy.log, "sqrt": sympy.sqrt,
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan,
    "sinh": sympy.sinh, "cosh": sympy.cosh, "tanh": sympy.tanh,
    "asin": sympy.asin, "acos": sympy.acos, "atan": sympy.atan,
    "asinh": sympy.asinh, "acosh": sympy.acosh, "atanh": sympy.atanh,
    "erf": sympy.erf, "erfc": sympy.erfc, "gamma": sympy.gamma,
    "abs": sympy.Abs, "sign": sympy.sign, "floor": sympy.floor, "ceil": sympy.ceiling,
    "EllipticK": sympy.elliptic_k, "EllipticE": sympy.elliptic_e, "EllipticF": sympy.elliptic_f,
    "EllipticPi": sympy.elliptic_pi,
    # Halves round away from 0 and heaviside(0) is 1/2, as in the doubles.
    "round": lambda a: sympy.sign(a) * sympy.floor(sympy.Abs(a) + sympy.Rational(1, 2)),
    "heaviside": lambda a: sympy.Heaviside(a, sympy.Rational(1, 2)),
    "min": sympy.Min, "max": sympy.Max, "atan2": sympy.atan2,
}

PREDICATES = {
    "lt": sympy.Lt, "le": sympy.Le, "gt": sympy.Gt, "ge": sympy.Ge, "eq": sympy.Eq, "ne": sympy.Ne,
    "and": sympy.And, "or": sympy.Or, "not": sympy.Not,
    "true": lambda: sympy.true, "false": lambda: sympy.false,
}


def to_sympy(e, symbols=None, floats=False):
    """The exact sympy value of `e`. `symbols` maps names to sympy symbols
    (new ones are made for other names). A Float node fails the test unless
    `floats` asks for the rational its decimal text shows; an order term
    always fails, as nothing exact stands for it."""
    symbols = {} if symbols is None else symbols
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        name = node[1]
        if name not in symbols:
            symbols[name] = sympy.oo if name == "\u221e" else sympy.Symbol(name)
        return symbols[name]
    if kind == "integer":
        return sympy.Integer(int(node[1]))
    if kind == "rational":
        return sympy.Rational(int(node[1]), int(node[2]))
    if kind == "float" and floats:
        return sympy.Rational(node[1])
    sub = lambda u: to_sympy(u, symbols, floats)  # noqa: E731
    if kind == "add":
        return sympy.Add(*(sub(u) for u in node[1]))
    if kind == "mul":
        return sympy.Mul(*(sub(u) for u in node[1]))
    if kind == "pow":
        return sympy.Pow(sub(node[1]), sub(node[2]))
    if kind == "func" and node[1] in FUNCS:
        return FUNCS[node[1]](*(sub(u) for u in node[2]))
    if kind == "predicate" and node[1] in PREDICATES:
        return PREDICATES[node[1]](*(sub(u) for u in node[2]))
    if kind == "piecewise":
        rows = [(sub(value), sub(cond)) for cond, value in node[1]]
        return sympy.Piecewise(*rows, (sub(node[2]), True))
    raise AssertionError(f"no exact sympy value for {node}")


def rational(e):
    """The Fraction that an integer or rational node stands for; None for any
    other node."""
    node = e.node()
    if node[0] == "integer":
        return Fraction(int(node[1]))
    if node[0] == "rational":
        return Fraction(int(node[1]), int(node[2]))
    return None


def symbol_name(e):
    """The name a symbol node holds; None for any other node."""
    node = e.node()
    return node[1] if node[0] == "symbol" else None


def nodes(expr):
    """Every node of expr, each once."""
    seen, stack, out = set(), [expr], []
    while stack:
        e = stack.pop()
        if e in seen:
            continue
        seen.add(e)
        out.append(e)
        node = e.node()
        for part in node[1:]:
            if isinstance(part, list):
                # A Piecewise lists its branches as (condition, value) pairs.
                for p in part:
                    if isinstance(p, tuple):
                        stack.extend(p)
                    elif not isinstance(p, str):
                        stack.append(p)
            elif not isinstance(part, str):
                stack.append(part)
    return out
