"""A short tour: build expressions in a pool, print, simplify, differentiate, factor."""
import quenlith as q

print("quenlith", q.version(), "e-graph:", q.HAS_EGRAPH)

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

e = (x + 1) ** 2 * q.sin(x) + x * y
print("expression:  ", e)
print("unicode:     ", e.display_unicode())
print("latex:       ", e.display_latex())

s = q.simplify(x + x + 0 * y)
print("simplify:    ", s.value)
print(s.derivation)

d = q.diff(x**3 * q.sin(x), x)
print("d/dx:        ", d.value)
print("at x = 0.5:  ", q.eval_expr(d.value, {x: 0.5}))

p = q.UniPoly.from_symbolic(x**4 - 1, x)
f = p.factor_z()
print("factor_z:    ", f.unit, [(str(g), k) for g, k in f.factor_list()])
print("real roots:  ", q.real_roots(x**3 - 2 * x, x))
print("apart:       ", q.apart(1 / (x**2 - 1), x))
print("egraph:      ", q.simplify_egraph(x * 1 + 0).value)
