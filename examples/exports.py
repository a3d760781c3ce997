"""Exports: a Lean 4 certificate of a derivation, a StableHLO module, C code, an SVG plot, a DOT graph."""
import quenlith as q

pool = q.ExprPool()
x = pool.symbol("x")

r = q.simplify(x * 1 + 0)
print("Lean 4 certificate:")
print(q.to_lean(r))

e = q.sin(x) * q.exp(-x / 4)
print("StableHLO:")
print(q.to_stablehlo(e, [x]))
print("C (Horner):")
print(q.emit_c(3 * x**2 + 2 * x + 1, x))
svg = q.plot_svg(e, x, 0.0, 12.0)
dot = q.plot_dot(e)
print("SVG plot:", len(svg), "characters, starts", svg[:38])
print("DOT graph:")
print(dot)
