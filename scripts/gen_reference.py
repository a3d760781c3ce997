#!/usr/bin/env python3
"""Writes docs/reference.md from the built module.

The module's docstring, then every name of `quenlith.__all__` in order: its kind, text signature and
docstring, which is the description kept for it in
scripts/reference_descriptions.py (compiled into the module at build time);
for classes their methods and properties with theirs; for exceptions their base, the
codes being part of their docstring. A constant has no docstring of its own,
so its section shows the description and its value.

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
DESCRIPTIONS = Path(__file__).resolve().parent / "reference_descriptions.py"


def _load():
    # Loaded by path, so that the generator works however it is imported
    # (the docs tests load it from its file).
    spec = importlib.util.spec_from_file_location("reference_descriptions", DESCRIPTIONS)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def descriptions() -> dict[str, str]:
    """Name -> its description."""
    return dict(_load().DESCRIPTIONS)


def member_descriptions() -> dict[str, str]:
    """"Class.member" -> the description of a public method or property."""
    return dict(_load().MEMBER_DESCRIPTIONS)


def public_members(module) -> list[str]:
    """"Class.member" of every public method and property of the classes of
    `module.__all__` (values of a class, such as Domain.Real, are not members)."""
    out = []
    for name in module.__all__:
        cls = getattr(module, name)
        if isinstance(cls, type) and not issubclass(cls, BaseException):
            out += [f"{name}.{m}" for m, attr in cls.__dict__.items()
                    if not m.startswith("_") and not isinstance(attr, cls)]
    return out


def member_problems(module, texts: dict[str, str]) -> list[str]:
    """What is wrong with the member descriptions: public members without one
    (or with an empty one), and descriptions of members the module lacks."""
    members = public_members(module)
    problems = [f"no description for `{m}`" for m in members if not texts.get(m, "").strip()]
    problems += [f"description of `{m}`, which the module lacks" for m in texts if m not in members]
    return problems


def description_problems(module, texts: dict[str, str]) -> list[str]:
    """What is wrong with the descriptions: names of `__all__` without one
    (or with an empty one), and descriptions of names the module lacks."""
    exported = list(module.__all__)
    problems = [f"no description for `{n}`" for n in exported if not texts.get(n, "").strip()]
    problems += [f"description of `{n}`, which is not in quenlith.__all__" for n in texts if n not in exported]
    return problems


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
        # A value of the class (Domain.Real) has the class's docstring, not one of its own.
        doc = "" if isinstance(attr, cls) else doc_of(attr)
        out.append(label + (f": {doc.splitlines()[0]}" if doc else ""))
        out += ["  " + line for line in doc.splitlines()[1:]]
    return out


def render(module) -> str:
    texts = descriptions()
    lines = [
        "# quenlith reference",
        "",
        "Generated by `scripts/gen_reference.py` from the built module; do not edit by hand.",
        f"Module version {module.version()}; {len(module.__all__)} names, in the order of `quenlith.__all__`.",
        "",
        *quote(inspect.cleandoc(module.__doc__ or "")),
    ]
    for name in module.__all__:
        obj = getattr(module, name)
        kind = kind_of(obj)
        lines += [f"## `{name}`", "", f"*{kind}*", ""]
        if kind in ("function", "class") and getattr(obj, "__text_signature__", None):
            lines += ["```", signature_of(name, obj).replace("($module, ", "(").replace("($module)", "()"), "```", ""]
        if kind == "constant":
            lines += quote(texts.get(name, "").strip())
            lines += [f"Value: `{obj!r}`", ""]
        else:
            lines += quote(doc_of(obj))
        if kind == "class":
            body = members(obj)
            if body:
                lines += body + [""]
        if kind == "exception":
            bases = ", ".join(f"`{b.__name__}`" for b in obj.__bases__)
            lines += [f"Base{'s' if len(obj.__bases__) > 1 else ''}: {bases}.", ""]
    return "\n".join(lines).rstrip() + "\n"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true", help="fail when docs/reference.md differs")
    args = ap.parse_args()
    import quenlith

    text = render(quenlith)
    problems = description_problems(quenlith, descriptions()) + member_problems(quenlith, member_descriptions())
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
