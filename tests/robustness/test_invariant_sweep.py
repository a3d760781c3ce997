"""Three invariants over every entry that takes expressions and answers with
expressions, each called (as sweep_cases.CALLS calls it) on seeded inputs of
exact constants, symbols and the primitives (invariant_inputs): an exact
input gives no Float in the answer; no answer holds a part without a value
(0^-1, log 0, a pole, ∞ - ∞), by the module's own proof (0·answer folds to
0 only where the answer is shown to have a value; asked where the input is
shown to have one) and by mpmath at 60 digits (the answer has no value at
any of a few points of its symbols), and an input without a value has no
answer; no answer holds a node that simplify drops (a sum or product of one
child, a term 0, a factor 1); and every side condition a step records holds at some point of its symbols. A
refusal passes, and an entry that keeps every part (the simplifiers) keeps
a part without a value of its input."""
import os
import random
import re
import signal
import sys
import threading
import time
from contextlib import contextmanager
from fractions import Fraction
from itertools import product
from pathlib import Path

import mpmath
import pytest
from mpmath.libmp import NoConvergence

import quenlith as q
from mp_value import mp_value
from referee import nodes, rational

sys.path.insert(0, str(Path(__file__).resolve().parent))
from invariant_inputs import KINDS, SEED, make_input, symbols  # noqa: E402
from sweep_cases import CALLS  # noqa: E402

# The entries of CALLS the invariants cover, each with the kinds of input it
# reads, and the number of inputs of each kind.
F, C, R, S, P = "function", "constant", "rational", "sequence", "polynomial"
ENTRIES = {
    "simplify": (F,), "simplify_egraph": (F,), "simplify_egraph_joint": (F,), "simplify_expanded": (F,),
    "simplify_trig": (F,), "simplify_log_exp": (F,), "simplify_par": (F,), "simplify_pauli": (F,),
    "simplify_clifford": (F,), "collect_like_terms": (F,),
    "diff": (F,), "diff_forward": (F, R), "grad": (F,), "jacobian": (F,),
    "integrate": (F, R), "integrate_definite": (F, R), "integrate_improper": (F,),
    "series": (F, R), "series_at_1": (F,), "limit": (F, R), "limit_right": (F,), "limit_inf": (F, R),
    "asymptotic_expand": (F, R), "multilimit": (F,), "fps": (F, R),
    "sum_definite": (S, R), "sum_indefinite": (S, R), "product_indefinite": (S,), "product_definite": (S, F),
    "rsolve": (P,), "recurrence_homogeneous": (C,),
    "laplace": (F,), "fourier": (F,), "z_transform": (F, S),
    "inverse_laplace": (R,), "inverse_fourier": (R,), "inverse_z_transform": (R,),
    "dsolve": (F,), "dsolve_linear": (F,), "series_solve": (F, R),
    "matrix_det": (F,), "matrix_eigenvals": (C,), "matrix_eigenvects": (C,), "matrix_charpoly": (C,),
    "matrix_exp": (C,), "matrix_nullspace": (F,), "matrix_lu": (F,),
    "apart": (R,), "solve": (P,), "cad_project": (P,), "poly_normal": (P,), "horner": (P,),
}
INPUTS = {F: 200, C: 80, R: 80, S: 80, P: 50}

# Entries that answer every input and keep what they cannot rewrite.
KEEPING = {"simplify", "simplify_egraph", "simplify_egraph_joint", "simplify_expanded", "simplify_trig",
           "simplify_log_exp", "simplify_par", "simplify_pauli", "simplify_clifford", "collect_like_terms"}

# Entries that may answer with a term 0 or a factor 1: those that lay
# polynomials out term by term, each coefficient 1 and term 0 a factor or
# term of its own (the Horner form 0 + x·(…), the products 1·x^k of apart
# and of the polynomial layouts), the simplifiers of one rule set, which
# hold no identity rule, and the matrix exponential, whose entries are the
# products S·exp(J)·S⁻¹ written out unsimplified, a 0 or 1 of the transform
# and of exp(J) each a factor (1·exp(2) + 0·0).
UNIT_LAYOUT = {"horner", "poly_normal", "apart", "cad_project", "simplify_trig", "simplify_log_exp",
               "matrix_exp"}

