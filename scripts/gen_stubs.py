#!/usr/bin/env python3
"""Writes python/quenlith.pyi, the type stub of the module, from the built module.

The module's docstring, then every name of `quenlith.__all__` in order, with the text signature the
module reports, its docstring (the description of
scripts/reference_descriptions.py) and the types of scripts/reference_types.py:
functions; classes with their constructor, methods, static methods,
properties, operators and values; exceptions with their base (and, for the
coded ones, the attributes `code`, `remediation` and `span`); constants with
their type. Parameter names, kinds and defaults come from the module, the
annotations from the table; a name of the module without an entry in the
table, an entry the module lacks, or an entry whose parameters are not the
module's stops the generator.

    PYTHONPATH=build/dev/python .venv/bin/python scripts/gen_stubs.py          # rewrite
    PYTHONPATH=build/dev/python .venv/bin/python scripts/gen_stubs.py --check  # compare only
"""
from __future__ import annotations

import argparse
import ast
import importlib.util
import inspect
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "python" / "quenlith.pyi"
TABLE = Path(__file__).resolve().parent / "reference_types.py"

# Py_TPFLAGS_BASETYPE: the classes of the module lack it, so none can be subclassed.
_BASETYPE = 1 << 10
# Members every class has from object; the stub names them only where the
# class defines an operator of its own.
# __vectorcalloffset__ is the C layout of a fast call, not a Python member.
_SKIPPED = {"__new__", "__init__", "__doc__", "__module__", "__repr__", "__str__", "__vectorcalloffset__"}


def load_table():
    """The module of scripts/reference_types.py, loaded by path so that the
    generator works however it is imported (the tests load it from its file)."""
    spec = importlib.util.spec_from_file_location("reference_types", TABLE)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


class Param:
    def __init__(self, name: str, kind: str, default: str | None):
        self.name, self.kind, self.default = name, kind, default


def _arguments(text: str) -> ast.arguments:
    return ast.parse(f"def f({text}): ...").body[0].args


