import math

import mpmath
import pytest
import sympy

import quenlith as q
from referee import nodes, to_sympy


@pytest.fixture
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def value_at(e, x, v):
    return q.eval_expr(e, {x: v})


def test_diff_and_forward_results(env):
    p, x, y = env
    e = q.sin(x) * x ** p.integer(3)
    for mode in (q.diff, q.diff_forward):
        r = mode(e, x)
        assert isinstance(r, q.DerivedResult)
        # d/dx sin(x) x^3 = cos(x) x^3 + 3 x^2 sin(x)

        for v in (0.3, -1.2):
            assert value_at(r.value, x, v) == pytest.approx(math.cos(v) * v ** 3 + 3 * v * v * math.sin(v))
    assert q.diff(x, x).steps[0]["rule"] == "diff_identity"
    assert q.diff_forward(x, x).steps[0]["rule"] == "diff_forward"


@pytest.mark.parametrize(
    "make, mode, code, text",
    [
        (lambda p, x, y: p.func("f", [x]), q.diff, "E-DIFF-001", "cannot differentiate unknown function 'f'"),
        (lambda p, x, y: x ** y, q.diff, "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
        (lambda p, x, y: q.tan(x), q.diff_forward, "E-DIFF-003", "diff_forward: unknown function 'tan'"),
        (lambda p, x, y: x ** y, q.diff_forward, "E-DIFF-004", "diff_forward: non-integer exponent"),
        (lambda p, x, y: p.big_o(x), q.diff, "E-DIFF-005", "cannot differentiate a Landau O term"),
    ],
)
def test_diff_errors(env, make, mode, code, text):
    p, x, y = env
    with pytest.raises(q.DiffError) as info:
        mode(make(p, x, y), x)
    assert info.value.code == code
    assert str(info.value).split("\n")[0] == text
    assert info.value.span is None


def test_grad(env):
    p, x, y = env
    g = q.grad(x * y, [x, y])
    assert g == [y, x]
    assert q.grad(x * y, []) == []
    assert q.grad(x * y, (x, x)) == [y, y]
    with pytest.raises(TypeError, match="'str' object is not taken as a sequence of items; pass a list or tuple$"):
        q.grad(x, "xy")
    # grad fails where diff fails instead of reporting 0.
    with pytest.raises(q.DiffError) as info:
        q.grad(x ** y, [x, y])
    assert info.value.code == "E-DIFF-002"
    s = q.grad(q.sinh(x * y), [x])[0]
    for v in (0.5, 1.5):
        b = {x: v, y: 0.7}
        assert q.eval_expr(s, b) == pytest.approx(q.eval_expr(q.diff(q.sinh(x * y), x).value, b))


def test_deep_nesting_is_a_clear_error(env):
    p, x, y = env
    e = x
    for _ in range(100_000):
        e = q.sin(e)
    with pytest.raises(q.DiffError) as info:
        q.diff(e, x)
    assert info.value.code == "E-DIFF-006"
    # The gradient refuses it alike.
    with pytest.raises(q.DiffError) as info:
        q.grad(e, [x, y])
    assert info.value.code == "E-DIFF-006"
    # The interpreter walks it without a stack of its own depth.
    assert isinstance(q.eval_expr(e, {x: 0.5}), float)


@pytest.mark.parametrize(
    "make, want",
    [
        (lambda p, x, y: q.sinh(p.integer(0)) ** p.integer(0), lambda p, x: [0, 0]),
        (lambda p, x, y: q.atan2(p.integer(0), p.integer(2)) ** p.integer(0), lambda p, x: [0, 0]),
        (lambda p, x, y: q.sin(x) * (x ** y) ** p.integer(0), lambda p, x: [q.cos(x), 0]),
        (lambda p, x, y: q.sinh(x) + y ** p.integer(1), lambda p, x: [q.cosh(x), 1]),
    ],
)
def test_grad_of_zero_powers_is_the_derivative(env, make, want):
    p, x, y = env
    e = make(p, x, y)
    g = q.grad(e, [x, y])
    assert g == [q.diff(e, x).value, q.diff(e, y).value]
    assert g == [p.integer(w) if isinstance(w, int) else w for w in want(p, x)]


def landau_and_power(p, x, y, power_first):
    # Which term comes first in the sum depends on which was built first.
    if power_first:
        pw = x ** y
        return q.sin(p.big_o(x)) + pw
    lo = q.sin(p.big_o(x))
    return lo + x ** y


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x, y: landau_and_power(p, x, y, True),
        lambda p, x, y: landau_and_power(p, x, y, False),
        lambda p, x, y: q.atan2(y, p.integer(2)),
        lambda p, x, y: q.elliptic_pi(x, y, p.rational(1, 2)),
    ],
)
def test_grad_refuses_what_diff_refuses(env, make):
    p, x, y = env
    e = make(p, x, y)
    # The refusal of the first variable whose derivative diff refuses.
    refusals = []
    for v in (y, x):
        try:
            q.diff(e, v)
        except q.DiffError as d:
            refusals.append(d)
    assert refusals
    with pytest.raises(q.DiffError) as g:
        q.grad(e, [y, x])
    assert g.value.code == refusals[0].code
    assert str(g.value) == str(refusals[0])