DPS = 60
TINY = mpmath.mpf(10) ** -40  # an argument this near a pole is at the pole
POINTS = 3  # points at which an answer must have no value to count as without one
CONDITION_POINTS = 64
# Seconds of CPU time a call may take: each takes well under one, and a
# runaway is stopped (its memory grows without bound).
CPU_LIMIT = 10


class Pole(Exception):
    """The value at a point is a pole, 0^(Re <= 0), log 0 or undefined."""


# What evaluating at a point raises where there is no value.
NO_VALUE = (Pole, ArithmeticError, ValueError, NoConvergence)


def near(v, w=0):
    return abs(v - w) < TINY


def checked(f, pole=lambda *a: False):
    def g(*a):
        if pole(*a):
            raise Pole
        v = f(*a)
        if not mpmath.isfinite(v):
            raise Pole
        return v
    return g


def near_nonpositive_integer(a):
    return mpmath.re(a) < mpmath.mpf(1) / 2 and near(a, mpmath.nint(mpmath.re(a)))


def real(f):
    """f of real arguments: one off the real line has no value."""
    def g(*a):
        if not all(near(mpmath.im(v)) for v in a):
            raise Pole
        return f(*(mpmath.re(v) for v in a))
    return g


MP = {
    "exp": checked(mpmath.exp), "log": checked(mpmath.log, near), "sqrt": checked(mpmath.sqrt),
    "sin": checked(mpmath.sin), "cos": checked(mpmath.cos), "tan": checked(mpmath.tan, lambda a: near(mpmath.cos(a))),
    "sinh": checked(mpmath.sinh), "cosh": checked(mpmath.cosh),
    "tanh": checked(mpmath.tanh, lambda a: near(mpmath.cosh(a))),
    "asin": checked(mpmath.asin), "acos": checked(mpmath.acos),
    "atan": checked(mpmath.atan, lambda a: near(a, 1j) or near(a, -1j)),
    "atan2": checked(real(mpmath.atan2), lambda a, b: near(a) and near(b)),
    "erf": checked(mpmath.erf), "erfc": checked(mpmath.erfc),
    "gamma": checked(mpmath.gamma, near_nonpositive_integer),
    "abs": checked(abs), "sign": checked(mpmath.sign),
    "floor": checked(real(mpmath.floor)), "ceil": checked(real(mpmath.ceil)),
    "round": checked(real(lambda a: mpmath.sign(a) * mpmath.floor(abs(a) + mpmath.mpf(1) / 2))),
    "heaviside": checked(real(lambda a: (mpmath.sign(a) + 1) / 2)),
    "diracdelta": checked(lambda a: mpmath.mpf(0), near),
    "min": checked(real(min)), "max": checked(real(max)),
    "EllipticK": checked(mpmath.ellipk, lambda m: near(m, 1)), "EllipticE": checked(mpmath.ellipe),
    "EllipticF": checked(mpmath.ellipf, lambda phi, m: near(m, 1) and near(mpmath.cos(phi))),
    "EllipticPi": checked(mpmath.ellippi, lambda n, phi, m: near(n * mpmath.sin(phi) ** 2, 1)
                          or (near(m, 1) and near(mpmath.cos(phi)))),
}
PREDICATES = {
    "lt": lambda a, b: mpmath.re(a) < mpmath.re(b), "le": lambda a, b: mpmath.re(a) <= mpmath.re(b),
    "gt": lambda a, b: mpmath.re(a) > mpmath.re(b), "ge": lambda a, b: mpmath.re(a) >= mpmath.re(b),
    "eq": lambda a, b: near(a, b), "ne": lambda a, b: not near(a, b),
    "and": lambda *a: all(a), "or": lambda *a: any(a), "not": lambda a: not a,
    "true": lambda: True, "false": lambda: False,
}
CONSTANTS = {"I": mpmath.mpc(0, 1), "pi": mpmath.pi, "\u221e": mpmath.inf}


def power(b, e):
    if near(b) and mpmath.re(e) <= 0:
        raise Pole
    return checked(mpmath.power)(b, e)


