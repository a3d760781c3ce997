"""Partial fractions against a short routine on python-flint's fmpq_poly.

apart(P/Q, x) with Q = prod_{i=1..D} (x + i)^(1 + i mod 2) * (x^2 + x + D)
and P random of degree deg Q - 1 with coefficients in [-9, 9], for
D = 5 ... 26. The peer (flint_apart below) factors Q, finds each numerator
by one modular inverse and writes it in powers of its factor; it takes P and
Q as fmpq_poly and returns its digits as fmpq_poly, while quenlith reads the
expression P/Q and builds the result expression, so its figure holds both
conversions besides.

Each row is timed pinned to whatever core the caller chose (taskset -c N),
quenlith and the peer in turn, as CPU time: the median of each and the
median of the per-repetition ratios. The closing line gives the growth
exponent of each side over the range of D.

Run with PYTHONPATH=build/dev/python taskset -c 3 .venv/bin/python bench/apart_peers.py
(--quick: D = 5, 10, 15 only)."""

import math
import random
import sys
import time
from fractions import Fraction
from statistics import median

import quenlith as q

try:
    import flint
except ImportError:
    flint = None


def flint_apart(P, Q):
    """[(digit, factor, power)] with P/Q = poly + sum digit / factor^power."""
    g = P.gcd(Q)
    P, Q = P // g, Q // g
    lc = Q.leading_coefficient()
    P, Q = P / lc, Q / lc
    poly, r = divmod(P, Q)
    _, factors = Q.factor()
    out = [(poly, flint.fmpq_poly([1]), 0)] if not poly.is_zero() else []
    for f, e in factors:
        f = f / f.leading_coefficient()
        fe = f ** e
        cofactor = Q // fe
        # s * cofactor = 1 modulo f^e, so r * s is the numerator over f^e.
        _, s, _ = (cofactor % fe).xgcd(fe)
        a = (r * s) % fe
        for j in range(e):
            a, d = divmod(a, f)
            if not d.is_zero():
                out.append((d, f, e - j))
    return out


def inputs(D, seed):
    rng = random.Random(seed)
    fq = flint.fmpq_poly([1]) if flint else None
    factors = [(i, 1 + i % 2) for i in range(1, D + 1)]
    deg_q = sum(m for _, m in factors) + 2
    coeffs = [rng.randint(-9, 9) for _ in range(deg_q)]
    coeffs[-1] = coeffs[-1] or 1
    if flint:
        for i, m in factors:
            fq *= flint.fmpq_poly([i, 1]) ** m
        fq *= flint.fmpq_poly([D, 1, 1])
        fp = flint.fmpq_poly(coeffs)
    else:
        fp = None
    return coeffs, factors, fp, fq


def q_input(coeffs, factors, D):
    pool = q.ExprPool()
    x = pool.symbol("x")
    num = pool.add([pool.integer(c) * x ** pool.integer(i) for i, c in enumerate(coeffs) if c])
    den = pool.mul([(x + pool.integer(i)) ** pool.integer(m) for i, m in factors] +
                   [x ** pool.integer(2) + x + pool.integer(D)])
    return num / den, x


def value(e, at):
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return Fraction(int(n[1]))
    if tag == "rational":
        return Fraction(int(n[1]), int(n[2]))
    if tag == "symbol":
        return at
    if tag == "add":
        return sum((value(c, at) for c in n[1]), Fraction(0))
    if tag == "mul":
        return math.prod((value(c, at) for c in n[1]), start=Fraction(1))
    if tag == "pow":
        return value(n[1], at) ** int(n[2].node()[1])
    raise AssertionError(n)


def fvalue(p, at):
    return sum((Fraction(int(c.p), int(c.q)) * at**i for i, c in enumerate(p.coeffs())), Fraction(0))


def cpu(f):
    t = time.process_time()
    f()
    return time.process_time() - t


def main():
    quick = "--quick" in sys.argv[1:]
    Ds = [5, 10, 15] if quick else [5, 8, 11, 14, 17, 20, 23, 26]
    print(f"{'D':>4s}{'deg Q':>7s}{'quenlith':>13s}{'fmpq_poly':>13s}{'ratio':>8s}")
    first = last = None
    for D in Ds:
        coeffs, factors, fp, fq = inputs(D, D)
        e, x = q_input(coeffs, factors, D)
        r = q.apart(e, x)
        at = Fraction(3, 7)
        assert value(r, at) == value(e, at)
        if flint is None:
            print(f"{D:4d}  quenlith {median(cpu(lambda: q.apart(e, x)) for _ in range(5)) * 1e3:.2f} ms")
            continue
        peer = flint_apart(fp, fq)
        assert sum((fvalue(d, at) / fvalue(f, at) ** k for d, f, k in peer), Fraction(0)) == value(e, at)
        # A few calls a repetition, so that each is well above the clock's grain.
        reps = max(1, int(0.02 / max(cpu(lambda: q.apart(e, x)), 1e-6)))
        tq, tf, ratios = [], [], []
        for _ in range(11):
            a = cpu(lambda: [q.apart(e, x) for _ in range(reps)]) / reps
            b = cpu(lambda: [flint_apart(fp, fq) for _ in range(reps)]) / reps
            tq.append(a)
            tf.append(b)
            ratios.append(a / b)
        mq, mf = median(tq), median(tf)
        print(f"{D:4d}{fq.degree():7d}{mq * 1e3:10.3f} ms{mf * 1e3:10.3f} ms{median(ratios):8.2f}", flush=True)
        first = first or (fq.degree(), mq, mf)
        last = (fq.degree(), mq, mf)
    if first and last and last[0] != first[0]:
        k = math.log(last[0] / first[0])
        print(f"growth exponent in deg Q: quenlith {math.log(last[1] / first[1]) / k:.2f}, "
              f"fmpq_poly {math.log(last[2] / first[2]) / k:.2f}")


if __name__ == "__main__":
    main()
