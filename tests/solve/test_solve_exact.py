import math
from fractions import Fraction

import pytest
import sympy

import quenlith as q
from referee import nodes, rational, to_sympy


@pytest.fixture
def ring():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.symbol("z")


def residual_is_zero(r):
    """Exactly for a rational residual, by a 200-bit ball for a real one, and
    for a value the real balls cannot hold by sympy at 80 digits."""
    v = rational(q.simplify(r).value)
    if v is not None:
        return v == 0
    try:
        return q.interval_eval(r, {}, prec=200).contains(0.0)
    except ValueError:
        return abs(sympy.N(to_sympy(r), 80)) < sympy.Float(10) ** -60


def assert_solutions(eqs, vars_, sols):
    for s in sols:
        assert list(s) == list(vars_)
        for e in eqs:
            assert residual_is_zero(q.subs(e, s)), (str(e), {str(k): str(v) for k, v in s.items()})


def referee_count(eqs, vars_):
    return len(sympy.solve([to_sympy(e) for e in eqs], [to_sympy(v) for v in vars_], dict=True))


@pytest.mark.parametrize(
    "eqs, vars_, count",
    [
        (lambda x, y, z: [x**2 - 2], "x", 2),
        (lambda x, y, z: [x + y - 3, x - y - 1], "xy", 1),
        (lambda x, y, z: [x**2 + 1], "x", 2),
        (lambda x, y, z: [x**2 + y**2 - 1, x - y], "xy", 2),
        (lambda x, y, z: [y**2 - 2, x**2 - y], "xy", 4),
        (lambda x, y, z: [x**2 + 1, x * y - 1], "xy", 2),
        (lambda x, y, z: [z**2 - 1, y**2 - 4, x - y - z], "xyz", 4),
        (lambda x, y, z: [x + y + z - 6, x - y, y - 2 * z + 1], "xyz", 1),
        # Lex bases that are not triangular: read through their prime chains.
        (lambda x, y, z: [x**2 - x, x * y, y**2 - y], "xy", 3),
        (lambda x, y, z: [y**2 - y, x * y - 3 * y, x**2 - 3 * x + 2 - 2 * y], "xy", 3),
    ],
)
def test_finite_systems_give_every_solution_and_only_solutions(ring, eqs, vars_, count):
    p, x, y, z = ring
    vs = [{"x": x, "y": y, "z": z}[c] for c in vars_]
    system = eqs(x, y, z)
    sols = q.solve(system, vs)
    assert isinstance(sols, list) and len(sols) == count == referee_count(system, vs)
    assert_solutions(system, vs, sols)
    pts = {tuple(complex(sympy.N(to_sympy(v), 30)) for v in s.values()) for s in sols}
    assert len(pts) == count


def test_the_root_with_plus_sqrt_comes_first(ring):
    p, x, y, z = ring
    a, b = q.solve([x**2 - 2], [x])
    assert q.eval_expr(a[x], {}) == pytest.approx(math.sqrt(2))
    assert q.eval_expr(b[x], {}) == pytest.approx(-math.sqrt(2))


def test_linear_values_simplify_to_integers(ring):
    p, x, y, z = ring
    (s,) = q.solve([x + y - 3, x - y - 1], [x, y])
    assert (s[x], s[y]) == (p.integer(2), p.integer(1))


@pytest.mark.parametrize(
    "eqs, n_generators",
    [
        (lambda x, y: [x * y], 1),
        (lambda x, y: [x - x], 0),
        # A leading coefficient vanishes at an assigned value: x = 0 leaves y free.
        (lambda x, y: [x**2 - x, x * y], 2),
        # x = 1 leaves y free.
        (lambda x, y: [x**2 - 1, x * y - y], 2),
    ],
)
def test_infinitely_many_solutions_answer_with_the_lex_basis(ring, eqs, n_generators):
    p, x, y, z = ring
    system = eqs(x, y)
    for numeric in (False, True):
        b = q.solve(system, [x, y], numeric=numeric)
        assert isinstance(b, q.GroebnerBasis)
        assert repr(b) == f"GroebnerBasis(n_generators={n_generators})"
    with pytest.raises(ValueError, match="no variable context"):
        b.contains(x)


def test_inconsistent_systems_give_no_solution(ring):
    p, x, y, z = ring
    assert q.solve([x**2 - 1, x - 2], [x]) == []
    assert q.solve([x * y - 1, x * y - 2], [x, y]) == []