def value_at(e, point):
    """The mpmath value of e at point (names to numbers); raises Pole."""

    def other(node, walk):
        # Piecewise takes its branch, an order term O(u) a value of the size
        # of u, and RootSum sums over the roots of its polynomial.
        if node[0] == "piecewise":
            for cond, value in node[1]:
                if walk(cond):
                    return walk(value)
            return walk(node[2])
        if node[0] == "predicate":
            return PREDICATES[node[1]](*(walk(u) for u in node[2]))
        if node[0] == "big_o":
            return walk(node[1])
        if node[0] == "root_sum":
            poly, var, body = node[1], node[2].node()[1], node[3]
            return mpmath.fsum(value_at(body, {**point, var: r}) for r in roots(poly, var, point))
        raise AssertionError(f"unexpected node {node}")

    v = mp_value(e, point, MP, power=power, constants=CONSTANTS, other=other)
    if not mpmath.isfinite(v):
        raise Pole
    return v


def roots(poly, var, point):
    """The roots of poly, a polynomial in the symbol var, at point: its
    degree read from its growth, its coefficients by interpolation."""
    at = lambda r: value_at(poly, {**point, var: r})  # noqa: E731
    far = mpmath.mpf(10) ** 15
    degree = int(mpmath.nint(mpmath.log(abs(at(far))) / mpmath.log(far)))
    xs = [mpmath.mpf(k) for k in range(degree + 1)]
    coeffs = mpmath.lu_solve(mpmath.matrix([[u ** j for j in range(degree, -1, -1)] for u in xs]),
                             mpmath.matrix([at(u) for u in xs]))
    assert near(mpmath.polyval(list(coeffs), mpmath.mpf(7) / 3) - at(mpmath.mpf(7) / 3)), str(poly)
    return mpmath.polyroots(list(coeffs), maxsteps=200, extraprec=200)


def sample(rng, names, positive):
    """A point of the symbols `names`, those in `positive` positive, at a
    scale from 10^-2 to 10^3."""
    point = {}
    for name in names:
        v = mpmath.mpf(rng.uniform(0.1, 1)) * mpmath.mpf(10) ** rng.randint(-2, 3)
        point[name] = v if name in positive or rng.random() < 0.5 else -v
    return point


def names_in(e):
    return sorted({n.node()[1] for n in nodes(e) if n.node()[0] == "symbol"} - set(CONSTANTS))


def has_no_value(e, positive, rng):
    """Whether e is no number at each of POINTS points of its symbols, which
    are moderate (from 1/4 to 3 in size), so that generic poles are missed."""
    names = names_in(e)
    for _ in range(POINTS if names else 1):
        point = {n: mpmath.mpf(rng.uniform(0.25, 3)) * (1 if n in positive or rng.random() < 0.5 else -1)
                 for n in names}
        try:
            value_at(e, point)
            return False
        except NO_VALUE:
            pass
    return True


def is_infinity(e):
    node = e.node()
    if node[0] == "symbol":
        return node[1] == "\u221e"
    return node[0] == "mul" and len(node[1]) == 2 and str(node[1][0]) == "-1" and is_infinity(node[1][1])


def loose_parts(e, units=True):
    """The nodes of e that simplify drops: a sum or product of one child
    anywhere, and with `units` a term 0 of a sum or a factor 1 of a product
    where simplify rewrites (not under a RootSum, nor in a condition)."""
    out = [n for n in nodes(e) if n.node()[0] in ("add", "mul") and len(n.node()[1]) == 1]
    seen, stack = set(), [e] if units else []
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        node = n.node()
        kind = node[0]
        if kind in ("add", "mul", "func", "predicate"):
            kids = node[-1]
            unit = {"add": 0, "mul": 1}.get(kind)
            if unit is not None and len(kids) > 1 and any(u.node()[0] == "integer" and rational(u) == unit
                                                         for u in kids):
                out.append(n)
            stack.extend(kids)
        elif kind == "pow":
            stack.extend(node[1:])
        elif kind == "piecewise":
            stack.extend([v for _, v in node[1]] + [node[2]])
        elif kind in ("forall", "exists"):
            stack.append(node[2])
        elif kind == "big_o":
            stack.append(node[1])
    return out


