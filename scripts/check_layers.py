#!/usr/bin/env python3
"""Checks the includes of core/src and python/src against the folder table of
core/README.md: a core folder includes only the folders its row allows (and
what those allow), nothing of python/ and no Python header."""
import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
core, pylib = root / "core" / "src", root / "python" / "src" / "lib"
ROW = re.compile(r"^\|\s*`([\w/]+)/`\s*\|[^|]*\|([^|]*)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = {".hpp", ".cpp", ".h", ".cc", ".inc"}


def read_table():
    """Folder -> every folder it may include; a row may name only rows above it."""
    allowed = {}
    for n, line in enumerate((root / "core" / "README.md").read_text().splitlines(), 1):
        m = ROW.match(line)
        if not m:
            continue
        below = re.findall(r"`([\w/]+)/`", m[2])
        later = [b for b in below if b not in allowed]
        if later:
            sys.exit(f"core/README.md:{n}: {m[1]}/ may include only folders listed above it, not {', '.join(later)}")
        allowed[m[1]] = set(below).union(*(allowed[b] for b in below))
    return allowed


def folder(path, table):
    """The longest table row that is a folder prefix of path (a/b/c.hpp)."""
    parts = path.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        if "/".join(parts[:n]) in table:
            return "/".join(parts[:n])
    return None


def includes(path):
    for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            yield n, m[1], m[2]


def sources(top):
    return sorted(p for p in top.rglob("*") if p.suffix in SOURCES)


def main():
    table = read_table()
    errors = []
    for path in sources(core):
        rel = path.relative_to(root)
        own = folder(path.relative_to(core).as_posix(), table)
        if own is None:
            errors.append(f"{rel}: its folder has no row in core/README.md")
            continue
        for n, kind, inc in includes(path):
            if Path(inc).name == "Python.h":
                errors.append(f"{rel}:{n}: core includes the Python header <{inc}>")
            elif kind == '"' and "/" in inc:
                target = folder(inc, table)
                if target is None:
                    errors.append(f'{rel}:{n}: "{inc}" is not in a core folder of core/README.md')
                elif target != own and target not in table[own]:
                    errors.append(f'{rel}:{n}: {own}/ may not include "{inc}": {target}/ is not below it in core/README.md')
    for path in sources(root / "python" / "src"):
        for n, kind, inc in includes(path):
            local = (pylib / inc).exists() or (path.parent / inc).exists()
            if kind == '"' and "/" in inc and not local and folder(inc, table) is None:
                errors.append(f'{path.relative_to(root)}:{n}: "{inc}" is neither in python/src/lib nor in a core folder')
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        sys.exit(f"include layers: {len(errors)} problem(s) against core/README.md")
    print("include layers: ok")


if __name__ == "__main__":
    main()
