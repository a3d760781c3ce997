import math

import pytest

import quenlith
from simplify_eval import nodes

ONE_EXPR_SIMPLIFIERS = [
    "simplify",
    "simplify_par",
    "simplify_expanded",
    "simplify_trig",
    "simplify_log_exp",
    "collect_like_terms",
]


@pytest.fixture
def p():
    return quenlith.ExprPool()


def rules(r):
    return [s["rule"] for s in r.steps]


def test_default_simplification_logs_each_rule(p):
    x, y = p.symbol("x"), p.symbol("y")
    r = quenlith.simplify(p.add([x, p.integer(0), p.integer(0) * y]))
    assert isinstance(r, quenlith.DerivedResult)
    assert r.value == x
    assert rules(r) == ["mul_zero", "add_zero"]
    r = quenlith.simplify(2 * x + 3 * x - x)
    assert r.value == quenlith.simplify(4 * x).value


@pytest.mark.parametrize("name", ["simplify_par", "collect_like_terms"])
def test_aliases_of_simplify_give_the_same_result_and_log(p, name):
    x, y = p.symbol("x"), p.symbol("y")
    for e in [x + x + y * 0, (x * y) ** 2 / (y * x), quenlith.sin(x - x), p.integer(2) ** 10 + x]:
        a, b = quenlith.simplify(e), getattr(quenlith, name)(e)
        assert a == b
        assert a.derivation == b.derivation


def test_rule_sets_run_alone(p):
    x, y = p.symbol("x"), p.symbol("y")
    untouched = quenlith.simplify_trig(x + 0)
    assert untouched.value == x + 0 and untouched.steps == []
    r = quenlith.simplify_trig(quenlith.sin(-x) + quenlith.cos(-x))
    assert r.value == p.add([-quenlith.sin(x), quenlith.cos(x)])
    assert sorted(rules(r)) == ["cos_neg", "sin_neg"]
    r = quenlith.simplify_log_exp(quenlith.log(quenlith.exp(x) * y))
    assert r.value == x + quenlith.log(y)
    assert rules(r) == ["log_of_product", "log_of_exp"]


def test_log_of_exp_needs_a_real_argument(p):
    mpmath = pytest.importorskip("mpmath")
    x, y = p.symbol("x"), p.symbol("y")
    z, i = p.symbol("z", "complex"), p.symbol("I", "complex")
    n = p.symbol("n", "integer")
    real = [x, x * y + p.integer(3), n ** p.integer(-2), p.rational(9, 2), quenlith.sin(x) * quenlith.exp(y)]
    complex_ = [p.integer(4) * i, z, x + z, quenlith.sqrt(x), x ** p.rational(1, 2), quenlith.log(x) + p.integer(1),
                p.symbol("A", commutative=False)]
    for a in real:
        assert quenlith.simplify_log_exp(quenlith.log(quenlith.exp(a))).value == a, str(a)
    for a in complex_:
        e = quenlith.log(quenlith.exp(a))
        assert "log_of_exp" not in rules(quenlith.simplify_log_exp(e)), str(a)
        assert quenlith.simplify_egraph(e).value == e, str(a)
    # Why: the principal logarithm brings 4i back into (-pi, pi].
    assert mpmath.log(mpmath.exp(4j)) == pytest.approx(complex(0, 4 - 2 * math.pi))
    # One complex exp argument keeps the e-graph from using the rewrite on
    # real ones too, while exp(log(u)) = u still holds.
    e = quenlith.log(quenlith.exp(x)) + quenlith.log(quenlith.exp(z)) + quenlith.exp(quenlith.log(y))
    assert quenlith.simplify_egraph(e).value == p.add([quenlith.log(quenlith.exp(x)), quenlith.log(quenlith.exp(z)), y])
    assert quenlith.simplify_egraph(quenlith.log(quenlith.exp(x)) + y).value == x + y


def test_log_of_pow_records_that_its_base_is_positive(p):
    x = p.symbol("x")
    r = quenlith.simplify_log_exp(quenlith.log(x**2))
    assert r.value == p.integer(2) * quenlith.log(x)
    assert r.steps == [{"rule": "log_of_pow", "before": "log(x^2)", "after": str(r.value), "side_conditions": ["x > 0"]}]


