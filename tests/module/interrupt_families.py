"""One long call per family of core loops, and a short check of the same
family, for test_module_interrupt.py. Run as a script with a family name and
a way of handling SIGINT: it makes the long call, sends itself SIGINT while
the call computes, then runs the check on the interrupted pool and on a
fresh one and prints one JSON line with what happened."""
import array
import json
import math
import os
import random
import signal
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import sympy  # noqa: E402

import quenlith as q  # noqa: E402
from referee import to_sympy  # noqa: E402


def katsura(p, n):
    u = [p.symbol(f"u{i}") for i in range(n + 1)]

    def at(i):
        return u[abs(i)] if abs(i) <= n else p.integer(0)

    eqs = [p.add([at(j) for j in range(-n, n + 1)]) - 1]
    eqs += [p.add([at(j) * at(m - j) for j in range(-n, n + 1)]) - at(m) for m in range(n)]
    return eqs, u


def cyclic(p, n):
    x = [p.symbol(f"x{i}") for i in range(n)]
    eqs = [p.add([p.mul([x[(i + j) % n] for j in range(k)]) for i in range(n)]) for k in range(1, n)]
    return eqs + [p.mul(x) - 1], x


def symbols(p):
    return [p.symbol(s) for s in ("x", "y", "z", "t", "w", "a", "b", "c", "D")]


def exact(e):
    """The sympy value of an expression, its order term dropped."""
    node = e.node()
    if node[0] == "add":
        return sympy.Add(*(to_sympy(u) for u in node[1] if u.node()[0] != "big_o"))
    return to_sympy(e)


# Each family: (long call builder, check builder). A builder takes a pool and
# returns a function of no arguments. A check returns plain values: sympy
# expressions, numbers, strings or booleans, compared between the two pools.
def groebner(method, make, order, small):
    def long_call(p):
        eqs, vs = make(p)
        return lambda: getattr(q.GroebnerBasis, method)(eqs, vs, order)

    def check(p):
        eqs, vs = katsura(p, small)
        b = getattr(q.GroebnerBasis, method)(eqs, vs, order)
        probes = eqs + [eqs[0] * vs[1] + eqs[1] * vs[0], vs[0] - 1, vs[1] ** 2 - vs[0], vs[0] * vs[1] * eqs[-1] + 1]
        return lambda: [b.contains(e) for e in probes]

    return long_call, check


def primary_long(p):
    # Every reduction step of the first basis multiplies the 1176 terms of f
    # by g's leading coefficient, all of 520,000 bits: seconds a step, each
    # product a few thousandths of one.
    x, y = symbols(p)[:2]
    rng = random.Random(5)

    def big():
        return p.integer(rng.getrandbits(520_000) | 1)

    f = x**48 + p.add([big() * x**i * y**j for i in range(48) for j in range(48 - i)])
    g = big() * y**2 - 1
    return lambda: q.primary_decomposition([f, g], [x, y])


def primary_check(p):
    x, y = symbols(p)[:2]
    probes = [x - y, x + y, x**2 - 2, y**2 - 2, p.integer(1)]

    def run():
        comps = q.primary_decomposition([x**2 - 2, (x - y) ** 2 * (x + y)], [x, y])
        return sorted([c.primary().contains(e) for e in probes] + [c.associated_prime().contains(e) for e in probes]
                      for c in comps)

    return run


def series_long(p):
    # Parameter series past their size bounds are refused at once; erf has
    # no closed series route, so this one runs for seconds.
    x, y, z, t, w, a, b, c, D = symbols(p)
    return lambda: q.series(q.erf(x) * q.exp(y * x), x, p.integer(0), 120)


def series_check(p):
    x, y, z, t, w, a, b, c, D = symbols(p)
    return lambda: [exact(q.series(q.exp(a * q.sin(b * x)) / (1 - c * x - y * x**2), x, p.integer(0), 6).expr)]


def series_zero_decision_long(p):
    # Seconds: each coefficient of the tower is a sum of 2^15 products of
    # huge exponentials when expanded, whose balls the zero decision sums at
    # each of its precisions.
    x = symbols(p)[0]
    e = x
    for _ in range(16):
        e = q.exp(e) - e
    return lambda: q.series(e, x, p.integer(0), 4)


