import math
import re
import threading

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy


@pytest.fixture
def ring():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def referee_roots(eqs, vars_, solutions):
    """The root each solution's Newton iteration converges to, at 120 digits."""
    syms = [to_sympy(v) for v in vars_]
    fs = [sympy.lambdify(syms, to_sympy(e), "mpmath") for e in eqs]
    with mpmath.workdps(120):
        out = []
        for s in solutions:
            r = mpmath.findroot(fs, [mpmath.mpf(c) for c in s.coordinates])
            out.append(list(r) if isinstance(r, mpmath.matrix) else [r])
        return out


def assert_certified_balls_hold_roots(eqs, vars_, solutions):
    for s, root in zip(solutions, referee_roots(eqs, vars_, solutions)):
        assert s.smale_certified
        for ball, z in zip(s.enclosures(), root):
            assert mpmath.mpf(ball.lo) - mpmath.mpf(ball.rad) * 1e-12 <= z <= mpmath.mpf(ball.hi) + 1e-300


@pytest.mark.parametrize(
    "eqs, expected",
    [
        (lambda x, y: [x**2 - 1, y - 2], [[-1.0, 2.0], [1.0, 2.0]]),
        (lambda x, y: [x**2 + y**2 - 4, x * y - 1], sorted(
            [[a, 1 / a] for a in (math.sqrt(2 + math.sqrt(3)), math.sqrt(2 - math.sqrt(3)),
                                  -math.sqrt(2 + math.sqrt(3)), -math.sqrt(2 - math.sqrt(3)))])),
        (lambda x, y: [x**2 + 1, y - 1], []),
        (lambda x, y: [x * y - 1, x - 1], [[1.0, 1.0]]),
        (lambda x, y: [1 + x + x * y, 1 + y + x * y], []),
        (lambda x, y: [x * y - 1, x * y - 2], []),
    ],
)
def test_real_solutions(ring, eqs, expected):
    p, x, y = ring
    system = eqs(x, y)
    sols = q.solve_numerical(system, [x, y])
    assert len(sols) == len(expected)
    for s, e in zip(sols, expected):
        assert s.coordinates == pytest.approx(e, abs=1e-12)
        assert s.max_residual < 1e-12
    assert_certified_balls_hold_roots(system, [x, y], sols)


def test_solution_object(ring):
    p, x, y = ring
    sols = q.solve_numerical([x**2 - 1], [x])
    assert [s.coordinates for s in sols] == [[-1.0], [1.0]]
    s = sols[1]
    assert repr(s) == "CertifiedSolution(residual=0.0, certified=true)"
    assert s.max_residual == 0.0 and s.smale_certified is True and s.smale_alpha < 1e-30
    d = s.to_dict()
    assert list(d.keys()) == [x] and d[x] == 1.0
    (ball,) = s.enclosures()
    assert isinstance(ball, q.ArbBall) and ball.rad == 1e-12 and ball.contains(1.0)
    with pytest.raises(AttributeError):
        s.coordinates = [2.0]
    with pytest.raises(TypeError, match="No constructor defined"):
        q.CertifiedSolution()
    assert q.solve_numerical.__text_signature__ == "(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)"


def test_repr_residual_is_the_shortest_round_trip_text(ring):
    p, x, y = ring
    for s in q.solve_numerical([x**2 + y**2 - 4, x * y - 1], [x, y]) + q.solve_numerical([x**2 - 2 * 10**12], [x]):
        m = re.fullmatch(r"CertifiedSolution\(residual=([^,]+), certified=(true|false)\)", repr(s))
        assert m and float(m.group(1)) == s.max_residual and "+" not in m.group(1)
        assert ("e" in m.group(1)) == (s.max_residual != 0 and not 1e-4 <= s.max_residual < 1e16)


