#!/usr/bin/env python3
"""Checks the includes of core/src and python/src against the folder table of
core/README.md: a core folder includes only the folders its row allows (and
what those allow), nothing of python/ and no Python header; a nested row
(simplify/egraph/ under simplify/) lies between its parent's row and the
parent's next row, and so sits above its parent and below the parent's users.
Abseil's hash tables are named only by core/src/base/hash_map.hpp: elsewhere
the safe ones it defines are used, whose growth and insertions stay sound
when memory runs out. A function's head is never compared by name: outside
the borders (the head table, the printers, the parser and the pool file, which
read or write names) a comparison of a string with a head's name is refused,
and so is a builder given a head's name (`pool.func("log", …)`,
`Func{"sqrt", …}`): the core builds a known function by its head, so that a
misspelt one does not compile. `--root DIR` checks the tree at DIR instead of this checkout."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ROW = re.compile(r"^\|\s*`([\w/]+)/`\s*\|[^|]*\|([^|]*)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = {".hpp", ".cpp", ".h", ".cc", ".inc"}
RAW_TABLE = re.compile(r"\babsl::(?:flat|node)_hash_(?:map|set)\b|absl/container/(?:flat|node)_hash_(?:map|set)\.h")
TABLES = "core/src/base/hash_map.hpp"
HEADS = "core/src/kernel/heads.hpp"
HEAD_NAME = re.compile(r'\b(?:unary|fixed)\("([^"]+)"')
# The files that turn names into heads and back: the head table itself, the
# printers, and the readers and writers of text and pool files.
NAME_BORDERS = {
    "core/src/kernel/heads.hpp", "core/src/kernel/heads.cpp",
    "core/src/kernel/unicode.cpp", "core/src/kernel/latex.cpp", "core/src/kernel/display.cpp",
    "core/src/kernel/render_engine.cpp", "core/src/kernel/pool_file.cpp",
}
NAME_BORDER_FOLDERS = ("core/src/parse/",)


def read_table(root):
    """Folder -> every folder it may include, and folder -> (line, the folders its
    row names); a row may name only rows above it."""
    allowed, rows = {}, {}
    for n, line in enumerate((root / "core" / "README.md").read_text().splitlines(), 1):
        m = ROW.match(line)
        if not m:
            continue
        below = re.findall(r"`([\w/]+)/`", m[2])
        later = [b for b in below if b not in allowed]
        if later:
            sys.exit(f"core/README.md:{n}: {m[1]}/ may include only folders listed above it, not {', '.join(later)}")
        allowed[m[1]] = set(below).union(*(allowed[b] for b in below))
        rows[m[1]] = (n, below)
    return allowed, rows


def parent_row(name, rows):
    """The nearest enclosing folder of name that has a row, or None."""
    parts = name.split("/")
    for n in range(len(parts) - 1, 0, -1):
        if "/".join(parts[:n]) in rows:
            return "/".join(parts[:n])
    return None


def nesting_allows(nested, target, rows):
    """Whether the nested row may include target: a nested folder sits above its
    parent and below the parent's users, so beside its parent's subtree it
    reaches only rows before its parent's and rows directly above the parent
    (naming only the parent and rows before it)."""
    parent = parent_row(nested, rows)
    if parent is None or target == nested or target == parent or target.startswith(parent + "/"):
        return True
    at = rows[parent][0]
    if rows[target][0] < at:
        return True
    return all(b == parent or rows[b][0] < at for b in rows[target][1])


def nesting_errors(rows):
    """A nested row lies between its parent's row and the parent's next row (only
    rows of the parent's own subtree come between them), so the tree and the
    table cannot drift apart."""
    errors = []
    order = sorted(rows, key=lambda r: rows[r][0])
    for name, (n, below) in rows.items():
        parent = parent_row(name, rows)
        if parent is None:
            continue
        at = rows[parent][0]
        if at > n:
            errors.append(f"core/README.md:{n}: {name}/ is nested under {parent}/ but its row comes before {parent}/'s")
        between = [r + "/" for r in order if at < rows[r][0] < n and not r.startswith(parent + "/")]
        if between:
            errors.append(f"core/README.md:{n}: {name}/ is nested under {parent}/ but {', '.join(between)} lie between "
                          f"their rows: its row must follow {parent}/'s, or the folder must move out of {parent}/")
        for b in below:
            if not nesting_allows(name, b, rows):
                errors.append(f"core/README.md:{n}: {name}/ may not include {b}/: nested under {parent}/, it must "
                              f"sit below {parent}/'s users")
    return errors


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


def raw_tables(path, rel):
    """Lines of path naming one of abseil's hash tables, outside comments."""
    if rel == TABLES:
        return
    for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        code = line.split("//", 1)[0]
        if RAW_TABLE.search(code):
            yield n


def head_names(root):
    """The names of the heads of the head table, or none where the tree has no table."""
    table = root / HEADS
    return set(HEAD_NAME.findall(table.read_text())) if table.exists() else set()


def name_comparisons(path, rel, names):
    """Lines of path, outside the borders and comments, that compare a string with
    the name of a head (`name == "sin"`, `"exp" != f.name`)."""
    if not names or rel in NAME_BORDERS or rel.startswith(NAME_BORDER_FOLDERS):
        return
    alt = "|".join(sorted(map(re.escape, names)))
    compared = re.compile(rf'(?:==|!=)\s*"(?:{alt})"|"(?:{alt})"\s*(?:==|!=)')
    for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        code = line.split("//", 1)[0]
        m = compared.search(code)
        if m:
            yield n, m[0]


def name_builders(path, rel, names):
    """Lines of path, outside the borders and comments, that build a function
    application from a head's name (`func("exp", …)`, `Func{"sqrt", …}`, a
    name chosen by `?:`)."""
    if not names or rel in NAME_BORDERS or rel.startswith(NAME_BORDER_FOLDERS):
        return
    alt = "|".join(sorted(map(re.escape, names)))
    built = re.compile(rf'\b(?:func|func_string|func_owned|Func)\s*[({{][^,{{}};]*?"(?:{alt})"')
    for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = built.search(line.split("//", 1)[0])
        if m:
            yield n, m[0]


def sources(top):
    return sorted(p for p in top.rglob("*") if p.suffix in SOURCES)


def check(root):
    """The problems of the tree at root, one line each."""
    core, pylib = root / "core" / "src", root / "python" / "src" / "lib"
    table, rows = read_table(root)
    errors = nesting_errors(rows)
    for path in sources(core) + sources(root / "python" / "src"):
        rel = path.relative_to(root)
        for n in raw_tables(path, rel.as_posix()):
            errors.append(f"{rel}:{n}: names one of abseil's hash tables: use SafeHashMap, SafeHashSet or their "
                          f"node forms ({TABLES})")
    names = head_names(root)
    for path in sources(core):
        rel = path.relative_to(root)
        for n, text in name_comparisons(path, rel.as_posix(), names):
            errors.append(f"{rel}:{n}: compares a function's name with a head's ({text}): test its head "
                          f"(kernel/heads.hpp) instead")
        for n, text in name_builders(path, rel.as_posix(), names):
            errors.append(f"{rel}:{n}: builds a function by a head's name ({text}): build it by its head "
                          f"(func(Head::…, …), kernel/heads.hpp)")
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
                elif not nesting_allows(own, target, rows):
                    errors.append(f'{rel}:{n}: {own}/ may not include "{inc}": nested under {parent_row(own, rows)}/, '
                                  f"it must sit below that folder's users")
    for path in sources(root / "python" / "src"):
        for n, kind, inc in includes(path):
            local = (pylib / inc).exists() or (path.parent / inc).exists()
            if kind == '"' and "/" in inc and not local and folder(inc, table) is None:
                errors.append(f'{path.relative_to(root)}:{n}: "{inc}" is neither in python/src/lib nor in a core folder')
    return errors


def main(argv):
    root = ROOT
    if argv[:1] == ["--root"] and len(argv) == 2:
        root = Path(argv[1]).resolve()
    elif argv:
        sys.exit("usage: check_layers.py [--root DIR]")
    errors = check(root)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        sys.exit(f"include layers: {len(errors)} problem(s) against core/README.md")
    print("include layers: ok")


if __name__ == "__main__":
    main(sys.argv[1:])