def inverse_of_order(n):
    def long_call(p):
        rng = random.Random(1)
        return q.Matrix([[p.integer(rng.randint(-10**9, 10**9)) for _ in range(n)] for _ in range(n)]).inverse

    return long_call


def inverse_check(p):
    m = q.Matrix([[p.integer((3 * i + j * j) % 7 - 3 + (5 if i == j else 0)) for j in range(5)] for i in range(5)])
    return lambda: [to_sympy(v) for row in m.inverse().to_list() for v in row]


def product_long(p):
    rng = random.Random(2)
    a, b = ([[p.integer(rng.getrandbits(200)) for _ in range(200)] for _ in range(200)] for _ in range(2))
    ma, mb = q.Matrix(a), q.Matrix(b)
    return lambda: ma @ mb


def product_check(p):
    a = q.Matrix([[p.integer(i + 2 * j) for j in range(4)] for i in range(3)])
    b = q.Matrix([[p.integer(i * j - 1) for j in range(2)] for i in range(4)])
    return lambda: [to_sympy(v) for row in (a @ b).to_list() for v in row]


def integrate_long(p):
    x = symbols(p)[0]
    return lambda: q.integrate(x**90 / (x**31 - 7 * x + 1)**6, x)


def integrate_check(p):
    x = symbols(p)[0]
    return lambda: [to_sympy(q.integrate(x**3 / (x**2 + 1) + 1 / (x**2 - 4), x).value)]


def limit_long(p):
    x = symbols(p)[0]
    return lambda: q.limit((q.exp(q.sin(x)) - q.exp(q.tan(x)))**12 / (q.sin(x) - q.tan(x))**12, x, p.integer(0))


def limit_check(p):
    x = symbols(p)[0]
    return lambda: [to_sympy(q.limit((q.exp(q.sin(x)) - q.exp(q.tan(x))) / (q.sin(x) - q.tan(x)), x, p.integer(0))),
                    to_sympy(q.limit((q.exp(x) - 1 - x) / x**2, x, p.integer(0)))]


def factor_long(p):
    x = symbols(p)[0]
    return q.UniPoly.from_symbolic(p.mul([x**k + 3 * k + 1 for k in range(1, 60)]), x).factor_z


def factor_check(p):
    x = symbols(p)[0]
    f = q.UniPoly.from_symbolic(p.mul([x**k + 3 * k + 1 for k in range(1, 6)]) * (x**4 - 1), x)
    return lambda: sorted((u.coefficients(), m) for u, m in f.factor_z().factor_list())


def dsolve_long(p):
    x, y, z, t, w, a, b, c, D = symbols(p)
    return lambda: q.dsolve(D - x**90 / (x**31 - 7 * x + 1)**6, x, y, [D])


def dsolve_check(p):
    x, y, z, t, w, a, b, c, D = symbols(p)
    return lambda: [to_sympy(s["y_of_x"]) for s in q.dsolve(D - x * y - x, x, y, [D])]


def solve_numerical_long(p):
    x, y, z, t, w = symbols(p)[:5]
    eqs = [x**7 + y * z - 1, y**7 - x * z + 2, z**7 + x * y * t - 3, t**7 - x - y - z + w, w**7 - x * y + 5]
    return lambda: q.solve_numerical(eqs, [x, y, z, t, w])


def solve_numerical_check(p):
    x, y = symbols(p)[:2]
    return lambda: [round(c, 9) for s in q.solve_numerical([x**3 - 2 * y - 1, y**2 - x], [x, y]) for c in s.coordinates]


def lll_long(p):
    digits = [str(sympy.N(sympy.sqrt(j) + sympy.log(j + 1), 1800)) for j in range(2, 70)]
    return lambda: q.guess_relation(digits, 5000)


def lll_check(p):
    digits = [str(sympy.N(v, 80)) for v in (sympy.pi, sympy.pi**2, sympy.pi + 2 * sympy.pi**2 - 3)]
    return lambda: [q.guess_relation(digits, 200)]


def power_series_long(p):
    f = q.Fps.exp_series().add(q.Fps.cos_series()).inverse().mul(q.Fps.atan_series())
    return lambda: f.coeff(9000)


def composition_long(p):
    # Several seconds, nearly all of it modulo one word-size prime after
    # another; the large x^2 term gives the reversion large coefficients, so
    # that many primes are needed.
    f = q.Fps.sin_series().add(q.Fps.from_poly([0, 0, 2**20]))
    return lambda: f.revert().coeffs(1000)