def shown_to_have_value(p, e):
    """The module's own proof: 0·e folds to 0 only where e has a value."""
    return q.simplify(p.mul([p.integer(0), e])).value == p.integer(0)


def collect(result, exprs, derived, floats):
    """The expressions of an entry's result, its DerivedResults and any
    Python float in it (a basis that solve gives for a system with infinitely
    many solutions holds polynomials of integer coefficients)."""
    if isinstance(result, q.DerivedResult):
        derived.append(result)
        exprs.append(result.value)
    elif isinstance(result, q.Expr):
        exprs.append(result)
    elif isinstance(result, q.Series):
        exprs.append(result.expr)
    elif isinstance(result, q.Matrix):
        collect(result.to_list(), exprs, derived, floats)
    elif isinstance(result, dict):
        for k, v in result.items():
            # A limit along a path carries its double beside the exact value.
            if k != "value_numeric":
                collect(k, exprs, derived, floats)
                collect(v, exprs, derived, floats)
    elif isinstance(result, (list, tuple)):
        for v in result:
            collect(v, exprs, derived, floats)
    elif isinstance(result, float):
        floats.append(result)
    elif not isinstance(result, (bool, int, Fraction, str, type(None), q.GroebnerBasis)):
        raise AssertionError(f"unexpected result {type(result).__name__}")


def condition_parts(text):
    """The expression text and the relation of a recorded side condition."""
    for mark in (" > 0", " \u2260 0"):
        if text.endswith(mark):
            return text[: -len(mark)], mark.strip()
    if " \u2208 " in text:
        left, domain = text.rsplit(" \u2208 ", 1)
        return left, domain
    raise AssertionError(f"unread side condition {text!r}")


TOKEN = re.compile(r"\s*(-?\d+\.\d+e-?\d+|-?\d+(?:/\d+)?|[A-Za-z_$][\w$]*|\u221e|[()^,]|[+*<>=\u2264\u2265\u2260])")
RELATIONS = {"<": "lt", "\u2264": "le", ">": "gt", "\u2265": "ge", "=": "pred_eq", "\u2260": "pred_ne"}
MAX_READINGS = 16


def readings(text, p, ns):
    """The expressions the plain text of an expression can stand for: each
    sum, product and relation carries its brackets, but x^y^z is printed
    alike for (x^y)^z and x^(y^z), so a chain of powers has one reading per
    bracketing. Symbols take the sweep's names and domains."""
    tokens = TOKEN.findall(text)
    assert "".join(tokens) == text.replace(" ", ""), f"unread text {text!r}"
    pos = 0

    def take(want=None):
        nonlocal pos
        t = tokens[pos]
        assert want is None or t == want, (text, pos, t)
        pos += 1
        return t

    def primary():
        t = take()
        if t == "(":
            first = chain()
            parts, op = [first], None
            while tokens[pos] != ")":
                op = take()
                parts.append(chain())
            take(")")
            return join(parts, op)
        if t == "\u221e":
            return [p.pos_infinity()]
        if t[0].isdigit() or t[0] == "-":
            if "." in t:
                return [p.float(t)]
            num, _, den = t.partition("/")
            return [p.rational(int(num), int(den)) if den else p.integer(int(num))]
        if pos < len(tokens) and tokens[pos] == "(":
            take("(")
            args = [chain()]
            while tokens[pos] == ",":
                take(",")
                args.append(chain())
            take(")")
            return [p.func(t, list(a)) for a in product(*args)][:MAX_READINGS]
        return [ns[t] if t in ns else p.symbol(t)]

    def join(parts, op):
        out = []
        for a in product(*parts):
            if op is None:
                out.append(a[0])
            elif op == "+":
                out.append(p.add(list(a)))
            elif op == "*":
                out.append(p.mul(list(a)))
            else:
                out.append(getattr(p, RELATIONS[op])(*a))
        return out[:MAX_READINGS]

    def chain():
        operands = [primary()]
        while pos < len(tokens) and tokens[pos] == "^":
            take("^")
            operands.append(primary())
        return bracketings(operands)

    def bracketings(operands):
        if len(operands) == 1:
            return operands[0]
        out = []
        for k in range(1, len(operands)):
            for b in bracketings(operands[:k]):
                for e in bracketings(operands[k:]):
                    out.append(b.pow_expr(e))
        return out[:MAX_READINGS]

    out = chain()
    assert pos == len(tokens), f"unread text {text!r}"
    return out


