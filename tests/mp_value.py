"""The tests' one numeric referee walk: an expression read off its nodes into
an mpmath value at the working precision, each area naming the functions it
knows, how it raises to a power and the symbols that stand for constants."""
import mpmath


def mp_value(e, bindings, funcs, power=mpmath.power, constants=None, other=None):
    """The mpmath value of `e` with its symbols bound by `bindings` (names to
    numbers). `funcs` maps function names to mpmath functions, `power(b, x)`
    gives b**x, `constants` maps the names of symbols that are constants
    (taken before `bindings`) to their values, and `other(node, walk)` gives
    the value of a node of another kind (a piecewise, a predicate)."""
    constants = {} if constants is None else constants

    def walk(u):
        node = u.node()
        kind = node[0]
        if kind == "symbol":
            if node[1] in constants:
                return constants[node[1]]
            return mpmath.mpmathify(bindings[node[1]])
        if kind == "integer":
            return mpmath.mpf(int(node[1]))
        if kind == "rational":
            return mpmath.mpf(int(node[1])) / int(node[2])
        if kind == "float":
            return mpmath.mpf(node[1])
        if kind == "add":
            return mpmath.fsum(walk(v) for v in node[1])
        if kind == "mul":
            out = mpmath.mpf(1)
            for v in node[1]:
                out *= walk(v)
            return out
        if kind == "pow":
            return power(walk(node[1]), walk(node[2]))
        if kind == "func":
            return funcs[node[1]](*(walk(v) for v in node[2]))
        if other is not None:
            return other(node, walk)
        raise AssertionError(f"unexpected node {node}")

    return walk(e)
