"""A message that quotes a name or an expression quotes it cut at the
quoting bound (4096 bytes), ending in "…", however long the name or deep the
expression is."""
import pytest

import quenlith as q

QUOTE = 4096
p = q.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
I = p.integer
NAME = p.symbol("v" * 10**6)
FUNC = p.func("f" * 10**6, [x])
DEEP = x
for _ in range(100000):
    DEEP = q.sin(DEEP)
ROOT = q.real_roots(x**2 - I(2), x)[0]

# Each call with the argument A; the quoted text must show a prefix of A's
# own text ("v…", "f…" or "sin(sin(…") cut short.
CALLS = {
    "Fps.constant": lambda A: q.Fps.constant(A),
    "Fps.binomial_series": lambda A: q.Fps.binomial_series(A),
    "Fps.from_poly": lambda A: q.Fps.from_poly([A]),
    "Fps.from_rational": lambda A: q.Fps.from_rational([A], [I(1)]),
    "Fps.scale": lambda A: q.Fps.constant(I(1)).scale(A),
    "ExprPool.integer": lambda A: p.integer(A),
    "real_roots": lambda A: q.real_roots(A + x, x),
    "refine_root": lambda A: q.refine_root(A + x, ROOT, x),
    "UniPoly.from_symbolic": lambda A: q.UniPoly.from_symbolic(A + x, x),
    "MultiPoly.from_symbolic": lambda A: q.MultiPoly.from_symbolic(A + x, [x]),
    "RationalFunction.from_symbolic": lambda A: q.RationalFunction.from_symbolic(A + x, I(1), [x]),
    "poly_normal": lambda A: q.poly_normal(A + x, [x]),
    "horner": lambda A: q.horner(A + x, x),
    "emit_c": lambda A: q.emit_c(A + x, x),
    "to_stablehlo": lambda A: q.to_stablehlo(A + x, [x]),
    "cad_lift": lambda A: q.cad_lift([A + x], x),
    "GroebnerBasis.compute": lambda A: q.GroebnerBasis.compute([A + x], [x]),
    "GroebnerBasis.compute_f5": lambda A: q.GroebnerBasis.compute_f5([A + x], [x]),
    "GroebnerBasis.contains": lambda A: q.GroebnerBasis.compute([x], [x]).contains(A + x),
    "solve": lambda A: q.solve([A + x], [x]),
    "solve_numerical": lambda A: q.solve_numerical([A + x], [x]),
    "triangularize": lambda A: q.triangularize([A + x], [x]),
    "radical": lambda A: q.radical([A + x], [x]),
    "primary_decomposition": lambda A: q.primary_decomposition([A + x], [x]),
    "diophantine": lambda A: q.diophantine(A + x, [x, y]),
    "subresultant_prs": lambda A: q.subresultant_prs(A + x, x, x),
    "product_definite": lambda A: q.product_definite(A + x, x, I(1), I(3)),
    "product_indefinite": lambda A: q.product_indefinite(A + x, x),
    "diff": lambda A: q.diff(A, x),
    "integrate": lambda A: q.integrate(A, x),
    "sum_indefinite": lambda A: q.sum_indefinite(A, x),
    "laplace_transform": lambda A: q.laplace_transform(A, x, y),
}

# Which argument each call quotes: the long symbol name, the long function
# name, or the deep expression (only the calls that quote it whole).
CASES = [(c, "name") for c in CALLS if c not in ("diff", "integrate", "sum_indefinite", "laplace_transform")]
CASES += [(c, "func") for c in ("diff", "integrate", "sum_indefinite", "laplace_transform", "to_stablehlo",
                                "UniPoly.from_symbolic", "GroebnerBasis.compute")]
CASES += [(c, "deep") for c in ("Fps.constant", "Fps.binomial_series", "Fps.from_poly", "Fps.from_rational",
                                "Fps.scale", "ExprPool.integer")]
ARGS = {"name": (NAME, "v" * 1000), "func": (FUNC, "f" * 1000), "deep": (DEEP, "sin(" * 250)}


@pytest.mark.parametrize("call, arg", CASES)
def test_quoted_text_is_cut(call, arg):
    value, prefix = ARGS[arg]
    with pytest.raises(Exception) as info:
        CALLS[call](value)
    text = str(info.value)
    assert prefix in text
    assert "\u2026" in text
    # One quoted text, plus the message around it and its remediation.
    assert len(text.encode()) < QUOTE + 1024


def test_missing_pool_file_path_is_cut():
    with pytest.raises(FileNotFoundError) as info:
        q.ExprPool.load_from("v" * 10**6)
    text = str(info.value)
    assert text.startswith("pool file not found: " + "v" * 1000) and text.endswith("\u2026")
    assert len(text.encode()) < QUOTE + 64
