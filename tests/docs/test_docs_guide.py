"""The user guide stays true: the README session, the example scripts and the generated reference."""
import doctest
import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import quenlith

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*.py"))


def test_readme_quick_start_session_prints_what_it_shows():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```pycon\n(.*?)```", text, re.S)
    assert len(blocks) == 1, "the README has one quick-start session"
    parser = doctest.DocTestParser()
    test = parser.get_doctest(blocks[0], {}, "README quick start", "README.md", 0)
    assert len(test.examples) >= 8
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0


@pytest.mark.parametrize("script", EXAMPLES, ids=lambda p: p.name)
def test_example_runs_and_prints(script, tmp_path):
    env = dict(os.environ)
    module = Path(quenlith.__file__)
    home = module.parent.parent if module.stem == "__init__" else module.parent
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(home), env.get("PYTHONPATH")] if p)
    done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip(), "an example prints what it computes"
    assert "Traceback" not in done.stderr


def test_export_example_writes_only_where_it_is_told(tmp_path):
    env = dict(os.environ)
    module = Path(quenlith.__file__)
    home = module.parent.parent if module.stem == "__init__" else module.parent
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(home), env.get("PYTHONPATH")] if p)
    before = {p: p.stat().st_mtime_ns for p in (ROOT / "examples").iterdir()}
    script = ROOT / "examples" / "export_files.py"
    done = subprocess.run([sys.executable, str(script), str(tmp_path / "out")], env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out" / "plot_damped_sine.svg").read_text().startswith("<svg")
    assert "digraph" in (tmp_path / "out" / "graph_damped_sine.dot").read_text()
    assert {p: p.stat().st_mtime_ns for p in (ROOT / "examples").iterdir()} == before


def test_every_area_has_an_example():
    names = {p.stem for p in EXAMPLES}
    for area in ["kernel", "simplification", "numerics", "polynomials", "integration", "series_limits", "matrices",
                 "groebner_solving", "transforms", "sums", "ode_dae", "exports"]:
        assert area in names


def test_reference_is_generated_from_the_module():
    spec = importlib.util.spec_from_file_location("gen_reference", ROOT / "scripts" / "gen_reference.py")
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    committed = (ROOT / "docs" / "reference.md").read_text(encoding="utf-8")
    assert committed == gen.render(quenlith), "docs/reference.md is out of date: run scripts/gen_reference.py"
    # Every exported name has its own section, in the order of __all__.
    headings = re.findall(r"^## `([^`]+)`$", committed, re.M)
    assert headings == list(quenlith.__all__)


def docstring_codes():
    """Exception name -> the codes its docstring lists (those of the core
    error types it is raised for, in table order)."""
    out = {}
    for name in quenlith.__all__:
        obj = getattr(quenlith, name)
        if isinstance(obj, type) and issubclass(obj, BaseException):
            codes = re.search(r"^Codes: (.*)$", obj.__doc__ or "", re.M)
            if codes:
                out[name] = re.findall(r"`(E-[A-Z]+-\d+)`", codes.group(1))
    return out


def test_reference_lists_the_codes_of_each_coded_exception():
    codes = docstring_codes()
    assert codes["IntegrationError"][0] == "E-INT-001"
    assert "E-SOLVE-001" in codes["SolverError"] and "E-SOLVE-001" not in codes.get("HomotopyError", [])
    assert codes["CadError"] == ["E-LOGIC-001", "E-CAD-001"]
    for name, own in codes.items():
        assert isinstance(getattr(quenlith, name), type), name
        assert len(own) == len(set(own))


def reference_codes(text):
    """Exception name -> the codes its section of the reference lists."""
    out = {}
    for m in re.finditer(r"^## `(\w+)`\n\n\*exception\*\n(.*?)(?=^## |\Z)", text, re.M | re.S):
        codes = re.search(r"^Codes: (.*)$", m.group(2), re.M)
        out[m.group(1)] = re.findall(r"`(E-[A-Z]+-\d+)`", codes.group(1)) if codes else []
    return out


def test_reference_codes_of_every_exception_class():
    tables = docstring_codes()
    listed = reference_codes((ROOT / "docs" / "reference.md").read_text(encoding="utf-8"))
    exceptions = [n for n in quenlith.__all__ if isinstance(getattr(quenlith, n), type)
                  and issubclass(getattr(quenlith, n), BaseException)]
    assert sorted(listed) == sorted(exceptions)
    for name in exceptions:
        assert listed[name] == tables.get(name, []), name
    # A code belongs to one class, and its family names that class's area.
    owners = {}
    for name, codes in listed.items():
        for c in codes:
            assert c not in owners, (c, name, owners.get(c))
            owners[c] = name
    # Errors raised by the module carry a code its class lists.
    p = quenlith.ExprPool()
    x, k, n, y = p.symbol("x"), p.symbol("k"), p.symbol("n"), p.symbol("y")
    i = p.integer
    raisers = [
        (quenlith.ProductError, lambda: quenlith.product_definite(k ** i(2) + i(1), k, i(1), n)),
        (quenlith.SumError, lambda: quenlith.sum_definite(quenlith.sin(k), k, i(1), n)),
        (quenlith.LimitError, lambda: quenlith.limit(i(1) / x, x, i(0))),
        (quenlith.IntegrationError, lambda: quenlith.integrate(quenlith.exp(x ** i(2)), x)),
        (quenlith.DiffError, lambda: quenlith.diff(p.func("foo", [x]), x)),
        (quenlith.LatticeError, lambda: quenlith.lat_lll_reduce_rows([])),
        (quenlith.PslqError, lambda: quenlith.guess_relation(["1.0"])),
        (quenlith.MatrixError, lambda: quenlith.Matrix([[i(1), i(2)]]).det()),
        (quenlith.SolverError, lambda: quenlith.solve([quenlith.sin(x)], [x])),
        (quenlith.NumberTheoryError, lambda: quenlith.nt_totient(i(0))),
        (quenlith.ConversionError, lambda: quenlith.UniPoly.from_symbolic(quenlith.sin(x), x)),
        (quenlith.DiophantineError, lambda: quenlith.diophantine(x ** i(3) + y ** i(3) - i(5), [x, y])),
    ]
    for cls, call in raisers:
        with pytest.raises(cls) as info:
            call()
        name = next(c for c in exceptions if getattr(quenlith, c) is cls)
        assert info.value.code in listed[name], (name, info.value.code)
