"""Laplace, Fourier and z transforms and their inverses."""
import quenlith as q

pool = q.ExprPool()
t, s, n, z = pool.symbol("t"), pool.symbol("s"), pool.symbol("n"), pool.symbol("z")
xv, xi = pool.symbol("x"), pool.symbol("xi")

f = t * q.exp(-2 * t) + q.sin(3 * t)
F = q.laplace_transform(f, t, s)
print("L{t e^-2t + sin 3t} =", F)
print("back:               ", q.inverse_laplace_transform(1 / (s**2 + 3 * s + 2), s, t))
print("F{e^(-pi x^2)}      =", q.fourier_transform(q.exp(-pool.symbol("pi") * xv**2), xv, xi))
print("Z{2^n}              =", q.z_transform(pool.integer(2) ** n, n, z))
print("inverse z:          ", q.inverse_z_transform(z / (z - pool.integer(3)), z, n))
