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
    for sol in q.dsolve(equation, x, y, derivs):
        print(f"{name:20} y = {sol['y_of_x']}   ({sol['method']})")

# Airy's equation y'' - x·y = 0 about 0: the first coefficients of two series solutions.
print("Airy series:", q.series_solve(x, pool.integer(1), pool.integer(0), -x, pool.integer(0), 8))

# x = sin t and x' = y: the unknowns are x' and y, so x = sin t holds none of
# them until it is differentiated once (an index-2 system).
xs, ys = pool.symbol("x"), pool.symbol("y")
dx, dyt = pool.symbol("dx/dt"), pool.symbol("dy/dt")
dae = q.DAE.new([xs - q.sin(t), dx - ys], [xs, ys], [dx, dyt], t)
print("DAE:", dae)
print("after Pantelides:", q.pantelides(dae))
