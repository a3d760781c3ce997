import pytest
import sympy

import quenlith as q

from conftest import at, to_sympy

# Gosper-summable terms: (name, builder).
SUMMABLE = [
    ("one", lambda e: e.i(1)),
    ("k", lambda e: e.k),
    ("k^2", lambda e: e.k ** e.i(2)),
    ("k^3 - 2k + 5", lambda e: e.k ** e.i(3) - e.i(2) * e.k + e.i(5)),
    ("degree 12", lambda e: e.k ** e.i(12) + e.i(3) * e.k ** e.i(7) - e.i(4)),
    ("n k", lambda e: e.n * e.k),
    ("1/(k(k+1))", lambda e: e.i(1) / (e.k * (e.k + e.i(1)))),
    ("1/(k(k+1)(k+2))", lambda e: e.i(1) / (e.k * (e.k + e.i(1)) * (e.k + e.i(2)))),
    ("k k!", lambda e: e.k * e.gamma(e.k + e.i(1))),
    ("gamma(k)/gamma(k+4)", lambda e: e.gamma(e.k) / e.gamma(e.k + e.i(4))),
    ("(k^2 + k + 1) k!", lambda e: (e.k ** e.i(2) + e.k + e.i(1)) * e.gamma(e.k + e.i(1))),
    # Sums with Rational coefficients, and sums free of k as constant factors.
    ("k + 1/2", lambda e: e.k + e.r(1, 2)),
    ("k^2/3 - k/2 + 1/5", lambda e: e.r(1, 3) * e.k ** e.i(2) - e.r(1, 2) * e.k + e.r(1, 5)),
    ("(k/2 + 1)/((k+1)(k+2)(k+3))",
     lambda e: (e.r(1, 2) * e.k + e.i(1)) / ((e.k + e.i(1)) * (e.k + e.i(2)) * (e.k + e.i(3)))),
    ("(n + 1) k", lambda e: (e.n + e.i(1)) * e.k),
    ("(1/2 + 1/3) k^2", lambda e: (e.r(1, 2) + e.r(1, 3)) * e.k ** e.i(2)),
    ("1/2 - 1/2", lambda e: e.r(1, 2) - e.r(1, 2)),
    # Denominator factors further apart than the degrees alone suggest.
    ("1/(k(k+40))", lambda e: e.i(1) / (e.k * (e.k + e.i(40)))),
]


# Antidifferences that need shifts up to the search limit; their texts pass
# the length kept in the step log.
@pytest.mark.parametrize("build", [
    lambda e: e.i(1) / ((e.i(2) * e.k + e.i(1)) * (e.i(2) * e.k + e.i(81))),
    lambda e: (e.i(2) * e.k + e.i(1)) / ((e.k + e.i(3)) * (e.k + e.i(51)) * (e.k + e.i(52))),
    lambda e: e.i(1) / (e.k * (e.k + e.i(64))),
])
def test_wide_shifts_telescope(env, build):
    t = build(env)
    r = q.sum_indefinite(t, env.k)
    for k in (1, 2, 7, 30):
        assert at(r.value, k=k + 1) - at(r.value, k=k) == at(t, k=k), k


@pytest.mark.parametrize("name, build", SUMMABLE, ids=[c[0] for c in SUMMABLE])
def test_antidifference_telescopes(env, name, build):
    t = build(env)
    r = q.sum_indefinite(t, env.k)
    assert r.steps == [{"rule": "gosper_indefinite", "before": str(t), "after": str(r.value), "side_conditions": []}]
    for k in range(2, 13):
        assert at(r.value, k=k + 1, n=7) - at(r.value, k=k, n=7) == at(t, k=k, n=7), (name, k)


@pytest.mark.parametrize("name, build", SUMMABLE, ids=[c[0] for c in SUMMABLE])
def test_definite_sum_equals_the_direct_sum(env, name, build):
    t = build(env)
    lo = 1
    direct = lambda hi: sum((at(t, k=k, n=7) for k in range(lo, hi + 1)), sympy.Integer(0))
    for hi in (0, 3, 9):
        r = q.sum_definite(t, env.k, env.i(lo), env.i(hi))
        assert at(r.value, n=7) == direct(hi), (name, hi)
        assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    closed = q.sum_definite(t, env.k, env.i(lo), env.n).value
    for hi in range(0, 9):
        assert at(closed, n=hi) == sum((at(t, k=k, n=hi) for k in range(lo, hi + 1)), sympy.Integer(0)), (name, hi)


