"""The layer checker on small fake trees: what nesting a folder under another allows."""
import subprocess
import sys
from pathlib import Path

import pytest

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"

BASE_ROWS = [
    ("base", []),
    ("kernel", ["base"]),
    ("egraph", ["base"]),
    ("poly", ["kernel"]),
    ("field", ["poly"]),
    ("zero", ["poly"]),
    ("integrate", ["poly", "zero"]),
    ("integrate/risch", ["integrate", "field"]),
]


def make_tree(tmp_path, rows, files):
    table = ["| Folder | What it is | May include |", "|---|---|---|"]
    for name, below in rows:
        names = ", ".join(f"`{b}/`" for b in below) or "—"
        table.append(f"| `{name}/` | a layer | {names} |")
    (tmp_path / "core").mkdir()
    (tmp_path / "core" / "README.md").write_text("# core\n\n" + "\n".join(table) + "\n")
    (tmp_path / "python" / "src" / "lib").mkdir(parents=True)
    for name, _ in rows:
        (tmp_path / "core" / "src" / name).mkdir(parents=True, exist_ok=True)
    for path, includes in files.items():
        text = "".join(f'#include "{inc}"\n' for inc in includes)
        (tmp_path / "core" / "src" / path).write_text(text)
    return tmp_path


def run(root):
    return subprocess.run([sys.executable, str(CHECKER), "--root", str(root)], capture_output=True, text=True)


def after(rows, name, *new):
    """rows with the new rows placed right after the row of name."""
    at = [r[0] for r in rows].index(name) + 1
    return rows[:at] + list(new) + rows[at:]


@pytest.mark.parametrize(
    "rows, files",
    [
        # Right after its parent a nested folder reaches what lies below the
        # parent, though the parent does not include it (egraph/ for a nested
        # simplifier).
        (after(BASE_ROWS, "poly", ("poly/eg", ["poly", "egraph"])),
         {"poly/eg/a.cpp": ["egraph/e.hpp", "poly/p.hpp", "kernel/k.hpp"], "egraph/e.hpp": [], "poly/p.hpp": [],
          "kernel/k.hpp": []}),
        # Siblings under one parent.
        (BASE_ROWS + [("integrate/algebraic", ["integrate/risch"])],
         {"integrate/algebraic/a.cpp": ["integrate/risch/r.hpp", "field/f.hpp"], "integrate/risch/r.hpp": [],
          "field/f.hpp": []}),
        # A grandchild inside its parent's block.
        (BASE_ROWS + [("integrate/risch/cases", ["integrate/risch"]), ("integrate/algebraic", ["integrate/risch"])],
         {"integrate/risch/cases/a.cpp": ["integrate/risch/r.hpp"], "integrate/risch/r.hpp": []}),
    ],
    ids=["below-parent", "sibling", "grandchild"],
)
def test_nesting_that_keeps_the_stack_passes(tmp_path, rows, files):
    r = run(make_tree(tmp_path, rows, files))
    assert r.returncode == 0, r.stderr
    assert "include layers: ok" in r.stdout


@pytest.mark.parametrize(
    "rows, name, between",
    [
        # A folder standing on a user of its parent (field/ for poly/puiseux/)
        # is not nested: its row would have to come after field/'s.
        (BASE_ROWS + [("poly/puiseux", ["poly", "field"])], "poly/puiseux", "field/, zero/, integrate/, integrate/risch/"),
        # Even a row standing on nothing past the parent may not be parted from
        # it by other rows.
        (after(BASE_ROWS, "field", ("lattice", ["kernel"]), ("poly/lll", ["poly", "lattice"])), "poly/lll",
         "field/, lattice/"),
    ],
    ids=["above-a-user", "parted-from-parent"],
)
def test_nested_row_away_from_its_parent_fails(tmp_path, rows, name, between):
    r = run(make_tree(tmp_path, rows, {}))
    assert r.returncode != 0
    assert f"{name}/ is nested under poly/ but {between} lie between their rows" in r.stderr


def test_nested_folder_above_its_parents_users_fails_on_row_and_include(tmp_path):
    # poly/puiseux/ on the integrator: its row and its include both name a folder
    # that stands on users of poly/ (integrate/, zero/).
    rows = BASE_ROWS + [("poly/puiseux", ["poly", "integrate/risch"])]
    root = make_tree(tmp_path, rows, {"poly/puiseux/a.cpp": ["integrate/risch/r.hpp"], "integrate/risch/r.hpp": []})
    r = run(root)
    assert r.returncode != 0
    assert "poly/puiseux/ may not include integrate/risch/: nested under poly/" in r.stderr
    assert 'core/src/poly/puiseux/a.cpp:1: poly/puiseux/ may not include "integrate/risch/r.hpp": nested under poly/' in r.stderr


def test_nested_row_naming_a_user_that_stands_on_another_user_fails(tmp_path):
    # integrate/ stands on poly/ and on zero/, a user of poly/: not directly above poly/.
    rows = BASE_ROWS + [("poly/puiseux", ["poly", "integrate"])]
    r = run(make_tree(tmp_path, rows, {}))
    assert r.returncode != 0
    assert "poly/puiseux/ may not include integrate/: nested under poly/" in r.stderr


