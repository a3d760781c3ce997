import math
import random
from fractions import Fraction

import pytest
import sympy

import quenlith as q
import referee


@pytest.fixture
def px():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def value(e, env):
    """Exact value of a rational expression at the point env (symbol name -> Fraction)."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return Fraction(int(n[1]))
    if tag == "rational":
        return Fraction(int(n[1]), int(n[2]))
    if tag == "symbol":
        return env[n[1]]
    if tag == "add":
        return sum((value(c, env) for c in n[1]), Fraction(0))
    if tag == "mul":
        r = Fraction(1)
        for c in n[1]:
            r *= value(c, env)
        return r
    if tag == "pow":
        return value(n[1], env) ** int(n[2].node()[1])
    raise AssertionError(f"unexpected node {n}")


def frac(pair):
    return Fraction(int(pair[0]), int(pair[1]))


def sturm_count(coeffs, a, b):
    """Distinct real roots of a square-free integer polynomial in (a, b]."""
    def rem(u, v):
        u = list(u)
        while len(u) >= len(v) and any(u):
            c = u[-1] / v[-1]
            s = len(u) - len(v)
            for j, vj in enumerate(v):
                u[s + j] -= c * vj
            while u and u[-1] == 0:
                u.pop()
        return u

    p = [Fraction(c) for c in coeffs]
    seq = [p, [i * c for i, c in enumerate(p)][1:]]
    while seq[-1]:
        seq.append([-c for c in rem(seq[-2], seq[-1])])
    seq.pop()

    def var(x):
        vals = [sum(c * x**i for i, c in enumerate(s)) for s in seq]
        vals = [v for v in vals if v != 0]
        return sum(1 for u, v in zip(vals, vals[1:]) if (u < 0) != (v < 0))

    return var(a) - var(b)


def test_real_roots_isolate_each_root(px):
    p, x, _ = px
    coeffs = [-6, 11, -6, 1]  # (x-1)(x-2)(x-3)
    poly = sum((c * x**i for i, c in enumerate(coeffs)), p.integer(0))
    assert [(r.lo, r.hi) for r in q.real_roots(poly, x)] == [(1.0, 1.0), (2.0, 2.0), (3.0, 3.0)]
    coeffs = [-3, 0, 7, 0, -5, 1]
    poly = sum((c * x**i for i, c in enumerate(coeffs)), p.integer(0))
    ivs = q.real_roots(poly, x)
    assert len(ivs) == sturm_count(coeffs, Fraction(-100), Fraction(100))
    for iv in ivs:
        lo, hi = frac(iv.lo_exact()), frac(iv.hi_exact())
        if lo == hi:
            assert sum(c * lo**i for i, c in enumerate(coeffs)) == 0
            continue
        assert lo < hi
        at_hi = sum(c * hi**i for i, c in enumerate(coeffs)) == 0
        assert sturm_count(coeffs, lo, hi) - at_hi == 1


def test_root_interval_text_and_errors(px):
    p, x, _ = px
    r = q.real_roots(2 * x - 1, x)[0]
    assert repr(r) == str(r) == "RootInterval(0.5)"
    assert r.lo_exact() == ("1", "2")
    assert [repr(i) for i in q.real_roots(x**2 + 3 * x + 2, x)] == ["RootInterval(-2)", "RootInterval(-1)"]
    with pytest.raises(TypeError, match="No constructor defined"):
        q.RootInterval()
    with pytest.raises(q.RealRootError) as e:
        q.real_roots(p.integer(0), x)
    assert e.value.code == "E-ROOT-002"
    with pytest.raises(TypeError, match="poly"):
        q.real_roots(3, x)


def test_apart_sums_back(px):
    p, x, _ = px
    cases = [1 / (x**2 - 1), x**3 / (x**2 - 1), (x + 1) / (x**2 + 2 * x + 1), 1 / (x**2 * (x + 1)),
             (x**4 + 2) / ((x - 1) ** 3 * (x**2 + 1))]
    for e in cases:
        r = q.apart(e, x)
        for v in (Fraction(1, 3), Fraction(7, 2), Fraction(-5), Fraction(11, 7)):
            assert value(r, {"x": v}) == value(e, {"x": v})
    with pytest.raises(ValueError) as err:
        q.apart(q.sin(x) / x, x)
    assert str(err.value) == "apart: input is not a rational function of the variable"
    assert not hasattr(err.value, "code")
    with pytest.raises(ValueError, match="exceeds the limit"):
        q.apart((x + 1) ** (10**12), x)


def to_sympy(e, x):
    n = e.node()
    tag = n[0]
    if tag in ("integer", "rational"):
        return sympy.Rational(*(int(v) for v in n[1:]))
    if tag == "symbol":
        return x
    if tag == "add":
        return sympy.Add(*(to_sympy(c, x) for c in n[1]))
    if tag == "mul":
        return sympy.Mul(*(to_sympy(c, x) for c in n[1]))
    if tag == "pow":
        return sympy.Pow(to_sympy(n[1], x), int(n[2].node()[1]))
    raise AssertionError(f"unexpected node {n}")


@pytest.mark.parametrize("D, seed", [(2, 1), (3, 5), (4, 9), (6, 2)])
def test_apart_of_repeated_and_quadratic_factors_recombines_exactly(px, D, seed):
    """P/Q with Q = prod (x + i)^(1 + i mod 2) (x^2 + x + D) and P of degree
    deg Q - 1 (and a polynomial part above): each term is a digit of lower
    degree over a power of a monic irreducible factor, and the terms sum back
    to P/Q exactly."""
    p, x, _ = px
    rng = random.Random(seed)
    X = sympy.Symbol("x")
    factors = [(i, 1 + i % 2) for i in range(1, D + 1)]
    deg_q = sum(m for _, m in factors) + 2
    coeffs = [rng.randint(-9, 9) for _ in range(deg_q + 2)]
    coeffs[-1] = coeffs[-1] or 1
    num = p.add([p.integer(c) * x ** p.integer(i) for i, c in enumerate(coeffs) if c])
    den = p.mul([(x + p.integer(i)) ** p.integer(m) for i, m in factors] + [x ** p.integer(2) + x + p.integer(D)])
    r = q.apart(num / den, x)
    want = sum(c * X**i for i, c in enumerate(coeffs)) / (
        sympy.prod((X + i) ** m for i, m in factors) * (X**2 + X + D))
    terms = r.node()[1] if r.node()[0] == "add" else [r]
    seen = set()
    for t in terms:
        ts = to_sympy(t, X)
        base, power = next(((b, k) for b, k in (f.as_base_exp() for f in sympy.Mul.make_args(ts)) if k < 0),
                           (None, None))
        if base is None:
            continue
        digit = sympy.cancel(ts * base ** -power)
        bp = sympy.Poly(base, X)
        assert bp.LC() == 1 and bp.is_irreducible
        assert sympy.Poly(digit, X).degree() < bp.degree()
        assert (base, power) not in seen
        seen.add((base, power))
    assert len({b for b, _ in seen}) == D + 1
    assert sympy.cancel(to_sympy(r, X) - want) == 0


def test_apart_with_rational_factors_and_long_products_recombines_exactly(px):
    p, x, _ = px
    X = sympy.Symbol("x")
    third, two = p.rational(1, 3), p.integer(2)
    e = (x ** p.integer(12) + p.integer(3)) / (
        (third * x + two) ** p.integer(3) * (x ** two - p.integer(7)) * (x + p.integer(1)) ** p.integer(5))
    want = (X**12 + 3) / ((X / 3 + 2) ** 3 * (X**2 - 7) * (X + 1) ** 5)
    assert sympy.cancel(to_sympy(q.apart(e, x), X) - want) == 0


@pytest.mark.parametrize("build", [
    lambda p, x: p.integer(3) ** (10**12) * x / (x + 1),
    lambda p, x: x / (p.integer(7) ** (2**25) * x + 1),
    # Each factor fits, their product does not.
    lambda p, x: p.mul([p.integer(k) ** (2**21) for k in (3, 5, 7, 11, 13, 17)]) / (x + 1),
    lambda p, x: (p.integer(2) ** (2**20) * x + 1) ** 40 / (x - 1),
])
def test_apart_refuses_huge_coefficients_before_building_them(px, build):
    p, x, _ = px
    with pytest.raises(ValueError) as err:
        q.apart(build(p, x), x)
    assert str(err.value) == "apart: coefficient size exceeds the limit of 16777216 bits"


@pytest.mark.parametrize("build", [
    lambda p, x: 1 / ((x + 6) ** 4 * (x + 7) ** 3 * (x + 16) * (x**3 - 2 * x + 3) ** 3 * (x**3 - 5 * x + 5)),
    # Expanded, its coefficients pass 2^63.
    lambda p, x: (x**5 + 1) / p.mul([x**4 + p.integer(i) * x + 1 for i in range(1, 21)]),
    # Factors the numerator shares, a power of a product, a base to factor.
    lambda p, x: (x**2 - 1) ** 3 / ((x + 1) ** 5 * (x**2 + 1) * ((x - 2) * (x**2 - 4)) ** 2),
    # A quotient in the numerator adds x + 2 to the denominator.
    lambda p, x: (1 / (x + 2) + x) / (x + 1) ** 2,
    lambda p, x: p.integer(2) ** 70 / ((x - 1) ** 2 * (x + p.integer(2) ** 70)),
])
def test_apart_of_a_factored_denominator_is_that_of_its_expansion(px, build):
    p, x, _ = px
    X = sympy.Symbol("x")
    e = build(p, x)
    r = q.apart(e, x)
    for v in (Fraction(1, 3), Fraction(-7, 2), Fraction(5)):
        assert value(r, {"x": v}) == value(e, {"x": v})
    # The same terms from the expanded quotient, whose denominator is
    # factored whole.
    num, den = (p.add([p.integer(int(c)) * x ** p.integer(k) for k, c in enumerate(reversed(sympy.Poly(f, X).all_coeffs()))
                       if c]) for f in sympy.fraction(sympy.cancel(to_sympy(e, X))))
    assert q.apart(num / den, x) == r


def square_plus_self(x, depth=60):
    # A DAG of 121 nodes whose expansion has degree 2^60.
    e = x
    for _ in range(depth):
        e = e * e + e
    return e


DEGREE = "apart: numerator or denominator degree exceeds the limit 2000"
NOT_RATIONAL = "apart: input is not a rational function of the variable"


@pytest.mark.parametrize(("build", "message"), [
    (lambda x: square_plus_self(x) / (x + 1), DEGREE),
    (lambda x: (x + 1) / square_plus_self(x), DEGREE),
    # The estimate of the degree does not speak for an expression holding a
    # node that is no rational function: the conversion meets sin(x) first.
    (lambda x: square_plus_self(x) * q.sin(x), NOT_RATIONAL),
])
def test_apart_of_a_deep_shared_dag(px, build, message):
    p, x, _ = px
    with pytest.raises(ValueError) as err:
        q.apart(build(x), x)
    assert str(err.value) == message


def test_apart_keeps_large_coefficients_below_the_bound(px):
    p, x, _ = px
    c = p.integer(3) ** 5000
    e = c * x / (x + 1) + (x + 2) ** 300 / (p.integer(2) ** 4000 * (x - 1))
    r = q.apart(e, x)
    for v in (Fraction(1, 3), Fraction(-7, 2)):
        assert value(r, {"x": v}) == value(e, {"x": v})


def test_subresultant_prs(px):
    p, x, _ = px
    seq = q.subresultant_prs(x**3 + x + 1, 3 * x**2 + 1, x)
    assert len(seq) == 4 and seq[-1] == p.integer(31)
    assert q.subresultant_prs(3 * x**2 + 1, x**3 + x + 1, x) == seq
    two = q.subresultant_prs(x - 1, x**2 - 1, x)
    assert len(two) == 2
    for v in (Fraction(2), Fraction(-1, 3)):
        assert [value(e, {"x": v}) for e in two] == [v**2 - 1, v - 1]
    with pytest.raises(q.ResultantError) as e:
        q.subresultant_prs(q.sin(x), x, x)
    assert e.value.code == "E-RES-001"


def test_sparse_interp_univariate_oracle(px):
    calls = []

    def f(v):
        calls.append(v)
        assert type(v) is int
        return (pow(v, 100, 997) + 3 * pow(v, 17, 997) + 5) % 997

    assert sorted(q.sparse_interp_univariate(f, 3, 997)) == [(1, 100), (3, 17), (5, 0)]
    # 2T calls at the powers of a primitive root, then four check points
    assert len(calls) == 6 + 4 and calls[0] == 1 and all(0 < v < 997 for v in calls)
    # values outside [0, p) are read modulo p, negative and huge alike
    assert q.sparse_interp_univariate(lambda v: 5 - 997 * 10**30, 1, 997) == [(5, 0)]
    with pytest.raises(q.SparseInterpError) as e:
        q.sparse_interp_univariate(None, 1, 1001)
    assert e.value.code == "E-INTERP-001"


M61 = 2**61 - 1


@pytest.mark.parametrize(
    "e, ok",
    [(2**32 - 1, True), (2**32 + 5, False), (2**40, False)],
)
def test_sparse_interp_exponents_past_32_bits_are_refused(px, e, ok):
    p, x, y = px
    uni = lambda v: (pow(v, e, M61) + 3) % M61
    multi = lambda pt: (pow(pt[1], e, M61) * pt[0] + 3) % M61
    if ok:
        assert sorted(q.sparse_interp_univariate(uni, 2, M61)) == [(1, e), (3, 0)]
        assert q.sparse_interp(multi, [x, y], 2, 10, M61).terms == {(1, e): 1, (): 3}
        return
    # the exponent does not fit the 32-bit terms: no polynomial, an error
    for call in (lambda: q.sparse_interp_univariate(uni, 2, M61), lambda: q.sparse_interp(multi, [x, y], 2, 10, M61)):
        with pytest.raises(q.SparseInterpError) as err:
            call()
        assert err.value.code == "E-INTERP-005"


def test_sparse_interp_multivariate_and_oracle_failures(px):
    p, x, y = px
    seen = []

    def f(pt):
        seen.append(pt)
        a, b = pt
        return (3 * a**5 * b**2 + 7 * b + 2) % 1000003

    r = q.sparse_interp(f, [x, y], 4, 10, 1000003)
    assert r.terms == {(5, 2): 3, (0, 1): 7, (): 2}
    assert r.modulus == 1000003 and not r.is_zero() and r.total_degree() == 7
    assert all(type(pt) is list and len(pt) == 2 and all(type(c) is int for c in pt) for pt in seen)
    assert str(r).endswith(" (mod 1000003)") and repr(r) == f"MultiPolyFp({r})"
    z = q.sparse_interp(lambda pt: 0, [x, y], 3, 3, 7)
    assert z.is_zero() and z.terms == {} and str(z) == "0 (mod 7)"

    def boom(pt):
        raise ZeroDivisionError("nope")

    with pytest.raises(ValueError, match="^sparse_interp: oracle call failed") as e:
        q.sparse_interp(boom, [x, y], 3, 5, 101)
    assert isinstance(e.value.__cause__, ZeroDivisionError)
    with pytest.raises(ValueError, match="^sparse_interp: oracle must return int"):
        q.sparse_interp(lambda pt: 2.5, [x, y], 3, 5, 101)
    with pytest.raises(ValueError, match="^sparse_interp: oracle call failed"):
        q.sparse_interp(42, [x, y], 3, 5, 101)
    with pytest.raises(TypeError):
        q.sparse_interp(f, "xy", 3, 5, 101)
    with pytest.raises(ValueError, match="^argument 'term_bound': must be an integer from 0 to "):
        q.sparse_interp(f, [x, y], -1, 5, 101)


def sparse_value(terms, pt, prime):
    return sum(c * math.prod(pow(v, e, prime) for v, e in zip(pt, k)) for k, c in terms.items()) % prime


@pytest.mark.parametrize("poly, T, D, prime", [
    # more terms than T, in one and in two variables
    ({(3,): 1, (1,): 1, (): 5}, 2, None, 101),
    ({(7,): 2, (4,): 3}, 1, None, 1000003),
    ({(1,): 1}, 0, None, 7),
    ({(3,): 1, (0, 1): 1}, 1, 5, 101),
    ({(5, 2): 3, (): 2, (0, 1, 3): 7, (1,): 5, (2, 2, 1): 1}, 3, 10, 1000003),
    # a degree past D where the steps are dense
    ({(7, 1): 1, (): 4}, 9, 3, 101),
    ({(1, 1): 2, (): 1}, 3, 0, 1000003),
])
def test_sparse_interp_bound_too_small_is_refused(px, poly, T, D, prime):
    p, x, y = px
    vs = [x, y, p.symbol("z")][:max(len(k) for k in poly)]
    vs += [y] if len(vs) == 1 and D is not None else []
    if D is None:
        oracle = lambda v: sparse_value(poly, [v], prime)
        call = lambda t: q.sparse_interp_univariate(oracle, t, prime)
    else:
        oracle = lambda pt: sparse_value(poly, pt, prime)
        call = lambda t, d=D: q.sparse_interp(oracle, vs, t, d, prime, seed=3)
    with pytest.raises(q.SparseInterpError) as e:
        call(T)
    # a short recurrence may already fail to find its roots
    assert e.value.code in ("E-INTERP-006", "E-INTERP-003")
    # bounds that fit give the polynomial back, read at points of its own
    good = call(len(poly)) if D is None else q.sparse_interp(oracle, vs, len(poly), 12, prime, seed=3)
    got = {(e,): c for c, e in good} if D is None else good.terms
    rng = random.Random(1)
    for _ in range(5):
        pt = [rng.randrange(1, prime) for _ in vs]
        assert sparse_value(got, pt, prime) == sparse_value(poly, pt, prime)


@pytest.mark.parametrize("stop", [KeyboardInterrupt, SystemExit])
@pytest.mark.parametrize("entry", ["sparse_interp", "sparse_interp_univariate"])
def test_oracle_stopped_by_the_user_is_not_an_oracle_error(px, stop, entry):
    # Ctrl-C while the oracle runs raises KeyboardInterrupt in it: the call
    # gives that up as it is, not as a ValueError about the oracle.
    p, x, y = px
    calls = []

    def oracle(pt):
        calls.append(pt)
        if len(calls) == 3:
            raise stop()
        return 5

    args = ([x, y], 3, 5, 101) if entry == "sparse_interp" else (3, 101)
    with pytest.raises(stop):
        getattr(q, entry)(oracle, *args)
    assert len(calls) == 3


def reconstructions(n, m):
    """Every a/b with b a unit modulo m, |a| and b at most the bound, and a ≡ n·b (mod m), by search."""
    bound = math.isqrt(m // 2)
    return {(a, b) for b in range(1, bound + 1) if math.gcd(b, m) == 1
            for a in range(-bound, bound + 1) if (a - n * b) % m == 0 and math.gcd(a, b) == 1}


def test_rational_reconstruction_against_a_search():
    # A composite modulus lets the Euclidean steps stop at a multiple of a
    # divisor of m: 3/3 for 9 modulo 24 is no fraction congruent to 9.
    cases = [(9, 24), (95, 36), (95, 42), (86, 34), (54, 102), (63093, 315835)]
    cases += [(n, m) for m in range(2, 90) for n in range(-m, 2 * m, 7)]
    for n, m in cases:
        got = q.modular_rational_reconstruction(str(n), str(m))
        found = reconstructions(n, m)
        assert len(found) <= 1, (n, m)
        assert (got is None) == (not found), (n, m, got)
        if got is not None:
            assert {(int(got[0]), int(got[1]))} == found, (n, m, got)


def test_modular_integer_helpers():
    assert q.modular_rational_reconstruction("51", "101") == ("1", "2")
    assert q.modular_rational_reconstruction(" 1_000 ", "1") is None
    with pytest.raises(ValueError, match="invalid integer for n"):
        q.modular_rational_reconstruction("abc", "7")
    with pytest.raises(ValueError, match="invalid integer for m"):
        q.modular_rational_reconstruction("1", "_7")
    with pytest.raises(TypeError):
        q.modular_rational_reconstruction(51, "101")
    assert q.modular_select_lucky_prime("0", []) == 2
    assert q.modular_select_lucky_prime("0", [2, 3]) == 5
    assert q.modular_select_lucky_prime("6", []) == 5
    with pytest.raises(ValueError, match="invalid integer for avoid_divisor"):
        q.modular_select_lucky_prime("x", [])


def mpoly(e, vars):
    return q.MultiPoly.from_symbolic(e, vars)


def test_modular_reduce_and_lift(px):
    p, x, y = px
    f = mpoly(3 * x - 1, [x])
    r = q.modular_reduce(f, 5)
    assert sorted(r.terms.values()) == [3, 4]
    for bad in (4, 1):
        with pytest.raises(q.ModularError) as e:
            q.modular_reduce(f, bad)
        assert e.value.code == "E-MOD-001"
    g = mpoly(1 + x + x * y, [x, y])
    assert sorted(q.modular_reduce(g, 7).terms) == [(), (1,), (1, 1)]
    with pytest.raises(ValueError, match="polys and primes must have the same length"):
        q.modular_lift_crt([r, r], [5])
    with pytest.raises(q.ModularError) as e:
        q.modular_lift_crt([], [])
    assert e.value.code == "E-MOD-003"
    # random integer polynomials come back from enough images
    h = mpoly(123456 * x**3 * y - 98765 * y**2 + 4242 * x - 7, [x, y])
    primes = [1000003, 1000033]
    back = q.modular_lift_crt([q.modular_reduce(h, pr) for pr in primes], primes)
    assert (back - h).is_zero()
    minus = mpoly(p.integer(-1), [x])
    assert (q.modular_lift_crt([q.modular_reduce(minus, 7), q.modular_reduce(minus, 11)], [7, 11]) - minus).is_zero()
    # a repeated prime or an image of another modulus is refused
    with pytest.raises(q.ModularError) as e:
        q.modular_lift_crt([q.modular_reduce(h, 7), q.modular_reduce(h, 7)], [7, 7])
    assert e.value.code == "E-MOD-002"
    with pytest.raises(q.ModularError):
        q.modular_lift_crt([q.modular_reduce(h, 7)], [11])
    assert int(q.modular_mignotte_bound(mpoly(3 * x * y - 2, [x, y]))) == 20


def test_gcd_sparse_against_dense(px):
    p, x, y = px
    z = p.symbol("z")
    vs = [x, y, z]
    common = x**3 + 2 * x * y * z - 5 * y**2 + 1
    f = mpoly(common * (x**2 + y * z - 3), vs)
    g = mpoly(common * (x * z + 7 * y + 2), vs)
    want = mpoly(common, vs)
    assert (q.gcd_sparse(f, g, 2000, 6) - want).is_zero()
    assert (q.gcd_sparse(f, g, 2000, 6, seed=5) - want).is_zero()
    # bounds that are far too small still give a divisor of both: the dense gcd
    assert (q.gcd_sparse(f, g, 1, 1) - want).is_zero()
    # A zero side gives g's primitive part with a positive leading
    # coefficient, like the gcd of g with itself.
    zero = mpoly(p.integer(0), vs)
    g6 = mpoly(-6 * (x * z + 7 * y + 2), vs)
    for a, b in [(zero, g6), (g6, zero)]:
        got = q.gcd_sparse(a, b, 3, 3)
        assert (got - mpoly(x * z + 7 * y + 2, vs)).is_zero()
        assert (got - q.gcd_sparse(g6, g6, 3, 3)).is_zero()
    assert q.gcd_sparse(zero, zero, 3, 3).is_zero()
    with pytest.raises(TypeError):
        q.gcd_sparse(f, g, 3, 3, None)
    with pytest.raises(ValueError, match="^argument 'term_bound': must be an integer from 0 to "):
        q.gcd_sparse(f, g, -1, 3)
    with pytest.raises(q.SparseGcdError) as e:
        q.gcd_sparse(mpoly(x, [x, y]), mpoly(x, [x, z]), 3, 3)
    assert e.value.code == "E-INTERP-010"


def test_gcd_sparse_in_many_variables_answers(px):
    # Six variables: the interpolations would take minutes of oracle calls,
    # each evaluating both inputs; the estimate leaves it to the dense gcd.
    p, x, y = px
    rng = random.Random(3)
    vs = [p.symbol(f"v{i}") for i in range(6)]

    def sparse():
        return p.add([p.mul([v ** rng.randint(0, 9) for v in vs]) for _ in range(30)])

    a, b, c = sparse(), sparse(), sparse()
    f, g = mpoly(a * c, vs), mpoly(b * c, vs)
    # the referee shows the cofactors coprime, so the gcd is c
    assert sympy.gcd(referee.to_sympy(a), referee.to_sympy(b)) == 1
    got, want = q.gcd_sparse(f, g, 40, 20), mpoly(c, vs).primitive_part()
    assert (got - want).is_zero() or (got + want).is_zero()


def same_up_to_sign(a, b, vs):
    a, b = a.primitive_part(), b.primitive_part()
    return (a - b).is_zero() or (a + b).is_zero()


@pytest.mark.parametrize(
    "common",
    ["y", "x*y", "x*y + 1", "(y - 1)*x**2 + y*z", "(y*z + 2)*x + y**2", "3*y*x**2 - z"],
)
def test_gcd_sparse_with_non_constant_leading_coefficient(px, common):
    p, x, y = px
    z = p.symbol("z")
    vs = [x, y, z]
    env = {"x": x, "y": y, "z": z}
    c = eval(common, {}, env)
    for a, b in [(x + y, x - z), (y * x**2 + 1, z * x + y), (2 * y + 1, 3 * x * z - 1)]:
        f, g = mpoly(c * a, vs), mpoly(c * b, vs)
        for bounds in [(20, 8), (40, 12)]:
            s = q.gcd_sparse(f, g, *bounds)
            assert same_up_to_sign(s, f.gcd(g), vs), (common, str(s))
