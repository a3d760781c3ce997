"""DAE index reduction, differential elimination and sensitivity systems.

- pantelides on systems needing 0, 1, 2 and 3 rounds of this matching,
  each as 1 and as 40 disjoint copies (fresh variables per copy);
- sensitivity_system of a 40-state linear system in 5 parameters;
- rosenfeld_groebner on small polynomial DAEs against sympy's groebner of
  the same prolonged set (the equations and their time derivatives, over the
  same ranking and order). quenlith's time includes the prolongation and a
  Gröbner basis per round; sympy's is the one final basis.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/dae_peers.py"""

import statistics

import quenlith as q
import timing

try:
    import sympy
except ImportError:
    sympy = None


def best(f, repeat=5):
    return timing.best(f, repeat)


def pantelides_system(p, t, copies, rounds):
    eqs, vs, ds = [], [], []
    for c in range(copies):
        x, y, z = (p.symbol(f"{n}{c}") for n in "xyz")
        dx, dy, dz = (p.symbol(f"d{n}{c}/dt") for n in "xyz")
        vs += [x, y, z]
        ds += [dx, dy, dz]
        r = dx - y
        eqs += {
            0: [x - q.sin(t), y - dx],
            1: [x - q.sin(t), r, x * x + y * y - p.integer(1)],
            2: [r, y - q.cos(t), dy * r, y * (dy + x)],
            3: [x - q.sin(t), dy * r, x * r, y * (dy + x)],
        }[rounds]
    return q.DAE.new(eqs, vs, ds, t)


def bench_pantelides():
    print("pantelides (rounds of the matching, copies): seconds")
    for rounds in range(4):
        for copies in (1, 40):
            p = q.ExprPool()
            d = pantelides_system(p, p.symbol("t"), copies, rounds)
            s = best(lambda: q.pantelides(d))
            print(f"  rounds {rounds}, {copies:2d} copies, {d.n_equations():3d} equations: {s:.6f}")


def bench_sensitivity():
    p = q.ExprPool()
    t = p.symbol("t")
    xs = [p.symbol(f"x{i}") for i in range(40)]
    ks = [p.symbol(f"k{j}") for j in range(5)]
    rhs = [-ks[i % 5] * xs[i] + xs[(i + 1) % 40] - p.integer(2) * xs[(i + 7) % 40] for i in range(40)]
    ode = q.ODE(xs, rhs, t)
    s = best(lambda: q.sensitivity_system(ode, ks), repeat=3)
    print(f"sensitivity_system, 40 states, 5 parameters: {s:.4f} s")


RG_CASES = [
    ("x - t, y - x", ["x - t", "y - x"], 8),
    ("x - c, c - 1", ["x - c", "c - 1"], 8),
    ("x*y - 1, x - t^2", ["x*y - 1", "x - t**2"], 3),
    ("x^2 + y^2 - 1, x - t", ["x**2 + y**2 - 1", "x - t"], 2),
]


def _build(p, text, env):
    a, b = text.split(" - ")
    def term(s):
        if "**2" in s:
            v = env[s.split("**")[0]]
            return v * v
        if "*" in s:
            u, w = s.split("*")
            return env[u] * env[w]
        if s.isdigit():
            return p.integer(int(s))
        return env[s]
    lhs = a.split(" + ")
    total = term(lhs[0])
    for s in lhs[1:]:
        total = total + term(s)
    return total - term(b)


def sympy_prolonged(texts, rounds):
    t, c = sympy.symbols("t c")
    xs = sympy.symbols(f"x0:{rounds + 2}")
    ys = sympy.symbols(f"y0:{rounds + 2}")
    der = {xs[k]: xs[k + 1] for k in range(rounds + 1)} | {ys[k]: ys[k + 1] for k in range(rounds + 1)}
    gens = [t, xs[0], xs[1], ys[0], ys[1], c] + [g for k in range(2, rounds + 2) for g in (xs[k], ys[k])]
    eqs = [sympy.sympify(s, locals={"x": xs[0], "y": ys[0], "t": t, "c": c}) for s in texts]
    out, frontier = list(eqs), list(eqs)
    for _ in range(rounds):
        frontier = [sympy.expand(sympy.diff(f, t) + sum(sympy.diff(f, s) * d for s, d in der.items()))
                    for f in frontier]
        out += frontier
    return out, gens


def bench_rosenfeld_groebner():
    print("rosenfeld_groebner vs sympy groebner of the prolonged set (grevlex): seconds")
    ratios = []
    for name, texts, rounds in RG_CASES:
        p = q.ExprPool()
        x, y, t = p.symbol("x"), p.symbol("y"), p.symbol("t")
        d = q.DAE.new([_build(p, s, {"x": x, "y": y, "t": t, "c": p.symbol("c")}) for s in texts],
                      [x, y], [p.symbol("dx/dt"), p.symbol("dy/dt")], t)
        r = q.rosenfeld_groebner(d, "grevlex", rounds)
        ours = best(lambda: q.rosenfeld_groebner(d, "grevlex", rounds))
        line = f"  {name:24s} rounds {rounds}, basis {len(r.final_basis())}: quenlith {ours:.5f}"
        if sympy is not None:
            polys, gens = sympy_prolonged(texts, rounds)
            theirs = best(lambda: sympy.groebner(polys, *gens, order="grevlex"), repeat=3)
            ratios.append(theirs / ours)
            line += f", sympy {theirs:.5f}, ratio {theirs / ours:.1f}x"
        print(line)
    if ratios:
        print(f"  median sympy/quenlith: {statistics.median(ratios):.1f}x")


if __name__ == "__main__":
    bench_pantelides()
    bench_sensitivity()
    bench_rosenfeld_groebner()