def test_small_results_and_empty_range(env):
    k, i = env.k, env.i
    assert q.sum_indefinite(i(1), k).value == k
    assert q.sum_definite(i(1), k, i(0), i(9)).value == i(10)
    assert q.sum_definite(i(1), k, i(5), i(4)).value == i(0)
    assert sympy.simplify(to_sympy(q.sum_indefinite(i(1) / (k * (k + i(1))), k).value) + 1 / sympy.Symbol("k")) == 0


E = "E-SUM-001"
# (name, builder, code, message after the prefix of the code's text)
REFUSED = [
    ("sin", lambda e: q.sin(e.k), E, "sum: not hypergeometric: unsupported hypergeometric factor `sin`"),
    ("sin cos reports the first", lambda e: e.p.mul([q.sin(e.k), q.cos(e.k)]), E,
     "sum: not hypergeometric: unsupported hypergeometric factor `sin`"),
    ("1/k", lambda e: e.i(1) / e.k, "E-SUM-002", "sum: term is not Gosper-summable"),
    ("gamma(k+1)", lambda e: e.gamma(e.k + e.i(1)), "E-SUM-002", "sum: term is not Gosper-summable"),
    ("sqrt power", lambda e: e.k ** e.r(1, 2), E, "sum: not hypergeometric: non-integer exponent"),
    ("2^k", lambda e: e.i(2) ** e.k, E, "sum: not hypergeometric: the summation index stands in an exponent; "
     "a power is read only with an integer exponent, so c^k is refused"),
    ("exponent past 32 bits", lambda e: e.k ** e.i(4294967296), E, "sum: not hypergeometric: exponent too large"),
    ("k^(2^31 - 1)", lambda e: e.k ** e.i(2147483647), E, "sum: not hypergeometric: exponent too large"),
    ("(k+1)^(-2^31)", lambda e: (e.k + e.i(1)) ** e.i(-2147483648), E, "sum: not hypergeometric: exponent too large"),
    ("product degree past the limit", lambda e: e.p.mul([(e.k ** e.i(2) + e.i(j)) ** e.i(100) for j in range(1, 12)]), E,
     "sum: not hypergeometric: exponent too large"),
    ("gamma(k^2)", lambda e: e.gamma(e.k ** e.i(2)), E, "sum: not hypergeometric: gamma argument must be linear in k"),
    ("gamma(-k)", lambda e: e.gamma(-e.k), E,
     "sum: not hypergeometric: gamma linear argument with negative slope not supported"),
    ("gamma(k/2)", lambda e: e.gamma(e.r(1, 2) * e.k), E,
     "sum: not hypergeometric: gamma argument must be polynomial in k: "
     "non-integer coefficient (rational or float) in polynomial"),
    ("gamma(10^12 k)", lambda e: e.gamma(e.i(10 ** 12) * e.k), E, "sum: not hypergeometric: gamma slope"),
    ("k + n", lambda e: e.k + e.n, E,
     "sum: not hypergeometric: expected polynomial in k: unexpected free symbol 'n' in polynomial expression"),
    ("zero factor in a denominator", lambda e: e.p.add([e.k, -e.k]) ** e.i(-1), E,
     "sum: not hypergeometric: zero factor in a denominator"),
    ("Gosper bound past the limit", lambda e: e.gamma(e.k) / (e.k * e.gamma(e.k + e.i(10 ** 6))), "E-SUM-004",
     "sum: Gosper search limit exceeded: degree 999999 above 64"),
    ("ratio degree past the limit", lambda e: e.k ** e.i(65), "E-SUM-004",
     "sum: Gosper search limit exceeded: degree 65 above 64"),
    # Summable, but only with shifts past the search limit: not a proof that
    # no antidifference exists.
    ("shift past the limit", lambda e: e.i(1) / (e.k * (e.k + e.i(70))), "E-SUM-004",
     "sum: Gosper search limit exceeded: degree 69 above 64"),
    ("shift of 10^9", lambda e: e.i(1) / (e.k * (e.k + e.i(10 ** 9))), "E-SUM-004",
     "sum: Gosper search limit exceeded: degree 999999999 above 64"),
]


