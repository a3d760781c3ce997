"""Refusals say what is true: a remediation or argument message names only
functions, methods and arguments the module has, and where it sends the user
to another call, that call takes the same problem."""
import inspect
import json
import math
import re
import warnings
from fractions import Fraction
from pathlib import Path

import pytest

import quenlith as q

RECORD = Path(__file__).parent / "module" / "error_variants.json"

P = q.ExprPool()
x, y, k, n = (P.symbol(s) for s in "xykn")
I, R = P.integer, P.rational  # noqa: E741


CLASSES = [getattr(q, c) for c in q.__all__ if isinstance(getattr(q, c), type)]


def parameter_names():
    """The parameter names of every function and method of the module."""
    names = set()
    for owner in [q, *CLASSES]:
        for attr in dir(owner):
            try:
                names.update(inspect.signature(getattr(owner, attr)).parameters)
            except (TypeError, ValueError):
                pass
    return names


PARAMETERS = parameter_names()
# The sample payloads the probe fills in (cad_message, sym_name, ...) stand
# for the text of the case, not for a name.
PAYLOAD = re.compile(r"_(message|msg|text|reason|detail|name|what)$")


def resolves(name, parameters=False):
    """Whether a name a text writes as a call or attribute is one of the
    module's: a module name, a class attribute (Class.method, or a method name
    alone), or an ExprPool method written pool.method; with `parameters`, also
    a parameter name of one of them."""
    head, _, attr = name.partition(".")
    if head == "pool":
        head = "ExprPool"
    if attr:
        owner = getattr(q, head, None)
        return owner is not None and hasattr(owner, attr)
    return hasattr(q, head) or any(hasattr(c, head) for c in CLASSES) or (parameters and head in PARAMETERS)


def test_every_remediation_names_only_what_the_module_has():
    rows = json.loads(RECORD.read_text(encoding="utf-8"))
    assert rows
    for area, index, inner, cls, message, code, remediation in rows:
        for text in filter(None, [message, remediation]):
            where = (area, index, inner, text)
            # C++ or Rust spellings, the binding layer's type names and
            # release plans are no names a Python user can look up.
            assert "::" not in text and not re.search(r"\bPy[A-Z][a-z]+\b", text), where
            assert not re.search(r"\bv\d+\.\d+\b|planned|not yet implemented|deferred", text), where
            # A word joined by underscores is a name the user looks up, in a
            # message as in a remediation, called or not.
            for name in re.findall(r"(?<![\w.])([a-z][a-z0-9]*(?:_[a-z0-9]+)+(?:\.[A-Za-z_]\w*)?)\b", text):
                if not PAYLOAD.search(name):
                    assert resolves(name, parameters=True), (area, index, name, text)
        if remediation is None:
            continue
        for name in re.findall(r"\b([A-Za-z_][A-Za-z_0-9]*(?:\.[A-Za-z_][A-Za-z_0-9]*)?)\(", remediation):
            if len(name) > 1:  # R^(1/q), P(x): a letter before a bracket is mathematics
                assert resolves(name), (area, index, name, remediation)


def refusal(call):
    with pytest.raises(Exception) as info:
        call()
    return info.value


def holds(e, *parts):
    text = str(e)
    for part in parts:
        assert part in text, (part, text)


def product_to_sum_integrates():
    # simplify_trig leaves the power as it is; the form the text gives
    # integrates, and its antiderivative differentiates back to sin(x)**2.
    assert q.simplify_trig(q.sin(x) ** 2).value == q.sin(x) ** 2
    d = q.diff(q.integrate(R(1, 2) - q.cos(2 * x) / 2, x).value, x).value
    return all(abs(q.eval_expr(d, {x: t}) - math.sin(t) ** 2) < 1e-12 for t in (-2.0, 0.3, 1.1))


def series_orders_stop_there():
    # cos(x) to order 4 stops before x^4, 1/x (a pole of order 1) to order 3
    # before x^2, cos(x)/x**3 to order 3 before x^0.
    return (str(q.series(q.cos(x), x, I(0), 4).expr).endswith("O(x^4))")
            and "O(x^2)" in str(q.series(1 / x, x, I(0), 3).expr)
            and "O(1)" in str(q.series(q.cos(x) / x**3, x, I(0), 3).expr))


def finite_rank():
    assert q.Matrix([[I(1), I(2)]]).rank() == 1


