"""Differentiation (symbolic, forward, gradients) and numerics: floats, compiled functions and balls."""
import quenlith as q

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

f = x**3 * q.sin(x) + q.exp(x * y)
d = q.diff(f, x)
print("d/dx:           ", d.value)
print("forward mode:   ", q.diff_forward(f, x).value)
print("gradient:       ", q.grad(f, [x, y]))
print("jacobian:       ", q.jacobian([x * y, x + y], [x, y]))

print("eval at (1, 2): ", q.eval_expr(d.value, {x: 1.0, y: 2.0}))
import warnings

with warnings.catch_warnings():
    # Without LLVM the compiled function runs on the interpreter, and compile_expr
    # says so with a RuntimeWarning.
    warnings.simplefilter("ignore", RuntimeWarning)
    fn = q.compile_expr(f, [x, y])
print("compiled:       ", fn([1.0, 2.0]), f"(native code: {q.jit_is_available()})")

ball = q.interval_eval(q.exp(x) - 1, {x: q.ArbBall(1e-20, prec=200)}, prec=200)
print("ball exp(1e-20)-1:", ball.mid, "±", ball.rad, "(no cancellation)")
# mid and rad are doubles, so rad takes in the rounding of the 256-bit
# midpoint (about 1e-16); the ball itself is far narrower and misses even the
# double nearest to sqrt(2).
two = q.ArbBall(2.0, prec=256).sqrt()
print("ball sqrt(2):   ", two, "holds the double 1.4142135623730951:", two.contains(1.4142135623730951))
