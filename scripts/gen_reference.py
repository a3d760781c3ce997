#!/usr/bin/env python3
"""Writes docs/reference.md from the built module.

Every name of `quenlith.__all__` in order: its kind, text signature, the
description kept for it in scripts/reference_descriptions.py, and its
docstring; for classes their methods and properties; for exceptions their base
and the error codes the binding's tables give them (read from
python/src/lib/error_map.cpp, the one place the codes are kept).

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


def braced(source: str, start: int) -> int:
    """The index just past the brace that closes the one at `start`, string
    and character literals skipped."""
    depth, i = 0, start
    while i < len(source):
        c = source[i]
        if c in "\"'":
            i += 1
            while source[i] != c:
                i += 2 if source[i] == "\\" else 1
        elif c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise ValueError("unbalanced braces in the error tables")


def error_tables(source: str) -> list[tuple[str, str]]:
    """(name, body) of every `constexpr ErrorCode kName[] = {...};`, however
    its closing brace is laid out."""
    out = []
    for m in re.finditer(r"constexpr ErrorCode (k\w+)\[\]\s*=\s*\{", source):
        end = braced(source, m.end() - 1)
        out.append((m.group(1), source[m.end():end - 1]))
    return out


def error_codes(source: str) -> dict[str, list[str]]:
    """Python exception name -> its codes, in table order."""
    tables = {name: re.findall(r'"(E-[A-Z]+-\d+)"', body) for name, body in error_tables(source)}
    # `code_of(const ns::Type& e)` bodies say which tables (or literal codes)
    # belong to a core error type; delegations to another type's code_of are
    # that type's codes, not this one's.
    type_codes: dict[str, list[str]] = {}
    bodies = re.split(r"\n(?=ErrorCode code_of\()", source)
    for body in bodies:
        head = re.match(r"ErrorCode code_of\(const ([\w:]+)& e\)", body)
        if not head:
            continue
        body = body.split("\nstd::nullptr_t", 1)[0]
        codes: list[str] = []
        for t in re.findall(r"row\((k\w+),", body):
            codes += tables.get(t, [])
        codes += re.findall(r'return \{"(E-[A-Z]+-\d+)"', body)
        type_codes[head.group(1)] = codes
    result: dict[str, list[str]] = {}
    for body in re.split(r"\n(?=std::nullptr_t )", source):
        head = re.match(r"std::nullptr_t \w+\(const ([\w:]+)& e\)", body)
        raised = re.findall(r"Exc::(\w+)", body.split("\n}", 1)[0])
        if not head or not raised:
            continue
        # A mapper that hands a wrapped error to another class names that
        # class first; the class of its own variants comes last.
        cls = result.setdefault(raised[-1], [])
        cls += [c for c in type_codes.get(head.group(1), []) if c not in cls]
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