# (name, the refused call, its code, texts the message and remediation hold,
#  the call the remediation sends the user to, which must take the problem).
SENT_ELSEWHERE = [
    ("det of a rectangular matrix", lambda: q.Matrix([[I(1), I(2)]]).det(), "E-MAT-002",
     ["rank, nullspace, row_space, column_space and lu also take rectangular ones",
      "qr one whose columns are linearly independent (no more columns than rows)"],
     lambda: (all(getattr(m, f)() is not None for f in ("rank", "nullspace", "row_space", "column_space", "lu")
                  for m in (q.Matrix([[I(1), I(2)]]), q.Matrix([[I(1)], [I(2)]])))
              and q.Matrix([[I(1)], [I(2)]]).qr() and refusal(lambda: q.Matrix([[I(1), I(2)]]).qr()).code
              == "E-LINALG-012")),
    ("solve past degree 2", lambda: q.solve([x**3 + x + 1], [x]), "E-SOLVE-002",
     ["GroebnerBasis.compute", "solve_numerical"],
     lambda: q.GroebnerBasis.compute([x**3 + x + 1], [x]) and len(q.solve_numerical([x**3 + x + 1], [x])) == 1),
    ("a parameter in solve", lambda: q.solve([y * x - 1], [x]), "E-SOLVE-006",
     ["the equations hold the symbol y, which is not among the variables", "add the symbol to the variables"],
     lambda: q.solve([y * x - 1], [x, y]) is not None and q.solve([x - 1], [x, y]) is not None),
    ("a variable missing from solve", lambda: q.solve([x - 1], [y]), "E-SOLVE-006",
     ["the equations hold the symbol x, which is not among the variables"], lambda: q.solve([x - 1], [x])),
    ("a parameter in solve_numerical", lambda: q.solve_numerical([x * y - 1], [x]), "E-SOLVE-006",
     ["the equations hold the symbol y"], None),
    ("a parameter in triangularize", lambda: q.triangularize([x * y - 1], [x]), "E-SOLVE-006",
     ["the equations hold the symbol y"], lambda: q.triangularize([x * y - 1], [x, y])),
    ("diff of x**x", lambda: q.diff(x**x, x), "E-DIFF-002", ["exp(e*log(b))"],
     lambda: q.diff(q.exp(x * q.log(x)), x)),
    ("diff_forward of 2**x", lambda: q.diff_forward(I(2) ** x, x), "E-DIFF-004", ["exp(e*log(b))"],
     lambda: q.diff_forward(q.exp(x * q.log(I(2))), x)),
    ("diff of an unknown function", lambda: q.diff(P.func("f", [x]), x), "E-DIFF-001",
     ["PrimitiveRegistry.default_registry()"],
     lambda: not q.PrimitiveRegistry.default_registry().is_registered("f")),
    ("series through x**y", lambda: q.series(x**y, x, I(1), 3), "E-SERIES-001", ["exp(e*log(b))"],
     lambda: q.series(q.exp(y * q.log(x)), x, I(1), 3)),
    ("integral without a method", lambda: q.integrate(x * q.sin(x), x), "E-INT-001",
     ["integrate: not implemented:", "quenlith does no numerical quadrature"], None),
    ("a power of sin", lambda: q.integrate(q.sin(x) ** 2, x), "E-INT-001",
     ["simplify_trig and simplify_log_exp fold identities", "(1/2 - cos(2*x)/2 for sin(x)^2)"],
     product_to_sum_integrates),
    ("divergent definite integral", lambda: q.integrate_definite(1 / x, x, I(-1), I(1)), "E-INT-001",
     ["integrate: integrate_definite: the integral diverges", "each part of the range between the poles"],
     lambda: (q.integrate_definite(1 / x, x, I(0), I(1)).value == P.pos_infinity()
              and q.integrate_definite(1 / x, x, I(-1), I(0)).value == -P.pos_infinity())),
    ("a higher radical", lambda: q.integrate(1 / (x**3 + 1) ** R(1, 3), x), "E-INT-001",
     ["several or nested radicals"], None),
    ("two-sided limit at a pole", lambda: q.limit(1 / x, x, I(0)), "E-LIMIT-003",
     ['pass dir "+" or "-"', 'dir="+"'], lambda: q.limit(1 / x, x, I(0), "+") == P.pos_infinity()),
    ("two sides differ", lambda: q.limit(q.abs(x) / x, x, I(0)), "E-LIMIT-006",
     ['pass dir "+" or "-"', 'dir="-"'], lambda: q.limit(q.abs(x) / x, x, I(0), "-") == I(-1)),
    ("series order 0", lambda: q.series(x, x, I(0), 0), "E-SERIES-002",
     ["(x - point)^order, or before (x - point)^(order - m) at a pole of order m"], series_orders_stop_there),
    ("a function in a polynomial", lambda: q.decide(P.exists(x, P.pred_eq(q.sin(x), I(0)))), "E-POLY-006",
     ["a function such as sin, exp or sqrt is none"], lambda: q.decide(P.exists(x, P.pred_eq(x**2 - 2, I(0))))[0]),
    ("exp of a matrix with irrational eigenvalues", lambda: q.Matrix([[I(0), I(1)], [I(2), I(0)]]).matrix_exp(),
     "E-LINALG-015", ["quenlith has no numerical matrix exponential"],
     lambda: q.Matrix([[I(1), I(1)], [I(0), I(2)]]).matrix_exp()),
    ("a quotient as a polynomial", lambda: q.UniPoly.from_symbolic(x / 2, x), "E-POLY-003",
     ["RationalFunction.from_symbolic(numer, denom, vars)"],
     lambda: q.RationalFunction.from_symbolic(x, I(2), [x])),
    ("a second symbol in a polynomial", lambda: q.UniPoly.from_symbolic(x * y, x), "E-POLY-001",
     ["MultiPoly.from_symbolic"], lambda: q.MultiPoly.from_symbolic(x * y, [x, y])),
    ("eigenvalues of a cubic factor",
     lambda: q.Matrix([[I(0), I(0), I(1)], [I(1), I(0), I(0)], [I(0), I(1), I(-1)]]).eigenvals(), "E-EIGEN-004",
     ["characteristic_polynomial_lambda_minus_m", "real_roots"],
     lambda: len(q.real_roots(*q.Matrix([[I(0), I(0), I(1)], [I(1), I(0), I(0)], [I(0), I(1), I(-1)]])
                              .characteristic_polynomial_lambda_minus_m())) == 1),
    ("no eigenbasis", lambda: q.Matrix([[I(1), I(1)], [I(0), I(1)]]).diagonalize(), "E-EIGEN-005",
     ["jordan_form"], lambda: q.Matrix([[I(1), I(1)], [I(0), I(1)]]).jordan_form()),
    ("the index in an exponent", lambda: q.sum_indefinite(I(2) ** k, k), "E-SUM-001",
     ["sum: not hypergeometric: the summation index stands in an exponent; a power is read only with an integer "
      "exponent, so c^k is refused", "integer powers and gamma(a*k + b)"], None),
    ("a complex characteristic root",
     lambda: q.rsolve(P.func("f", [n + 2]) + P.func("f", [n]), n, "f"), "E-RSOLVE-004",
     ["rsolve: unsupported: complex roots", "no complex roots"], None),
]


