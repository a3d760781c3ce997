from fractions import Fraction

import pytest
import sympy

import quenlith as q

from conftest import at, to_sympy


def check_solution(sol, residual, initials, ns=range(0, 11)):
    """sol satisfies the recurrence residual(F, n) = 0 at every n and takes the initial values."""
    cache = {}

    def F(j):
        if j not in cache:
            cache[j] = at(sol, n=j)
        return cache[j]

    for n in ns:
        assert sympy.simplify(sympy.expand(residual(F, n))) == 0, n
    for j, v in initials.items():
        assert F(j) == v, j


# (name, equation builder, residual(F, n), initials as {index: int} or None)
SOLVED = [
    ("geometric", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n), lambda F, n: F(n + 1) - 2 * F(n), {0: 1}),
    ("geometric, general", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n), lambda F, n: F(n + 1) - 2 * F(n), None),
    ("resonant constant", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.i(1), lambda F, n: F(n + 1) - F(n) - 1, {0: 0}),
    ("resonant constant, general", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.i(1),
     lambda F, n: F(n + 1) - F(n) - 1, None),
    ("triangular", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.n, lambda F, n: F(n + 1) - F(n) - n, {0: 0}),
    ("half n", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.n / e.i(2),
     lambda F, n: F(n + 1) - F(n) - sympy.Rational(n, 2), {0: 0}),
    ("order 1, quadratic rhs, initial at 2", lambda e: e.f(e.n + e.i(1)) + e.i(3) * e.f(e.n) - e.n ** e.i(2) + e.i(1),
     lambda F, n: F(n + 1) + 3 * F(n) - n ** 2 + 1, {2: 5}),
    ("Fibonacci", lambda e: e.f(e.n) - e.f(e.n - e.i(1)) - e.f(e.n - e.i(2)),
     lambda F, n: F(n + 2) - F(n + 1) - F(n), {0: 0, 1: 1}),
    ("Fibonacci plus n", lambda e: e.f(e.n + e.i(2)) - e.f(e.n + e.i(1)) - e.f(e.n) - e.n,
     lambda F, n: F(n + 2) - F(n + 1) - F(n) - n, {0: 0, 1: 1}),
    ("double root 2", lambda e: e.f(e.n + e.i(2)) - e.i(4) * e.f(e.n + e.i(1)) + e.i(4) * e.f(e.n),
     lambda F, n: F(n + 2) - 4 * F(n + 1) + 4 * F(n), {0: 1, 1: 4}),
    ("double root 1", lambda e: e.f(e.n + e.i(2)) - e.i(2) * e.f(e.n + e.i(1)) + e.f(e.n),
     lambda F, n: F(n + 2) - 2 * F(n + 1) + F(n), {0: 3, 1: -1}),
    ("roots 3, 2 from 1 and 3", lambda e: e.f(e.n + e.i(2)) - e.i(5) * e.f(e.n + e.i(1)) + e.i(6) * e.f(e.n),
     lambda F, n: F(n + 2) - 5 * F(n + 1) + 6 * F(n), {1: 1, 3: 7}),
    ("roots 2, 3, 4", lambda e: e.f(e.n + e.i(3)) - e.i(9) * e.f(e.n + e.i(2)) + e.i(26) * e.f(e.n + e.i(1))
     - e.i(24) * e.f(e.n), lambda F, n: F(n + 3) - 9 * F(n + 2) + 26 * F(n + 1) - 24 * F(n), None),
    ("triple root 1", lambda e: e.f(e.n + e.i(3)) - e.i(3) * e.f(e.n + e.i(2)) + e.i(3) * e.f(e.n + e.i(1))
     - e.f(e.n), lambda F, n: F(n + 3) - 3 * F(n + 2) + 3 * F(n + 1) - F(n), None),
    ("roots +-1, +-2", lambda e: e.f(e.n + e.i(4)) - e.i(5) * e.f(e.n + e.i(2)) + e.i(4) * e.f(e.n),
     lambda F, n: F(n + 4) - 5 * F(n + 2) + 4 * F(n), None),
    ("large rational roots", lambda e: e.f(e.n + e.i(3)) - e.i(10 ** 20 + 10 ** 15 + 1) * e.f(e.n + e.i(2))
     + e.i(10 ** 35 + 10 ** 20 + 10 ** 15) * e.f(e.n + e.i(1)) - e.i(10 ** 35) * e.f(e.n),
     lambda F, n: F(n + 3) - (10 ** 20 + 10 ** 15 + 1) * F(n + 2) + (10 ** 35 + 10 ** 20 + 10 ** 15) * F(n + 1)
     - 10 ** 35 * F(n), None),
    # The degree bounds of the right-hand side the remediation states.
    ("order 1 resonant, degree 39", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.n ** e.i(39),
     lambda F, n: F(n + 1) - F(n) - n ** 39, {0: 0}),
    ("order 1, degree 40", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n) - e.n ** e.i(40),
     lambda F, n: F(n + 1) - 2 * F(n) - n ** 40, {0: 1}),
    ("order 2, degree 42", lambda e: e.f(e.n + e.i(2)) - e.i(5) * e.f(e.n + e.i(1)) + e.i(6) * e.f(e.n)
     - e.n ** e.i(42), lambda F, n: F(n + 2) - 5 * F(n + 1) + 6 * F(n) - n ** 42, {0: 0, 1: 1}),
    ("root -1 and double root 2", lambda e: e.f(e.n + e.i(3)) - e.i(3) * e.f(e.n + e.i(2))
     + e.i(4) * e.f(e.n), lambda F, n: F(n + 3) - 3 * F(n + 2) + 4 * F(n), None),
]