def test_nested_row_before_its_parent_fails(tmp_path):
    rows = [("base", []), ("poly/puiseux", ["base"]), ("poly", ["base"])]
    r = run(make_tree(tmp_path, rows, {}))
    assert r.returncode != 0
    assert "poly/puiseux/ is nested under poly/ but its row comes before poly/'s" in r.stderr


def test_this_checkout_passes():
    r = subprocess.run([sys.executable, str(CHECKER)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


def test_abseils_tables_are_named_only_by_the_safe_ones(tmp_path):
    root = make_tree(tmp_path, BASE_ROWS, {"base/hash_map.hpp": [], "poly/p.cpp": [], "kernel/k.hpp": []})
    (root / "core" / "src" / "base" / "hash_map.hpp").write_text(
        "#include <absl/container/flat_hash_map.h>\ntemplate <class K> using T = absl::flat_hash_set<K>;\n")
    (root / "core" / "src" / "poly" / "p.cpp").write_text(
        '#include "base/hash_map.hpp"\n// not absl::flat_hash_map<int, int> in a comment\nSafeHashMap<int, int> m;\n')
    assert run(root).returncode == 0
    (root / "core" / "src" / "kernel" / "k.hpp").write_text("#include <absl/container/node_hash_map.h>\n")
    (root / "python" / "src" / "lib" / "m.cpp").write_text("absl::flat_hash_set<int> s;\n")
    r = run(root)
    assert r.returncode != 0
    assert "core/src/kernel/k.hpp:1: names one of abseil's hash tables" in r.stderr
    assert "python/src/lib/m.cpp:1: names one of abseil's hash tables" in r.stderr
    assert "p.cpp" not in r.stderr and "hash_map.hpp:" not in r.stderr


def test_a_head_is_compared_by_its_head_not_its_name(tmp_path):
    # The head table names sin and exp; a rule compares names, a printer and
    # the table itself may, and other strings ("sinus", a rule's name) are not heads.
    root = make_tree(tmp_path, BASE_ROWS, {"kernel/heads.hpp": [], "kernel/unicode.cpp": [], "poly/p.cpp": [],
                                           "zero/z.cpp": []})
    src = root / "core" / "src"
    (src / "kernel" / "heads.hpp").write_text(
        'at(Head::Sin) = unary("sin", P::Odd, 0, true, f, g);\nat(Head::Atan2) = fixed("atan2", 2, 2, 0, true);\n'
        'bool named(std::string_view n) { return n == "sin"; }\n')
    (src / "kernel" / "unicode.cpp").write_text('if (f.name == "sin") out += "sin";\n')
    (src / "poly" / "p.cpp").write_text(
        'if (f.name == "sinus" || rule == "sin_sq") {}\n// not f.name == "sin" in a comment\nif (h == Head::Sin) {}\n')
    r = run(root)
    assert r.returncode == 0, r.stderr
    (src / "zero" / "z.cpp").write_text('if (f.name == "sin") {}\nint a;\nif ("atan2" != name) {}\n')
    r = run(root)
    assert r.returncode != 0
    assert 'core/src/zero/z.cpp:1: compares a function\'s name with a head\'s (== "sin")' in r.stderr
    assert 'core/src/zero/z.cpp:3: compares a function\'s name with a head\'s ("atan2" !=)' in r.stderr
    assert "unicode.cpp:" not in r.stderr and "poly/p.cpp:" not in r.stderr and "heads.hpp:" not in r.stderr


def tree_with_heads(tmp_path, sources):
    """A tree whose head table names sin and atan2, with the given sources
    (path under core/src: text)."""
    root = make_tree(tmp_path, BASE_ROWS, {"kernel/heads.hpp": [], **{path: [] for path in sources}})
    src = root / "core" / "src"
    (src / "kernel" / "heads.hpp").write_text(
        'at(Head::Sin) = unary("sin", P::Odd, 0, true, f, g);\nat(Head::Atan2) = fixed("atan2", 2, 2, 0, true);\n')
    for path, text in sources.items():
        (src / path).write_text(text)
    return root, src


@pytest.mark.parametrize(
    "code",
    [
        'ExprId s = pool.func("sin", {x});\n',
        'return pool_.func(hyp ? "sinh" : "sin", {c});\n',
        'auto f = kernel::Func{"atan2", {y, x}};\n',
        'pool.func_string(std::string("sin"), {x});\n',
        'pool.func_owned("atan2", std::move(args));\n',
    ],
    ids=["func", "chosen-by-?:", "Func", "func_string", "func_owned"],
)
def test_a_known_function_is_built_by_its_head(tmp_path, code):
    # A printer may build by name; a rule may build by head, and by a name no
    # head has (a user's function).
    root, src = tree_with_heads(tmp_path, {
        "kernel/unicode.cpp": code,
        "poly/p.cpp": 'pool.func(Head::Sin, {x});\npool.func("sinus", {x});\n// not pool.func("sin", {x}) here\n'
                      'pool.func(name, {x}); rule("sin", a);\n'})
    r = run(root)
    assert r.returncode == 0, r.stderr
    (src / "poly" / "p.cpp").write_text("int a;\n" + code)
    r = run(root)
    assert r.returncode != 0
    assert "core/src/poly/p.cpp:2: builds a function by a head's name" in r.stderr
    assert "unicode.cpp:" not in r.stderr