def reversion_exact_long(p):
    # Integer coefficients take FLINT's reversion over Q, several seconds
    # in one call.
    f = q.Fps.from_poly([0, 1] + [(-1) ** k * (2**20 - 3 * k) for k in range(999)])
    return lambda: f.revert().coeffs(1000)


def reversion_exact_check(p):
    f = q.Fps.from_poly([0, 1] + [(-1) ** k * (2**20 - 3 * k) for k in range(30)])
    return lambda: list(f.revert().coeffs(40))


def composition_check(p):
    f = q.Fps.sin_series().add(q.Fps.from_poly([0, 0, 1]))
    return lambda: list(f.revert().coeffs(40)) + list(q.Fps.exp_series().compose(f).coeffs(40))


def power_series_check(p):
    f = q.Fps.exp_series().add(q.Fps.cos_series()).inverse().mul(q.Fps.atan_series())
    return lambda: list(f.coeffs(12))


def batch_long(p):
    # About five seconds: a formula of some 600 operations at 10^6 points.
    x, y = symbols(p)[:2]
    e = p.add([q.sin(x * k + y) * q.exp(q.cos(y * k - x)) for k in range(1, 120)])
    f = q.compile_expr(e, [x, y])
    rng = random.Random(2)
    n = 10**6
    flat = array.array("d", [rng.uniform(-1, 1) for _ in range(2 * n)])
    return lambda: f.call_batch_raw(flat, 2, n)


def ball_long(p):
    # Minutes: a sine of a 10^5-bit ball at each of 2·10^4 levels.
    x = symbols(p)[0]
    e = x
    for _ in range(20000):
        e = q.sin(e) * 2 + x
    return lambda: q.interval_eval(e, {x: q.ArbBall(0.5)}, 100000)


def ball_precision_long(p):
    # Seconds in each of two MPFR functions of ten million bits.
    return lambda: q.interval_eval(q.exp(q.sin(p.integer(1))), {}, 10**7)


def ball_check(p):
    x = symbols(p)[0]
    return lambda: [q.interval_eval(q.sin(x) * 2 + x, {x: q.ArbBall(0.5)}, 200).mid]


def plot_long(p):
    # Minutes: 10^6 samples of a 3000-level expression, each one walked.
    x = symbols(p)[0]
    e = x
    for _ in range(3000):
        e = q.sin(e) + x
    return lambda: q.plot_svg(e, x, 0, 1, 640, 400, 10**6)


def plot_check(p):
    x = symbols(p)[0]
    return lambda: [q.plot_svg(q.sin(x) + x, x, 0, 1, 64, 40, 30)]


def near_singular_elliptic_sum(p, x, y):
    # Whole periods of the amplitude cost nothing, so each term's amplitude
    # lies just below a pole of the integrand, where the quadrature is slow.
    return p.add([q.elliptic_f(x + p.float(k * math.pi, 53), y) for k in range(60)])


def compiled_point_long(p):
    # About three seconds at one point of exact floats: a twentieth of a
    # second for each incomplete elliptic integral, near its singular
    # parameter.
    x, y = symbols(p)[:2]
    f = q.compile_expr(near_singular_elliptic_sum(p, x, y), [x, y])
    return lambda: f([1.5707, 0.999999])


def compiled_batch_long(p):
    # The same formula at three points: its parts are too long to stream.
    x, y = symbols(p)[:2]
    f = q.compile_expr(near_singular_elliptic_sum(p, x, y), [x, y])
    return lambda: f.call_batch_raw([1.5707, 1.5706, 1.5705, 0.999999, 0.999999, 0.999999], 2, 3)


def compiled_point_check(p):
    x, y = symbols(p)[:2]
    f = q.compile_expr(q.elliptic_f(x, y) + q.sin(x) * y, [x, y])
    return lambda: [f([0.5, 0.25]), f((2.0, -1.5))]


def batch_check(p):
    x, y = symbols(p)[:2]
    f = q.compile_expr(q.sin(x) * q.exp(y) + x * y, [x, y])
    return lambda: f.call_batch_raw([0.5, -1.0, 2.0, 0.25], 2, 2)


def factorint_long(p):
    # About four seconds: the sieve on a 200-bit product of two 100-bit primes.
    n = 1267650600228229401496703205361 * 1267650600228229401496703205277
    return lambda: q.nt_factorint(n)