def test_grad_and_diff_refuse_a_variable_that_is_not_a_symbol(env):
    p, x, y = env
    e = q.sin(x) + y
    for var in (q.sin(x), p.integer(2)):
        with pytest.raises(TypeError, match="^argument 'var': expected a symbol"):
            q.diff(e, var)
        with pytest.raises(TypeError, match="^argument 'vars': expected a symbol"):
            q.grad(e, [x, var])

# ---- powers of a base that does not commute with its derivative ----------

sympy = pytest.importorskip("sympy")

T = sympy.Symbol("t")
MATRICES = {"M": sympy.Matrix([[1, 2], [0, -1]]), "A": sympy.Matrix([[0, 1], [3, 2]]),
            "N": sympy.Matrix([[2, -1], [1, 1]])}


def as_matrix(e, x_value):
    """The 2x2 matrix an expression stands for, with x a scalar and the
    non-commutative symbols replaced by the fixed matrices above."""
    tag, *rest = e.node()
    if tag == "symbol":
        return sympy.sympify(x_value) if rest[0] == "x" else MATRICES[rest[0]]
    if tag == "integer":
        return sympy.Integer(int(rest[0]))
    if tag == "rational":
        return sympy.Rational(int(rest[0]), int(rest[1]))
    if tag == "mul":
        out = sympy.Integer(1)
        for f in rest[0]:
            out = out * as_matrix(f, x_value)
        return out
    if tag == "add":
        parts = [as_matrix(t, x_value) for t in rest[0]]
        return sum((v if isinstance(v, sympy.MatrixBase) else v * sympy.eye(2) for v in parts), sympy.zeros(2))
    if tag == "pow":
        return as_matrix(rest[0], x_value) ** int(rest[1].node()[1])
    raise AssertionError(tag)


@pytest.fixture
def nc():
    p = q.ExprPool()
    return p, p.symbol("x"), {n: p.symbol(n, commutative=False) for n in MATRICES}


@pytest.mark.parametrize("mode", [q.diff, q.diff_forward])
@pytest.mark.parametrize("build, exponent", [
    (lambda x, m: x * m["M"] + m["A"], 2),
    (lambda x, m: x * m["M"] + m["A"], 3),
    (lambda x, m: x * x * m["M"] + m["N"] * m["A"], 5),
    (lambda x, m: x * m["M"] + m["A"], -2),
    # past the plain sum of products: built by repeated squaring
    (lambda x, m: x * m["M"] + m["A"], 37),
    (lambda x, m: m["N"] + x * m["A"], -35),
])
def test_power_of_noncommuting_base_matches_the_matrix_derivative(nc, mode, build, exponent):
    p, x, m = nc
    base = build(x, m)
    d = mode(base ** p.integer(exponent), x).value
    # The reference: the entrywise derivative of the matrix polynomial
    # X(t) = base^|n|, and (X^-1)' = -X^-1·X'·X^-1 for a negative power.
    X = as_matrix(base, T) ** abs(exponent)
    dX = X.diff(T)
    for v in (sympy.Rational(3, 7), sympy.Integer(-2)):
        reference = dX.subs(T, v)
        if exponent < 0:
            inv = X.subs(T, v).inv()
            reference = -inv * reference * inv
        assert as_matrix(d, v) == reference, (mode.__name__, exponent, str(d))


