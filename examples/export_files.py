"""Writes the example plot and graph files beside this script."""
import pathlib

import quenlith as q

here = pathlib.Path(__file__).parent
pool = q.ExprPool()
x = pool.symbol("x")
e = q.sin(x) * q.exp(-x / 4)
(here / "plot_damped_sine.svg").write_text(q.plot_svg(e, x, 0.0, 12.0))
(here / "graph_damped_sine.dot").write_text(q.plot_dot(e))
print(q.to_stablehlo(e, [x]))
