"""One call per family of core work under an address-space cap, for
test_module_memory.py. Run as a script with a family name and either
"probe", to print how far the call makes the address space grow, or the
bytes of room to leave under the cap: then the call is made on a fresh pool
with the address space capped that far above what the process holds, the
cap is lifted, and the call is made again on the same pool and on a fresh
one. It prints one JSON line: what the capped call did ("answer", "wrong",
"MemoryError" or another exception's name) and whether the pool then
answered as the fresh one does. Each run is a process of its own, so that
memory freed by an earlier call does not serve the capped one; sympy is
read only once the cap is lifted."""
import json
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent))

import address_space  # noqa: E402
import quenlith as q  # noqa: E402
from address_space import vm  # noqa: E402


def to_sympy(e):
    from referee import to_sympy as convert

    return convert(e)


def symbols(p):
    return [p.symbol(s) for s in ("x", "y", "z")]


def expr(r):
    return to_sympy(r.value)


def exprs(rows):
    return [to_sympy(v) for row in rows for v in row]


# Each family: make(p) -> (call, read). call() makes the capped call and
# returns what the core gave; read(result) turns it into plain values or
# sympy expressions to compare, once the cap is lifted.
def product_of_order(n):
    def family(p):
        x = symbols(p)[0]
        d = p.integer(1)
        for j in range(1, n + 1):
            d = d * (x + j)
        return lambda: q.simplify_expanded(d), expr

    return family


expanded_product = product_of_order(150)


def rational_product(p):
    x = symbols(p)[0]
    d = p.integer(1)
    for j in range(1, 31):
        d = d * (x + p.rational(1, j))
    return lambda: q.simplify_expanded(d), expr


def big_integers(p):
    a, b = p.integer(3**100000), p.integer(7**57000)
    return lambda: q.simplify(a - b), expr


def poly_normal(p):
    x, y, z = symbols(p)
    e = p.mul([x + y * j + z**2 - j for j in range(1, 9)])
    return lambda: q.poly_normal(e, [x, y, z]), to_sympy


def integrate(p):
    x = symbols(p)[0]
    return lambda: q.integrate(x**3 / (x**2 + 1) + 1 / (x**2 - 4), x), expr


def apart(p):
    x = symbols(p)[0]
    return lambda: q.apart((x**3 + 1) / ((x - 1) ** 2 * (x**2 + 2)), x), to_sympy


def series(p):
    x = symbols(p)[0]

    def read(s):
        return [to_sympy(u) for u in s.expr.node()[1] if u.node()[0] != "big_o"]

    return lambda: q.series(q.exp(q.sin(x)), x, p.integer(0), 12), read


def limit(p):
    x = symbols(p)[0]
    return lambda: q.limit((q.exp(q.sin(x)) - q.exp(q.tan(x))) / (q.sin(x) - q.tan(x)), x, p.integer(0)), to_sympy


def power_series(p):
    f = q.Fps.exp_series().add(q.Fps.cos_series()).inverse().mul(q.Fps.atan_series())
    return lambda: [f.coeff(k) for k in (10, 40, 80)], list


def groebner(p):
    x, y, z = symbols(p)
    eqs = [x + 2 * y + 2 * z - 1, x**2 + 2 * y**2 + 2 * z**2 - x, 2 * x * y + 2 * y * z - y]
    probes = [eqs[0] * y, x - 1, y**3 - z, eqs[1] + eqs[2] * x]
    return lambda: [q.GroebnerBasis.compute(eqs, [x, y, z], "grevlex").contains(e) for e in probes], list


def matrix(p):
    rng = random.Random(7)
    m = q.Matrix([[p.integer(rng.randint(-99, 99)) for _ in range(8)] for _ in range(8)])
    s = q.Matrix([[p.integer((i * j + i) % 5 - 2) for j in range(7)] for i in range(6)])
    e = q.Matrix([[p.integer(v) for v in row] for row in ([2, 1, 0], [1, 2, 0], [0, 0, 3])])

    def call():
        return m.det(), m.rank(), s.rank(), m.inverse(), s.nullspace(), e.eigenvects()

    def read(r):
        det, rank_m, rank_s, inv, null, eig = r
        return ([to_sympy(det), rank_m, rank_s] + exprs(inv.to_list()) + [exprs(b.to_list()) for b in null]
                + sorted((str(to_sympy(val)), k, len(vs)) for val, k, vs in eig))

    return call, read


def helper_inverse(p):
    # Long enough for a helper thread.
    rng = random.Random(9)
    m = q.Matrix([[p.integer(rng.randint(-2**30, 2**30)) for _ in range(40)] for _ in range(40)])
    return m.inverse, lambda inv: exprs(row[:2] for row in inv.to_list())


def lll(p):
    rows = [[1, 0, 0, 31415926], [0, 1, 0, 27182818], [0, 0, 1, 14142135]]
    return lambda: q.lat_lll_reduce_rows(rows), list


def factors(f):
    return sorted((u.coefficients(), k) for u, k in f.factor_list())


def unipoly(p):
    x = symbols(p)[0]
    f = q.UniPoly.from_symbolic(p.mul([x**k + 3 * k + 1 for k in range(1, 9)]) * (x**4 - 1), x)
    g = q.UniPoly.from_symbolic((x**4 - 1) * (x**3 + 5), x)
    return lambda: (f.factor_z(), f.gcd(g)), lambda r: [factors(r[0]), r[1].coefficients()]


