"""MultiPoly products against python-flint's fmpz_mpoly (lex).

(a) Monagan-Pearce: F = (1 + x + y + 2z^2 + 3t^3 + 5u^5)^k, G the same with
    the variables reversed, F * G (5,821,335 terms at k = 12);
(b) Fateman: f = (1 + x + y + z + t)^k, f * (f + 1);
(c) f = (1 + x + y + z)^k, f * (f + 1) in three variables.

Each product is timed in CPU time, quenlith and python-flint in turn (a few
products a repetition where one is short), the median of each and the
median of the per-repetition ratios quenlith/python-flint. The factors are
made once; a product found refused prints its error. Each row's answer is
checked against python-flint's: term by term where the product is small
(and at k = 4 for the Monagan-Pearce rows), by total degree and content
otherwise.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/product_peers.py
(pass a, b or c to run those rows only; --quick for fewer repetitions)."""

import re
import sys

import quenlith as q
from timing import cpu_per_call as cpu, interleaved, peer, reps_for

flint = peer("flint")

QUICK = "--quick" in sys.argv
RUNS = 3 if QUICK else 7
REP_SECONDS = 0.05
TERM = re.compile(r"([a-z])(?:\^(\d+))?")


def our_terms(m, names):
    """{exponent tuple: coefficient} of a MultiPoly's text."""
    text = str(m).replace(" - ", " + -")
    out = {}
    for part in text.split(" + "):
        sign = -1 if part.startswith("-") else 1
        part = part.lstrip("-")
        digits = re.match(r"\d*", part).group(0)
        coef = sign * (int(digits) if digits else 1)
        exps = [0] * len(names)
        for name, e in TERM.findall(part[len(digits):]):
            exps[names.index(name)] += int(e or 1)
        out[tuple(exps)] = coef
    return out


def check(ours, theirs, names, full):
    if full:
        assert our_terms(ours, names) == {tuple(k): int(c) for k, c in theirs.to_dict().items()}
    else:
        assert ours.total_degree() == theirs.total_degree()
        assert int(ours.integer_content()) == int(theirs.content())


def row(label, make_ours, make_theirs, names, full):
    f, g = make_ours()
    ff, gg = make_theirs()
    try:
        h = f * g
    except Exception as exc:  # a refusal is shown, not timed
        print(f"  {label:34s} refused: {type(exc).__name__}: {exc}", flush=True)
        return
    check(h, ff * gg, names, full)
    del h
    rq, rf = reps_for(lambda: f * g, REP_SECONDS), reps_for(lambda: ff * gg, REP_SECONDS)
    tq, tf, ratio = interleaved(lambda: cpu(lambda: f * g, rq), lambda: cpu(lambda: ff * gg, rf), RUNS)
    print(f"  {label:34s} {tq * 1e3:10.3f} ms  python-flint {tf * 1e3:10.3f} ms  ratio {ratio:6.2f}", flush=True)


def monagan_pearce(k):
    names = "xyztu"

    def ours():
        p = q.ExprPool()
        x, y, z, t, u = vs = [p.symbol(c) for c in names]
        two, three, five = p.integer(2), p.integer(3), p.integer(5)
        F = q.MultiPoly.from_symbolic((1 + x + y + two * z**2 + three * t**3 + five * u**5) ** p.integer(k), vs)
        G = q.MultiPoly.from_symbolic((1 + u + t + two * z**2 + three * y**3 + five * x**5) ** p.integer(k), vs)
        return F, G

    def theirs():
        ctx = flint.fmpz_mpoly_ctx.get(tuple(names), "lex")
        x, y, z, t, u = ctx.gens()
        return (1 + x + y + 2 * z**2 + 3 * t**3 + 5 * u**5) ** k, (1 + u + t + 2 * z**2 + 3 * y**3 + 5 * x**5) ** k

    row(f"(a) Monagan-Pearce F*G, k = {k}", ours, theirs, names, k <= 4)


def fateman(names, k):
    def ours():
        p = q.ExprPool()
        vs = [p.symbol(c) for c in names]
        fe = (1 + p.add(vs)) ** p.integer(k)
        return q.MultiPoly.from_symbolic(fe, vs), q.MultiPoly.from_symbolic(fe + 1, vs)

    def theirs():
        ctx = flint.fmpz_mpoly_ctx.get(tuple(names), "lex")
        f = (1 + sum(ctx.gens())) ** k
        return f, f + 1

    tag = "(b) Fateman" if len(names) == 4 else "(c) f*(f+1), 3 variables"
    row(f"{tag}, k = {k}", ours, theirs, names, k <= 10)


if __name__ == "__main__":
    if flint is None:
        print("python-flint is not installed: nothing to compare with")
        sys.exit(0)
    rows = [a for a in sys.argv[1:] if a in ("a", "b", "c")] or ["a", "b", "c"]
    if "a" in rows:
        for k in (4, 11, 12):
            monagan_pearce(k)
    if "b" in rows:
        for k in (5, 10):
            fateman("xyzt", k)
    if "c" in rows:
        for k in (10, 15):
            fateman("xyz", k)