def perfect_power_long(p):
    # The search for a perfect power in what trial division leaves of a
    # million-bit integer, about a minute.
    return lambda: q.nt_factorint("1" * 300000)


def integer_power_long(p):
    # A coefficient 3^(2^29) of half a billion bits, about five seconds.
    x = p.symbol("x")
    return lambda: q.MultiPoly.from_symbolic(p.integer(3) ** p.integer(2**29) * x + 1, [x])


def integer_power_check(p):
    x = p.symbol("x")
    return lambda: str(q.MultiPoly.from_symbolic(p.integer(3) ** p.integer(40) * x + 1, [x]))


def horner_long(p):
    # About five seconds: the dense coefficients and the nesting levels of a
    # Horner form of degree 2^22, the largest it makes.
    x = p.symbol("x")
    return lambda: q.horner(x ** p.integer(2**22) + x, x)


def horner_check(p):
    x = p.symbol("x")
    h = q.horner(p.integer(3) * x ** p.integer(5) - x ** p.integer(2) + p.integer(7), x)
    return lambda: [exact(h)]


def factorint_check(p):
    return lambda: [q.nt_factorint(2**64 + 1), q.nt_isprime(2**89 - 1)]


def sparse_gcd_long(p):
    # Seconds: interpolating in many variables is refused by its estimate,
    # so the long call is the dense gcd over Z that answers instead, two
    # variables of degree 400 in all and 200-bit coefficients.
    rng = random.Random(3)
    x, y = symbols(p)[:2]

    def dense2():
        return p.add([p.integer(rng.getrandbits(200) - 2**199) * x**i * y**j for i in range(201) for j in range(201)])

    a, b, c = dense2(), dense2(), dense2()
    f, g = q.MultiPoly.from_symbolic(a * c, [x, y]), q.MultiPoly.from_symbolic(b * c, [x, y])
    return lambda: q.gcd_sparse(f, g, 40, 20)


def triangularize_long(p):
    # Seconds in the Groebner basis before its storage bound refuses it.
    x, y = symbols(p)[:2]
    n = p.integer
    return lambda: q.triangularize([x ** n(40) + y ** n(40) - 1, x ** n(39) - y ** n(3) + 2], [x, y])


def triangularize_check(p):
    x, y = symbols(p)[:2]
    return lambda: [len(q.triangularize([x - 1, y**2 - 1], [x, y]))]


def sparse_gcd_check(p):
    x, y, z = symbols(p)[:3]
    c = x * y**2 + 3 * z - 1
    f = q.MultiPoly.from_symbolic(c * (x + y * z + 2), [x, y, z])
    g = q.MultiPoly.from_symbolic(c * (x * z - y + 5), [x, y, z])
    return lambda: [str(q.gcd_sparse(f, g, 10, 5))]


def dense(p, x, degree, bits, seed):
    rng = random.Random(seed)
    return p.add([p.integer(rng.getrandbits(bits) - 2 ** (bits - 1)) * x**k for k in range(degree + 1)])


def unipoly_gcd_long(p):
    # Seconds in one multimodular FLINT gcd of degree 60,000.
    x = symbols(p)[0]
    a, b, c = (dense(p, x, 30_000, 200, seed) for seed in (1, 2, 3))
    f, g = q.UniPoly.from_symbolic(a * c, x), q.UniPoly.from_symbolic(b * c, x)
    return lambda: f.gcd(g)


def unipoly_gcd_check(p):
    x = symbols(p)[0]
    f = q.UniPoly.from_symbolic((x**3 - 2 * x + 5) * (7 * x**2 + 1), x)
    g = q.UniPoly.from_symbolic((x**3 - 2 * x + 5) * (x - 4) ** 2, x)
    return lambda: [f.gcd(g).coefficients()]


def prs_long(p):
    # Seconds: pseudo-remainders of degree 300 whose coefficients grow to
    # thousands of bits.
    x = symbols(p)[0]
    f, g = dense(p, x, 300, 60, 1), dense(p, x, 299, 60, 2)
    return lambda: q.subresultant_prs(f, g, x)


def prs_check(p):
    x = symbols(p)[0]
    return lambda: [to_sympy(e) for e in q.subresultant_prs(x**5 - 3 * x**3 + x - 7, 4 * x**4 + x**2 - 2, x)]