@pytest.mark.parametrize("name, call, code, parts, follow", SENT_ELSEWHERE, ids=[c[0] for c in SENT_ELSEWHERE])
def test_a_refusal_sends_the_user_to_a_call_that_takes_the_problem(name, call, code, parts, follow):
    e = refusal(call)
    assert isinstance(e, q.QuenlithError) and e.code == code, (type(e), getattr(e, "code", None), str(e))
    holds(e, *parts)
    if follow is not None:
        assert follow()


# (name, the refused call, exception class, the whole message)
ARGUMENT_TEXTS = [
    ("a float as an integer", lambda: P.integer(2.5), OverflowError,
     "expected an int or the decimal text of one, not 'float': 2.5"),
    ("None as a substituted value", lambda: q.subs(x, {x: None}), OverflowError,
     "subs takes an Expr, a DerivedResult, an int, a Fraction, a float or the decimal text of an int, not "
     "'NoneType': None"),
    ("a tuple as a substituted key", lambda: q.subs(x, {(1, 2): x}), OverflowError,
     "subs takes an Expr, a DerivedResult, an int, a Fraction, a float or the decimal text of an int, not "
     "'tuple': (1, 2)"),
    ("an object for an integer", lambda: q.nt_factorint([3]), q.NumberTheoryError,
     "invalid decimal integer string\nRemediation: pass an int, or the decimal text of one (a sign, then digits; "
     "blanks, and _ after the first digit, are ignored): any other object is read by its text, so 7.0, True or [3] "
     "is no integer here"),
    ("text that is no integer", lambda: P.integer("12a"), OverflowError,
     "integer literal out of range or invalid: 12a"),
    ("an exponent past 64 bits", lambda: x ** (2**63), TypeError,
     "exponent 9223372036854775808 is too large for ** (which takes -2^63 to 2^63 - 1); "
     "Expr.pow_expr(pool.integer(n)) takes any integer"),
    ("a Fraction exponent", lambda: x ** Fraction(1, 2), TypeError,
     "** takes an int or an Expr as the exponent, not a Fraction: pool.rational(1, 2) is the exponent 1/2"),
    ("a negative polynomial power", lambda: q.UniPoly.from_symbolic(x + 1, x) ** -1, TypeError,
     "exponent -1 is negative for UniPoly ** (which takes 0 to 4294967295; a polynomial has no negative powers)"),
    ("a polynomial power past 32 bits", lambda: q.UniPoly.from_symbolic(x + 1, x) ** 2**40, TypeError,
     "exponent 1099511627776 is too large for UniPoly ** (which takes 0 to 4294967295)"),
    ("a Fraction polynomial power", lambda: q.UniPoly.from_symbolic(x + 1, x) ** Fraction(1, 2), TypeError,
     "exponent 1/2 is no integer; UniPoly ** takes 0 to 4294967295"),
    ("a negative series order", lambda: q.series(x, x, I(0), -1), ValueError,
     "argument 'order': must be an integer from 1 to 256"),
    ("a list for a dict", lambda: q.subs(x, [(x, 1)]), TypeError,
     "argument 'mapping': 'list' object cannot be converted to 'dict'"),
    ("a tuple for a list", lambda: q.compile_expr(x, (x,)), TypeError,
     "argument 'inputs': 'tuple' object cannot be converted to 'list'"),
    ("None for a str", lambda: q.emit_c(x, x, var_name=None), TypeError,
     "argument 'var_name': 'NoneType' object cannot be converted to 'str'"),
    ("None for a bool", lambda: q.solve([x - 1], [x], numeric=None), TypeError,
     "argument 'numeric': 'NoneType' object cannot be converted to 'bool'"),
    ("a list for a row pair", lambda: q.piecewise([[P.lt(x, I(0)), x]], x), TypeError,
     "argument 'branches': 'list' object cannot be converted to 'tuple'"),
    ("text for a sequence", lambda: P.add("ab"), TypeError,
     "argument 'args': 'str' object is not taken as a sequence of items; pass a list or tuple"),
    # A Python number where an Expr is wanted says which constructor makes it.
    ("an int for an Expr", lambda: q.sin(3), TypeError,
     "argument 'expr': 'int' object cannot be converted to 'Expr' (use pool.integer(3))"),
    ("ints for matrix entries", lambda: q.Matrix([[1, 2], [3, 4]]), TypeError,
     "argument 'rows': 'int' object cannot be converted to 'Expr' (use pool.integer(1))"),
    ("a huge int for an Expr", lambda: q.sin(10**40), TypeError,
     "argument 'expr': 'int' object cannot be converted to 'Expr' (use pool.integer(n))"),
    ("a Fraction for an Expr", lambda: q.cos(Fraction(-2, 3)), TypeError,
     "argument 'expr': 'Fraction' object cannot be converted to 'Expr' (use pool.rational(-2, 3))"),
    ("a float for an Expr", lambda: q.exp(0.25), TypeError,
     "argument 'expr': 'float' object cannot be converted to 'Expr' (use pool.float(0.25))"),
    ("a float for an initial value", lambda: q.rsolve(P.func("f", [n + 1]) - 2 * P.func("f", [n]), n, "f", {0: 1.5}),
     TypeError, "argument 'initials': 'float' object cannot be converted to 'Expr' (use pool.float(1.5))"),
    ("None for an Expr", lambda: q.sin(None), TypeError,
     "argument 'expr': 'NoneType' object cannot be converted to 'Expr'"),
    ("an unbound symbol in balls", lambda: q.interval_eval(x + y, {x: q.ArbBall(1.0, 0.0)}), ValueError,
     "expression could not be evaluated with ball arithmetic: the symbol y is unbound"),
    ("a symbolic coefficient in apart", lambda: q.apart(1 / (x**2 - y**2), x), ValueError,
     "apart: the coefficients must be rational numbers, and the input holds the symbol y besides the variable"),
    ("a zero denominator in apart", lambda: q.apart(x / (x - x), x), ValueError, "apart: zero denominator"),
    ("no rational function in apart", lambda: q.apart(q.sin(x) / (x + 1), x), ValueError,
     "apart: input is not a rational function of the variable"),
]