def _params(args: ast.arguments) -> list[tuple[ast.arg, str, ast.expr | None]]:
    """(argument, kind, default node) of every parameter, in order."""
    positional = [(a, "POSITIONAL_ONLY") for a in args.posonlyargs]
    positional += [(a, "POSITIONAL_OR_KEYWORD") for a in args.args]
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    out = [(a, k, d) for (a, k), d in zip(positional, defaults)]
    if args.vararg:
        out.append((args.vararg, "VAR_POSITIONAL", None))
    out += [(a, "KEYWORD_ONLY", d) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    if args.kwarg:
        out.append((args.kwarg, "VAR_KEYWORD", None))
    return out


def module_params(obj) -> list[Param] | None:
    """The parameters of `obj`'s text signature without the bound first one
    ($self, $module), or None when it has none."""
    sig = getattr(obj, "__text_signature__", None)
    if sig is None:
        return None
    inner = sig[1:-1]
    head = inner.split(",", 1)
    if head[0].strip().startswith("$"):
        # "($self, /, ...)": the "/" belongs to the bound parameter.
        inner = head[1].strip().removeprefix("/").strip(" ,") if len(head) > 1 else ""
    return [Param(a.arg, kind, None if d is None else ast.unparse(d)) for a, kind, d in _params(_arguments(inner))]


def table_signature(entry: str) -> tuple[list[tuple[str, str]], str]:
    """The (name, annotation) pairs and the result of a table entry "(a: T) -> R"."""
    node = ast.parse(f"def f{entry}: ...").body[0]
    if node.returns is None:
        raise ValueError("no result type")
    params = []
    for a, _, _ in _params(node.args):
        if a.annotation is None:
            raise ValueError(f"parameter {a.arg!r} has no type")
        params.append((a.arg, ast.unparse(a.annotation)))
    return params, ast.unparse(node.returns)


def _is_generic(params: list[Param] | None) -> bool:
    """A slot wrapper that reports (*args, **kwargs): the slot parses its own arguments."""
    return params is not None and [p.kind for p in params] == ["VAR_POSITIONAL", "VAR_KEYWORD"]


def _kind_of(attr) -> str:
    """"property" for a property of a class, "method" for any other member."""
    kind = type(attr).__name__
    return "property" if kind in ("getset_descriptor", "member_descriptor") or isinstance(attr, property) else "method"


def typed_names(module) -> dict[str, tuple[str, object]]:
    """Every name the table must type: key -> (what it is, the object)."""
    out: dict[str, tuple[str, object]] = {}
    for name in module.__all__:
        obj = getattr(module, name)
        if isinstance(obj, type) and issubclass(obj, BaseException):
            continue
        if isinstance(obj, type):
            if getattr(obj, "__text_signature__", None):
                out[f"{name}.__new__"] = ("constructor", obj)
            for member, attr in obj.__dict__.items():
                if member in _SKIPPED or attr is None or isinstance(attr, obj):
                    continue
                target = getattr(obj, member) if isinstance(attr, (staticmethod, classmethod)) else attr
                out[f"{name}.{member}"] = (_kind_of(attr), target)
        elif callable(obj):
            out[name] = ("function", obj)
    return out


def type_problems(module, table: dict) -> list[str]:
    """What is wrong with the table of types: names of the module without an
    entry, entries of names the module lacks, and entries whose parameters
    are not those the module reports (in order) or that cannot be read."""
    names = typed_names(module)
    problems = [f"no type for `{key}`" for key in names if key not in table]
    problems += [f"type of `{key}`, which the module lacks" for key in table if key not in names]
    for key, (kind, obj) in names.items():
        entry = table.get(key)
        if entry is None:
            continue
        try:
            if kind == "property":
                if not isinstance(entry, str) or entry.lstrip().startswith("("):
                    problems.append(f"`{key}` is a property: its entry is a type, not a signature")
                else:
                    ast.parse(entry, mode="eval")
                continue
            entries = entry if isinstance(entry, list) else [entry]
            got_lists = [[n for n, _ in table_signature(e)[0]] for e in entries]
        except (SyntaxError, ValueError) as e:
            problems.append(f"the entry of `{key}` cannot be read: {e}")
            continue
        want = module_params(obj)
        if want is None or _is_generic(want):
            continue
        for got in got_lists:
            if got != [p.name for p in want]:
                problems.append(f"the entry of `{key}` names the parameters {got}, the module {[p.name for p in want]}")
    return problems


def docstring(text: str, indent: str) -> list[str]:
    if not text:
        return []
    body = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if body.endswith('"'):
        body = body[:-1] + '\\"'
    lines = body.splitlines()
    if len(lines) == 1:
        return [f'{indent}"""{lines[0]}"""']
    return [f'{indent}"""{lines[0]}'] + [f"{indent}{line}" if line else "" for line in lines[1:]] + [f'{indent}"""']


def own_doc(obj) -> str:
    doc = obj.__dict__.get("__doc__") if isinstance(obj, type) else getattr(obj, "__doc__", None)
    return inspect.cleandoc(doc) if isinstance(doc, str) else ""


def annotated(params: list[Param] | None, entry: str, first: str | None, first_only: bool = False) -> str:
    """The parameter list and result of a stub definition: the module's
    parameters (kinds and defaults) with the table's annotations. `first`
    is the bound parameter ("self", "cls") or None; `first_only` marks it
    positional-only, as the text signature "($self, /)" does."""
    typed, result = table_signature(entry)
    types = dict(typed)
    if params is None or _is_generic(params):
        # The slot parses its arguments itself: the table's, by position or keyword.
        params = [Param(n, "POSITIONAL_OR_KEYWORD", None) for n, _ in typed]
    parts = [first] if first else []
    if first and first_only and not any(p.kind == "POSITIONAL_ONLY" for p in params):
        parts.append("/")
    star = False
    for i, p in enumerate(params):
        if p.kind == "KEYWORD_ONLY" and not star:
            parts.append("*")
            star = True
        prefix = {"VAR_POSITIONAL": "*", "VAR_KEYWORD": "**"}.get(p.kind, "")
        star = star or p.kind == "VAR_POSITIONAL"
        parts.append(f"{prefix}{p.name}: {types[p.name]}" + ("" if p.default is None else f" = {p.default}"))
        if p.kind == "POSITIONAL_ONLY" and (i + 1 == len(params) or params[i + 1].kind != "POSITIONAL_ONLY"):
            parts.append("/")
    return f"({', '.join(parts)}) -> {result}"


def positional_only_self(obj) -> bool:
    """Whether the text signature marks the bound parameter positional-only ($self, /)."""
    sig = getattr(obj, "__text_signature__", None) or ""
    head = sig[1:-1].split(",")
    return len(head) > 1 and head[0].strip().startswith("$") and head[1].strip() == "/"


def function(name: str, obj, entry, indent: str = "", first: str | None = None,
             decorator: str | None = None) -> list[str]:
    doc = docstring(own_doc(obj), indent + "    ")
    head = [f"{indent}@{decorator}"] if decorator else []
    if isinstance(entry, list):
        # The docstring once, on the first overload.
        out = []
        for i, e in enumerate(entry):
            sig = e if not first else f"({first}, {e[1:]}" if e[1] != ")" else f"({first}{e[1:]}"
            signature = f"{indent}def {name}{sig}:"
            out += head + [f"{indent}@overload"] + ([signature] + doc if doc and i == 0 else [signature + " ..."])
        return out
    signature = f"{indent}def {name}{annotated(module_params(obj), entry, first, positional_only_self(obj))}:"
    return head + ([signature] + doc if doc else [signature + " ..."])


def class_body(cls: type, name: str, table: dict) -> list[str]:
    out = docstring(own_doc(cls), "    ")
    if getattr(cls, "__text_signature__", None):
        out.append(f"    def __new__{annotated(module_params(cls), table[name + '.__new__'], 'cls')}: ...")
    for member, attr in cls.__dict__.items():
        if member in _SKIPPED:
            continue
        key = f"{name}.{member}"
        kind = type(attr).__name__
        if attr is None:
            # An unhashable class (its __hash__ is None).
            out.append(f"    {member}: ClassVar[None]  # type: ignore[assignment]")
        elif isinstance(attr, staticmethod):
            out += function(member, getattr(cls, member), table[key], "    ", None, "staticmethod")
        elif isinstance(attr, classmethod) or kind == "classmethod_descriptor":
            out += function(member, getattr(cls, member), table[key], "    ", "cls", "classmethod")
        elif kind in ("getset_descriptor", "member_descriptor") or isinstance(attr, property):
            doc = docstring(own_doc(attr), "        ")
            signature = f"    def {member}(self) -> {table[key]}:"
            out += ["    @property"] + ([signature] + doc if doc else [signature + " ..."])
        elif kind == "wrapper_descriptor":
            # An operator slot: its docstring is the interpreter's ("Return self+value.").
            sig = annotated(module_params(attr), table[key], "self", positional_only_self(attr))
            out.append(f"    def {member}{sig}: ...")
        elif kind == "method_descriptor" or callable(attr):
            out += function(member, attr, table[key], "    ", "self")
        elif isinstance(attr, cls):
            out.append(f"    {member}: ClassVar[{cls.__name__}]")
        else:
            out.append(f"    {member}: ClassVar[{type(attr).__name__}]")
    return out or ["    ..."]


def render(module) -> str:
    types = load_table()
    problems = type_problems(module, types.TYPES)
    if problems:
        raise SystemExit("scripts/reference_types.py:\n  " + "\n  ".join(problems))
    lines = [
        "# Generated by scripts/gen_stubs.py from the built module; do not edit by hand.",
        f"# quenlith {module.version()}: the {len(module.__all__)} names of __all__, in its order.",
        *docstring(inspect.cleandoc(module.__doc__ or ""), ""),
        *types.DEFINITIONS.rstrip("\n").splitlines(),
        "",
        "__all__ = [",
        *[f'    "{name}",' for name in module.__all__],
        "]",
    ]
    for name in module.__all__:
        obj = getattr(module, name)
        lines.append("")
        if isinstance(obj, type) and issubclass(obj, BaseException):
            bases = ", ".join(base.__name__ for base in obj.__bases__)
            doc = own_doc(obj)
            body = docstring(doc, "    ")
            if "\n\nCodes: " in doc:
                body += [f"    {attribute}" for attribute in types.CODED_ATTRIBUTES]
            lines += [f"class {name}({bases}):", *(body or ["    ..."])]
        elif isinstance(obj, type):
            if not obj.__flags__ & _BASETYPE:
                lines.append("@final")
            lines += [f"class {name}:", *class_body(obj, name, types.TYPES)]
        elif callable(obj):
            lines += function(name, obj, types.TYPES[name])
        else:
            lines.append(f"{name}: {type(obj).__name__}")
    return "\n".join(lines) + "\n"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true", help="fail when python/quenlith.pyi differs")
    args = ap.parse_args()
    import quenlith

    text = render(quenlith)
    if args.check:
        if not OUT.exists() or OUT.read_text(encoding="utf-8") != text:
            print("python/quenlith.pyi is out of date: run scripts/gen_stubs.py", file=sys.stderr)
            return 1
        return 0
    OUT.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
