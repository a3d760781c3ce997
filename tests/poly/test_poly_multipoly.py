"""MultiPoly, poly_normal and multivariate factorisation."""

import random

import pytest
from hypothesis import given, settings, strategies as st

import quenlith as q
from quenlith import MultiPoly


@pytest.fixture
def pxy():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def test_display_with_and_without_names(pxy):
    pool, x, y = pxy
    cases = [
        ((x + y) ** 2, "y^2 + 2xy + x^2", "x1^2 + 2x0x1 + x0^2"),
        ((x + 1) * (x - 1), "-1 + x^2", "-1 + x0^2"),
        (2 - x * y, "2 - xy", "2 - x0x1"),
        (-(x * y), "-xy", "-x0x1"),
        (x - x, "0", "0"),
        (2 - 3 * x + x ** 2 * y, "2 - 3x + x^2y", "2 - 3x0 + x0^2x1"),
    ]
    for e, named, plain in cases:
        m = MultiPoly.from_symbolic(e, [x, y])
        assert (str(m), repr(m)) == (named, f"MultiPoly({plain})")
    # Only symbols match the variable list, whatever else it holds.
    with pytest.raises(q.ConversionError, match="function 'sin'"):
        MultiPoly.from_symbolic(x * q.sin(x), [x, q.sin(x)])


def test_zero_content_and_degree(pxy):
    pool, x, y = pxy
    z = MultiPoly.from_symbolic(pool.integer(0), [x])
    assert (z.is_zero(), z.total_degree(), z.integer_content(), z.primitive_part().is_zero()) == (True, 0, "0", True)
    with pytest.raises(ValueError, match="gcd: incompatible variable lists or zero polynomial"):
        z.gcd(MultiPoly.from_symbolic(x, [x]))
    with pytest.raises(q.FactorError) as ei:
        z.factor_z()
    assert ei.value.code == "E-POLY-008"
    m = MultiPoly.from_symbolic(6 * x + 4 * y, [x, y])
    assert m.integer_content() == "2" and (m.primitive_part() - MultiPoly.from_symbolic(3 * x + 2 * y, [x, y])).is_zero()
    assert (MultiPoly.from_symbolic(-6 * x - 4, [x]).primitive_part() - MultiPoly.from_symbolic(-3 * x - 2, [x])).is_zero()
    assert MultiPoly.from_symbolic(x ** 2 * y + y ** 5, [x, y]).total_degree() == 5
    assert (MultiPoly.from_symbolic(x ** 0 + pool.integer(0) ** 0, [x]) - MultiPoly.from_symbolic(pool.integer(2), [x])).is_zero()


def test_conversion_errors(pxy):
    pool, x, y = pxy
    cases = [
        (x * y, [x], "E-POLY-001", "unexpected free symbol 'y'"),
        (y ** 0, [x], "E-POLY-001", "unexpected free symbol 'y'"),
        (pool.rational(1, 2) * x, [x], "E-POLY-002", "non-integer coefficient"),
        (x ** -1, [x], "E-POLY-003", "negative exponent"),
        (x ** (2**32), [x], "E-POLY-004", "exponent exceeds 4294967295, the largest exponent of a polynomial"),
        (x ** y, [x, y], "E-POLY-005", "exponent is not a constant integer"),
        (0 * q.sin(x), [x], "E-POLY-006", "function 'sin' cannot appear in a polynomial"),
        (pool.lt(x, y), [x, y], "E-POLY-006", "function 'piecewise_or_predicate'"),
        # Exponent sums that would wrap in 32 bits are refused.
        (x ** (2**31) * x ** (2**31), [x], "E-POLY-012", "polynomial degree exceeds the limit 4294967295"),
    ]
    for e, vs, code, text in cases:
        with pytest.raises(q.ConversionError, match=text) as ei:
            MultiPoly.from_symbolic(e, vs)
        assert ei.value.code == code
        with pytest.raises(q.ConversionError):
            q.poly_normal(e, vs)
    big = MultiPoly.from_symbolic(x ** (2**31), [x])
    with pytest.raises(q.ConversionError, match="exceeds the limit 4294967295"):
        big * big
    with pytest.raises(TypeError):
        q.poly_normal(x, "x")