def test_errors(ring):
    p, x, y = ring
    with pytest.raises(ValueError, match="^solve_numerical requires at least one equation and one variable$"):
        q.solve_numerical([], [x])
    with pytest.raises(ValueError, match="^solve_numerical requires at least one equation and one variable$"):
        q.solve_numerical([x], [])
    with pytest.raises(q.SolverError, match="number of equations must equal number of variables") as e:
        q.solve_numerical([x - 1], [x, y])
    assert e.value.code == "E-SOLVE-003"
    z = p.symbol("z")
    with pytest.raises(q.SolverError, match="^the equations hold the symbol z, which is not among the variables\n"):
        q.solve_numerical([x - z], [x])
    with pytest.raises(q.SolverError, match="^not a polynomial: "):
        q.solve_numerical([q.sin(x) - y, y - 1], [x, y])
    with pytest.raises(q.HomotopyError, match="^B\u00e9zout path budget 6 exceeds") as e:
        q.solve_numerical([x**2 - 1, y**3 - 1, z - 1], [x, y, z], max_bezout_paths=4)
    assert e.value.code == "E-HOMOTOPY-002"
    assert len(q.solve_numerical([x**2 - 1, y**2 - 1, z - 1], [x, y, z], max_bezout_paths=4)) == 4
    with pytest.raises(ValueError, match="^argument 'certify_prec_bits': must be an integer from 1 to 2147483647$"):
        q.solve_numerical([x - 1], [x], certify_prec_bits=2**32)
    with pytest.raises(ValueError, match="^argument 'max_bezout_paths': must be an integer from 0 to 1000000$"):
        q.solve_numerical([x - 1], [x], max_bezout_paths=-1)
    # Ten equations of degree 10 have 10^10 paths: a budget past the
    # tracker's cap let their start points be made until memory ran out.
    xs = [p.symbol(f"x{i}") for i in range(10)]
    tens = [xs[i] ** 10 - xs[(i + 1) % 10] - 1 for i in range(10)]
    for budget in (10**7, 10**12):
        with pytest.raises(ValueError, match="^max_bezout_paths must be between 0 and 1000000, the most paths"):
            q.solve_numerical(tens, xs, max_bezout_paths=budget)
    with pytest.raises(q.HomotopyError, match="^B\u00e9zout path budget 10000000000 exceeds"):
        q.solve_numerical(tens, xs, max_bezout_paths=10**6)
    with pytest.raises(TypeError, match="equations"):
        q.solve_numerical("x", [x])
    with pytest.raises(ValueError, match="same ExprPool"):
        q.solve_numerical([x - 1], [q.ExprPool().symbol("x")])


@pytest.mark.parametrize("bits", [0, 2**31, 2**32 - 1])
def test_certify_prec_bits_out_of_range_is_refused_before_tracking(ring, bits):
    p, x, y = ring
    with pytest.raises(ValueError, match=r"^certify_prec_bits must be between 1 and 2147483647$"):
        q.solve_numerical([x - 1], [x], certify_prec_bits=bits)


def test_defaults_and_precision(ring):
    p, x, y = ring
    (a,) = q.solve_numerical([x - 3], [x], max_bezout_paths=None, certify_prec_bits=None)
    (b,) = q.solve_numerical([x - 3], [x], certify_prec_bits=7)
    assert a.coordinates == b.coordinates == [pytest.approx(3.0, rel=1e-15)]
    assert a.enclosures()[0].contains(3.0) and b.enclosures()[0].contains(3.0)
    assert a.smale_certified and b.smale_certified


# Tolerances are relative to each equation's largest coefficient; the
# residual is that of the equation as given.
def test_scale_of_coefficients(ring):
    p, x, y = ring
    tiny = p.rational(1, 10**10) * p.rational(1, 10**10)
    sols = q.solve_numerical([x**2 * tiny - 2 * tiny], [x])
    assert [s.coordinates[0] for s in sols] == pytest.approx([-math.sqrt(2), math.sqrt(2)], rel=1e-15)
    big = [x**2 - 2 * 10**12]
    sols = q.solve_numerical(big, [x])
    assert [s.coordinates[0] for s in sols] == pytest.approx([-math.sqrt(2e12), math.sqrt(2e12)], rel=1e-15)
    for s in sols:
        c = s.coordinates[0]
        assert s.max_residual == abs(c * c - 2e12)
    assert_certified_balls_hold_roots(big, [x], sols)


def test_real_count_against_exact_elimination(ring):
    p, x, y = ring
    system = [x**3 * y - 2 * x * y**2 + 3 - 5 * x, x**2 * y**3 + x * y - 7 * y + 2]
    sols = q.solve_numerical(system, [x, y])
    sx, sy = sympy.symbols("x y")
    g = sympy.groebner([to_sympy(e) for e in system], sx, sy, order="lex")
    assert len(sols) == len(sympy.real_roots(sympy.Poly(g.exprs[-1], sy)))
    assert_certified_balls_hold_roots(system, [x, y], sols)


def test_runs_in_threads(ring):
    p, x, y = ring
    system = [x**2 + y**2 - 4, x * y - 1]
    want = [s.coordinates for s in q.solve_numerical(system, [x, y])]
    got = []

    def work():
        got.append([s.coordinates for s in q.solve_numerical(system, [x, y])])

    threads = [threading.Thread(target=work) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == [want] * 3
