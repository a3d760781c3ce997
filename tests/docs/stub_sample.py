"""A program for the type checker: ordinary use of the module, and mistakes.

A line ending in `# mistake: CODE` holds a mistake the checker must report
with that error code; every other line must pass. tests/docs/test_stub_types.py
checks it with mypy and also runs the part above "Not run", so that the
ordinary use is real use (this file is not a test module itself).
"""
from fractions import Fraction

import quenlith as q

pool = q.ExprPool()
x, y, t = pool.symbol("x"), pool.symbol("y", domain=q.Domain.Real), pool.symbol("t", "positive")
zero = pool.integer(0)

# Results of the right kinds, read the right way.
antiderivative: q.Expr = q.integrate(x * q.exp(x), x).value
steps: list[str] = [step["rule"] for step in q.simplify(x + x).steps]
expansion: q.Expr = q.series(q.cos(x), x, zero, 6).expr
limit: q.Expr = q.limit(q.sin(x) / x, x, zero, dir="+")
power: q.Expr = 2 * x ** 3 - Fraction(1, 2) * y + 0.5
prime, exponent = q.nt_factorint(360)[1][0]
first_prime: int = int(prime) + exponent
matrix = q.Matrix([[pool.integer(1), x], [y, pool.integer(2)]])
determinant: q.Expr = matrix.det()
multiplicities: dict[q.Expr, int] = q.Matrix([[pool.integer(2), zero], [zero, pool.integer(3)]]).eigenvals()
rank: int = matrix.rank()
lower, upper, order = matrix.lu()
points: list[dict[q.Expr, float]] = q.solve([x ** 2 - 2], [x], method="homotopy")
exact = q.solve([x ** 2 - 2], [x])
if not isinstance(exact, q.GroebnerBasis):
    root: q.Expr = exact[0][x]
value: float = q.eval_expr(x * y, {x: 1.5, y: 2})
replaced: q.Expr = q.subs(x ** 2 + y, {x: 3, y: Fraction(1, 3)})
f = q.compile_expr(x * y, [x, y])
at_point: float = f([1.0, 2.0])
batch: list[float] = f.call_batch_raw([1.0, 2.0, 3.0, 4.0], 2, 2)
ball = q.ArbBall(1.0, 1e-3) * q.ArbBall(2.0)
width: float = ball.hi - ball.lo
ode = q.ODE([x], [-x], t).with_ic(x, pool.integer(1))
basis = q.GroebnerBasis.compute([x ** 2 - y], [x, y], order="grevlex")
series_coefficient: int | Fraction = q.Fps.exp_series().coeff(3)
m = pool.symbol("m")
doubling: q.Expr = q.rsolve(pool.func("a", [m + 1]) - 2 * pool.func("a", [m]), m, "a", {0: Fraction(1)})
fibonacci: q.Expr = q.rsolve(pool.func("a", [m + 2]) - pool.func("a", [m + 1]) - pool.func("a", [m]), m, "a",
                             {0: 0, 1: 1})
decimal: q.Expr = pool.float("0.1") + pool.float(Fraction(1, 10), 100)
try:
    q.diff(pool.func("f", [x]), x)
except q.DiffError as error:
    code: str = error.code
with q.ExprPool() as other:
    other.symbol("z")

# Not run: what the checker infers, and the mistakes.
reveal_type(q.solve([x ** 2 - 2], [x], numeric=True))
reveal_type(q.integrate(x, x))
v: q.Expr = q.integrate(x * q.exp(x), x)  # mistake: assignment
s: str = q.limit(q.sin(x) / x, x, zero)  # mistake: assignment
q.series(q.cos(x), x, zero, "6")  # mistake: arg-type
n: int = q.nt_factorint(360)[1][0][0]  # mistake: assignment
d: int = q.Matrix([[pool.integer(1)]]).det()  # mistake: assignment
q.limit(q.sin(x) / x, x, zero, dir="left")  # mistake: arg-type
q.solve([x ** 2 - 2], [x])[0][x]  # mistake: index
x < y  # mistake: operator
2 ** x  # mistake: operator
q.ArbBall(1.0) + 1.0  # mistake: operator
pool.symbol("w", domain="reals")  # mistake: arg-type
q.eval_expr(x, {x: "1.5"})  # mistake: dict-item
q.Matrix([[1, 2]])  # mistake: list-item
q.simplify(x).value.display_latex(2)  # mistake: call-arg