def apart_long(p):
    # Seconds: 119 repeated linear factors, first taken one by one from the
    # denominator, then each solved against the product of the others.
    x = symbols(p)[0]
    return lambda: q.apart(x**10 / p.mul([(x - k) ** 4 for k in range(1, 120)]), x)


def apart_check(p):
    x = symbols(p)[0]
    return lambda: [to_sympy(q.apart((x**3 + 1) / ((x - 1) ** 2 * (x**2 + 2)), x))]


def compile_long(p):
    # Seconds: the walks that snapshot a million-level formula for the
    # interpreter.
    x = symbols(p)[0]
    e = x
    for _ in range(1_000_000):
        e = q.sin(e) + x
    return lambda: q.compile_expr(e, [x])


def compile_check(p):
    x, y = symbols(p)[:2]
    return lambda: [q.compile_expr(q.sin(x) * y + q.exp(x * y), [x, y])([0.5, -1.25])]


def horner_dense_long(p):
    # Seconds: the conversion of a dense sum of 600,000 monomials.
    x = symbols(p)[0]
    e = p.add([p.integer(k + 1) * x**k for k in range(600_000)])
    return lambda: q.horner(e, x)


def horner_dense_check(p):
    x = symbols(p)[0]
    return lambda: [to_sympy(q.horner(3 * x**4 - x**2 + 7 * x - 2, x))]


def crt_long(p):
    # Seconds: 400 word-size images of each of 11,000 coefficients.
    x, y = symbols(p)[:2]
    f = q.MultiPoly.from_symbolic((x + y + 3) ** 150, [x, y])
    primes = [int(q.nt_nextprime(2**60 + 1000 * i, False)) for i in range(400)]
    images = [q.modular_reduce(f, prime) for prime in primes]
    return lambda: q.modular_lift_crt(images, primes)


def crt_check(p):
    x, y = symbols(p)[:2]
    f = q.MultiPoly.from_symbolic((x - 2 * y + 7) ** 9 - 10**30 * x, [x, y])
    primes = [int(q.nt_nextprime(2**60 + 1000 * i, False)) for i in range(3)]
    return lambda: [str(q.modular_lift_crt([q.modular_reduce(f, prime) for prime in primes], primes))]


def factor_mod_p_long(p):
    # Seconds in one FLINT factorisation of degree 2000, the most allowed,
    # modulo a prime of 62 bits.
    prime = 2**62 - 57
    rng = random.Random(4)
    coeffs = [rng.randrange(prime) for _ in range(2000)] + [1]
    return lambda: q.factor_univariate_mod_p(coeffs, prime)


def factor_mod_p_check(p):
    return lambda: [sorted((tuple(f), e) for f, e in q.factor_univariate_mod_p([4, 0, 3, 1, 1], 7).factor_list())]


def pool_load_long(p):
    # Seconds: a pool file of six million nodes read back.
    x = symbols(p)[0]
    e = x
    for _ in range(3_000_000):
        e = q.sin(e) + x
    p.save_to("pool.bin")
    return lambda: q.ExprPool.load_from("pool.bin")


def pool_load_check(p):
    # A small pool read back and written again gives the same file.
    def run():
        small = q.ExprPool()
        y = small.symbol("y")
        (q.sin(y) * 3 + y**2 / 7).node()
        small.save_to("small.bin")
        q.ExprPool.load_from("small.bin").save_to("again.bin")
        return [Path("small.bin").read_bytes() == Path("again.bin").read_bytes()]

    return run


def ball_function_long(p):
    # Seconds in one MPFR exponential of ten million bits.
    b = q.ArbBall(0.5, 0.0, 10**7)
    return lambda: b.exp()


def ball_function_check(p):
    b = q.ArbBall(0.5, 0.0, 200)
    return lambda: [c.mid for c in (b.exp(), b.sin(), b.log(), b.sqrt(), b.cos())]


def linear_diophantine_long(p):
    # Seconds: the extended Euclidean algorithm on coefficients of half a
    # million bits, one step per partial quotient.
    x, y = symbols(p)[:2]
    return lambda: q.diophantine(p.integer(3**300_000) * x + p.integer(7**250_000) * y - 1, [x, y])


