"""ODEs in closed form and by power series, first-order systems, DAE index reduction."""
import quenlith as q

pool = q.ExprPool()
x, y, t = pool.symbol("x"), pool.symbol("y"), pool.symbol("t")
dy, d2y = pool.symbol("dy/dx"), pool.symbol("d2y/dx2")

for name, equation, derivs in [
    ("y'' - 3y' + 2y = 0", d2y - 3 * dy + 2 * y, [dy, d2y]),
    ("y' + y = x", dy + y - x, [dy]),
    ("y' = x·y", dy - x * y, [dy]),
]:
    for sol in q.dsolve(equation, x, y, [dy, d2y][: len(derivs)]):
        print(f"{name:20} y = {sol['y_of_x']}   ({sol['method']})")

# Airy's equation y'' - x·y = 0 about 0: the first coefficients of two series solutions.
print("Airy series:", q.series_solve(x, pool.integer(1), pool.integer(0), -x, pool.integer(0), 8))

# x = sin t, x' = y and the constraint x² + y² = 1: the constraint must be
# differentiated before the system can be integrated.
xs, ys, zs = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
dx, dyt, dz = pool.symbol("dx/dt"), pool.symbol("dy/dt"), pool.symbol("dz/dt")
dae = q.DAE.new([xs - q.sin(t), dx - ys, xs * xs + ys * ys - pool.integer(1)], [xs, ys, zs], [dx, dyt, dz], t)
print("DAE:", dae)
print("after Pantelides:", q.pantelides(dae))
