"""Polynomials over Z through FLINT: factorisation, gcd, roots, resultants, partial fractions, number theory."""
import quenlith as q

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

p = q.UniPoly.from_symbolic(x**6 - 1, x)
f = p.factor_z()
print("x^6 - 1 =", f.unit, "*", " * ".join(f"({g})^{k}" if k > 1 else f"({g})" for g, k in f.factor_list()))

m = q.MultiPoly.from_symbolic(x**2 * y - y**3, [x, y])
# The factors carry no pool: they print their variables by position in the
# list, x0 for x and x1 for y.
print("multivariate factors (x0 = x, x1 = y):", [(str(g), k) for g, k in m.factor_z().factor_list()])
print("gcd:                 ", q.UniPoly.from_symbolic(x**2 - 1, x).gcd(q.UniPoly.from_symbolic(x**2 + 2 * x + 1, x)))

print("real roots of x^3 - 2x:", q.real_roots(x**3 - 2 * x, x))
root = q.real_roots(x**2 - 2, x)[1]
print("refined sqrt(2):     ", q.refine_root(x**2 - 2, root, x))
print("resultant in y:      ", q.resultant(x**2 + y**2 - 1, x - y, y).value)
print("apart:               ", q.apart((x + 3) / (x**2 - 1), x))
print("Horner form:         ", q.horner(3 * x**3 + 2 * x + 5, x))
print("x^4 + 1 mod 17:      ", q.factor_univariate_mod_p([1, 0, 0, 0, 1], 17).factor_list())
print("2^61 - 1 prime:      ", q.nt_isprime(str(2**61 - 1)))
print("factorint(360):      ", q.nt_factorint("360"))