@pytest.mark.parametrize("name, build, residual, initials", SOLVED, ids=[c[0] for c in SOLVED])
def test_solutions_satisfy_the_recurrence(env, name, build, residual, initials):
    init = None if initials is None else {j: env.i(v) for j, v in initials.items()}
    sol = q.rsolve(build(env), env.n, "f", init)
    check_solution(sol, residual, initials or {})
    if initials is None:
        names = {s.name for s in to_sympy(sol).free_symbols} - {"n"}
        assert names and all(s.startswith("C") for s in names)


def test_a_single_shift_with_zero_rhs(env):
    assert q.rsolve(env.i(3) * env.f(env.n + env.i(2)), env.n, "f") == env.i(0)


def deep_index(e, depth=20000):
    x = e.n
    for _ in range(depth):
        x = e.p.add([x, e.i(1)])
    return x


R = "rsolve: "
REFUSED = [
    ("product of applications", lambda e: e.i(2) * e.f(e.n) * e.f(e.n + e.i(1)), None, "E-RSOLVE-002",
     R + "nonlinear term in sequence variable"),
    ("variable coefficient", lambda e: e.n * e.f(e.n), None, "E-RSOLVE-002", R + "nonlinear term in sequence variable"),
    ("a linear recurrence with a variable coefficient", lambda e: e.f(e.n + e.i(1)) - e.n * e.f(e.n), None,
     "E-RSOLVE-002", R + "nonlinear term in sequence variable"),
    ("symbol coefficient", lambda e: e.f(e.n + e.i(1)) - e.m * e.f(e.n), None, "E-RSOLVE-002",
     R + "nonlinear term in sequence variable"),
    ("float coefficient", lambda e: e.p.float(0.5) * e.f(e.n), None, "E-RSOLVE-002",
     R + "nonlinear term in sequence variable"),
    ("square on the rhs", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) ** e.i(2), None, "E-RSOLVE-001",
     R + "right-hand side still references the sequence"),
    ("slope 2", lambda e: e.f(e.i(2) * e.n), None, "E-RSOLVE-001",
     R + "recurrence variable must appear with coefficient 1 in each index"),
    ("slope 0", lambda e: e.f(e.i(3)), None, "E-RSOLVE-001",
     R + "recurrence variable must appear with coefficient 1 in each index"),
    ("half shift", lambda e: e.f(e.n + e.r(1, 2)), None, "E-RSOLVE-001", R + "index shift must be an integer"),
    ("other symbol", lambda e: e.f(e.m), None, "E-RSOLVE-001",
     R + "sequence index must be an affine integer shift of the recurrence variable"),
    ("two arguments", lambda e: e.p.func("f", [e.n, e.i(1)]), None, "E-RSOLVE-001",
     R + "sequence applications must have exactly one index argument"),
    ("no sequence", lambda e: e.n + e.i(1), None, "E-RSOLVE-001", R + "no sequence term in equation"),
    ("sin rhs", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n) - q.sin(e.n), None, "E-RSOLVE-003",
     R + "non-polynomial rhs: function 'sin' cannot appear in a polynomial"),
    # The particular part n/3 is found; the homogeneous part has complex roots.
    ("order 3 non-homogeneous, complex roots", lambda e: e.f(e.n + e.i(3)) - e.f(e.n) - e.i(1), None,
     "E-RSOLVE-004", R + "unsupported: complex characteristic roots"),
    # At a double root 1 the particular solution has two degrees more.
    ("order 2 double root 1, rhs degree 41", lambda e: e.f(e.n + e.i(2)) - e.i(2) * e.f(e.n + e.i(1)) + e.f(e.n)
     - e.n ** e.i(41), None, "E-RSOLVE-004", R + "unsupported: particular solution (order 2) failed"),
    ("order 1 rhs degree 41", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n) - e.n ** e.i(41), None,
     "E-RSOLVE-004", R + "unsupported: particular solution (order 1) failed"),
    # At the root 1 the particular solution has one degree more: 39 is the bound.
    ("order 1 resonant rhs degree 40", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.n ** e.i(40), None,
     "E-RSOLVE-004", R + "unsupported: particular solution (order 1) failed"),
    ("order 2 rhs degree 43", lambda e: e.f(e.n + e.i(2)) - e.i(5) * e.f(e.n + e.i(1)) + e.i(6) * e.f(e.n)
     - e.n ** e.i(43), None, "E-RSOLVE-004", R + "unsupported: particular solution (order 2) failed"),
    ("order 1 rhs degree 10^5", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n) - e.n ** e.i(100000), None,
     "E-RSOLVE-004", R + "unsupported: particular solution (order 1) failed"),
    ("complex roots", lambda e: e.f(e.n) + e.f(e.n - e.i(2)), None, "E-RSOLVE-004", R + "unsupported: complex roots"),
    ("complex tail", lambda e: e.f(e.n + e.i(4)) - e.f(e.n), None, "E-RSOLVE-004",
     R + "unsupported: complex characteristic roots"),
    ("irrational tail", lambda e: e.f(e.n + e.i(3)) - e.f(e.n + e.i(2)) - e.i(2) * e.f(e.n + e.i(1))
     + e.i(2) * e.f(e.n), None, "E-RSOLVE-004",
     R + "unsupported: order-3+ with irreducible quadratic characteristic tail"),
    ("cubic leftover", lambda e: e.f(e.n + e.i(3)) - e.i(2) * e.f(e.n), None, "E-RSOLVE-004",
     R + "unsupported: characteristic leftover degree 3"),
    ("Mersenne prime constant", lambda e: e.f(e.n + e.i(3)) - e.i(2 ** 127 - 1) * e.f(e.n), None, "E-RSOLVE-004",
     R + "unsupported: characteristic leftover degree 3"),
    ("order past the limit", lambda e: e.f(e.n + e.i(10 ** 18)) - e.f(e.n), None, "E-RSOLVE-004",
     R + "unsupported: recurrence order 1000000000000000000 exceeds the limit 1000"),
    ("shift past 64 bits", lambda e: e.f(e.n + e.i(2 ** 64)) - e.f(e.n + e.i(2 ** 64 - 1)), None, "E-RSOLVE-001",
     R + "index shift out of range"),
    ("index nested too deeply", lambda e: e.f(deep_index(e)) - e.f(e.n), None, "E-RSOLVE-001",
     R + "expression nested too deeply"),
    ("one initial for order 2", lambda e: e.f(e.n + e.i(2)) - e.f(e.n), {0: 1}, "E-RSOLVE-005",
     R + "initial values: need 2 initial values for order 2, got 1"),
    ("none given for order 1", lambda e: e.f(e.n + e.i(1)) - e.f(e.n), {}, "E-RSOLVE-005",
     R + "initial values: need 1 initial values for order 1, got 0"),
    # Roots 1, -1 and 2: at even indices 1 and (-1)^n take the same values.
    ("order 3 initials that fix nothing", lambda e: e.f(e.n + e.i(3)) - e.i(2) * e.f(e.n + e.i(2))
     - e.f(e.n + e.i(1)) + e.i(2) * e.f(e.n), {0: 1, 2: 2, 4: 3}, "E-RSOLVE-005",
     R + "initial values: the initial values do not determine the constants"),
    ("initials that fix nothing", lambda e: e.f(e.n + e.i(2)) - e.f(e.n), {0: 1, 2: 1}, "E-RSOLVE-005",
     R + "initial values: the initial values do not determine the constants"),
]


