"""The one check every antiderivative in these tests goes through."""

import random

import mpmath
import sympy

import quenlith as q
from referee import nodes, to_sympy

_FUNCS = {"log", "atan", "sqrt", "exp", "sin", "cos", "tan", "sinh", "cosh", "tanh", "asin", "acos"}
# Legendre's incomplete integrals in the parameter convention, arguments in
# the order of the expression nodes.
_ELLIPTIC = {"EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe, "EllipticPi": mpmath.ellippi}


# The roots of a RootSum's polynomial, by its text and the working
# precision: a numerical derivative evaluates one RootSum many times.
_ROOTS = {}


def _roots(poly, name):
    key = (str(poly), name, mpmath.mp.prec)
    if key not in _ROOTS:
        coeffs = sympy.Poly(_walk(poly, {name: sympy.Symbol("r")}, "sympy"), sympy.Symbol("r")).all_coeffs()
        _ROOTS[key] = mpmath.polyroots([mpmath.mpf(sympy.Rational(c).p) / sympy.Rational(c).q for c in coeffs],
                                       maxsteps=200, extraprec=200)
    return _ROOTS[key]


def _walk(e, env, lib):
    """e as a value of `lib` ("mp" or "sympy"); env maps symbol names to values."""
    tag, node = e.node_tag(), e.node()
    if tag == "integer":
        v = int(node[1])
        return sympy.Integer(v) if lib == "sympy" else mpmath.mpf(v)
    kind = node[0]
    if kind == "symbol":
        return env[node[1]]
    if kind == "rational":
        n, d = int(node[1]), int(node[2])
        return sympy.Rational(n, d) if lib == "sympy" else mpmath.mpf(n) / d
    if kind == "add":
        return sum((_walk(t, env, lib) for t in node[1]), start=0)
    if kind == "mul":
        out = 1
        for t in node[1]:
            out = out * _walk(t, env, lib)
        return out
    if kind == "pow":
        return _walk(node[1], env, lib) ** _walk(node[2], env, lib)
    if kind == "func" and node[1] in _FUNCS and len(node[2]) == 1:
        mod = sympy if lib == "sympy" else mpmath
        return getattr(mod, node[1])(_walk(node[2][0], env, lib))
    if kind == "func" and node[1] in _ELLIPTIC and lib == "mp":
        return _ELLIPTIC[node[1]](*(_walk(a, env, lib) for a in node[2]))
    if kind == "root_sum" and lib == "mp":
        poly, var, summand = node[1], node[2], node[3]
        name = var.node()[1]
        return sum(_walk(summand, {**env, name: r}, lib) for r in _roots(poly, name))
    raise NotImplementedError(f"no referee value for {node!r}")


def _mentions(e, kinds):
    node = e.node()
    kind = node[0] if e.node_tag() != "integer" else "integer"
    if kind == "root_sum" or (kind == "func" and node[1] in kinds):
        return True
    children = []
    for part in node[1:]:
        if isinstance(part, list):
            children += part
        elif isinstance(part, q.Expr):
            children.append(part)
    return any(_mentions(c, kinds) for c in children)


def _is_negative_number(e):
    node = e.node()
    if e.node_tag() == "integer":
        return int(node[1]) < 0
    return node[0] == "rational" and int(node[1]) < 0


def assert_no_zero_power(F):
    """No answer may hold 0^(negative): a division by zero is no antiderivative."""
    for e in nodes(F):
        node = e.node()
        if e.node_tag() != "integer" and node[0] == "pow":
            base = node[1]
            assert not (base.node_tag() == "integer" and base.node()[1] == "0" and _is_negative_number(node[2])), F


def check_antiderivative(F, f, x, points=4, seed=7):
    """Asserts dF/dx = f: symbolically, exactly for rational F and f, else
    numerically at random points (100-bit balls, or mpmath for RootSum)."""
    assert_no_zero_power(F)
    name = x.node()[1]
    try:
        d = q.diff(F, x).value
        residue = q.simplify(d - f).value
        if residue.node_tag() == "integer" and residue.node()[1] == "0":
            return "symbolic"
    except q.QuenlithError:
        d = None
    sx = sympy.Symbol(name)
    if not _mentions(F, _FUNCS) and not _mentions(f, _FUNCS):
        fs, Fs = _walk(f, {name: sx}, "sympy"), _walk(F, {name: sx}, "sympy")
        assert sympy.cancel(sympy.diff(Fs, sx) - fs) == 0, (F, f)
        return "exact"
    rng = random.Random(seed)
    pts = [rng.uniform(-3.0, 3.0) for _ in range(points)]
    if d is not None and not _mentions(F, set()):
        for t in pts:
            try:
                ball = q.interval_eval(d - f, {x: q.ArbBall(t, 0.0, 100)})
            except ValueError:  # a log or sqrt of a negative number: go complex
                with mpmath.workprec(100):
                    z = mpmath.mpf(t) + mpmath.mpf("1e-3") * 1j
                    gap = _walk(d, {name: z}, "mp") - _walk(f, {name: z}, "mp")
                    assert abs(gap) <= mpmath.mpf(10) ** -20 * (1 + abs(_walk(f, {name: z}, "mp"))), (F, f, t)
                continue
            assert ball.contains(0.0) and ball.rad < 1e-20, (F, f, t, ball)
        return "interval"
    with mpmath.workprec(100):
        for t in pts:
            t = mpmath.mpf(t) + mpmath.mpf("1e-3") * 1j  # off the real branch cuts of the logs
            got = mpmath.diff(lambda s: _walk(F, {name: s}, "mp"), t)
            want = _walk(f, {name: t}, "mp")
            assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (F, f, t, got, want)
    return "numeric"


def check_antiderivative_mp(F, f, x, lo, hi, points=5, seed=11, tol="1e-15", keep=None):
    """Asserts dF/dx = f by mpmath's numerical derivative of F at 30 digits,
    at random points of [lo, hi] (those where keep(t) holds, if given),
    where both sides are real."""
    assert_no_zero_power(F)
    name = x.node()[1]
    rng = random.Random(seed)
    pts = [rng.uniform(lo, hi) for _ in range(20 * points)]
    pts = [t for t in pts if keep is None or keep(t)][:points]
    assert pts, "no sample point"
    with mpmath.workdps(30):
        for t in pts:
            t = mpmath.mpf(t)
            got = mpmath.diff(lambda s: _walk(F, {name: s}, "mp"), t)
            want = _walk(f, {name: t}, "mp")
            assert abs(got - want) <= mpmath.mpf(tol) * (1 + abs(want)), (str(F), str(f), t, got, want)


def check_antiderivative_at(F, f, x, points, dps=60, tol="1e-45"):
    """Asserts dF/dx = f by mpmath's numerical derivative of F at the given
    real or complex points, at dps digits (60 digits: the 200-bit check)."""
    assert_no_zero_power(F)
    name = x.node()[1]
    with mpmath.workdps(dps):
        for t in points:
            t = mpmath.mpmathify(t)
            got = mpmath.diff(lambda s: _walk(F, {name: s}, "mp"), t)
            want = _walk(f, {name: t}, "mp")
            assert abs(got - want) <= mpmath.mpf(tol) * (1 + abs(want)), (str(F), str(f), t, got, want)


def mp_value(e, env=None):
    """The value of an expression at mpmath's working precision, RootSum and
    complex values included; env maps symbol names to values."""
    return _walk(e, env or {}, "mp")


def quadrature(f, x, lo, hi):
    """mpmath's quadrature of f over [lo, hi]; the ends are mpmath numbers,
    ±mpmath.inf included. The integrand may take complex values."""
    name = x.node()[1]
    return mpmath.quad(lambda t: _walk(f, {name: t}, "mp"), [lo, hi])


def differentiates_back(F, f, x, points):
    """Asserts dF/dx = f: exactly, sympy deciding that the difference is 0,
    unless F holds a RootSum or an elliptic integral (no derivative of the
    one, no simplification of the other's in sympy); and always
    numerically, mpmath's derivative of F at 60 digits against f at the
    given real and complex points."""
    assert_no_zero_power(F)
    if not _mentions(F, set(_ELLIPTIC)):
        X = sympy.Symbol(x.node()[1])
        gap = sympy.diff(to_sympy(F, {X.name: X}), X) - to_sympy(f, {X.name: X})
        assert sympy.simplify(gap) == 0, (str(F), str(f))
    check_antiderivative_at(F, f, x, points)
