"""Partial fractions of a denominator given as a product of powers, against
the same denominator expanded, python-flint (flint_apart of
bench/apart_peers.py, which factors the expanded denominator) and sympy.

Rows: the product (x + 6)^4 (x + 7)^3 (x + 16) (x^3 - 2x + 3)^3 (x^3 - 5x + 5)
under 1; prod_{i <= n} (x^4 + i x + 1) under x^5 + 1 (its expansion needs
the van Hoeij factoriser: the quartics are irreducible); and 30 random
denominators of degree 18 to 26, products of powers of random factors of
degree 1 to 3 with coefficients in [-30, 30], under random numerators of
lower degree (the median of the 30 ratios, and how many have expanded
coefficients past 2^63).

Each ratio is of CPU times taken in turn (bench/timing.py), the median over
the runs. Every answer is checked against the input's value at a point, the
peer's too.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/apart_factored_peers.py
(--quick: fewer runs and random rows)."""

import random
import sys
from fractions import Fraction
from pathlib import Path
from statistics import median

sys.path.insert(0, str(Path(__file__).resolve().parent))

import flint  # noqa: E402
import sympy  # noqa: E402

import quenlith as q  # noqa: E402
from apart_peers import flint_apart, fvalue, value  # noqa: E402
from timing import cpu_per_call, cpu_timed, reps_for, rounds  # noqa: E402

AT = Fraction(3, 7)


def per_call(f, seconds=0.02):
    """f made into a call returning the CPU time of one f, over enough calls
    that the clock's grain does not count."""
    reps = reps_for(f, seconds)
    return lambda: cpu_per_call(f, reps)


class Case:
    """num / prod(base_k^m_k), each polynomial a list of integer coefficients
    from the constant term up."""

    def __init__(self, num, factors):
        self.num, self.factors = num, factors
        self.fq = flint.fmpq_poly(num)
        self.den = flint.fmpq_poly([1])
        for b, m in factors:
            self.den *= flint.fmpq_poly(b) ** m
        self.pool = q.ExprPool()
        p, x = self.pool, self.pool.symbol("x")
        self.x = x
        poly = lambda cs: p.add([p.integer(c) * x ** p.integer(i) for i, c in enumerate(cs) if c])  # noqa: E731
        self.factored = poly(num) / p.mul([poly(b) ** p.integer(m) for b, m in factors])
        self.expanded = poly(num) / poly([int(c) for c in self.den.coeffs()])
        X = sympy.Symbol("x")
        spoly = lambda cs: sum(c * X**i for i, c in enumerate(cs))  # noqa: E731
        self.sympy = (spoly(num) / sympy.Mul(*(spoly(b) ** m for b, m in factors)), X)

    def big(self):
        return max(abs(int(c)) for c in self.den.coeffs()) >= 2**63

    def check(self):
        want = fvalue(self.fq, AT) / fvalue(self.den, AT)
        for e in (self.factored, self.expanded):
            assert value(q.apart(e, self.x), AT) == want
        peer = flint_apart(self.fq, self.den)
        assert sum((fvalue(d, AT) / fvalue(f, AT) ** k for d, f, k in peer), Fraction(0)) == want
        assert q.apart(self.factored, self.x) == q.apart(self.expanded, self.x)

    def sides(self, with_sympy):
        x = self.x
        fs = [per_call(lambda: q.apart(self.factored, x)), per_call(lambda: q.apart(self.expanded, x)),
              per_call(lambda: flint_apart(self.fq, self.den))]
        if with_sympy:
            fs.append(cpu_timed(lambda: sympy.apart(*self.sympy)))
        return fs


def ratios(case, runs, with_sympy):
    case.check()
    times = rounds(case.sides(with_sympy), runs)
    meds = [median(t) for t in times]
    rs = [median(a / b for a, b in zip(times[0], t)) for t in times[1:]]
    return meds, rs


def random_case(rng):
    factors, deg = [], 0
    target = rng.randint(18, 26)
    while deg < target:
        d = rng.randint(1, min(3, target - deg))
        b = [rng.randint(-30, 30) for _ in range(d)] + [rng.randint(1, 5)]
        m = rng.randint(1, min(3, (target - deg) // d))
        factors.append((b, m))
        deg += d * m
    num = [rng.randint(-9, 9) for _ in range(rng.randint(1, deg))]
    num[-1] = num[-1] or 1
    return Case(num, factors)


def main():
    quick = "--quick" in sys.argv[1:]
    runs = 5 if quick else 9
    print(f"{'row':28s}{'factored':>13s}{'expanded':>13s}{'fmpq_poly':>13s}{'sympy':>13s}"
          f"{'/expanded':>11s}{'/fmpq':>8s}{'/sympy':>8s}")

    def show(name, meds, rs):
        cells = "".join(f"{t * 1e3:10.3f} ms" for t in meds) + " " * 13 * (4 - len(meds))
        print(f"{name:28s}{cells}" + "".join(f"{r:{w}.2f}" for r, w in zip(rs, (11, 8, 8))), flush=True)

    issue = Case([1], [([6, 1], 4), ([7, 1], 3), ([16, 1], 1), ([3, -2, 0, 1], 3), ([5, -5, 0, 1], 1)])
    show("issue example", *ratios(issue, runs, True))
    for n in (10, 20, 30):
        case = Case([1, 0, 0, 0, 0, 1], [([1, i, 0, 0, 1], 1) for i in range(1, n + 1)])
        show(f"prod_(i<={n}) (x^4+ix+1)", *ratios(case, 3 if n == 30 else runs, n <= 10))
    rng = random.Random(7)
    cases = [random_case(rng) for _ in range(10 if quick else 30)]
    rows = [ratios(c, 3, False) for c in cases]
    meds = [median(r[0][k] for r in rows) for k in range(3)]
    rs = [median(r[1][k] for r in rows) for k in range(2)]
    big = sum(c.big() for c in cases)
    show(f"random, deg 18-26 ({big} > 2^63)", meds, rs)


if __name__ == "__main__":
    main()