# What each refusal tells the user to do: how to write the recurrence, or what
# rsolve takes where the recurrence is written right.
REMEDIATIONS = {
    None: "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n",
    "E-RSOLVE-002": "rsolve takes linear recurrences with constant rational coefficients: each sequence term is "
                    "f(n + k) times a rational number, so a coefficient holding n or another symbol (n*f(n), "
                    "c*f(n)), a float (0.5*f(n)) or another sequence term (f(n)*f(n + 1)) is refused here",
    "E-RSOLVE-004": "rsolve takes orders up to 1000 whose characteristic roots are rational or, at order 2, "
                    "quadratic irrationals (no complex roots), and a polynomial right-hand side whose degree plus "
                    "the multiplicity of the root 1 is at most 40 at order 1 and at most 42 at other orders",
    "E-RSOLVE-005": "give one initial value per order, at indices that determine the constants",
}


@pytest.mark.parametrize("name, build, initials, code, text", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_recurrences(env, name, build, initials, code, text):
    init = None if initials is None else {j: env.i(v) for j, v in initials.items()}
    with pytest.raises(q.RsolveError) as info:
        q.rsolve(build(env), env.n, "f", init)
    e = info.value
    assert e.code == code and e.span is None
    assert e.remediation == REMEDIATIONS.get(code, REMEDIATIONS[None])
    assert str(e) == text + "\nRemediation: " + e.remediation


def test_rsolve_arguments(env):
    eq = env.f(env.n + env.i(1)) - env.i(2) * env.f(env.n)
    with pytest.raises(TypeError, match=r"^initials must be dict\[int, Expr\] or None$"):
        q.rsolve(eq, env.n, "f", [env.i(1)])
    # A key or value of the wrong type names the argument.
    with pytest.raises(TypeError, match="^argument 'initials': 'str' object cannot be interpreted as an integer$"):
        q.rsolve(eq, env.n, "f", {"0": env.i(1)})
    # Exact Python numbers are taken for their values.
    assert q.rsolve(eq, env.n, "f", {0: 3}) == q.rsolve(eq, env.n, "f", {0: env.i(3)})
    assert q.rsolve(eq, env.n, "f", {0: Fraction(1, 3)}) == q.rsolve(eq, env.n, "f", {0: env.r(1, 3)})
    with pytest.raises(TypeError, match=r"^argument 'initials': 'str' object cannot be converted to 'Expr'$"):
        q.rsolve(eq, env.n, "f", {0: "1"})
    with pytest.raises(TypeError, match="^argument 'seq_name'"):
        q.rsolve(eq, env.n, 3)
    other = q.ExprPool()
    with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
        q.rsolve(eq, env.n, "f", {0: other.integer(1)})
    assert q.rsolve(equation=eq, n=env.n, seq_name="f", initials=None) == q.rsolve(eq, env.n, "f")
    # The initial value fixes the constant: 3·2^4 at n = 4.
    assert at(q.rsolve(eq, env.n, "f", {0: env.i(3)}), n=4) == 48


# (coeffs as pairs, initial ints): c0·a(n) + c1·a(n+1) [+ c2·a(n+2)] = 0
HOMOGENEOUS = [
    ([(-2, 1), (1, 1)], [3]),
    ([(-2, 2), (1, 2)], [3]),
    ([(6, 1), (-5, 1), (1, 1)], [0, 1]),
    ([(-1, 1), (-1, 1), (1, 1)], [0, 1]),
    ([(4, 1), (-4, 1), (1, 1)], [1, 4]),
    ([(1, 4), (-1, 1), (1, 1)], [2, -3]),
    ([(1, 1), (-2, 1), (1, 1)], [5, 5]),
    ([(-3, 7), (1, 2), (2, 3)], [1, 0]),
]


@pytest.mark.parametrize("coeffs, initials", HOMOGENEOUS)
def test_homogeneous_closed_forms(env, coeffs, initials):
    sol = q.solve_linear_recurrence_homogeneous(env.n, coeffs, [env.i(v) for v in initials])
    c = [sympy.Rational(a, b) for a, b in coeffs]
    check_solution(sol, lambda F, n: sum(c[j] * F(n + j) for j in range(len(c))), dict(enumerate(initials)))


LR = [
    ([(5, 1)], [], "E-REC-001", "recurrence order 0 is not supported (max 2)"),
    ([], [], "E-REC-001", "recurrence order 0 is not supported (max 2)"),
    ([(1, 1)] * 4, [0, 1, 2], "E-REC-001", "recurrence order 3 is not supported (max 2)"),
    ([(1, 1), (0, 1), (1, 1)], [0, 1], "E-REC-001", "recurrence order 2 is not supported (max 2)"),
    ([(0, 1), (1, 1), (0, 1)], [0, 1], "E-REC-001", "recurrence order 2 is not supported (max 2)"),
    ([(0, 1), (0, 1), (1, 1)], [0, 1], "E-REC-001", "recurrence order 2 is not supported (max 2)"),
    ([(1, 1), (0, 1)], [1], "E-REC-001", "recurrence order 1 is not supported (max 2)"),
    ([(1, 1), (0, 1), (1, 1)], [0], "E-REC-002", "expected 2 initial value(s), got 1"),
    ([(1, 1), (2, 1)], [], "E-REC-002", "expected 1 initial value(s), got 0"),
]


@pytest.mark.parametrize("coeffs, initials, code, text", LR)
def test_homogeneous_refusals(env, coeffs, initials, code, text):
    with pytest.raises(q.LinearRecurrenceError) as info:
        q.solve_linear_recurrence_homogeneous(env.n, coeffs, [env.i(v) for v in initials])
    assert info.value.code == code
    assert str(info.value) == text + "\nRemediation: use order 1 or 2 with rational coefficients; initials must match order"


def test_homogeneous_arguments(env):
    n, one = env.n, env.i(1)
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        q.solve_linear_recurrence_homogeneous(n, [(1, 0), (1, 1)], [one])
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        q.solve_linear_recurrence_homogeneous(n, [(1, 1, 1), (1, 1)], [one])
    with pytest.raises(TypeError, match="^argument 'coeffs'"):
        q.solve_linear_recurrence_homogeneous(n, [[1, 2], (1, 1)], [one])
    with pytest.raises(TypeError, match="^argument 'coeffs'"):
        q.solve_linear_recurrence_homogeneous(n, "ab", [one])
    with pytest.raises(TypeError, match="^argument 'initials'"):
        q.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 1)], [1])
    with pytest.raises(OverflowError):
        q.solve_linear_recurrence_homogeneous(n, [(2 ** 70, 1), (1, 1)], [one])
    with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
        q.solve_linear_recurrence_homogeneous(n, [(-2, 1), (1, 1)], [q.ExprPool().integer(1)])