def linear_diophantine_check(p):
    x, y = symbols(p)[:2]

    def run():
        s = q.diophantine(p.integer(3**40) * x - p.integer(7**30) * y - 5, [x, y])
        return [to_sympy(e) for e in s.parametric]

    return run


def pell_long(p):
    # The continued fraction of the square root of 10^400 + 7 for the most
    # convergents the search takes, a few tenths of a second, ending in the
    # refusal that the unit lies past them: a finished call, made again
    # until the signal comes.
    x, y = symbols(p)[:2]
    d = p.integer(10**400 + 7)

    def call():
        try:
            q.diophantine(x**2 - d * y**2 - 1, [x, y])
        except q.DiophantineError:
            pass

    return call


def pell_check(p):
    x, y = symbols(p)[:2]

    return lambda: [to_sympy(v) for v in q.diophantine(x**2 - 61 * y**2 - 1, [x, y]).fundamental]


def dot_long(p):
    # Seconds: a DOT line for each of four million distinct nodes.
    x = symbols(p)[0]
    e = x
    for _ in range(2_000_000):
        e = q.sin(e) + x
    return lambda: q.plot_dot(e)


def dot_check(p):
    # Node ids differ between pools: the labels and the number of edges not.
    x, y = symbols(p)[:2]

    def run():
        lines = q.plot_dot(q.sin(x * y) + q.sin(x * y) ** 2).splitlines()
        return sorted(s.split("label=")[1] for s in lines if "label=" in s) + [sum("->" in s for s in lines)]

    return run


FAMILIES = {
    "groebner_cyclic7_grevlex": groebner("compute", lambda p: cyclic(p, 7), "grevlex", 3),
    "groebner_f5_katsura8": groebner("compute_f5", lambda p: katsura(p, 8), "grevlex", 3),
    "groebner_katsura7_lex": groebner("compute", lambda p: katsura(p, 7), "lex", 3),
    "primary_decomposition": (primary_long, primary_check),
    "series": (series_long, series_check),
    "series_zero_decision": (series_zero_decision_long, series_check),
    "matrix_inverse": (inverse_of_order(200), inverse_check),
    # Seconds, for the handlers under which the calls run to their end.
    "shorter_inverse": (inverse_of_order(120), inverse_check),
    "integrate": (integrate_long, integrate_check),
    "limit": (limit_long, limit_check),
    "factor": (factor_long, factor_check),
    "dsolve": (dsolve_long, dsolve_check),
    "solve_numerical": (solve_numerical_long, solve_numerical_check),
    "lll": (lll_long, lll_check),
    "power_series": (power_series_long, power_series_check),
    "power_series_composition": (composition_long, composition_check),
    "power_series_reversion_exact": (reversion_exact_long, reversion_exact_check),
    "batch_evaluation": (batch_long, batch_check),
    "compiled_point": (compiled_point_long, compiled_point_check),
    "compiled_batch_of_long_parts": (compiled_batch_long, compiled_point_check),
    "ball_evaluation": (ball_long, ball_check),
    "ball_evaluation_precision": (ball_precision_long, ball_check),
    "plot": (plot_long, plot_check),
    "factorint": (factorint_long, factorint_check),
    "factorint_perfect_power": (perfect_power_long, factorint_check),
    "integer_power_coefficient": (integer_power_long, integer_power_check),
    "sparse_gcd": (sparse_gcd_long, sparse_gcd_check),
    "triangularize": (triangularize_long, triangularize_check),
    "dot_graph": (dot_long, dot_check),
    "unipoly_gcd": (unipoly_gcd_long, unipoly_gcd_check),
    "subresultant_prs": (prs_long, prs_check),
    "apart": (apart_long, apart_check),
    "compile": (compile_long, compile_check),
    "horner_dense_sum": (horner_dense_long, horner_dense_check),
    "crt_lift": (crt_long, crt_check),
    "factor_mod_p": (factor_mod_p_long, factor_mod_p_check),
    "pool_load": (pool_load_long, pool_load_check),
    "ball_function": (ball_function_long, ball_function_check),
    "linear_diophantine": (linear_diophantine_long, linear_diophantine_check),
    "pell": (pell_long, pell_check),
    "horner_high_degree": (horner_long, horner_check),
    "matrix_product": (product_long, product_check),
}


def same(a, b):
    if isinstance(a, sympy.Basic) or isinstance(b, sympy.Basic):
        return sympy.simplify(sympy.sympify(a) - sympy.sympify(b)) == 0
    return a == b