def holds(relation, v):
    if relation == "\u2260 0":
        return not near(v)
    real_v = near(mpmath.im(v))
    return {
        "> 0": real_v and mpmath.re(v) > TINY,
        "Real": real_v,
        "Complex": True,
        "Integer": real_v and near(v, mpmath.nint(mpmath.re(v))),
        "Positive": real_v and mpmath.re(v) > TINY,
        "NonNegative": real_v and mpmath.re(v) > -TINY,
        "NonZero": not near(v),
    }[relation]


def condition_failures(derived, known, p, ns, positive, rng):
    """The side conditions of the steps that hold at none of CONDITION_POINTS
    points of their symbols. A condition names a node of the input or the
    answer printed the same way, or else every reading of its text."""
    out = []
    for r in derived:
        for step in r.steps:
            for text in step["side_conditions"]:
                left, relation = condition_parts(text)
                candidates = [known[left]] if left in known else readings(left, p, ns)
                if not any(satisfiable(e, relation, positive, rng) for e in candidates):
                    out.append(f"{step['rule']} records {text!r}, which holds at no point")
    return out


def satisfiable(e, relation, positive, rng):
    names = names_in(e)
    for _ in range(CONDITION_POINTS if names else 1):
        try:
            if holds(relation, value_at(e, sample(rng, names, positive))):
                return True
        except NO_VALUE:
            pass
    return False


class Runaway(Exception):
    """A call computed past CPU_LIMIT."""


@contextmanager
def cpu_limit(seconds):
    """Stops a call that computes past `seconds` of CPU time: a watcher sends
    SIGINT, which the module answers by unwinding the call, and the handler
    raises Runaway."""
    done = threading.Event()
    start = time.process_time()

    def on_sigint(*_):
        raise Runaway

    def watch():
        while not done.wait(0.05):
            if time.process_time() - start > seconds:
                os.kill(os.getpid(), signal.SIGINT)
                return

    previous = signal.signal(signal.SIGINT, on_sigint)
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        yield
    finally:
        done.set()
        watcher.join()
        signal.signal(signal.SIGINT, previous)


def namespace(p):
    s = symbols(p)
    ns = {"q": q, "p": p, "I": p.integer, **s}
    for name in "k n t z Y D".split():
        ns[name] = p.symbol(name)
    return ns


def run_case(entry, kind, index):
    """The faults of one entry on one input, as texts."""
    p = q.ExprPool()
    ns = namespace(p)
    e = make_input(p, kind, index)
    ns["E"] = e
    rng = random.Random(f"{SEED}/{entry}/{index}")
    positive = {"yP"}
    with mpmath.workdps(DPS):
        input_has_value = not has_no_value(e, positive, rng)
        input_shown = shown_to_have_value(p, e)
        try:
            with cpu_limit(CPU_LIMIT):
                result = eval(CALLS[entry], ns)
        except Runaway:
            return [f"{entry}({e}): no answer within {CPU_LIMIT} s of CPU time"[:400]]
        except (q.QuenlithError, ValueError, ArithmeticError):
            return []
        exprs, derived, floats = [], [], []
        collect(result, exprs, derived, floats)
        faults = [f"Python float {v!r} in the answer" for v in floats]
        known = {}
        for u in [e, *exprs]:
            for n in nodes(u):
                known.setdefault(str(n), n)
        # A part of the input the answer keeps is the input's, not the entry's.
        given = set(nodes(e))
        for a in exprs:
            if any(n.node()[0] == "float" for n in nodes(a)):
                faults.append(f"Float in {a}")
            faults += [f"{n} (which simplify drops) in {a}" for n in loose_parts(a, entry not in UNIT_LAYOUT)
                       if n not in given]
            if not input_has_value:
                # An input without a value has no derivative, integral,
                # limit or transform: an entry refuses it, a simplifier
                # keeps it.
                if entry not in KEEPING:
                    faults.append(f"an answer to an input without a value: {a}")
                elif not has_no_value(a, positive, rng):
                    faults.append(f"a part without a value was dropped: {a}")
                continue
            if is_infinity(a):
                continue
            if input_shown and not shown_to_have_value(p, a):
                faults.append(f"not shown to have a value: {a}")
            elif has_no_value(a, positive, rng):
                faults.append(f"without a value at every point: {a}")
        faults += condition_failures(derived, known, p, ns, positive, rng)
    return [f"{entry}({e}): {f}"[:400] for f in faults]