def helper_factor(p):
    # Degree 120: FLINT's factorisation runs on a helper thread.
    x = symbols(p)[0]
    f = q.UniPoly.from_symbolic(p.mul([x**k + 3 * k + 1 for k in range(1, 16)]), x)
    return f.factor_z, factors


def multipoly(p):
    x, y, z = symbols(p)
    f = q.MultiPoly.from_symbolic((x * y + z**2 - 3) * (x**2 - y * z + 1) ** 2, [x, y, z])
    return f.factor_z, lambda r: sorted((str(u), k) for u, k in r.factor_list())


def resultant(p):
    x, y = symbols(p)[:2]
    return lambda: q.resultant(x**5 - y * x**2 + 3, x**4 + y**2 * x - 7, x), expr


def real_roots(p):
    x = symbols(p)[0]
    return (lambda: q.real_roots(x**9 - 5 * x**4 + 3 * x - 1, x),
            lambda rs: [(r.lo_exact(), r.hi_exact()) for r in rs])


def factorint(p):
    return lambda: q.nt_factorint(str(1000003 * 999999000001 * (2**61 - 1))), list


def ball(p):
    b = q.ArbBall(0.5, 0.0, 10**5)
    return lambda: (b.exp(), b.sin()), lambda r: [u.mid for u in r]


def interval(p):
    x = symbols(p)[0]
    return lambda: q.interval_eval(q.sin(x) * 2 + x, {x: q.ArbBall(0.5)}, 10**5), lambda b: b.mid


def threads(p):
    # Eight threads at once, each expanding products of its own: under a cap
    # any of them may run short.
    import concurrent.futures

    x = symbols(p)[0]
    products = []
    for t in range(8):
        d = p.integer(1)
        for j in range(1, 41):
            d = d * (x + j + t)
        products.append(d)
    workers = concurrent.futures.ThreadPoolExecutor(8)
    # The threads start now, before any cap.
    list(workers.map(lambda _: q.simplify_expanded(x + 1), range(64)))

    def call():
        futures = [workers.submit(q.simplify_expanded, d) for d in products]
        out, failures = [], []
        for f in futures:
            try:
                out.append(f.result())
            except BaseException as e:  # noqa: BLE001 - passed on below
                failures.append(e)
        if any(not isinstance(e, MemoryError) for e in failures):
            raise next(e for e in failures if not isinstance(e, MemoryError))
        if failures:
            raise MemoryError
        return out

    return call, lambda rs: [expr(r) for r in rs]


long_product = product_of_order(300)


def random_matrix(p, rows, cols, bits, seed):
    rng = random.Random(seed)
    return q.Matrix([[p.integer(rng.randint(-2**bits, 2**bits)) for _ in range(cols)] for _ in range(rows)])


def helper_det(p):
    m = random_matrix(p, 70, 70, 31, 11)
    return m.det, to_sympy


def helper_nullspace(p):
    m = random_matrix(p, 60, 61, 31, 12)
    return m.nullspace, lambda bs: [exprs(b.to_list()) for b in bs]


def helper_charpoly(p):
    m = random_matrix(p, 40, 40, 31, 13)
    def read(r):
        # The variable is a fresh symbol of each call: compared as one.
        import sympy

        return to_sympy(r[0]).subs(to_sympy(r[1]), sympy.Symbol("lam"))

    return m.characteristic_polynomial_lambda_minus_m, read


def bivariate_resultant(p):
    x, y = symbols(p)[:2]
    rng = random.Random(14)

    def poly():
        return p.add([p.integer(rng.randint(-99, 99)) * x**i * y**j for i in range(19) for j in range(19 - i)])

    f, g = poly(), poly()
    return lambda: q.resultant(f, g, x), expr


def factorint_91_bits(p):
    return lambda: q.nt_factorint(str((2**31 - 1) * (2**61 - 1))), list


expanded_product.__name__, long_product.__name__ = "expanded_product", "long_product"
FAMILIES = {f.__name__: f for f in (
    expanded_product, rational_product, big_integers, poly_normal, integrate, apart, series, limit, power_series,
    groebner, matrix, helper_inverse, lll, unipoly, helper_factor, multipoly, resultant, real_roots, factorint, ball,
    interval, threads, long_product, helper_det, helper_nullspace, helper_charpoly, bivariate_resultant,
    factorint_91_bits)}


def same(a, b):
    import sympy

    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(same(u, v) for u, v in zip(a, b))
    if isinstance(a, sympy.Basic) or isinstance(b, sympy.Basic):
        return sympy.expand(sympy.sympify(a) - sympy.sympify(b)) == 0
    return a == b


def main(name, mode):
    make = FAMILIES[name]
    p = q.ExprPool()
    call, read = make(p)
    if mode == "probe":
        base, peak = vm("VmSize"), vm("VmPeak")
        call()
        # The peak before may have been higher than the call's.
        print(json.dumps({"growth": max(vm("VmPeak") - max(peak, base), vm("VmSize") - base)}), flush=True)
        return
    address_space.cap(vm("VmSize") + int(mode))
    try:
        got = call()
        outcome = "answer"
    except MemoryError:
        outcome = "MemoryError"
    except BaseException as e:  # noqa: BLE001 - the outcome names it
        outcome = type(e).__name__
    address_space.lift()
    sys.set_int_max_str_digits(0)
    fresh_call, _ = make(q.ExprPool())
    want = read(fresh_call())
    if outcome == "answer" and not same(read(got), want):
        outcome = "wrong"
    print(json.dumps({"outcome": outcome, "after": same(read(call()), want)}), flush=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