@pytest.mark.parametrize("name, build, code, text", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_terms(env, name, build, code, text):
    with pytest.raises(q.SumError) as info:
        q.sum_indefinite(build(env), env.k)
    assert info.value.code == code
    assert str(info.value).partition("\nRemediation: ")[0] == text


def test_deep_nesting_is_refused(env):
    e = env.k
    for _ in range(5000):
        e = e ** env.i(1)
    with pytest.raises(q.SumError, match="expression nested too deeply"):
        q.sum_indefinite(e, env.k)


def test_zero_powers_are_not_analysed(env):
    # The ratio of x^0 is 1 whatever x is.
    r = q.sum_indefinite(env.p.mul([env.k, q.sin(env.k) ** env.i(0)]), env.k)
    assert at(r.value, k=5) - at(r.value, k=4) == 4


@pytest.mark.parametrize("lo, hi, text", [
    (0, "n", "antidifference undefined at 0"),
    (-3, "n", "term undefined at -1"),
])
def test_a_pole_at_or_in_the_bounds_is_refused(env, lo, hi, text):
    t = env.i(1) / (env.k * (env.k + env.i(1)))
    hi_e = env.n if hi == "n" else env.i(hi)
    if lo < 0:
        hi_e = env.i(4)
    with pytest.raises(q.SumError) as info:
        q.sum_definite(t, env.k, env.i(lo), hi_e)
    assert info.value.code == "E-SUM-003"
    assert str(info.value).startswith("sum: bound substitution: " + text)


def test_a_pole_strictly_inside_an_integer_range(env):
    k, i = env.k, env.i
    t = i(1) / ((k - i(2)) * (k - i(3)))
    with pytest.raises(q.SumError, match="sum: bound substitution: term undefined at 2"):
        q.sum_definite(t, k, i(0), i(5))
    # Beyond the poles the telescoped value is the sum.
    r = q.sum_definite(t, k, i(4), i(9))
    assert at(r.value) == sum(sympy.Rational(1, (j - 2) * (j - 3)) for j in range(4, 10))
    # A reversed range gives minus the sum from hi + 1 to lo - 1: the poles
    # there count, and past them it is that value.
    with pytest.raises(q.SumError, match="sum: bound substitution: term undefined at 2"):
        q.sum_definite(t, k, i(5), i(0))
    r = q.sum_definite(t, k, i(9), i(3))
    assert at(r.value) == -sum(sympy.Rational(1, (j - 2) * (j - 3)) for j in range(4, 9))
    with pytest.raises(q.SumError, match="term undefined at -3"):
        q.sum_definite(k * env.gamma(k + i(1)), k, i(-3), i(3))


# Terms without an antidifference: a pole in the range is found before
# the term analysis or Gosper's algorithm would refuse them, and is named.
@pytest.mark.parametrize("make, lo, hi, pole, refusal", [
    (lambda k, i: i(1) / (k - i(3)), 0, 5, 3, "E-SUM-002"),
    (lambda k, i: k / (k - i(3)), 0, 5, 3, "E-SUM-002"),
    (lambda k, i: i(1) / ((k + i(2)) * (k ** i(2) + i(1))), -4, 0, -2, "E-SUM-002"),
    (lambda k, i: i(2) ** k / (k - i(3)), 1, 9, 3, "E-SUM-001"),
])
def test_a_pole_is_found_before_gosper(env, make, lo, hi, pole, refusal):
    k, i = env.k, env.i
    t = make(k, i)
    # The referee: sympy's term is undefined there.
    assert sympy.simplify(to_sympy(t).subs(to_sympy(k), pole)) is sympy.zoo
    with pytest.raises(q.SumError) as info:
        q.sum_definite(t, k, i(lo), i(hi))
    assert info.value.code == "E-SUM-003"
    assert str(info.value).startswith(f"sum: bound substitution: term undefined at {pole}")
    # Past the pole the same term is refused as it was.
    with pytest.raises(q.SumError) as info:
        q.sum_definite(t, k, i(pole + 1), i(pole + 4))
    assert info.value.code == refusal


# One bound a number, the other symbolic: a pole past the number lies in
# the range for every value of the symbolic bound beyond it.
@pytest.mark.parametrize("make, lo, hi, pole", [
    (lambda e: e.i(1) / ((e.k - e.i(5)) * (e.k - e.i(4))), 0, "n", "4"),
    (lambda e: e.i(1) / (e.k * (e.k + e.i(1))), -3, "n", "-1"),
    (lambda e: e.i(1) / ((e.k + e.i(5)) * (e.k + e.i(4))), "n", 0, "-5"),
    (lambda e: e.k * e.gamma(e.k + e.i(1)), "n", 5, "-1"),
])
def test_a_pole_between_a_number_and_a_symbolic_bound(env, make, lo, hi, pole):
    t = make(env)
    assert sympy.simplify(to_sympy(t).subs(to_sympy(env.k), int(pole))) in (sympy.zoo, sympy.nan)
    lo_e, hi_e = (env.n if b == "n" else env.i(b) for b in (lo, hi))
    with pytest.raises(q.SumError) as info:
        q.sum_definite(t, env.k, lo_e, hi_e)
    assert info.value.code == "E-SUM-003"
    assert str(info.value).partition("\nRemediation: ")[0] == f"sum: bound substitution: term undefined at {pole}"


def test_symbolic_bounds_clear_of_poles(env):
    k, n, i = env.k, env.n, env.i
    t = i(1) / ((k - i(5)) * (k - i(4)))
    closed = q.sum_definite(t, k, i(6), n).value
    for hi in range(5, 12):
        assert at(closed, n=hi) == sum((at(t, k=j) for j in range(6, hi + 1)), sympy.Integer(0)), hi
    t = i(1) / ((k + i(5)) * (k + i(4)))
    closed = q.sum_definite(t, k, n, i(-6)).value
    for lo in range(-12, -5):
        assert at(closed, n=lo) == sum((at(t, k=j) for j in range(lo, -5)), sympy.Integer(0)), lo


# Poles of factors written with rational coefficients, and ranges that step
# from a rational bound: (term, lo, hi, pole).
RATIONAL_POLES = [
    (lambda e: e.i(1) / ((e.r(1, 2) * e.k - e.i(1)) * (e.r(1, 2) * e.k - e.r(1, 2))), 0, 5, "1"),
    (lambda e: e.i(1) / ((e.i(2) * e.k + e.i(1)) * (e.i(2) * e.k + e.i(3))), (-3, 2), (1, 2), "-3/2"),
    (lambda e: e.i(1) / ((e.i(2) * e.k + e.i(1)) * (e.i(2) * e.k + e.i(3))), (-5, 2), "oo", "-3/2"),
    (lambda e: e.i(1) / ((e.k - e.r(3, 2)) * (e.k - e.r(1, 2))), (-1, 2), (5, 2), "1/2"),
    (lambda e: e.gamma(e.i(2) * e.k) / e.gamma(e.i(2) * e.k + e.i(2)), (-3, 2), (1, 2), "-3/2"),
]


def bound_of(env, b):
    if b == "oo":
        return env.p.pos_infinity()
    return env.i(b) if isinstance(b, int) else env.r(*b)


@pytest.mark.parametrize("make, lo, hi, pole", RATIONAL_POLES)
def test_a_pole_on_the_steps_of_the_range(env, make, lo, hi, pole):
    t = make(env)
    # The referee: sympy's term has no value there (gamma over gamma gives nan).
    assert sympy.simplify(to_sympy(t).subs(to_sympy(env.k), sympy.Rational(pole))) in (sympy.zoo, sympy.nan)
    with pytest.raises(q.SumError) as info:
        q.sum_definite(t, env.k, bound_of(env, lo), bound_of(env, hi))
    assert info.value.code == "E-SUM-003"
    assert str(info.value).partition("\nRemediation: ")[0] == f"sum: bound substitution: term undefined at {pole}"


# Ranges stepping from a rational bound past the poles: the telescoped value
# is the sum of the terms.
@pytest.mark.parametrize("make, lo, n", [
    (lambda e: e.i(1) / ((e.r(1, 2) * e.k - e.i(1)) * (e.r(1, 2) * e.k - e.r(1, 2))), sympy.Rational(1, 3), 4),
    (lambda e: e.i(1) / ((e.i(2) * e.k + e.i(1)) * (e.i(2) * e.k + e.i(3))), sympy.Rational(-7, 2), 2),
    (lambda e: e.i(1) / ((e.k - e.r(3, 2)) * (e.k - e.r(1, 2))), sympy.Rational(5, 2), 5),
])
def test_rational_ranges_clear_of_poles(env, make, lo, n):
    t = make(env)
    got = q.sum_definite(t, env.k, env.r(lo.p, lo.q), env.r((lo + n - 1).p, (lo + n - 1).q)).value
    ks = to_sympy(env.k)
    assert to_sympy(got) == sum(to_sympy(t).subs(ks, lo + j) for j in range(n))


def test_verify_wz_pair(env):
    n, k, i = env.n, env.k, env.i
    assert q.verify_wz_pair(n, k, n, k) is True
    assert q.verify_wz_pair(i(0), i(0), n, k) is True
    assert q.verify_wz_pair(n, i(0), n, k) is False
    assert q.verify_wz_pair(k, n, n, k) is True
    # A true pair whose differences the simplifier does not bring to one
    # form is confirmed by the exact decision: (2k + 1) against (k + 1)² − k².
    assert q.verify_wz_pair(n * (i(2) * k + i(1)), k ** i(2), n, k) is True
    assert q.verify_wz_pair(n * (i(2) * k + i(3)), k ** i(2), n, k) is False


def _binomial(e, a, b):
    return e.gamma(a + e.i(1)) / (e.gamma(b + e.i(1)) * e.gamma(a - b + e.i(1)))


def _pair_from(e, h):
    """F = H(n, k+1) - H(n, k), G = H(n+1, k) - H(n, k): a WZ pair for every H."""
    n, k, one = e.n, e.k, e.i(1)
    return h(n, k + one) - h(n, k), h(n + one, k) - h(n, k)


def _pair_binomial_theorem(e, scale):
    return (_binomial(e, e.n, e.k) / e.i(2) ** e.n,
            -_binomial(e, e.n, e.k - e.i(1)) / e.i(2) ** (e.n + scale))


def _pair_squares(e, shift):
    # sum of C(n, k)^2 is C(2n, n), with certificate k^2 (3n + 3 - 2k) / (2 (2n + 1) (n + 1 - k)^2).
    n, k, i = e.n, e.k, e.i
    f = _binomial(e, n, k) ** i(2) / _binomial(e, i(2) * n, n)
    r = k ** i(2) * (i(3) * n + i(3) - i(2) * k) / (i(2) * (i(2) * n + i(1)) * (n + shift - k) ** i(2))
    return f, -r * f


# Pairs whose differences agree only through gamma(u + 1) = u gamma(u) and
# 2^(n+1) = 2 * 2^n, and near misses of them.
WZ_PAIRS = [
    ("binomial theorem", lambda e: _pair_binomial_theorem(e, e.i(1)), True),
    ("binomial theorem, power off by one", lambda e: _pair_binomial_theorem(e, e.i(0)), False),
    ("squares", lambda e: _pair_squares(e, e.i(1)), True),
    ("squares, certificate shifted", lambda e: _pair_squares(e, e.i(2)), False),
    ("from C(n + k, k)", lambda e: _pair_from(e, lambda n, k: _binomial(e, n + k, k)), True),
    ("from gamma(n + k + 1/2) / (2^k k!)",
     lambda e: _pair_from(e, lambda n, k: e.gamma(n + k + e.r(1, 2)) / (e.i(2) ** k * e.gamma(k + e.i(1)))), True),
    ("from C(n + k, k), G doubled",
     lambda e: (lambda fg: (fg[0], e.i(2) * fg[1]))(_pair_from(e, lambda n, k: _binomial(e, n + k, k))), False),
]


@pytest.mark.parametrize("build, valid", [c[1:] for c in WZ_PAIRS], ids=[c[0] for c in WZ_PAIRS])
def test_verify_wz_pair_of_gamma_terms(env, build, valid):
    f, g = build(env)
    ns, ks = sympy.Symbol("n"), sympy.Symbol("k")
    sf, sg = to_sympy(f), to_sympy(g)
    diff = (sf.subs(ns, ns + 1) - sf) - (sg.subs(ks, ks + 1) - sg)
    if valid:
        assert sympy.simplify(sympy.gammasimp(sympy.combsimp(diff))) == 0
    else:
        assert abs(sympy.N(diff.subs({ns: sympy.Rational(7, 3), ks: sympy.Rational(5, 4)}))) > 1e-6
    assert q.verify_wz_pair(f, g, env.n, env.k) is valid


# sympy as referee: terms it sums in closed form, and what we answer.
REFEREE = [
    ("k^4", lambda e: e.k ** e.i(4), lambda k: k ** 4, True),
    ("1/(k(k+2))", lambda e: e.i(1) / (e.k * (e.k + e.i(2))),
     lambda k: 1 / (k * (k + 2)), True),
    ("k k!", lambda e: e.k * e.gamma(e.k + e.i(1)), lambda k: k * sympy.factorial(k), True),
    ("1/k", lambda e: e.i(1) / e.k, lambda k: 1 / k, False),
    ("1/k^2", lambda e: e.i(1) / e.k ** e.i(2), lambda k: 1 / k ** 2, False),
    ("2^k", lambda e: e.i(2) ** e.k, lambda k: 2 ** k, False),
]


@pytest.mark.parametrize("name, build, sym, ours", REFEREE, ids=[c[0] for c in REFEREE])
def test_sympy_referee(env, name, build, sym, ours):
    ks, ns = sympy.Symbol("k", integer=True, positive=True), sympy.Symbol("n", integer=True, positive=True)
    want = sympy.summation(sym(ks), (ks, 1, ns))
    if not ours:
        with pytest.raises(q.SumError):
            q.sum_definite(build(env), env.k, env.i(1), env.n)
        return
    got = to_sympy(q.sum_definite(build(env), env.k, env.i(1), env.n).value).subs(sympy.Symbol("n"), ns)
    assert sympy.simplify(sympy.gammasimp(got - want)) == 0


def test_binding_arguments(env):
    k, n, i = env.k, env.n, env.i
    with pytest.raises(TypeError, match="^argument 'lo'"):
        q.sum_definite(k, k, 0, n)
    with pytest.raises(TypeError, match="^argument 'hi'"):
        q.product_definite(k, k, i(1), 5)
    other = q.ExprPool()
    for call in (lambda: q.sum_indefinite(k, other.symbol("k")),
                 lambda: q.product_definite(k, k, i(1), other.symbol("n")),
                 lambda: q.verify_wz_pair(n, k, other.symbol("n"), k)):
        with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
            call()
    r = q.sum_definite(expr=k, k=k, lo=i(1), hi=n)
    assert at(r.value, n=4) == 10
    assert q.sum_indefinite.__text_signature__ == "(expr, k)"
    assert q.verify_wz_pair.__text_signature__ == "(f, g, n, k)"


def parts_without_value(e):
    # Constants with no value, the last two only through an identity zero
    # (cos(pi/3) - 1/2 is decided 0, sqrt(5 + 2 sqrt 6) - sqrt 2 - sqrt 3
    # is left open).
    pi = q.acos(e.i(-1))
    hz = q.cos(pi / e.i(3)) - e.r(1, 2)
    hd = q.sqrt(e.i(5) + e.i(2) * q.sqrt(e.i(6))) - q.sqrt(e.i(2)) - q.sqrt(e.i(3))
    return [e.i(0) ** e.i(-1), e.gamma(e.i(0)), q.tan(q.acos(e.i(0))), hz ** e.i(-1), q.log(hd * e.n)]


@pytest.mark.parametrize("j", range(5))
@pytest.mark.parametrize("which", ["indefinite", "definite", "infinite"])
def test_a_part_without_a_value_is_refused(env, which, j):
    # The part is a constant factor of a summable term, which the
    # antidifference carried into the answer (k·0^-1 summed to
    # k·0^-1·(k - 1)/2); sum_definite answered 15/(cos(pi/3) - 1/2).
    bad = parts_without_value(env)[j]
    t = env.k * bad if which != "infinite" else bad / (env.k * (env.k + env.i(1)))
    with pytest.raises(q.SumError) as info:
        if which == "indefinite":
            q.sum_indefinite(t, env.k)
        else:
            q.sum_definite(t, env.k, env.i(1), env.i(5) if which == "definite" else env.p.pos_infinity())
    assert info.value.code in ("E-SUM-001", "E-SUM-003"), str(info.value)


def test_parts_with_a_value_beside_them_still_sum(env):
    # Controls: the same identity zero hz as a factor, under 1/(hz + 1) and
    # a symbol's 1/(n + 1) have values; the sums telescope.
    hz = q.cos(q.acos(env.i(-1)) / env.i(3)) - env.r(1, 2)
    for c in (hz, (hz + env.i(1)) ** env.i(-1), (env.n + env.i(1)) ** env.i(-1)):
        got = q.sum_definite(env.k * c, env.k, env.i(1), env.i(5)).value
        assert sympy.simplify(to_sympy(got) - 15 * to_sympy(c)) == 0, str(got)
        r = q.sum_indefinite(env.k * c, env.k)
        for k in (1, 4):
            assert at(r.value, k=k + 1, n=3) - at(r.value, k=k, n=3) == at(env.k * c, k=k, n=3)