def test_arithmetic_rules(pxy):
    pool, x, y = pxy
    a = MultiPoly.from_symbolic(x + y, [x, y])
    b = MultiPoly.from_symbolic(x - y, [x, y])
    def mp(e):
        return MultiPoly.from_symbolic(e, [x, y])

    assert (a * b - mp(x ** 2 - y ** 2)).is_zero() and (a + b - mp(2 * x)).is_zero() and (a - b - mp(2 * y)).is_zero()
    for other in [MultiPoly.from_symbolic(x + y, [y, x]), MultiPoly.from_symbolic(x, [x])]:
        with pytest.raises(ValueError, match="MultiPoly arithmetic requires matching variable lists"):
            a + other
    for op in [lambda: a + 1, lambda: 1 + a, lambda: a * 2.0]:
        with pytest.raises(TypeError):
            op()
    # Results of factor_list carry no pool and print by position.
    f = MultiPoly.from_symbolic(x ** 2 - y ** 2, [x, y]).factor_z()
    assert sorted(str(g) for g, _ in f.factor_list()) == ["-x1 + x0", "x1 + x0"]


def test_poly_normal_is_canonical(pxy):
    pool, x, y = pxy
    e = q.poly_normal((x + 1) * (x - 1), [x])
    assert e == q.poly_normal(x ** 2 - 1, [x])
    assert q.poly_normal(e, [x]) == e
    assert (MultiPoly.from_symbolic(e, [x]) - MultiPoly.from_symbolic(x ** 2 - 1, [x])).is_zero()


def test_poly_normal_over_many_variables(pxy):
    # Past a few variables the terms list only the variables they hold; the
    # layout and the refusals are those of the conversion with few.
    import sympy
    from referee import to_sympy

    pool, x, y = pxy
    a = [pool.symbol(f"a{i}") for i in range(30)]
    b = [pool.symbol(f"b{i}") for i in range(30)]
    product = pool.add(a) * pool.add(b)
    got = q.poly_normal(product, a + b)
    assert len(got.node()[1]) == 900
    for t in got.node()[1]:
        factors = [f.node() for f in t.node()[1]]
        assert sorted(f[0] for f in factors) == ["integer", "symbol", "symbol"] and ["integer", "1"] in factors
    assert sympy.expand(to_sympy(got) - to_sympy(product)) == 0
    assert sorted(str(f) for f in q.poly_normal(a[0], a + b).node()[1]) == ["1", "a0"]
    many = [x, y] + a[:18]
    cases = [x * pool.symbol("w"), pool.rational(1, 2) * x, x ** -1, x ** (2**32), x ** y, 0 * q.sin(x),
             x ** (2**31) * x ** (2**31), (x + y) ** 3 * pool.rational(1, 3)]
    for e in cases:
        with pytest.raises(q.ConversionError) as want:
            MultiPoly.from_symbolic(e, many)
        with pytest.raises(q.ConversionError) as ei:
            q.poly_normal(e, many)
        assert (ei.value.code, str(ei.value)) == (want.value.code, str(want.value))