def test_power_of_noncommuting_base_keeps_factor_order(nc):
    p, x, m = nc
    b = x * m["M"] + m["A"]
    for mode in (q.diff, q.diff_forward):
        assert mode(b ** p.integer(2), x).value == p.add([m["M"] * b, b * m["M"]])


@pytest.mark.parametrize("mode, fractional_code", [(q.diff, "E-DIFF-002"), (q.diff_forward, "E-DIFF-004")])
def test_power_of_noncommuting_base_that_cannot_be_differentiated(nc, mode, fractional_code):
    p, x, m = nc
    b = x * m["M"] + m["A"]
    with pytest.raises(q.DiffError) as info:
        mode(b ** p.rational(1, 2), x)
    assert info.value.code == fractional_code
    with pytest.raises(q.DiffError) as info:
        mode(b ** p.integer(2**64), x)
    assert info.value.code == "E-DIFF-007"
    assert str(info.value) == "cannot differentiate a non-commutative power whose exponent exceeds 64 bits"
    # A commuting base keeps n·b^(n-1)·b' at any size.
    assert mode(x ** p.integer(2**64), x).value == p.integer(2**64) * x ** p.integer(2**64 - 1)


def test_wide_sums_are_shallow_and_deep_chains_are_refused(env):
    # Width is not depth: a sum of more terms than the depth bound, and a
    # product holding one, differentiate; a chain past the bound does not.
    p, x, y = env
    n = 20001
    wide = p.add([p.integer(k % 5 + 1) * q.cos(x + p.integer(k)) for k in range(n)])
    product = p.mul([wide, x + p.integer(2), q.exp(x)])

    def wide_at(v):
        return sum((k % 5 + 1) * math.cos(v + k) for k in range(n))

    def wide_d_at(v):
        return sum(-(k % 5 + 1) * math.sin(v + k) for k in range(n))

    scale = 3 * n
    for v in (0.25, 1.1):
        want_product = math.exp(v) * (wide_d_at(v) * (v + 2) + wide_at(v) * (v + 3))
        for mode in (q.diff, q.diff_forward):
            assert value_at(mode(wide, x).value, x, v) == pytest.approx(wide_d_at(v), abs=1e-10 * scale)
            got = value_at(mode(product, x).value, x, v)
            assert got == pytest.approx(want_product, abs=1e-10 * scale * math.exp(v) * (v + 3))
        assert value_at(q.grad(wide, [x])[0], x, v) == pytest.approx(wide_d_at(v), abs=1e-10 * scale)
    chain = x
    for _ in range(20000):
        chain = q.sin(chain)
    for mode in (q.diff, q.diff_forward):
        with pytest.raises(q.DiffError) as info:
            mode(chain, x)
        assert info.value.code == "E-DIFF-006"


# ---- parts free of the variable, and expressions without a value ---------

# (expression, the derivative as a function of x); the constants are those
# users write for pi/2 and pi, and ones whose own derivative the rules lack.
CONSTANT_PARTS = [
    (lambda p, x: x + q.asin(p.integer(1)), lambda v: 1.0),
    (lambda p, x: x * q.acos(p.integer(1)), lambda v: 0.0),
    (lambda p, x: x + q.acos(p.integer(-1)), lambda v: 1.0),
    (lambda p, x: q.sin(x) * q.acos(p.integer(-1)), lambda v: math.pi * math.cos(v)),
    (lambda p, x: x**2 + q.sqrt(p.integer(0)), lambda v: 2 * v),
    (lambda p, x: x + p.integer(0) ** p.rational(1, 2), lambda v: 1.0),
    (lambda p, x: x * q.gamma(p.integer(3)), lambda v: 2.0),
    (lambda p, x: x + p.integer(2) ** q.sqrt(p.integer(2)), lambda v: 1.0),
    (lambda p, x: q.exp(x) * q.abs(p.integer(-3)), lambda v: 3 * math.exp(v)),
]