# Initial values that stand for no number: one holding n would answer a
# different sequence, one without a value none at all. (name, value at the
# second index, reason)
NO_NUMBER = [
    ("n", lambda e: e.n, "the value at 1 depends on the recurrence variable"),
    ("affine in n", lambda e: e.i(2) * e.n + e.i(1), "the value at 1 depends on the recurrence variable"),
    ("0^-1", lambda e: e.i(0) ** e.i(-1), "the value at 1 is undefined"),
    ("log 0", lambda e: e.p.func("log", [e.i(0)]), "the value at 1 is undefined"),
]


@pytest.mark.parametrize("name, make, reason", NO_NUMBER, ids=[c[0] for c in NO_NUMBER])
def test_initial_values_that_are_no_number(env, name, make, reason):
    n, i = env.n, env.i
    with pytest.raises(q.RsolveError) as info:
        q.rsolve(env.f(n + i(2)) - i(5) * env.f(n + i(1)) + i(6) * env.f(n), n, "f", {0: i(1), 1: make(env)})
    assert info.value.code == "E-RSOLVE-005"
    assert str(info.value).partition("\nRemediation: ")[0] == "rsolve: initial values: " + reason
    with pytest.raises(q.LinearRecurrenceError) as info:
        q.solve_linear_recurrence_homogeneous(n, [(6, 1), (-5, 1), (1, 1)], [i(1), make(env)])
    assert info.value.code == "E-REC-003"
    assert str(info.value).partition("\nRemediation: ")[0] == "initial values: " + reason