def test_log_rules_decline_where_their_base_is_known_not_positive(p):
    # log(-2·x) = log(-2) + log(x) and log((-3/2)^2) = 2·log(-3/2) hold for no
    # value of x: the side condition would be a false statement about a number.
    mpmath = pytest.importorskip("mpmath")
    x, y = p.symbol("x"), p.symbol("y")
    r, i, log = p.rational, p.integer, quenlith.log
    kept = [
        log(i(-2) * x),
        log(i(-1) * r(-3, 2)),
        log(x * r(-3, 2) ** i(-1)),
        log(r(-3, 2) ** i(2)),
        log((i(-1) * i(2)) ** i(3)),
        log(p.float(-0.5) * y),
        log(i(0) * x),
        # i times a real number, or plus a real one, is never positive.
        log((x * p.symbol("I", "complex")) ** i(2)),
        log((x + p.symbol("I", "complex")) ** i(2)),
        log(x * (y + p.symbol("I", "complex"))),
    ]
    for e in kept:
        out = quenlith.simplify_log_exp(e)
        assert not {"log_of_product", "log_of_pow"} & set(rules(out)), str(e)
    # Where no factor is known negative the rules still fire, with their
    # conditions; on positive values the rewrite is exact.
    rewritten = [(log(i(2) * x * y), 3), (log(x ** i(3)), 1), (log(r(3, 2) ** i(-2) * x), 2)]
    for e, conditions in rewritten:
        out = quenlith.simplify_log_exp(e)
        assert {"log_of_product", "log_of_pow"} & set(rules(out)), str(e)
        assert sum(len(s["side_conditions"]) for s in out.steps) >= conditions, str(e)
        at = {x: 0.7, y: 1.9}
        assert quenlith.eval_expr(out.value, at) == pytest.approx(quenlith.eval_expr(e, at)), str(e)


