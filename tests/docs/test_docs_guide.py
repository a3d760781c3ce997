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
EXAMPLES = sorted(p for p in (ROOT / "examples").glob("*.py") if p.name != "export_files.py")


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


def test_reference_lists_the_codes_of_each_coded_exception():
    spec = importlib.util.spec_from_file_location("gen_reference", ROOT / "scripts" / "gen_reference.py")
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    codes = gen.error_codes((ROOT / "python" / "src" / "lib" / "error_map.cpp").read_text(encoding="utf-8"))
    assert codes["IntegrationError"][0] == "E-INT-001"
    assert "E-SOLVE-001" in codes["SolverError"] and "E-SOLVE-001" not in codes.get("HomotopyError", [])
    assert codes["CadError"] == ["E-LOGIC-001", "E-CAD-001"]
    for name, own in codes.items():
        assert isinstance(getattr(quenlith, name), type), name
        assert len(own) == len(set(own))