@pytest.mark.parametrize("name, call, cls, text", ARGUMENT_TEXTS, ids=[c[0] for c in ARGUMENT_TEXTS])
def test_argument_texts_say_what_was_wrong(name, call, cls, text):
    e = refusal(call)
    assert type(e) is cls and str(e) == text, (type(e), str(e))


def test_the_interpreter_warning_says_what_this_build_does():
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        q.compile_expr(x, [x])
    text = str(w[0].message)
    assert "+jit" not in text and "rebuild" not in text
    assert "every compiled function runs on this interpreter" in text and q.jit_is_available() is False


def test_subs_takes_the_values_its_text_lists():
    values = [(P.integer(3), "3"), (q.simplify(P.integer(3)), "3"), (3, "3"), (Fraction(1, 3), "1/3"),
              ("7", "7"), (0.5, "5.0000000000000000e-1")]
    for value, text in values:
        assert str(q.subs(x, {x: value})) == text, value
    assert str(q.nt_factorint(" 1_2 ")) == "(1, [('2', 2), ('3', 1)])"  # what the E-NT-001 text says is ignored


def test_a_failed_save_is_an_os_error(tmp_path):
    for path in (tmp_path / "no_dir" / "p.bin", tmp_path):
        e = refusal(lambda: P.save_to(str(path)))
        assert isinstance(e, OSError) and isinstance(e, q.IoError) and isinstance(e, ValueError)
        assert e.code == "E-IO-001"
        # The system's own text does not name the file; the message does.
        assert str(e).split("\n")[0].startswith("io error: ") and str(e).split("\n")[0].endswith(": " + str(path))
        assert "save_to" in e.remediation
    with pytest.raises(OSError):
        q.ExprPool.load_from(str(tmp_path / "missing.bin"))


