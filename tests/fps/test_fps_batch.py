"""Large orders: composition and reversion of power series, and series and
power series of an expression at the highest order, with coefficients
against independent Fraction arithmetic, in bounded time and memory."""

import subprocess
import sys
import textwrap
from fractions import Fraction as F
from math import factorial
from pathlib import Path

import pytest

import quenlith as q

Fps = q.Fps


def mul_trunc(a, b, n):
    out = [F(0)] * n
    for i, x in enumerate(a[:n]):
        if x:
            for j, y in enumerate(b[: n - i]):
                out[i + j] += x * y
    return out


def compose_trunc(f, g, n):
    """f(g) mod x^n by Horner, g(0) = 0."""
    out = [F(0)] * n
    for c in reversed(f[:n]):
        out = mul_trunc(out, g, n)
        out[0] += c
    return out


def sin_plus_x2(n):
    c = [F(0)] * n
    for k in range(1, n, 2):
        c[k] = F((-1) ** ((k - 1) // 2), factorial(k))
    if n > 2:
        c[2] += 1
    return c


def revert_by_newton(f, n):
    """The reversion of f mod x^n by the fixed point r = (x - (f(r) - f1 r)) / f1."""
    r = [F(0)] * n
    if n > 1:
        r[1] = 1 / f[1]
    for _ in range(n):
        fr = compose_trunc(f, r, n)
        nxt = [-(fr[i] - f[1] * r[i]) / f[1] for i in range(n)]
        nxt[1] += 1 / f[1]
        if nxt == r:
            break
        r = nxt
    return r


N = 24


@pytest.mark.parametrize("make, ref", [
    (lambda: Fps.sin_series().add(Fps.from_poly([0, 0, 1])).revert(), lambda: revert_by_newton(sin_plus_x2(N), N)),
    (lambda: Fps.from_poly([0, F(2, 3), 5, 0, F(-1, 7)]).revert(),
     lambda: revert_by_newton([F(0), F(2, 3), F(5), F(0), F(-1, 7)] + [F(0)] * (N - 5), N)),
    (lambda: Fps.exp_series().compose(Fps.sin_series().add(Fps.from_poly([0, 0, 1]))),
     lambda: compose_trunc([F(1, factorial(k)) for k in range(N)], sin_plus_x2(N), N)),
    (lambda: Fps.from_poly([1, 2, 3]).compose(Fps.log1p_series()),
     lambda: compose_trunc([F(1), F(2), F(3)], [F(0)] + [F((-1) ** (k + 1), k) for k in range(1, N)], N)),
])
def test_batched_coefficients_match_fraction_arithmetic(make, ref):
    want = ref()
    # Read one at a time and all at once: batches of either size agree.
    one_by_one = make()
    assert [F(one_by_one.coeff(i)) for i in range(N)] == want
    assert [F(c) for c in make().coeffs(N)] == want


def scaled(coeffs):
    """k! c_k, each an integer."""
    out, f = [], 1
    for k, c in enumerate(coeffs):
        f *= max(k, 1)
        v = F(c) * f
        assert v.denominator == 1
        out.append(v.numerator)
    return out


def exp_scaled(g):
    """k! [x^k] exp(G) from G_k = k! [x^k] G, G_0 = 0: e' = G' e."""
    n = len(g)
    e, row = [1] + [0] * (n - 1), [1]  # row: C(m - 1, 0 .. m - 1)
    for m in range(1, n):
        if m > 1:
            row = [1] + [row[i] + row[i + 1] for i in range(len(row) - 1)] + [1]
        e[m] = sum(row[k - 1] * g[k] * e[m - k] for k in range(1, m + 1) if g[k])
    return e


def sin_plus_square_scaled(r, sign, c2):
    """k! [x^k] (sign·sin(R) + c2·R^2) from R_k = k! [x^k] R, R_0 = 0."""
    n = len(r)
    s, c, sq = [0] * n, [1] + [0] * (n - 1), [0] * n
    row = [1]  # C(m, 0 .. m)
    for m in range(1, n):
        prev = row
        row = [1] + [row[i] + row[i + 1] for i in range(len(row) - 1)] + [1]
        # s' = c·R', c' = -s·R', with C(m - 1, k - 1) from the previous row.
        s[m] = sum(prev[k - 1] * r[k] * c[m - k] for k in range(1, m + 1) if r[k])
        c[m] = -sum(prev[k - 1] * r[k] * s[m - k] for k in range(1, m + 1) if r[k])
        sq[m] = sum(row[k] * r[k] * r[m - k] for k in range(1, m) if r[k] and r[m - k])
    return [sign * a + c2 * b for a, b in zip(s, sq)]


# Lengths on both sides of where the iteration modulo each prime changes
# method, and past a power of two.
@pytest.mark.parametrize("n", [255, 256, 257, 520])
def test_long_composition_matches_the_integer_recurrence(n):
    inner = Fps.sin_series().add(Fps.from_poly([0, 0, 1]))
    got = scaled(Fps.exp_series().compose(inner).coeffs(n))
    assert got == exp_scaled(scaled(sin_plus_x2(n)))


@pytest.mark.parametrize("n, sign, c2", [(256, 1, 1), (300, -1, 1), (300, 1, 2**20)])
def test_long_reversion_substitutes_back_to_x(n, sign, c2):
    f = Fps.sin_series().scale(sign).add(Fps.from_poly([0, 0, c2]))
    r = scaled(f.revert().coeffs(n))
    assert sin_plus_square_scaled(r, sign, c2) == [0, 1] + [0] * (n - 2)


def run_capped(code, seconds=120, limit=4_000_000_000):
    """Runs code in a child with `limit` bytes (4 GB) of address space; its stdout."""
    prog = textwrap.dedent("""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))
    """).replace("CAP", str(limit)) + textwrap.dedent(code)
    r = subprocess.run([sys.executable, "-c", prog], capture_output=True, text=True, timeout=seconds)
    assert r.returncode == 0, r.stderr
    return r.stdout


def exp_sin_coefficients(n):
    """exp(sin x) by n e_n = sum k s_k e_(n-k), in Fractions."""
    s = [F(0)] * n
    fact = 1
    for k in range(1, n):
        fact *= k
        if k % 2 == 1:
            s[k] = F((-1) ** ((k - 1) // 2), fact)
    e = [F(1)] + [F(0)] * (n - 1)
    for m in range(1, n):
        e[m] = sum(k * s[k] * e[m - k] for k in range(1, m + 1, 2)) / m
    return e


def test_order_256_in_bounded_time_and_memory():
    out = run_capped("""
        import time
        import quenlith as q
        p = q.ExprPool(); x = p.symbol("x")
        t = time.process_time()
        s = q.series(q.exp(q.sin(x)), x, p.integer(0), 256)
        f = q.Fps.from_expr(q.exp(q.sin(x)), x, 256).coeffs(256)
        print(time.process_time() - t)
        # Each term c*x^k is read off its nodes by the referee.
        import sys
        sys.path.insert(0, TESTS)
        import sympy
        from referee import to_sympy
        kind, terms = s.expr.node()
        order = p.big_o(x ** p.integer(256))
        print(sum(term == order for term in terms))
        for term in terms:
            if term != order:
                c, k = to_sympy(term).as_coeff_exponent(sympy.Symbol("x"))
                print(k, c)
        print("FPS", *f)
    """.replace("TESTS", repr(str(Path(__file__).resolve().parent.parent))))
    lines = out.splitlines()
    assert float(lines[0]) < 10
    ref = exp_sin_coefficients(256)
    fps = [F(v) for v in lines[-1].split()[1:]]
    assert fps == ref
    assert int(lines[1]) >= 1
    got = {}
    for line in lines[2:-1]:
        k, c = line.split()
        got[int(k)] = F(c)
    assert got == {k: c for k, c in enumerate(ref) if c != 0}


def test_revert_to_600_coefficients_in_seconds():
    out = run_capped("""
        import time
        from fractions import Fraction as F
        import quenlith as q
        f = q.Fps.sin_series().add(q.Fps.from_poly([0, 0, 1]))
        t = time.process_time()
        r = f.revert()
        c = r.coeffs(600)
        print(time.process_time() - t)
        # f(r) = x, by the composition's own route, to 200 terms.
        print(f.compose(q.Fps.from_poly(c[:200])).coeffs(200) == [0, 1] + [0] * 198)
        print(*c[:40])
    """)
    lines = out.splitlines()
    # CPU seconds, which a busy machine does not stretch: about 0.5 s; it
    # took minutes by Lagrange inversion.
    assert float(lines[0]) < 60
    assert lines[1] == "True"
    assert [F(v) for v in lines[2].split()] == revert_by_newton(sin_plus_x2(40), 40)


def test_huge_coefficients_are_refused_before_allocating():
    big = 2 ** 200000
    r = Fps.from_poly([0, big, 1]).revert()
    with pytest.raises(ValueError, match="^power series coefficients would exceed the limit of 134217728 bits$"):
        r.coeffs(1000)
    c = Fps.from_poly([0, big, 1]).compose(Fps.from_poly([0, 1, big]))
    with pytest.raises(ValueError, match="^power series coefficients would exceed"):
        c.coeffs(1000)


# Operands whose coefficients pass the bound of one coefficient while the
# whole batch FLINT would build takes gigabytes: each was an abort of the
# process for want of memory. The 4 GB child would die the same way.
BATCH_TOO_LARGE = [
    "Fps.exp_series().compose(Fps.from_poly([0, 2**100000, 1]))",
    "Fps.from_poly([1] * 1000).compose(Fps.from_poly([0, 2**100000, 2**100000 + 1, 2**100000 + 3]))",
    "Fps.from_poly([F(1, 3)] * 400).compose(Fps.from_poly([0, 2**20000, F(1, 3)]))",
    "Fps.from_poly([0, 2**100000, 1]).revert()",
    "Fps.from_poly([0, 2**4000, F(1, 3)]).revert()",
]


def test_a_batch_too_large_for_flint_is_refused_before_it_runs():
    out = run_capped("""
        from fractions import Fraction as F
        import quenlith as q
        Fps = q.Fps
        for make, n in CASES:
            try:
                eval(make).coeffs(n)
                print("computed")
            except ValueError as e:
                print(e)
    """.replace("CASES", repr([(c, 1000 if "100000" in c else 400) for c in BATCH_TOO_LARGE])))
    assert out.splitlines() == ["power series coefficients would exceed the limit of 8589934592 bits"] * len(
        BATCH_TOO_LARGE)


def test_a_product_over_coprime_denominators_stays_small():
    # The common denominator of 2500 coefficients 1/p^k (p the first primes,
    # each about 1700 bits) has millions of bits, and every numerator over it
    # as many: the product once scaled them all, gigabytes, before any bound.
    out = run_capped("""
        from fractions import Fraction as F
        import quenlith as q
        ps, n, c = [], 2, 2
        while len(ps) < 2500:
            if all(c % p for p in ps if p * p <= c):
                ps.append(c)
            c += 1
        den = [p ** (1700 // p.bit_length()) for p in ps]
        h = q.Fps.from_poly([F(1, d) for d in den]).mul(q.Fps.from_poly([1, 1]))
        got = h.coeffs(2500)
        want = [F(1, den[0])] + [F(1, den[i]) + F(1, den[i - 1]) for i in range(1, 2500)]
        print(got == want)
    """, limit=1_500_000_000)
    assert out.split() == ["True"]