def test_poly_normal_on_either_side_of_its_routes(pxy):
    # Products of more than 256 pairs of terms go through FLINT up to 32
    # variables, and so do powers of sums; products of sums of distinct
    # variables go term by term. On each side of 16 and 32 variables the
    # answer is the dense conversion's polynomial, in the layout poly_normal
    # leaves as it is.
    pool, x, y = pxy
    for n in (14, 15, 16, 17, 30, 31, 32, 33, 34):
        vs = [pool.symbol(f"v{i}") for i in range(n)]
        half = n // 2
        s = pool.add(vs)
        cases = [
            (pool.add(vs[:half]) * pool.add(vs[half:]), half * (n - half)),
            ((s + 1) * (s - 1), n + n * (n - 1) // 2 + 1),
            ((s + 2) ** 2 * (pool.add(vs[:half]) - 3), None),
        ]
        for e, terms in cases:
            got = q.poly_normal(e, vs)
            assert (MultiPoly.from_symbolic(got, vs) - MultiPoly.from_symbolic(e, vs)).is_zero()
            assert q.poly_normal(got, vs) == got
            if terms is not None:
                assert len(got.node()[1]) == terms


def random_poly(rng, pool, vs, terms=4, deg=3, coef=30):
    e = pool.integer(0)
    for _ in range(terms):
        t = pool.integer(rng.randint(-coef, coef))
        for v in vs:
            t = t * v ** rng.randint(0, deg)
        e = e + t
    return e


def test_gcd_of_huge_degrees(pxy):
    pool, x, y = pxy
    I = pool.integer
    big = I(2**31)

    def mp(e):
        return MultiPoly.from_symbolic(e, [x, y])

    # Exponents with a common stride, or a monomial operand, leave small
    # dense images: these still answer, checked by division where it is cheap.
    answered = [
        (x**big - 1, y - 1, I(1)),
        (x**big - 1, I(2), I(1)),
        (x**big - 1, x**big - 1, x**big - 1),
        (x**big + x, x**I(3), x),
        (x**I(2**24) - 1, x**I(2**23) - 1, x**I(2**23) - 1),
        (x**I(2**30) - y**I(2**30), x**I(2**29) - y**I(2**29), x**I(2**29) - y**I(2**29)),
    ]
    for a, b, want in answered:
        g = mp(a).gcd(mp(b))
        assert (g - mp(want)).is_zero() or (g + mp(want)).is_zero()
    # A dense image past the degree limit is refused before FLINT allocates it.
    for a, b in [(x**big - 1, x - 1), (x**big + x, x**I(3) - x), (x**big * y - 1, x * y - 1),
                 (x**big - y, x - y**big), ((x**big - 1) * (y + 1), (x - 1) * (y + 1)),
                 (x**I(2**25) - 1, x**I(3) - 1)]:
        with pytest.raises(q.ConversionError, match="degree exceeds the limit 16777216") as ei:
            mp(a).gcd(mp(b))
        assert ei.value.code == "E-POLY-012"
        with pytest.raises(q.SparseGcdError) as ei:
            q.gcd_sparse(mp(a), mp(b), 10, 10)
        assert ei.value.code == "E-INTERP-011"


def test_gcd_sparse_with_dense_images_of_high_degree(pxy):
    # Both operands of degree 2^17 and more: quadratic Euclidean steps on
    # every modular image would run for minutes; the dense gcd answers.
    pool, x, y = pxy
    I = pool.integer
    f = MultiPoly.from_symbolic(x**I(2**18) - 1, [x, y])
    g = MultiPoly.from_symbolic(x**I(2**17 + 1) - x, [x, y])
    want = MultiPoly.from_symbolic(x**I(2**17) - 1, [x, y])
    assert (q.gcd_sparse(f, g, 10, 10) - want).is_zero()
    # One operand of high degree: each point of the interpolation in y
    # would take a dense image of degree 2^22.
    f = MultiPoly.from_symbolic(x**I(2**22) - 1, [x, y])
    g = MultiPoly.from_symbolic(x * y - y, [x, y])
    assert (q.gcd_sparse(f, g, 10, 10) - MultiPoly.from_symbolic(x - 1, [x, y])).is_zero()


@settings(max_examples=30, deadline=None)
@given(st.integers(0, 2**32))
def test_gcd_of_products_recovers_common_factor(seed):
    rng = random.Random(seed)
    pool = q.ExprPool()
    vs = [pool.symbol(n) for n in "xyz"]
    a, b, c = (MultiPoly.from_symbolic(random_poly(rng, pool, vs), vs) for _ in range(3))
    if a.is_zero() or b.is_zero() or c.is_zero():
        return
    g = (a * c).gcd(b * c)
    expect = a.gcd(b) * c
    assert (g - expect).is_zero() or (g + expect).is_zero()


@settings(max_examples=30, deadline=None)
@given(st.integers(0, 2**32))
def test_factor_multiplies_back(seed):
    rng = random.Random(seed)
    pool = q.ExprPool()
    vs = [pool.symbol(n) for n in "xy"]
    p = MultiPoly.from_symbolic(pool.integer(rng.choice([-6, 1, 4])), vs)
    for _ in range(rng.randint(1, 3)):
        f = MultiPoly.from_symbolic(random_poly(rng, pool, vs, terms=3, deg=2, coef=5), vs)
        if not f.is_zero():
            p = p * f * (f if rng.random() < 0.3 else MultiPoly.from_symbolic(pool.integer(1), vs))
    fz = p.factor_z()
    acc = MultiPoly.from_symbolic(pool.integer(int(fz.unit)), vs)
    for g, k in fz.factor_list():
        for _ in range(k):
            acc = acc * g
    # factor_list drops the pool but keeps the list, so the product compares directly.
    assert (acc - p).is_zero()


# Forms in two variables (and a polynomial in one) of degree 16 and more,
# factored through the one-variable polynomial at the later variable = 1:
# with and without powers of either variable, a content and a negative
# leading coefficient, a binomial reducible by Capelli's criterion
# (4x^18 - 1), a binomial after a shift, and variables at any place of a
# longer list.
FORM_CASES = [
    ("X^16 - Y^16", "XY", lambda X, Y, a, b: X**16 - Y**16),
    ("X^2 Y^5 (X^16 - Y^16)", "XY", lambda X, Y, a, b: X**2 * Y**5 * (X**16 - Y**16)),
    ("-6 Y^3 X^2 (X^20 + Y^20)(2X - 3Y)^2", "XY",
     lambda X, Y, a, b: -6 * Y**3 * X**2 * (X**20 + Y**20) * (2 * X - 3 * Y)**2),
    ("Y (X^2 + XY - Y^2)^3 (X^12 - 2Y^12) over a, X, b, Y", "aXbY",
     lambda X, Y, a, b: Y * (X**2 + X * Y - Y**2)**3 * (X**12 - 2 * Y**12)),
    ("4Y^18 - X^18", "XY", lambda X, Y, a, b: 4 * Y**18 - X**18),
    ("(X + 2Y)^16 - Y^16", "XY", lambda X, Y, a, b: (X + 2 * Y)**16 - Y**16),
    ("a^30 - 1 over X, a", "Xa", lambda X, Y, a, b: a**30 - 1),
]


@pytest.mark.parametrize("case", FORM_CASES, ids=[c[0] for c in FORM_CASES])
def test_factor_of_forms_in_two_variables(case):
    import sympy

    _, order, build = case
    pool = q.ExprPool()
    named = {n: pool.symbol(n) for n in "XYab"}
    vs = [named[n] for n in order]
    e = build(named["X"], named["Y"], named["a"], named["b"])
    p = MultiPoly.from_symbolic(e, vs)
    fz = p.factor_z()
    got = fz.factor_list()
    acc = MultiPoly.from_symbolic(pool.integer(int(fz.unit)), vs)
    for g, k in got:
        for _ in range(k):
            acc = acc * g
    assert (acc - p).is_zero()
    # sympy's factors are primitive with a positive leading coefficient in
    # the lexicographic order of the same variable list, as ours.
    gens = sympy.symbols(" ".join(order))
    env = dict(zip(order, gens))
    unit, ref = sympy.factor_list(build(env.get("X"), env.get("Y"), env.get("a"), env.get("b")), *gens)
    assert int(fz.unit) == int(unit) and len(got) == len(ref)
    back = {str(s): named[str(s)] for s in gens}
    for r, k in ref:
        want = MultiPoly.from_symbolic(eval(str(r), {}, back), vs)
        assert sum(1 for g, kg in got if kg == k and (g - want).is_zero()) == 1, (r, k)
    # The variables' powers first, in the list's order, then the others by
    # multiplicity and degree.
    monomial = [g.total_degree() == 1 and str(g).count("x") == 1 and "+" not in str(g) and "-" not in str(g)
                for g, _ in got]
    n_mono = sum(monomial)
    assert all(monomial[:n_mono]) and not any(monomial[n_mono:])
    keys = [(k, g.total_degree()) for g, k in got[n_mono:]]
    assert keys == sorted(keys)