def test_symbolic_initial_values_still_solve(env):
    a, b = sympy.symbols("a b")
    init = {0: env.p.symbol("a"), 1: env.p.symbol("b")}
    sol = q.rsolve(env.f(env.n + env.i(2)) - env.i(5) * env.f(env.n + env.i(1)) + env.i(6) * env.f(env.n),
                   env.n, "f", init)
    F = lambda j: sympy.expand(to_sympy(sol, {"a": a, "b": b}).subs(sympy.Symbol("n"), j))  # noqa: E731
    assert (F(0), F(1)) == (a, b)
    assert all(sympy.expand(F(j + 2) - 5 * F(j + 1) + 6 * F(j)) == 0 for j in range(6))
    closed = q.solve_linear_recurrence_homogeneous(env.n, [(6, 1), (-5, 1), (1, 1)], [init[0], init[1]])
    assert all(sympy.expand(F(j) - to_sympy(closed, {"a": a, "b": b}).subs(sympy.Symbol("n"), j)) == 0
               for j in range(6))


def iterated(coeffs, rhs, initials, upto):
    """The sequence computed from consecutive initial values by the recurrence Σ_j coeffs[j]·F(n + j) = rhs(n)
    itself, exactly, at the indices from the lowest initial one to upto."""
    order = len(coeffs) - 1
    lo = min(initials)
    F = {k: sympy.Rational(v) for k, v in initials.items()}
    for k in range(lo, upto - order + 1):
        F[k + order] = (rhs(k) - sum(c * F[k + j] for j, c in enumerate(coeffs[:-1]))) / coeffs[-1]
    return F