@pytest.mark.parametrize(
    "eq, code, message",
    [
        (lambda p, x: x**3 - 1, "E-SOLVE-002",
         "back-substitution requires solving a degree-3 univariate polynomial (only degree \u2264 2 is currently "
         "supported)"),
        (lambda p, x: p.func("sin", [x]) - 1, "E-SOLVE-001", "not a polynomial: function 'sin' is not a polynomial"),
    ],
)
def test_core_failures_raise_solver_error(ring, eq, code, message):
    p, x, y, z = ring
    with pytest.raises(q.SolverError) as info:
        q.solve([eq(p, x)], [x])
    assert info.value.code == code
    assert str(info.value).split("\n")[0] == message


def test_a_groebner_bound_is_not_called_a_non_polynomial(ring):
    # The equations are polynomials; the exact basis computation is what
    # stops, and both entries say so.
    p, x, y, z = ring
    eqs = [x**2**20 - 1, y**2**20 - x]
    for call in (lambda: q.solve(eqs, [x, y]), lambda: q.triangularize(eqs, [x, y])):
        with pytest.raises(q.SolverError) as info:
            call()
        assert info.value.code == "E-SOLVE-005"
        assert "not a polynomial" not in str(info.value) and "solve_numerical" in info.value.remediation


def test_numeric_values_are_floats_and_nan_where_not_real(ring):
    p, x, y, z = ring
    (a,) = q.solve([x - 1, y**2 - 2], [x, y], numeric=True)[:1]
    assert a == {x: 1.0, y: pytest.approx(math.sqrt(2))}
    assert all(isinstance(v, float) for v in a.values())
    assert all(math.isnan(s[x]) for s in q.solve([x**2 + 1], [x], numeric=True))


def test_homotopy_gives_the_real_points_as_floats(ring):
    p, x, y, z = ring
    for numeric in (False, True):
        sols = q.solve([x**2 - 2, y - x], [x, y], method="homotopy", numeric=numeric)
        assert [list(s) for s in sols] == [[x, y], [x, y]]
        assert [s[x] for s in sols] == pytest.approx([-math.sqrt(2), math.sqrt(2)])
    with pytest.raises(q.SolverError) as info:
        q.solve([x**2 - 2], [x, y], method="homotopy")
    assert info.value.code == "E-SOLVE-003"


def test_argument_checks(ring):
    p, x, y, z = ring
    msg = "solve requires at least one equation and one variable"
    for eqs, vs, kw in [([], [x], {}), ([x], [], {}), ([], [x], {"method": "nope"})]:
        with pytest.raises(ValueError, match=msg):
            q.solve(eqs, vs, **kw)
    for m in ("Groebner", "newton"):
        with pytest.raises(ValueError) as info:
            q.solve([x], [x], method=m)
        assert str(info.value) == f"unknown solve method: {m} (expected 'groebner' or 'homotopy')"
    for kw in ({"numeric": None}, {"method": None}, {"numeric": 1}):
        with pytest.raises(TypeError, match=f"argument '{next(iter(kw))}'"):
            q.solve([x], [x], **kw)
    with pytest.raises(TypeError, match="'str' object is not taken as a sequence of items; pass a list or tuple"):
        q.solve("x", [x])
    with pytest.raises(TypeError):
        q.solve([x], [x], False)
    other = q.ExprPool().symbol("x")
    with pytest.raises(ValueError, match="same ExprPool"):
        q.solve([x], [other])


# A discriminant the exact zero decision shows to be zero gives the double
# root once, as one value, also when it is zero only after the coefficients
# are collected.
@pytest.mark.parametrize(
    "eqs, vars_, want",
    [
        (lambda p, x, y: [x**2 - 2 * x + 1], "x", [{"x": 1}]),
        (lambda p, x, y: [4 * x**2 + 4 * x + 1], "x", [{"x": Fraction(-1, 2)}]),
        (lambda p, x, y: [x**2 - p.rational(2, 3) * x + p.rational(1, 9)], "x", [{"x": Fraction(1, 3)}]),
        (lambda p, x, y: [(x - 3) ** 2, y - x], "xy", [{"x": 3, "y": 3}]),
        (lambda p, x, y: [x - 2, y**2 - 2 * x * y + 4], "xy", [{"x": 2, "y": 2}]),
    ],
)
def test_a_zero_discriminant_gives_one_value(ring, eqs, vars_, want):
    p, x, y, z = ring
    vs = [{"x": x, "y": y}[v] for v in vars_]
    system = eqs(p, x, y)
    sols = q.solve(system, vs)
    assert_solutions(system, vs, sols)
    got = [{str(k): rational(q.simplify(v).value) for k, v in s.items()} for s in sols]
    assert got == want
    for s in sols:
        radicals = [n for v in s.values() for n in nodes(v)
                    if n.node()[0] == "func" and n.node()[1] == "sqrt"
                    or n.node()[0] == "pow" and n.node()[2].node()[0] == "rational"]
        assert not radicals
