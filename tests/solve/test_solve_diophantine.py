import math
import random

import pytest
import sympy

import quenlith as q
from referee import symbol_name, to_sympy
from sympy.solvers.diophantine.diophantine import diop_DN

X, Y, T = sympy.symbols("x y _t")


@pytest.fixture
def ring():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def S(e):
    return to_sympy(e, {"x": X, "y": Y, "_t": T})


def num(e):
    node = e.node()
    assert node[0] == "integer"
    return int(node[1])


def equation(p, x, y, a=0, b=0, c=0, d=0, e=0, f=0):
    """a·x² + b·x·y + c·y² + d·x + e·y + f as an expression of the pool."""
    terms = [(a, x**2), (b, x * y), (c, y**2), (d, x), (e, y)]
    out = p.integer(f)
    for k, m in terms:
        if k:
            out = out + p.integer(k) * m
    return out


def check_substitution(sol, eq):
    """Every solution the answer describes, put back into the equation exactly."""
    poly = sympy.expand(S(eq))
    if sol.kind == "parametric_linear":
        fam = sol.parametric
        assert len(fam) % 2 == 0 and len(fam) >= 2 and symbol_name(sol.parameter) == "_t"
        for i in range(0, len(fam), 2):
            assert sympy.expand(poly.subs({X: S(fam[i]), Y: S(fam[i + 1])}, simultaneous=True)) == 0
    elif sol.kind == "finite":
        assert sol.points and all(type(pt) is list and len(pt) == 2 for pt in sol.points)
        for xv, yv in sol.points:
            assert poly.subs({X: num(xv), Y: num(yv)}) == 0
    elif sol.kind == "pell_fundamental":
        ux, uy = map(num, sol.fundamental)
        assert ux > 0 and uy > 0 and poly.subs({X: ux, Y: uy}) == 0
    elif sol.kind == "pell_generalized":
        x0, y0 = map(num, sol.pell_particular)
        assert x0 >= 0 and y0 >= 0 and poly.subs({X: x0, Y: y0}) == 0
        # The unit of the homogeneous part: a·X² − a·D·Y² takes the value a.
        ux, uy = map(num, sol.pell_unit)
        hom = poly - poly.subs({X: 0, Y: 0})
        pos = max(hom.coeff(X, 2), hom.coeff(Y, 2))
        assert hom.subs({X: ux, Y: uy}) == pos
        # Composing the particular solution with the unit gives another one.
        d = num(sol.pell_d)
        big, small = (x0, y0) if hom.coeff(X, 2) > 0 else (y0, x0)
        bu, su = (ux, uy) if hom.coeff(X, 2) > 0 else (uy, ux)
        nb, ns = big * bu + d * small * su, big * su + small * bu
        values = {X: nb, Y: ns} if hom.coeff(X, 2) > 0 else {X: ns, Y: nb}
        assert poly.subs(values) == 0


def run(p, x, y, **coeffs):
    eq = equation(p, x, y, **coeffs)
    sol = q.diophantine(eq, [x, y])
    check_substitution(sol, eq)
    return sol


def pairs(sol):
    return [tuple(num(v) for v in pt) for pt in sol.points]


# (coefficients, kind, what the answer holds)
EXAMPLES = [
    (dict(d=6, e=9, f=-3), "parametric_linear", ["-1 + 3*_t", "1 - 2*_t"]),
    (dict(d=-3, e=5, f=-1), "parametric_linear", ["-2 + 5*_t", "-1 + 3*_t"]),
    (dict(d=3, f=-6), "parametric_linear", ["2", "-_t"]),
    (dict(d=2, e=4, f=-3), "no_solution", None),
    (dict(a=2, c=2, f=-10), "finite", [(1, 2), (2, 1)]),
    (dict(a=-1, c=-1, f=5), "finite", [(1, 2), (2, 1)]),
    (dict(a=2, c=2, f=-3), "no_solution", None),
    (dict(a=1, c=1, f=1), "no_solution", None),
    (dict(a=1, c=-2, f=-1), "pell_fundamental", (2, (3, 2))),
    (dict(a=1, c=-7, f=-1), "pell_fundamental", (7, (8, 3))),
    (dict(a=1, c=-13, f=1), "pell_generalized", (13, -1, (18, 5), (649, 180))),
    (dict(a=1, c=-2, f=1), "pell_generalized", (2, -1, (1, 1), (3, 2))),
    (dict(a=2, c=-1), "finite", [(0, 0)]),
    (dict(a=2, c=-4, f=-3), "no_solution", None),
]


