"""Expressions in a pool: building, sharing, the three text forms, substitution, pool files."""
import pathlib
import tempfile

import quenlith as q

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

e = (x + 1) ** 2 / (y - 3) + q.sin(x * y)
print("plain:    ", e)
print("unicode:  ", e.display_unicode())
print("latex:    ", e.display_latex())

# The pool is hash-consed: building the same expression twice gives one node,
# so == compares nodes, not values.
print("shared:   ", (x + 1) ** 2 == (x + 1) ** 2, "| x^2 + 2x + 1 is another:", (x + 1) ** 2 != x**2 + 2 * x + 1)
print("flat sum: ", pool.add([y, x, pool.integer(2)]))
print("rational: ", pool.rational(3, 4) * x)

# subs only replaces; simplify does the arithmetic.
s = q.subs(e, {x: pool.integer(2), y: pool.integer(5)})
print("subs:     ", s)
print("its value:", q.simplify(s).value)

with tempfile.TemporaryDirectory() as d:
    path = pathlib.Path(d) / "pool.qpool"
    pool.save_to(str(path))
    again = q.ExprPool.load_from(str(path))
    print("saved and loaded a pool file of", path.stat().st_size, "bytes:", type(again).__name__)
