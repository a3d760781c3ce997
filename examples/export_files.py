"""Writes an SVG plot and a DOT graph of a damped sine into a folder.

    python examples/export_files.py [FOLDER]

Without FOLDER the files go to a new temporary folder; the script prints
where they are. It never writes beside itself.
"""
import pathlib
import sys
import tempfile

import quenlith as q

out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp(prefix="quenlith-export-"))
out.mkdir(parents=True, exist_ok=True)
pool = q.ExprPool()
x = pool.symbol("x")
e = q.sin(x) * q.exp(-x / 4)
(out / "plot_damped_sine.svg").write_text(q.plot_svg(e, x, 0.0, 12.0))
(out / "graph_damped_sine.dot").write_text(q.plot_dot(e))
print(f"wrote {out / 'plot_damped_sine.svg'} and {out / 'graph_damped_sine.dot'}")
print(q.to_stablehlo(e, [x]))