@pytest.mark.parametrize("coeffs, kind, expected", EXAMPLES)
def test_examples(ring, coeffs, kind, expected):
    p, x, y = ring
    sol = run(p, x, y, **coeffs)
    assert sol.kind == kind
    if kind == "parametric_linear":
        assert [sympy.expand(S(e)) for e in sol.parametric] == [sympy.sympify(e, locals={"_t": T}) for e in expected]
    elif kind == "finite":
        assert pairs(sol) == expected
    elif kind == "pell_fundamental":
        assert (num(sol.pell_d), tuple(map(num, sol.fundamental))) == expected
    elif kind == "pell_generalized":
        assert (num(sol.pell_d), num(sol.pell_n), tuple(map(num, sol.pell_particular)),
                tuple(map(num, sol.pell_unit))) == expected


@pytest.mark.parametrize("make, cls, message", [
    (lambda p, x, y: p.rational(1, 2) * x + y - p.integer(1), "DiophantineError",
     "diophantine: coefficients must be rational integers"),
    (lambda p, x, y: x**3 + y, "DiophantineError", "diophantine: unsupported: degree > 2 is not supported"),
    (lambda p, x, y: x**2 + x * y + y**2 - p.integer(1), "DiophantineError",
     "diophantine: unsupported: quadratic with linear or xy terms is not implemented"),
    (lambda p, x, y: x**2 + y - p.integer(1), "DiophantineError",
     "diophantine: unsupported: quadratic with linear or xy terms is not implemented"),
    (lambda p, x, y: x**2 - p.integer(3), "DiophantineError",
     "diophantine: unsupported: unrecognized binary quadratic shape"),
    (lambda p, x, y: x**2 + p.integer(2) * y**2 - p.integer(5), "DiophantineError",
     "diophantine: unsupported: x\u00b2 and y\u00b2 must have equal coefficients for the ellipse case"),
    (lambda p, x, y: p.integer(2) * x**2 - p.integer(3) * y**2 - p.integer(5), "DiophantineError",
     "diophantine: unsupported: Pell-type equation must reduce to x\u00b2 - D\u00b7y\u00b2 = N (leading x\u00b2 "
     "coefficient 1 after gcd)"),
    (lambda p, x, y: x**2 - p.integer(4) * y**2 - p.integer(5), "DiophantineError",
     "diophantine: unsupported: no fundamental unit (D may be a perfect square)"),
    # D = 10^30 + 7 is no square (it is 7 modulo 8); its unit lies past the scan.
    (lambda p, x, y: x**2 - (p.integer(10) ** 30 + p.integer(7)) * y**2 - p.integer(1), "DiophantineError",
     "diophantine: unsupported: no fundamental unit within the first 500000 convergents of \u221aD"),
    (lambda p, x, y: q.sin(x) + y, "DiophantineError", "diophantine: not a polynomial: function 'sin' is not a polynomial"),
])
def test_refusals(ring, make, cls, message):
    p, x, y = ring
    with pytest.raises(getattr(q, cls)) as info:
        q.diophantine(make(p, x, y), [x, y])
    head, _, tail = str(info.value).partition("\nRemediation: ")
    assert head == message and tail == info.value.remediation and info.value.span is None


def test_arguments(ring):
    p, x, y = ring
    for vars_ in ([x], [x, y, p.symbol("z")]):
        with pytest.raises(ValueError, match="^diophantine requires exactly two Expr variables$"):
            q.diophantine(x + y, vars_)
    with pytest.raises(TypeError, match="argument 'vars'"):
        q.diophantine(x + y, "xy")
    with pytest.raises(TypeError, match="argument 'equation'"):
        q.diophantine(3, [x, y])
    other = q.ExprPool()
    with pytest.raises(ValueError, match="same ExprPool"):
        q.diophantine(x + y, [other.symbol("x"), other.symbol("y")])
    with pytest.raises(TypeError, match="No constructor defined"):
        q.DiophantineSolution()