@pytest.mark.parametrize("make, derivative", CONSTANT_PARTS)
def test_a_part_free_of_the_variable_is_a_constant(env, make, derivative):
    # The rules gave f'(c)·0 with f' infinite at c (asin(1): 0·sqrt(0)^-1),
    # or refused a constant whose function they cannot differentiate.
    p, x, y = env
    e = make(p, x)
    for d in (q.diff(e, x).value, q.diff_forward(e, x).value, q.grad(e, [x, y])[0]):
        for v in (0.3, -1.7, 2.2):
            assert q.eval_expr(d, {x: v}) == pytest.approx(derivative(v)), str(d)
    assert q.grad(e, [x, y])[1] == p.integer(0)


@pytest.mark.parametrize("make", [
    lambda p, x: x + p.integer(0) * q.tan(q.acos(p.integer(0))),
    lambda p, x: x * q.log(p.integer(0)),
    lambda p, x: p.float(math.nan) * x,
    # 0 for every x, but sqrt has no derivative at the 0 it is applied to
    lambda p, x: q.sqrt(x - x),
])
def test_no_derivative_without_a_value(env, make):
    p, x, y = env
    e = make(p, x)
    for run in (lambda: q.diff(e, x), lambda: q.diff_forward(e, x), lambda: q.grad(e, [x, y])):
        with pytest.raises(q.DiffError) as info:
            run()
        assert info.value.code == "E-DIFF-008"


def _exact_two_over_sqrt_pi_cases():
    # (what is computed, its exact value in sympy); each answer must be
    # free of Floats and equal its value exactly, and the limits agree with
    # mpmath at 50 digits. A double for 2/sqrt(pi) left its rounding residue
    # as a term of its own: the last limit came out as -oo.
    X = sympy.Symbol("x")
    two_over_root_pi = 2 / sympy.sqrt(sympy.pi)
    return [
        ("diff erf(x)", lambda p, x: q.diff(q.erf(x), x).value, two_over_root_pi * sympy.exp(-X ** 2)),
        ("diff erfc(x)", lambda p, x: q.diff(q.erfc(x), x).value, -two_over_root_pi * sympy.exp(-X ** 2)),
        ("diff erf(x^2)", lambda p, x: q.diff(q.erf(x ** p.integer(2)), x).value,
         2 * X * two_over_root_pi * sympy.exp(-X ** 4)),
        ("second derivative of erf", lambda p, x: q.diff(q.diff(q.erf(x), x).value, x).value,
         -2 * X * two_over_root_pi * sympy.exp(-X ** 2)),
        ("grad erfc(3x)", lambda p, x: q.grad(q.erfc(3 * x), [x])[0], -3 * two_over_root_pi * sympy.exp(-9 * X ** 2)),
        ("series erf", lambda p, x: _without_order(p, q.series(q.erf(x), x, p.integer(0), 4)),
         two_over_root_pi * (X - X ** 3 / 3)),
        ("series erfc", lambda p, x: _without_order(p, q.series(q.erfc(x), x, p.integer(0), 4)),
         1 - two_over_root_pi * (X - X ** 3 / 3)),
        ("limit erf(x)/x", lambda p, x: q.limit(q.erf(x) / x, x, p.integer(0)), two_over_root_pi),
        ("limit (erf(x) - 2x/sqrt(pi))/x^3",
         lambda p, x: q.limit((q.erf(x) - 2 * x / q.sqrt(q.acos(p.integer(-1)))) / x ** p.integer(3), x,
                              p.integer(0)),
         -two_over_root_pi / 3),
    ]


def _without_order(p, s):
    kind, terms = s.expr.node()
    assert kind == "add"
    return sum((t for t in terms if t.node()[0] != "big_o"), p.integer(0))


@pytest.mark.parametrize("label, compute, exact", _exact_two_over_sqrt_pi_cases(),
                         ids=[c[0] for c in _exact_two_over_sqrt_pi_cases()])
def test_erf_rules_are_exact(env, label, compute, exact):
    p, x, _ = env
    answer = compute(p, x)
    assert all(u.node()[0] != "float" for u in nodes(answer)), str(answer)
    X = sympy.Symbol("x")
    assert sympy.simplify(to_sympy(answer, {"x": X}) - exact) == 0, str(answer)
    if not exact.free_symbols:
        with mpmath.workdps(50):
            assert mpmath.almosteq(mpmath.mpf(sympy.N(to_sympy(answer), 60)), mpmath.mpf(sympy.N(exact, 60)),
                                   mpmath.mpf(10) ** -48)
