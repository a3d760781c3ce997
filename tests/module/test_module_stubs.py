"""The type stub python/quenlith.pyi matches the module, and a type checker reads it."""
import ast
import importlib.util
import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import quenlith

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "python" / "quenlith.pyi"


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_stubs", ROOT / "scripts" / "gen_stubs.py")
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    return gen


@pytest.fixture(scope="module")
def tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def test_stub_is_generated_from_the_module():
    assert STUB.read_text(encoding="utf-8") == load_generator().render(quenlith), \
        "python/quenlith.pyi is out of date: run scripts/gen_stubs.py"
    assert (ROOT / "python" / "py.typed").exists()


def test_stub_names_are_all_of_the_module(tree):
    declared = next(n.value for n in tree.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__")
    assert [e.value for e in declared.elts] == list(quenlith.__all__)
    defined = [n.name if not isinstance(n, ast.AnnAssign) else n.target.id
               for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef, ast.AnnAssign))]
    # Beside the module's names the stub defines private aliases and dict
    # shapes (`_Real`, `_Step`) that its annotations name; an overloaded
    # function is defined once per overload.
    defined = [n for i, n in enumerate(defined)
               if (n in quenlith.__all__ or not n.startswith("_")) and (i == 0 or defined[i - 1] != n)]
    assert defined == list(quenlith.__all__)


def shape(args: ast.arguments, drop_first: bool):
    """(name, kind, has a default) of each parameter of a stub definition."""
    positional = [(a.arg, "POSITIONAL_ONLY") for a in args.posonlyargs] + \
                 [(a.arg, "POSITIONAL_OR_KEYWORD") for a in args.args]
    defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
    out = [(n, k, d) for (n, k), d in zip(positional, defaults)]
    if args.vararg:
        out.append((args.vararg.arg, "VAR_POSITIONAL", False))
    out += [(a.arg, "KEYWORD_ONLY", d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    if args.kwarg:
        out.append((args.kwarg.arg, "VAR_KEYWORD", False))
    return out[1:] if drop_first else out


def reported(obj):
    """The same of the signature the module reports, or None where the
    interpreter cannot read it (an annotated text signature)."""
    try:
        sig = inspect.signature(obj)
    except ValueError:
        return None
    return [(p.name, p.kind.name, p.default is not inspect.Parameter.empty) for p in sig.parameters.values()]


def test_stub_signatures_are_those_the_module_reports(tree):
    checked = 0
    for node in tree.body:
        if getattr(node, "name", None) not in quenlith.__all__:
            continue  # the stub's private aliases and dict shapes
        if isinstance(node, ast.FunctionDef):
            if any(ast.unparse(d) == "overload" for d in node.decorator_list):
                continue  # each overload narrows the signature; stubtest checks them together
            assert shape(node.args, False) == reported(getattr(quenlith, node.name)), node.name
            checked += 1
        elif isinstance(node, ast.ClassDef):
            cls = getattr(quenlith, node.name)
            if issubclass(cls, BaseException):
                base = cls.__mro__[1]
                assert ast.unparse(node.bases[0]) == base.__name__, node.name
                continue
            members = {}
            for m in node.body:
                if isinstance(m, ast.FunctionDef):
                    members[m.name] = m
            # Every method, property and operator of the class is in the stub.
            own = {k for k, v in cls.__dict__.items()
                   if k not in ("__new__", "__doc__", "__module__", "__repr__", "__str__", "__vectorcalloffset__")
                   and v is not None and not isinstance(v, cls)}
            assert set(members) - {"__new__"} == own, node.name
            for name, m in members.items():
                target = cls if name == "__new__" else getattr(cls, name)
                if isinstance(target, property) or type(target).__name__ == "getset_descriptor":
                    continue
                static = any(ast.unparse(d) == "staticmethod" for d in m.decorator_list)
                want = reported(target)
                # A slot that parses its own arguments reports (*args, **kwargs);
                # the stub gives the parameters it parses.
                if want is not None and [k for _, k, _ in want[1:]] == ["VAR_POSITIONAL", "VAR_KEYWORD"]:
                    continue
                if want is not None:
                    # The bound first parameter: the class's signature has none,
                    # an unbound method names it first.
                    if not static and name != "__new__":
                        want = want[1:]
                    assert shape(m.args, not static) == want, (node.name, name)
                    checked += 1
    assert checked > 300


def run_mypy(*args, cwd):
    env = dict(os.environ, MYPYPATH=str(ROOT / "python"))
    return subprocess.run([sys.executable, "-m", *args], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120)


def test_a_type_checker_reads_the_stub(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "ok.py").write_text(
        "import quenlith\n"
        "from quenlith import Domain, DiffError, ExprPool, integrate\n"
        "p = ExprPool()\n"
        "x = p.symbol('x', domain=Domain.Real)\n"
        "r = integrate(x * x + 1, x)\n"
        "flag: bool = quenlith.HAS_EGRAPH\n"
        "try:\n"
        "    quenlith.diff(p.func('f', [x]), x)\n"
        "except DiffError as e:\n"
        "    print(e)\n")
    (tmp_path / "bad.py").write_text(
        "import quenlith\n"
        "x = quenlith.ExprPool().symbol('x')\n"
        "quenlith.integrate(x)\n"
        "quenlith.no_such_name(x)\n"
        "quenlith.solve([x], [x], numerical=True)\n"
        "class Mine(quenlith.Expr): ...\n"
        "flag: str = quenlith.HAS_EGRAPH\n")
    options = ["mypy", "--no-incremental", "--cache-dir", os.devnull, "--config-file", os.devnull]
    ok = run_mypy(*options, "ok.py", cwd=tmp_path)
    assert ok.returncode == 0, ok.stdout
    bad = run_mypy(*options, "bad.py", cwd=tmp_path)
    lines = sorted({line.split(":")[1] for line in bad.stdout.splitlines() if ": error:" in line})
    assert lines == ["3", "4", "5", "6", "7"], bad.stdout


def test_the_stub_agrees_with_the_runtime_module():
    # mypy's stubtest imports the module and compares every name, parameter
    # and default with the stub.
    pytest.importorskip("mypy")
    result = run_mypy("mypy.stubtest", "quenlith", "--mypy-config-file", os.devnull, "--ignore-disjoint-bases",
                      cwd=ROOT)
    assert result.returncode == 0, result.stdout[-4000:]