def test_solution_object(ring):
    p, x, y = ring
    none = q.diophantine(p.integer(2) * x + p.integer(4) * y - p.integer(3), [x, y])
    assert repr(none) == 'DiophantineSolution(kind="no_solution")'
    assert all(getattr(none, f) is None for f in ("parametric", "points", "parameter", "pell_d", "fundamental",
                                                  "pell_n", "pell_particular", "pell_unit"))
    pell = q.diophantine(x**2 - p.integer(2) * y**2 - p.integer(1), [x, y])
    assert isinstance(pell.pell_d, q.Expr) and type(pell.fundamental) is tuple
    assert pell.fundamental[0] is pell.fundamental[0] and pell.pell_n is None and pell.points is None
    fin = q.diophantine(x**2 + y**2 - p.integer(5), [x, y])
    assert fin.points is not fin.points and fin.points[0][0] is fin.points[0][0]
    with pytest.raises(AttributeError):
        fin.kind = "x"


def test_pell_answers_follow_the_order_of_the_unknowns(ring):
    p, x, y = ring
    sol = run(p, x, y, a=-2, c=1, f=-1)  # y² − 2x² = 1
    assert sol.kind == "pell_fundamental" and tuple(map(num, sol.fundamental)) == (2, 3)
    sol = run(p, x, y, a=-13, c=1, f=1)  # y² − 13x² = −1
    assert tuple(map(num, sol.pell_particular)) == (5, 18) and tuple(map(num, sol.pell_unit)) == (180, 649)
    # Passing the unknowns the other way round swaps every pair back.
    sol = q.diophantine(y**2 - p.integer(13) * x**2 + p.integer(1), [y, x])
    assert tuple(map(num, sol.pell_particular)) == (18, 5) and tuple(map(num, sol.pell_unit)) == (649, 180)


@pytest.mark.parametrize("coeffs, families", [
    (dict(a=1, c=-4), [("2*_t", "_t"), ("-2*_t", "_t")]),
    (dict(a=-4, c=1), [("_t", "2*_t"), ("_t", "-2*_t")]),
    (dict(a=9, c=-1), [("_t", "3*_t"), ("_t", "-3*_t")]),
    (dict(a=4, c=-9), [("3*_t", "2*_t"), ("-3*_t", "2*_t")]),
    (dict(a=-12, c=27), [("3*_t", "2*_t"), ("3*_t", "-2*_t")]),
    (dict(a=25, c=-4), [("2*_t", "5*_t"), ("-2*_t", "5*_t")]),
])
def test_zero_right_hand_side_gives_both_lines(ring, coeffs, families):
    p, x, y = ring
    sol = run(p, x, y, **coeffs)
    got = [(sympy.expand(S(sol.parametric[i])), sympy.expand(S(sol.parametric[i + 1])))
           for i in range(0, len(sol.parametric), 2)]
    assert got == [tuple(sympy.sympify(e, locals={"_t": T}) for e in fam) for fam in families]
    # Every integer solution in a box lies on one of the families.
    a, c = coeffs["a"], coeffs["c"]
    lines = [tuple(sympy.Poly(e, T).all_coeffs()[0] if e.has(T) else 0 for e in fam) for fam in got]
    for xv in range(-12, 13):
        for yv in range(-12, 13):
            if a * xv * xv + c * yv * yv == 0 and (xv, yv) != (0, 0):
                assert any(lx * yv == ly * xv for lx, ly in lines)


def test_constant_equations(ring):
    p, x, y = ring
    assert q.diophantine(p.integer(5), [x, y]).kind == "no_solution"
    with pytest.raises(q.DiophantineError, match="^diophantine: unsupported: the equation does not involve the unknowns"):
        q.diophantine(p.integer(0), [x, y])
    with pytest.raises(q.DiophantineError):
        q.diophantine(x - x, [x, y])