@pytest.mark.parametrize("value, truth", [
    (I(0), False), (I(-3), True), (R(1, 2), True), (P.float(0.0), False), (P.float(-0.0), False),
    (P.float(math.nan), True), (P.float(1e-300), True), (x, True), (x - x, True), (P.pred_false(), True),
])
def test_an_expr_and_a_derived_result_have_one_truth_rule(value, truth):
    assert bool(value) is truth
    # The derivative of value·x is value itself, as a DerivedResult's value;
    # NaN·x has no value, nor a derivative.
    if value != P.pred_false():
        if value.node()[0] == "float" and value.node()[1] == "NaN":
            with pytest.raises(q.DiffError, match="is not shown to have a value"):
                q.diff(P.mul([value, x]), x)
            return
        r = q.diff(P.mul([value, x]), x)
        if r.value == value:
            assert bool(r) is truth


def test_what_the_power_texts_send_to_is_taken():
    # The exponent the Fraction text names, and the Fractions ** still takes.
    assert x ** R(1, 2) == x.pow_expr(R(1, 2))
    assert x ** Fraction(2) == x**2 and x ** Fraction(-2) == x**-2
    u = q.UniPoly.from_symbolic(x + 1, x)
    assert str(u ** Fraction(3)) == str(u ** 3) == "x^3+3*x^2+3*x+1"


def test_the_ways_to_ask_for_zero_the_readme_gives():
    # The truth test reads the node; the simplifiers and the polynomial
    # conversion are what the README sends a zero test to.
    trig_zero = q.sin(x) ** 2 + q.cos(x) ** 2 - 1
    assert bool(x - x) and bool(trig_zero)
    assert not q.simplify(x - x)
    assert not q.simplify(q.simplify_trig(trig_zero).value)
    assert q.MultiPoly.from_symbolic((x + y) ** 2 - x**2 - 2 * x * y - y**2, [x, y]).is_zero()
