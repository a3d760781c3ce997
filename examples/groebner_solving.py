"""Gröbner bases (Buchberger, F5) and ideal membership."""
import quenlith as q

pool = q.ExprPool()
x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")

system = [x**2 + y**2 + z**2 - 1, x - y, y - z**2]
gb = q.GroebnerBasis.compute(system, [x, y, z], "lex")
print("lex basis:     ", gb, "with", len(gb), "polynomials")
print("F5 (grevlex):  ", q.GroebnerBasis.compute_f5(system, [x, y, z], "grevlex"))
print("x - z^2 in I:  ", gb.contains(x - z**2))
print("x in I:        ", gb.contains(x))