# x² − D·y² = N proved to have no solution: by a search that reached
# Nagell's bound on the least solution of every class, or modulo a small m
# where the bound is out of reach (991: x² + y² ≡ 7 (mod 8) is impossible).
@pytest.mark.parametrize("d, n", [(6, -1), (2, 3), (3, 2), (7, -1), (991, 7), (991, 3), (991, -5)])
def test_pell_proved_to_have_no_solution(ring, d, n):
    p, x, y = ring
    assert diop_DN(d, n) == []
    sol = q.diophantine(x**2 - p.integer(d) * y**2 - p.integer(n), [x, y])
    assert sol.kind == "no_solution"


def test_pell_search_bound_is_not_a_proof(ring):
    # A solution with y = 58121821 exists and none lies within the search:
    # that is the search's bound, not a proof of no solution.
    p, x, y = ring
    d, x0, y0 = 991, 1829683788, 58121821
    n = x0 * x0 - d * y0 * y0
    with pytest.raises(q.DiophantineError) as info:
        q.diophantine(x**2 - p.integer(d) * y**2 - p.integer(n), [x, y])
    assert info.value.code == "E-DIOPH-004"


def test_pell_without_convergent_solution(ring):
    p, x, y = ring
    # x² − 2y² = 7 has no convergent solution; the bounded search finds (3, 1).
    sol = run(p, x, y, a=1, c=-2, f=-7)
    assert sol.kind == "pell_generalized" and tuple(map(num, sol.pell_particular)) == (3, 1)


@pytest.mark.parametrize("d", [2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 19, 21, 22, 23, 29, 31, 61, 94, 109])
def test_pell_fundamental_is_the_least(ring, d):
    p, x, y = ring
    sol = run(p, x, y, a=1, c=-d, f=-1)
    assert [tuple(map(num, sol.fundamental))] == [tuple(map(int, s)) for s in diop_DN(d, 1)]


def brute_two_squares(n):
    out = []
    for xv in range(math.isqrt(n) + 1):
        r = n - xv * xv
        if math.isqrt(r) ** 2 == r:
            out.append((xv, math.isqrt(r)))
    return out


@pytest.mark.parametrize("n, expected", [
    (1, [(0, 1), (1, 0)]), (2, [(1, 1)]), (4, [(0, 2), (2, 0)]), (8, [(2, 2)]), (9, [(0, 3), (3, 0)]),
    (5, [(1, 2), (2, 1)]), (25, [(3, 4), (4, 3), (0, 5), (5, 0)]), (50, [(1, 7), (7, 1), (5, 5)]),
    (65, [(4, 7), (7, 4), (1, 8), (8, 1)]),
    (325, [(1, 18), (18, 1), (6, 17), (17, 6), (10, 15), (15, 10)]),
    (1105, [(9, 32), (32, 9), (4, 33), (33, 4), (12, 31), (31, 12), (23, 24), (24, 23)]),
    (0, [(0, 0)]), (3, None), (21, None),
])
def test_two_squares_table(ring, n, expected):
    p, x, y = ring
    sol = run(p, x, y, a=1, c=1, f=-n)
    assert (sol.kind == "no_solution") == (expected is None)
    if expected is not None:
        assert pairs(sol) == expected


def test_two_squares_lists_every_representation():
    rng = random.Random(20261215)
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    for n in [rng.randrange(1, 10**6) for _ in range(150)] + [2**k * 5**3 * 13 for k in range(4)]:
        try:
            sol = q.diophantine(x**2 + y**2 - p.integer(n), [x, y])
        except q.DiophantineError:
            pytest.fail(f"n = {n}")
        want = brute_two_squares(n)
        if not want:
            assert sol.kind == "no_solution"
            continue
        got = pairs(sol)
        assert len(got) == len(set(got)) and set(got) == set(want) | {(b, a) for a, b in want}


def prime_mod4(start, r):
    n = sympy.nextprime(start)
    while n % 4 != r:
        n = sympy.nextprime(n)
    return int(n)