# (name, coefficients of F(n), F(n + 1), …, right-hand side, initial values):
# resonant right-hand sides (1 a characteristic root, the trial multiplied by
# n^m), right-hand sides at orders past 2 and order 0, initial values at
# orders past 2. Each answer is compared with the sequence the recurrence
# iterates to, and the general solutions hold one constant per order.
ITERATED = [
    ("double root 1, rhs 1", [1, -2, 1], lambda n: 1, {0: 0, 1: 0}),
    ("roots 1 and 2, rhs 1", [2, -3, 1], lambda n: 1, {0: 3, 1: -1}),
    ("double root 1, rhs n^2 - 1", [1, -2, 1], lambda n: n ** 2 - 1, {2: 1, 5: -2}),
    ("roots 1, 2, 3, initials", [-6, 11, -6, 1], lambda n: 0, {0: 0, 1: 1, 2: 5}),
    ("roots 1, 2, 3, rhs n", [-6, 11, -6, 1], lambda n: n, {0: 2, 1: -1, 2: 1}),
    ("triple root 1, rhs 1", [-1, 3, -3, 1], lambda n: 1, {0: 0, 1: 0, 2: 0}),
    ("roots +-1, +-2, rhs n^3", [4, 0, -5, 0, 1], lambda n: n ** 3, {0: 1, 1: 0, 2: 0, 3: 2}),
    ("roots 1/2, 2, 3, rhs 2n + 1", [-3, sympy.Rational(17, 2), -sympy.Rational(11, 2), 1], lambda n: 2 * n + 1,
     {-2: 1, 0: 0, 3: 7}),
    ("order 0", [3], lambda n: n + 1, {}),
]


def _recurrence(e, coeffs, rhs):
    return e.p.add([e.p.rational(int(sympy.Rational(c).p), int(sympy.Rational(c).q)) * e.f(e.n + e.i(j))
                    for j, c in enumerate(coeffs) if c != 0]) - rhs(e.n)


@pytest.mark.parametrize("name, coeffs, rhs, initials", ITERATED, ids=[c[0] for c in ITERATED])
def test_answers_match_the_iterated_recurrence(env, name, coeffs, rhs, initials):
    equation = _recurrence(env, coeffs, rhs)
    sol = q.rsolve(equation, env.n, "f", {k: env.i(v) for k, v in initials.items()})
    assert to_sympy(sol).free_symbols <= {sympy.Symbol("n")}
    residual = lambda F, n: sum(c * F(n + j) for j, c in enumerate(coeffs)) - rhs(n)  # noqa: E731
    if initials:
        check_solution(sol, residual, initials, ns=range(min(initials) - 2, 12))
        if sorted(initials) == list(range(min(initials), min(initials) + len(initials))):
            for k, v in iterated(coeffs, rhs, initials, 16).items():
                assert at(sol, n=k) == v, (k, str(sol))
    else:
        for k in range(-3, 8):
            assert at(sol, n=k) == sympy.Rational(rhs(k), coeffs[0]), (k, str(sol))
    general = q.rsolve(equation, env.n, "f")
    constants = {s.name for s in to_sympy(general).free_symbols} - {"n"}
    assert len(constants) == len(coeffs) - 1
    check_solution(general, residual, {})
