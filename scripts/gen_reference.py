#!/usr/bin/env python3
"""Writes docs/reference.md from the built module.

Every name of `quenlith.__all__` in order: its kind, text signature, the
description kept for it in scripts/reference_descriptions.py, and its
docstring; for classes their methods and properties; for exceptions their base
and the error codes they carry (the rows of the core error tables, and the
class each type's mapper in python/src/lib/error_map.cpp raises).

    PYTHONPATH=build/dev/python .venv/bin/python scripts/gen_reference.py          # rewrite
    PYTHONPATH=build/dev/python .venv/bin/python scripts/gen_reference.py --check  # compare only
"""
from __future__ import annotations

import argparse
import importlib.util
import inspect
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "docs" / "reference.md"
ERROR_MAP = ROOT / "python" / "src" / "lib" / "error_map.cpp"
DESCRIPTIONS = Path(__file__).resolve().parent / "reference_descriptions.py"


def descriptions() -> dict[str, str]:
    """Name -> its description. Loaded by path, so that the generator works
    however it is imported (the docs tests load it from its file)."""
    spec = importlib.util.spec_from_file_location("reference_descriptions", DESCRIPTIONS)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return dict(mod.DESCRIPTIONS)


def description_problems(module, texts: dict[str, str]) -> list[str]:
    """What is wrong with the descriptions: names of `__all__` without one
    (or with an empty one), and descriptions of names the module lacks."""
    exported = list(module.__all__)
    problems = [f"no description for `{n}`" for n in exported if not texts.get(n, "").strip()]
    problems += [f"description of `{n}`, which is not in quenlith.__all__" for n in texts if n not in exported]
    return problems


def core_tables() -> dict[str, list[str]]:
    """Core error type (`ns::Type`) -> the codes of its table's rows, in
    order; rows without a code (wrapped errors) are skipped."""
    rows: dict[str, list[str]] = {}
    types: dict[str, str] = {}
    for header in sorted((ROOT / "core" / "src").rglob("*.hpp")):
        text = header.read_text(encoding="utf-8")
        ns = re.search(r"^namespace quenlith::([\w:]+) \{", text, re.M)
        for m in re.finditer(r"^#define (QUENLITH_\w+_ERRORS)\(X\)(.*?)^\s*/\*", text, re.M | re.S):
            rows[m.group(1)] = re.findall(r'^\s*X\(\w+, "(E-[A-Z]+-\d+)"', m.group(2), re.M)
        for m in re.finditer(r"QUENLITH_CODED_ERROR\(\w+, (QUENLITH_\w+_ERRORS)\)", text):
            owner = re.findall(r"^struct (\w+) \{", text[:m.start()], re.M)[-1]
            types[f"{ns.group(1)}::{owner}"] = m.group(1)
    return {t: rows[table] for t, table in types.items()}


def error_codes(source: str) -> dict[str, list[str]]:
    """Python exception name -> its codes, in table order: the mappers of
    error_map.cpp (`source`) say which class each core error type raises."""
    tables = core_tables()
    result: dict[str, list[str]] = {}
    for body in re.split(r"\n(?=std::nullptr_t )", source):
        head = re.match(r"std::nullptr_t \w+\(const ([\w:]+)& e\)", body)
        raised = re.findall(r"Exc::(\w+)", body.split("\n}", 1)[0])
        if not head or not raised:
            continue
        # A mapper that hands a wrapped error to another class names that
        # class first; the class of its own variants comes last.
        cls = result.setdefault(raised[-1], [])
        cls += [c for c in tables.get(head.group(1), []) if c not in cls]
    return result


def doc_of(obj) -> str:
    if isinstance(obj, type):
        # Only the class's own text: exceptions would otherwise show the
        # builtin base's docstring.
        doc = obj.__dict__.get("__doc__")
        return inspect.cleandoc(doc) if isinstance(doc, str) else ""
    if isinstance(obj, (bool, int, float, str)):
        return ""
    return (inspect.getdoc(obj) or "").strip()


def signature_of(name: str, obj) -> str:
    sig = getattr(obj, "__text_signature__", None)
    return f"{name}{sig}" if sig else name


def kind_of(obj) -> str:
    if isinstance(obj, type) and issubclass(obj, BaseException):
        return "exception"
    if isinstance(obj, type):
        return "class"
    if callable(obj):
        return "function"
    return "constant"


def quote(text: str) -> list[str]:
    return [line.rstrip() for line in text.splitlines()] + [""] if text else []


def members(cls) -> list[str]:
    out: list[str] = []
    for name, attr in cls.__dict__.items():
        if name.startswith("_"):
            continue
        if isinstance(attr, (staticmethod, classmethod)):
            attr = getattr(cls, name)
        if isinstance(attr, property) or type(attr).__name__ == "getset_descriptor":
            label = f"- property `{name}`"
        elif type(attr).__name__ == "member_descriptor":
            label = f"- attribute `{name}`"
        elif callable(attr) or type(attr).__name__ in ("method_descriptor", "classmethod_descriptor"):
            label = f"- method `{signature_of(name, attr).replace('($self, ', '(').replace('($self)', '()')}`"
        else:
            label = f"- `{name}` = `{attr!r}`"
        doc = doc_of(attr)
        out.append(label + (f": {doc.splitlines()[0]}" if doc else ""))
        out += ["  " + line for line in doc.splitlines()[1:]]
    return out


def render(module) -> str:
    codes = error_codes(ERROR_MAP.read_text(encoding="utf-8"))
    texts = descriptions()
    lines = [
        "# quenlith reference",
        "",
        "Generated by `scripts/gen_reference.py` from the built module; do not edit by hand.",
        f"Module version {module.version()}; {len(module.__all__)} names, in the order of `quenlith.__all__`.",
        "",
    ]
    for name in module.__all__:
        obj = getattr(module, name)
        kind = kind_of(obj)
        lines += [f"## `{name}`", "", f"*{kind}*", ""]
        if kind in ("function", "class") and getattr(obj, "__text_signature__", None):
            lines += ["```", signature_of(name, obj).replace("($module, ", "(").replace("($module)", "()"), "```", ""]
        lines += quote(texts.get(name, "").strip())
        if kind == "constant":
            lines += [f"Value: `{obj!r}`", ""]
        else:
            lines += quote(doc_of(obj))
        if kind == "class":
            body = members(obj)
            if body:
                lines += body + [""]
        if kind == "exception":
            base = obj.__mro__[1]
            base_name = base.__name__[2:] if base.__name__.startswith("Py") else base.__name__
            lines += [f"Base: `{base_name}`. Python name `{obj.__name__}`.", ""]
            own = codes.get(name, [])
            if own:
                lines += ["Codes: " + ", ".join(f"`{c}`" for c in own), ""]
    return "\n".join(lines).rstrip() + "\n"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true", help="fail when docs/reference.md differs")
    args = ap.parse_args()
    import quenlith

    text = render(quenlith)
    problems = description_problems(quenlith, descriptions())
    for p in problems:
        print(f"scripts/reference_descriptions.py: {p}", file=sys.stderr)
    if args.check:
        if not OUT.exists() or OUT.read_text(encoding="utf-8") != text:
            print("docs/reference.md is out of date: run scripts/gen_reference.py", file=sys.stderr)
            return 1
        return 1 if problems else 0
    OUT.parent.mkdir(exist_ok=True)
    OUT.write_text(text, encoding="utf-8")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