def test_two_squares_large_n_from_the_factorisation(ring):
    p, x, y = ring
    primes = [5, 13, 17, 29, 37, 41, 53, 61, 73, 89, 97, 101]
    n = math.prod(primes) * 3**2 * 2 * prime_mod4(2**85, 3) ** 2
    assert 200 < n.bit_length() <= 256
    got = pairs(run(p, x, y, a=1, c=1, f=-n))
    # 2^12 choices of a Gaussian prime or its conjugate, none on an axis or the diagonal.
    assert len(got) == 2 ** len(primes) and len(set(got)) == len(got)
    # A 255-bit prime p ≡ 1 (mod 4) has one representation up to order.
    got = pairs(run(p, x, y, a=1, c=1, f=-prime_mod4(2**254, 1)))
    assert len(got) == 2 and got[0] == got[1][::-1]
    # Past 256 bits every representation is still read off the factorisation.
    n = 65 * prime_mod4(2**300, 1)
    got = pairs(run(p, x, y, a=1, c=1, f=-n))
    assert len(got) == 8 and len(set(got)) == 8 and all(a * a + b * b == n for a, b in got)


def test_two_squares_past_256_bits_keeps_every_representation(ring):
    p, x, y = ring
    n = 10**100 + 1
    got = pairs(run(p, x, y, a=1, c=1, f=-n))
    assert (1, 10**50) in got and (10**50, 1) in got
    assert all(a * a + b * b == n for a, b in got) and len(set(got)) == len(got)
    # r2(n)/4 counts the representations in ordered non-negative pairs with
    # x > 0 (none lies on an axis here): the product of (e + 1) over p ≡ 1 (mod 4).
    count = 1
    for pr, e in sympy.factorint(n).items():
        if pr % 4 == 1:
            count *= e + 1
        else:
            assert pr % 4 != 3 or e % 2 == 0
    assert len(got) == count


def test_two_squares_at_the_representation_bound(ring):
    # Sixteen primes p ≡ 1 (mod 4), each e = 1: 2^16 representations, the
    # most the bound allows, listed at once (a search of the list for each
    # new one took seconds).
    p, x, y = ring
    primes = [int(pr) for pr in sympy.primerange(5, 200) if pr % 4 == 1][:16]
    n = math.prod(primes)
    # Each point is checked here in integers: sympy would take long on so many.
    got = pairs(q.diophantine(x**2 + y**2 - p.integer(n), [x, y]))
    assert len(got) == 2**16 and len(set(got)) == len(got)
    assert all(a > 0 and b > 0 and a * a + b * b == n for a, b in got)


@pytest.mark.parametrize("make", [
    lambda: 2**4001 + 1,
    # Two primes ≡ 1 (mod 4) of about 90 bits: rho cannot split them within its step budget.
    lambda: prime_mod4(2**89, 1) * prime_mod4(2**90, 1),
])
def test_two_squares_work_limit(ring, make):
    p, x, y = ring
    with pytest.raises(q.DiophantineError) as info:
        q.diophantine(x**2 + y**2 - p.integer(make()), [x, y])
    assert str(info.value).startswith(
        "diophantine: unsupported: sum of two squares: could not factor n within the work limit\n")


def test_two_squares_too_many_representations(ring):
    p, x, y = ring
    n = 1
    for pr in sympy.primerange(5, 10**4):
        if pr % 4 == 1:
            n *= pr
            if n.bit_length() > 230:
                break
    with pytest.raises(q.DiophantineError, match="more than 65536 representations"):
        q.diophantine(x**2 + y**2 - p.integer(n), [x, y])


def test_generalised_pell_existence_agrees_with_sympy():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    for d in range(2, 31):
        if math.isqrt(d) ** 2 == d:
            continue
        for n in range(-12, 13):
            if n in (0, 1):
                continue
            eq = x**2 - p.integer(d) * y**2 - p.integer(n)
            g = math.gcd(d, abs(n))
            reference = bool(diop_DN(d, n))
            try:
                sol = q.diophantine(eq, [x, y])
            except q.DiophantineError as e:
                # Nagell's bound is within the search for these: never the
                # search bound.
                assert e.code == "E-DIOPH-003", (d, n)
                continue
            if sol.kind == "no_solution":
                assert not reference, (d, n)
                continue
            check_substitution(sol, eq)
            assert reference, (d, n)
