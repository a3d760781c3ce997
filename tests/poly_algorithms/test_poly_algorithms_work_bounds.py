"""Size and work bounds of the polynomial entries, and the interpreter lock
released during their long computations."""

import sys
import threading
import time

import pytest

import quenlith as q
from quenlith import MultiPoly, UniPoly


@pytest.fixture
def px():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


REFUSED = [
    ("multi factor, degree 2^31", lambda p, x, y: MultiPoly.from_symbolic(x ** (2**31) - y ** (2**31), [x, y]).factor_z(),
     q.FactorError, "E-POLY-014", "polynomial degree exceeds the factorization limit 2000"),
    ("uni factor, degree 2^24", lambda p, x, y: UniPoly.from_symbolic(x ** (2**24) - 1, x).factor_z(),
     q.FactorError, "E-POLY-014", "polynomial degree exceeds the factorization limit 2000"),
    ("uni factor, 70000-bit coefficient", lambda p, x, y: UniPoly.from_symbolic(x - 2**70000, x).factor_z(),
     q.FactorError, "E-POLY-015", "polynomial coefficients exceed the factorization limit of 65536 bits"),
    ("multi factor, 70000-bit coefficient", lambda p, x, y: MultiPoly.from_symbolic(x * y - 2**70000, [x, y]).factor_z(),
     q.FactorError, "E-POLY-015", "polynomial coefficients exceed the factorization limit of 65536 bits"),
    ("factor mod p, degree 3e6", lambda p, x, y: q.factor_univariate_mod_p([1] * (3 * 10**6), 101),
     q.FactorError, "E-POLY-014", "polynomial degree exceeds the factorization limit 2000"),
    ("mignotte, total degree 2^33 - 2",
     lambda p, x, y: q.modular_mignotte_bound(MultiPoly.from_symbolic(x ** (2**32 - 1) * y ** (2**32 - 1), [x, y])),
     q.ModularError, "E-MOD-005", "coefficient bound exceeds the size limit of 16777216 bits"),
    ("real roots, degree 2^20", lambda p, x, y: q.real_roots(x ** (2**20) - 2, x),
     q.RealRootError, "E-ROOT-004", "real-root isolation accepts polynomials of degree at most 4096"),
    ("real roots, 10^100000", lambda p, x, y: q.real_roots(x**2 - 10**100000, x),
     q.RealRootError, "E-ROOT-005", "real-root isolation accepts coefficients of at most 16384 bits"),
    ("refine root, degree 2^20", lambda p, x, y: q.refine_root(x ** (2**20) - 2, q.real_roots(x**2 - 2, x)[1], x),
     q.RealRootError, "E-ROOT-004", "real-root isolation accepts polynomials of degree at most 4096"),
    ("resultant, bivariate degree 40", lambda p, x, y: q.resultant((x + y + 1) ** 40, (x - y + 2) ** 40, x),
     q.ResultantError, "E-RES-004", "resultant computation exceeds the work limit 4194304"),
    ("rational function gcd, degree 10^4",
     lambda p, x, y: q.RationalFunction.from_symbolic(x**10000 - y**10000, x - y, [x, y]),
     q.ConversionError, "E-POLY-012", "polynomial degree exceeds the limit 4096"),
    ("subresultant sequence, degree 4e6", lambda p, x, y: q.subresultant_prs(x ** (4 * 10**6) + 1, x ** (4 * 10**6 - 1) + x, x),
     q.ResultantError, "E-RES-004", "resultant computation exceeds the work limit 134217728"),
]


@pytest.mark.parametrize("call, exc, code, text", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_oversized_inputs_are_refused_before_the_work(px, call, exc, code, text):
    with pytest.raises(exc) as ei:
        call(*px)
    assert str(ei.value) == text
    assert ei.value.code == code


def test_inputs_below_the_bounds_still_give_exact_answers(px):
    p, x, y = px
    # Res((x - a)^k, (x - b)^k) = (a - b)^(k^2), here a - b = 1 - 2y.
    r = q.resultant((x + y + 1) ** 12, (x - y + 2) ** 12, x).value
    assert q.poly_normal(r, [y]) == q.poly_normal((1 - 2 * y) ** 144, [y])
    big = 2**60000
    f = UniPoly.from_symbolic((x - big) * (3 * x + 1), x).factor_z()
    assert sorted(g.coefficients() for g, _ in f.factor_list()) == sorted([[-big, 1], [1, 3]])
    # ±2^8000 are roots whose polynomial has a 16001-bit coefficient.
    roots = q.real_roots(x**2 - 4**8000, x)
    ends = [(r.lo_exact(), r.hi_exact()) for r in roots]
    assert ends == [((str(-(2**8000)), "1"),) * 2, ((str(2**8000), "1"),) * 2]
    # (x^n - y^n)/(x - y) reduces to the sum of x^k·y^(n-1-k).
    n = 4096
    rf = q.RationalFunction.from_symbolic(x**n - y**n, x - y, [x, y])
    quotient = p.add([x**k * y ** (n - 1 - k) for k in range(n)])
    assert (rf.numer() - MultiPoly.from_symbolic(quotient, [x, y])).is_zero()
    assert (rf.denom() - MultiPoly.from_symbolic(p.integer(1), [x, y])).is_zero()
    # Trailing zero coefficients do not count toward the degree.
    fp = q.factor_univariate_mod_p([1, 1] + [0] * 10**6, 7)
    assert fp.factor_list() == [([1, 1], 1)]


LONG = [
    # x**n - 1 splits into cyclotomic factors in milliseconds; a product of
    # two dense halves still has to go through the factoriser.
    ("uni factor", lambda p, x, y: UniPoly.from_symbolic((x**512 + x + 1) * (x**512 - x + 3), x).factor_z()),
    ("multi factor", lambda p, x, y: MultiPoly.from_symbolic(x**700 - y**700, [x, y]).factor_z()),
    ("factor mod p", lambda p, x, y: q.factor_univariate_mod_p(list(range(1, 1200)), 1000003)),
    ("real roots", lambda p, x, y: q.real_roots(x**3000 - 2, x)),
    ("resultant", lambda p, x, y: q.resultant((x + y + 1) ** 18, (x - y + 2) ** 18, x)),
    ("subresultant sequence", lambda p, x, y: q.subresultant_prs(
        p.add([p.integer((7 * k) % 19 - 9) * x**k for k in range(301)]),
        p.add([p.integer((5 * k) % 17 - 8) * x**k for k in range(300)]), x)),
]


@pytest.mark.parametrize("call", [r[1] for r in LONG], ids=[r[0] for r in LONG])
def test_long_computations_let_other_threads_run(px, call):
    # With a switch interval far beyond the computation, the main thread can
    # only run while the worker is busy if a call gives up the lock itself.
    # The worker calls again until the main thread has run (for a minute at
    # most), so that a call that is over before the main thread wakes on a
    # busy machine is met by the next one.
    seen, state = threading.Event(), {"calls": 0, "finished": False}

    def work():
        deadline = time.monotonic() + 60
        while not seen.is_set() and time.monotonic() < deadline:
            call(*px)
            state["calls"] += 1
        state["finished"] = True

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        t = threading.Thread(target=work)
        t.start()
        running = not state["finished"]
        seen.set()
        t.join()
    finally:
        sys.setswitchinterval(old)
    assert running and state["finished"] and state["calls"] >= 1