def test_expansion_only_in_simplify_expanded(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    e = (x + y) * z
    assert "expand_mul" in rules(quenlith.simplify_expanded(e))
    assert "expand_mul" not in rules(quenlith.simplify(e))
    assert quenlith.simplify_expanded(e).value == x * z + y * z


def test_expansion_past_its_bound_is_refused_before_it_starts(p):
    # (e + x)*(e + y) nested d deep is a DAG of 3d nodes whose expansion has
    # about 4^d terms: refused at once however deep, expanded exactly below
    # the bound.
    import sympy
    from referee import to_sympy

    x, y = p.symbol("x"), p.symbol("y")

    def nest(d):
        e = x
        for _ in range(d):
            e = (e + x) * (e + y)
        return e

    for d in (6, 40, 200):
        with pytest.raises(ValueError, match="^the expansion would exceed 262144 terms; the simplifier does not expand it$"):
            quenlith.simplify_expanded(nest(d))
    for d in (2, 3):
        got = quenlith.simplify_expanded(nest(d)).value
        assert sympy.expand(to_sympy(got) - to_sympy(nest(d))) == 0
        assert len(sympy.Add.make_args(to_sympy(got))) == len(sympy.Add.make_args(sympy.expand(to_sympy(nest(d)))))


def test_a_product_with_fractional_coefficients_collects_them(p):
    # Rational coefficients collect as integer ones do, so the product of
    # the x + 1/j has the m + 1 terms of its polynomial (it was refused past
    # the bound, and below it held x^5 several times for m = 6). The rules
    # keep Float coefficients apart: about 2^m terms, refused past the bound
    # before the work (it ran out of memory).
    import random
    from fractions import Fraction

    from simplify_eval import evaluate

    x, y = p.symbol("x"), p.symbol("y")

    def product(m, factor):
        e = p.integer(1)
        for j in range(1, m + 1):
            e = e * factor(j)
        return e

    rng = random.Random(6)
    for m in (6, 30):
        for factor, terms in ((lambda j: x + p.rational(1, j), m + 1), (lambda j: x * p.rational(1, j) + 1, m + 1),
                              (lambda j: x * p.rational(1, j) + y * p.rational(j, 7), m + 1)):
            e = product(m, factor)
            r = quenlith.simplify_expanded(e).value
            assert len(r.node()[1]) == terms
            for _ in range(3):
                at = {"x": Fraction(rng.randint(-9, 9), rng.randint(1, 5)), "y": Fraction(rng.randint(-9, 9), 4)}
                assert evaluate(r, at) == evaluate(e, at)
    with pytest.raises(ValueError, match="^the expansion would exceed 262144 terms; the simplifier does not expand it$"):
        quenlith.simplify_expanded(product(30, lambda j: x + p.float(1.0 / (j + 1))))


def test_a_long_product_of_small_sums_expands_by_degree(p):
    # 1000 factors of three terms each: the estimate counts the degree in x,
    # 2000, where the product of the terms counts 3^1000 (it was refused).
    from fractions import Fraction

    from simplify_eval import evaluate

    x = p.symbol("x")
    e = p.integer(1)
    for j in range(1, 1001):
        e = e * (x**2 + j * x + 1)
    r = quenlith.simplify_expanded(e).value
    assert len(r.node()[1]) == 2001
    for at in (Fraction(-3, 2), Fraction(2, 7)):
        want = Fraction(1)
        for j in range(1, 1001):
            want *= at * at + j * at + 1
        assert evaluate(r, {"x": at}) == want


@pytest.mark.parametrize("power, m", [(1, 30), (1, 40), (2, 20), (2, 30)])
def test_a_product_of_many_sums_expands_to_one_term_per_degree(p, power, m):
    # Built factor by factor, as (x + 1)(x + 2)... is in Python; the rules
    # alone distribute one sum per pass and grew as 2^m doing it.
    import random
    from fractions import Fraction

    import sympy
    from referee import to_sympy
    from simplify_eval import evaluate

    x = p.symbol("x")
    base = x if power == 1 else x ** p.integer(power)
    prod = p.integer(1)
    for j in range(1, m + 1):
        prod = prod * (base + j)
    r = quenlith.simplify_expanded(prod)
    terms = r.value.node()[1]
    assert len(terms) == m + 1
    X = sympy.Symbol("x")
    assert {sympy.degree(to_sympy(t), X) for t in terms} == {power * k for k in range(m + 1)}
    rng = random.Random(m)
    for _ in range(3):
        at = {"x": Fraction(rng.randint(-50, 50), rng.randint(1, 9))}
        assert evaluate(r.value, at) == evaluate(prod, at)
    assert [s["rule"] for s in r.steps] == ["mul_one"] + ["expand_mul"] * (m - 1)


def test_a_product_of_sums_of_functions_expands_like_sympy(p):
    import sympy
    from referee import to_sympy

    x, y = p.symbol("x"), p.symbol("y")
    prod = p.integer(1)
    for i in range(1, 7):
        prod = prod * (quenlith.sin(x) + quenlith.cos(y) + quenlith.exp(x * y) + i)
    got = quenlith.simplify_expanded(prod).value
    assert len(got.node()[1]) == 84  # the monomials of degree at most 6 in three atoms
    assert sympy.expand(to_sympy(got) - to_sympy(prod)) == 0
    # An argument is expanded too, on its own.
    e = quenlith.exp((x + 1) * (x - 1)) * (y + 1)
    inner = quenlith.simplify_expanded(e).value
    assert sympy.expand(to_sympy(inner) - to_sympy(e)) == 0
    for n in nodes(inner):
        if n.node()[0] == "mul":
            assert all(f.node()[0] != "add" for f in n.node()[1]), str(inner)


def test_expansion_keeps_noncommuting_factors_in_place(p):
    a, b, c = (p.symbol(n, commutative=False) for n in "ABC")
    cases = [
        (c * (a + b), [c * a, c * b]),
        ((a + b) * c, [a * c, b * c]),
        (p.mul([a, b + c, a]), [p.mul([a, b, a]), p.mul([a, c, a])]),
        ((a + b) * (b + c), [a * b, a * c, b ** p.integer(2), b * c]),
    ]
    for e, terms in cases:
        assert quenlith.simplify_expanded(e).value == p.add(terms), str(e)


def test_division_by_zero_is_never_folded_away(p):
    zero, x = p.integer(0), p.symbol("x")
    for e in [zero / zero, p.integer(5) * zero / zero, zero * zero ** p.rational(-1, 2), x * zero / zero]:
        v = quenlith.simplify(e).value
        assert v.node()[0] == "mul", (str(e), str(v))


def divides_by_zero(e):
    for n in nodes(e):
        tag, *rest = n.node()
        if tag == "pow" and rest[0].node() == ["integer", "0"] and rest[1].node()[1].startswith("-"):
            return True
    return False


@pytest.mark.parametrize("name", ["simplify", "collect_like_terms", "simplify_expanded", "simplify_egraph"])
@pytest.mark.parametrize("build", [
    lambda x, y, zero, u: x + u,
    lambda x, y, zero, u: x + zero / zero,
    lambda x, y, zero, u: zero ** -1 - zero ** -1,
    lambda x, y, zero, u: x + u * y,
    lambda x, y, zero, u: x + zero * quenlith.sin(zero ** -1),
    lambda x, y, zero, u: zero * (y * u),
    lambda x, y, zero, u: x * 3 + u,
])
def test_undefined_terms_stay_inside_sums_and_products(p, name, build):
    x, y, zero = p.symbol("x"), p.symbol("y"), p.integer(0)
    u = p.mul([zero, zero ** -1])
    e = build(x, y, zero, u)
    assert divides_by_zero(e)
    v = getattr(quenlith, name)(e).value
    assert divides_by_zero(v), (str(e), str(v))


@pytest.mark.parametrize("name", ["simplify", "simplify_expanded", "simplify_egraph"])
def test_perfect_powers_fold_whichever_spelling_made_them(p, name):
    I, R = p.integer, p.rational
    cases = [
        (I(4) ** R(1, 2), I(2)),
        (quenlith.sqrt(I(4)), I(2)),
        (R(9, 4) ** R(3, 2), R(27, 8)),
        (quenlith.sqrt(R(9, 4)), R(3, 2)),
        (I(8) ** R(2, 3), I(4)),
        (I(4) ** R(-1, 2), R(1, 2)),
        (quenlith.sqrt(I(10**40)), I(10**20)),
        (I(4) ** R(1, 2) * quenlith.sqrt(I(9)), I(6)),
    ]
    for e, want in cases:
        assert getattr(quenlith, name)(e).value == want, str(e)
    # No perfect power, or a negative base whose principal root is complex.
    for e in [I(2) ** R(1, 2), I(-8) ** R(1, 3), I(-4) ** R(1, 2), R(1, 2) ** R(1, 2)]:
        assert getattr(quenlith, name)(e).value == e, str(e)


def test_huge_powers_stay_unevaluated(p):
    e = p.integer(3) ** (2**32 - 1)
    assert quenlith.simplify(e).value == e
    assert quenlith.simplify(p.integer(-1) ** (2**62)).value == p.integer(1)


def test_deep_sums_are_refused_cleanly(p):
    x = p.symbol("x")
    deep = x
    for _ in range(100_000):
        deep = deep + x
    with pytest.raises(ValueError, match="nested more than 10000 levels deep"):
        quenlith.simplify(deep)
    shallow = x
    for _ in range(2000):
        shallow = shallow + x
    assert quenlith.simplify(shallow).value == 2001 * x


@pytest.mark.parametrize("name", ONE_EXPR_SIMPLIFIERS)
def test_arguments(name):
    f = getattr(quenlith, name)
    assert f.__text_signature__ == "(expr)"
    with pytest.raises(TypeError, match=r"argument 'expr': 'int' object cannot be converted to 'Expr'"):
        f(3)
    p = quenlith.ExprPool()
    assert f(expr=p.symbol("x")).value == p.symbol("x")