class Raised(Exception):
    pass


# When the program's handler last ran: (monotonic, process CPU seconds).
handled = {"at": None}


def quiet(signum, frame):
    quiet.calls += 1
    handled["at"] = time.monotonic(), time.process_time()


quiet.calls = 0


def raising(signum, frame):
    handled["at"] = time.monotonic(), time.process_time()
    raise Raised()


HANDLERS = {"default": signal.default_int_handler, "raising": raising, "quiet": quiet, "ignored": signal.SIG_IGN}
# Modes of signals other than SIGINT, whose handlers Python runs only between
# bytecodes as well: the usual way to bound a call's time, and to end a
# program gracefully. SIGINT keeps Python's own handler meanwhile.
OTHER_SIGNALS = {"alarm": (signal.SIGALRM, raising), "terminate": (signal.SIGTERM, raising),
                 "alarm_quiet": (signal.SIGALRM, quiet)}


# Seconds into a core call at which SIGINT comes.
DELAY = 0.5


class Ring:
    """Sends this process the signal DELAY seconds after a core call has let
    go of the interpreter lock, and only while one computes. The switch
    interval is longer than any run, so that a thread holding the lock keeps
    it until a core call lets it go; the ring needs the lock to start its
    wait and to send, so it does both only while a call computes, however
    busy the machine. A process-directed signal, as a timer's or another
    process's: any thread of the process may take it."""

    def __init__(self, signum=signal.SIGINT):
        self.signum = signum
        self.armed = threading.Event()
        self.fired = threading.Event()
        self.sent = self.sent_cpu = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.switch = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        self.thread.start()

    def run(self):
        self.armed.wait()
        time.sleep(DELAY)
        self.sent, self.sent_cpu = time.monotonic(), time.process_time()
        os.kill(os.getpid(), self.signum)
        self.fired.set()

    def close(self):
        sys.setswitchinterval(self.switch)


def call_on(mode, call, ring):
    """The outcome of the call and when it was caught. The call is made again
    until the signal has come, so that it comes during a call on a machine of
    any speed. In mode "thread" the call runs on another thread, which Ctrl-C
    leaves alone: the main thread, waiting for it, gets the KeyboardInterrupt.
    Under an ignored SIGINT the calls go on until the ring has sent it."""
    if mode == "thread":
        # Python's own handler, which a process started with SIGINT ignored
        # would not have.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        done = {"calls": 0, "lost": False}
        caught = None

        def work():
            ring.armed.set()
            try:
                while caught is None:
                    call()
                    done["calls"] += 1
            except BaseException:
                done["lost"] = True

        worker = threading.Thread(target=work)
        worker.start()
        while worker.is_alive():
            try:
                worker.join()
            except KeyboardInterrupt:
                caught = time.monotonic()
        return ("lost" if done["lost"] or done["calls"] == 0 else "finished"), caught
    if mode in OTHER_SIGNALS:
        signum, handler = OTHER_SIGNALS[mode]
        signal.signal(signal.SIGINT, signal.default_int_handler)
        signal.signal(signum, handler)
    else:
        signal.signal(signal.SIGINT, HANDLERS[mode])
    try:
        ring.armed.set()
        call()
        while not ring.fired.is_set():
            call()
        return "finished", None
    except KeyboardInterrupt:
        return "interrupted", time.monotonic()
    except Raised:
        return "raised", time.monotonic()


def main(name, mode):
    long_call, check = FAMILIES[name]
    p = q.ExprPool()
    call = long_call(p)
    ring = Ring(OTHER_SIGNALS[mode][0] if mode in OTHER_SIGNALS else signal.SIGINT)
    try:
        outcome, caught = call_on(mode, call, ring)
    finally:
        ring.close()
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for signum, _ in OTHER_SIGNALS.values():
        signal.signal(signum, signal.SIG_DFL)
    used = check(p)()
    fresh = check(q.ExprPool())()
    agree = len(used) == len(fresh) and all(same(a, b) for a, b in zip(used, fresh))
    at, cpu = handled["at"] or (None, None)
    print(json.dumps({"outcome": outcome, "caught": caught, "sent": ring.sent, "same": agree,
                      "handled": quiet.calls, "handled_at": at, "handled_cpu": cpu, "sent_cpu": ring.sent_cpu}),
          flush=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