CASES = [(entry, kind, i) for entry, kinds in ENTRIES.items() for kind in kinds for i in range(INPUTS[kind])]


@pytest.mark.parametrize("entry", sorted(ENTRIES))
def test_invariants_hold(entry):
    failures = [f for c in CASES if c[0] == entry for f in run_case(*c)]
    assert not failures, "\n".join(failures)


def test_every_entry_is_called():
    assert set(ENTRIES) <= set(CALLS) and set(INPUTS) == set(KINDS)


def test_the_checkers_see_each_fault():
    # Answers of the kinds the issue found, each seen by its checker, beside
    # controls that have values: a generic pole (1/x), a point 10^-30 from
    # tan's pole, a value past 10^50.
    p = q.ExprPool()
    ns = namespace(p)
    i, r, x, y, z = p.integer, p.rational, ns["x"], ns["y"], ns["z"]
    a0 = q.acos(i(0))
    hz = q.cos(q.acos(i(-1)) / i(3)) - r(1, 2)
    rng = random.Random(SEED)
    positive = {"yP"}
    without = [i(0) ** i(-1) * z ** i(-2), z ** i(-2) * q.log(i(0)), q.tan(a0 + hz * y) * z, i(0) ** (-y * y - i(1)),
               x + i(0) * q.gamma(i(-2)), q.elliptic_k(i(1)) * x, (x - x) ** i(-1), q.atan2(hz, hz * y)]
    with_value = [x ** i(-1), q.log(x), q.gamma(x), q.tan(a0 + r(1, 10 ** 30)), q.tan(x), q.sinh(i(125)),
                  q.atan2(hz + i(1), x)]
    with mpmath.workdps(DPS):
        assert [str(e) for e in without if not has_no_value(e, positive, rng)] == []
        assert [str(e) for e in with_value if has_no_value(e, positive, rng)] == []
        # Conditions negative everywhere by the ranges of cos, y/(y + 1),
        # -x^2 and atan, and ones that hold only far out or on a small set.
        never = [q.cos(x) - i(2), ns["yP"] / (ns["yP"] + i(1)) - i(1), -(x * x) - i(1), q.atan(ns["yP"]) - i(3)]
        somewhere = [x - i(100), x * x - i(1), q.sin(x) - r(9, 10), ns["yP"] - r(1, 20)]
        assert [str(e) for e in never if satisfiable(e, "> 0", positive, rng)] == []
        assert [str(e) for e in somewhere if not satisfiable(e, "> 0", positive, rng)] == []
        assert not satisfiable(hz, "\u2260 0", positive, rng) and satisfiable(x, "Positive", positive, rng)
    assert not shown_to_have_value(p, x * i(0) ** i(-1)) and shown_to_have_value(p, x ** i(-1))
    loose = [p.add([x]), p.mul([q.sin(x)]), p.add([x, i(0)]), p.mul([i(1), y])]
    assert [loose_parts(q.exp(e)) for e in loose] == [[e] for e in loose]
    assert [loose_parts(q.exp(e), units=False) for e in loose] == [[loose[0]], [loose[1]], [], []]
    assert loose_parts(p.add([x, i(1)]) * p.mul([i(0), y]) + r(1, 1)) == []
    # A text names its node, or each bracketing of a chain of powers.
    base = q.cos(x) + i(2) * i(-1)
    assert readings(str(base), p, ns) == [base]
    assert set(readings("x^2^3", p, ns)) == {(x ** i(2)) ** i(3), x.pow_expr(i(2) ** i(3))}
    floats = []
    collect({"a": [p.float(0.5) * x], "value_numeric": 0.5, "b": 0.25}, [], [], floats)
    assert floats == [0.25]
