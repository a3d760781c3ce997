"""Gröbner bases, ideal membership, exact and certified numerical solving, Diophantine equations, real decisions."""
import quenlith as q

pool = q.ExprPool()
x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")

system = [x**2 + y**2 + z**2 - 1, x - y, y - z**2]
gb = q.GroebnerBasis.compute(system, [x, y, z], "lex")
print("lex basis:     ", gb, "with", len(gb), "polynomials")
print("F5 (grevlex):  ", q.GroebnerBasis.compute_f5(system, [x, y, z], "grevlex"))
print("x - z^2 in I:  ", gb.contains(x - z**2))
print("x in I:        ", gb.contains(x))

# Exact solving by a Lex basis and back-substitution, and certified numerical solving.
print("solve circle ∩ line:", q.solve([x**2 + y**2 - 1, x - y], [x, y]))
print("solve x^2 - x, x·y: ", q.solve([x**2 - x, x * y], [x, y]), "(infinitely many: the basis)")
for s in q.solve_numerical([x**2 + y**2 - 4, x * y - 1], [x, y]):
    print("certified real root:", s.to_dict())
print("Pell x² − 61y² = 1: ", q.diophantine(x**2 - 61 * y**2 - 1, [x, y]))
print("∃x. x² < 2 ∧ x > 1: ", q.decide(pool.exists(x, q.And(pool.lt(x**2, pool.integer(2)), pool.gt(x, pool.integer(1))))))
