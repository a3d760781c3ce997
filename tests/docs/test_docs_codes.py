"""What the README and the docstrings say of errors and examples stays what
the module does. The codes are read from the texts: each one named exists,
belongs to the class named beside it, and the README's examples tied to
codes raise one of the codes their sentence names, while every code of such
a sentence is raised by one of its examples (so a stale code, or an example
the module now answers, fails here). The docstrings' examples run, and
help(quenlith) shows the module's text and names every class as `q.` has
it."""

import pydoc
import re
import subprocess
import sys
from pathlib import Path

import pytest

import quenlith as q
from descriptions import DESCRIPTIONS, MODULE_DESCRIPTION

ROOT = Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "scripts"
sys.path.insert(0, str(SCRIPTS))
import reference_descriptions  # noqa: E402

# A code, or a run of them: E-RSOLVE-004/005, E-RSOLVE-001 to 005.
CODES = re.compile(r"(E-[A-Z]+-)(\d{3})((?:/\d{3})*)(?: to (\d{3}))?")


def codes_in(text):
    out = []
    for m in CODES.finditer(text):
        family, first, more, last = m.groups()
        numbers = [int(first)] + [int(n) for n in more.split("/") if n]
        if last:
            numbers = list(range(int(first), int(last) + 1))
        out += [f"{family}{n:03d}" for n in numbers]
    return out


def module_codes():
    """Code -> the exception class whose docstring lists it (from the tables)."""
    owners = {}
    for name in q.__all__:
        cls = getattr(q, name)
        if isinstance(cls, type) and issubclass(cls, BaseException):
            listed = re.search(r"^Codes: (.*)$", cls.__doc__ or "", re.M)
            for code in codes_in(listed.group(1)) if listed else []:
                owners[code] = name
    return owners


def texts():
    """The texts that name codes, each by where it stands; the lists of
    codes under the exception classes are the tables themselves."""
    out = {"README.md": (ROOT / "README.md").read_text(encoding="utf-8"), "the module's docstring": MODULE_DESCRIPTION}
    out.update({f"the description of {k}": v for k, v in DESCRIPTIONS.items()})
    out.update({f"the description of {k}": v for k, v in reference_descriptions.MEMBER_DESCRIPTIONS.items()})
    return out


def raised_codes():
    """The codes of every variant of every core error, as the module raises
    it: the coded exceptions' `code`, and the codes in the texts of the
    ValueErrors of the areas that raise those (the transforms)."""
    probe = pytest.importorskip("_quenlith_test_probe")
    out = set()
    for area, count in probe.variant_counts().items():
        for index in range(count):
            try:
                probe.sample(area, index, 0)
            except Exception as e:  # noqa: BLE001 - every class is read
                out |= {getattr(e, "code", None)} | set(codes_in(str(e)))
    return out - {None}


def test_every_code_the_texts_name_is_one_of_the_module():
    owners = module_codes()
    assert len(owners) > 100
    owners = set(owners) | raised_codes()
    named = {(where, code) for where, text in texts().items() for code in codes_in(text)}
    assert len({c for _, c in named}) > 40
    assert sorted((where, code) for where, code in named if code not in owners) == []


def test_a_class_named_beside_a_code_is_the_class_that_raises_it():
    owners = module_codes()
    wrong = []
    pairs = 0
    for where, text in texts().items():
        for m in re.finditer(r"`(\w+Error)`\s+\(?((?:E-[A-Z]+-\d{3}(?:/\d{3})*(?: to \d{3})?))", text):
            for code in codes_in(m.group(2)):
                pairs += 1
                if owners.get(code) != m.group(1):
                    wrong.append((where, m.group(1), code, owners.get(code)))
    assert pairs > 20
    assert wrong == []


def readme_blocks():
    """The README's paragraphs and bullets, each on one line."""
    out, cur, fenced = [], [], False
    for line in (ROOT / "README.md").read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        starts = line.startswith("- ")
        if fenced or not line.strip() or starts or line.startswith(("#", "|", "```")):
            if cur:
                out.append(" ".join(cur))
            cur = [line[2:].strip()] if starts and not fenced else []
            continue
        cur.append(line.strip())
    if cur:
        out.append(" ".join(cur))
    return out


def region(anchor):
    """The words of the README that speak of `anchor`: the innermost
    parenthesis around it when that names a code, else its sentence (to the
    nearest ". " or "; " outside parentheses)."""
    found = [(b, b.find(anchor)) for b in readme_blocks() if anchor in b]
    assert len(found) == 1 and found[0][0].count(anchor) == 1, f"the README says {anchor!r} once: {len(found)}"
    block, i = found[0]
    j = i + len(anchor)
    # Parentheses inside `code` are the code's, not the sentence's.
    masked = re.sub(r"`[^`]*`", lambda m: "`" + "_" * (len(m.group()) - 2) + "`", block)

    def outward(start, step, opening, closing, stops=()):
        depth, k = 0, start
        while 0 <= k < len(masked):
            ch = masked[k]
            if ch == closing:
                depth += 1
            elif ch == opening:
                if depth == 0:
                    return k, True
                depth -= 1
            elif depth == 0 and any(masked.startswith(s, k if step > 0 else k - 1) for s in stops):
                return k, False
            k += step
        return (len(masked) if step > 0 else -1), False

    left, lp = outward(i - 1, -1, "(", ")")
    right, rp = outward(j, 1, ")", "(")
    if lp and rp and codes_in(block[left:right + 1]):
        return block[left:right + 1]
    left, _ = outward(i - 1, -1, "(", ")", stops=(". ", "; "))
    right, _ = outward(j, 1, ")", "(", stops=(". ", "; "))
    return block[left + 1:right + 1]


P = q.ExprPool()
x, a, k, n = P.symbol("x"), P.symbol("a"), P.symbol("k"), P.symbol("n")
i = P.integer
zero = i(0)

# README examples tied to codes: the words that name them, and calls that
# run them. Each call must raise a code its sentence names, and each code of
# the sentence must be raised by one of them.
CODED = [
    ("`a*x - 1` in x alone", [lambda: q.solve([a * x - 1], [x])]),
    ("even `x**4 - 5*x**2 + 6`", [lambda: q.solve([x**4 - 5 * x**2 + 6], [x])]),
    ("the derivative of `a**x`, `2**x` or `x**x`",
     [lambda: q.diff(a**x, x), lambda: q.diff(i(2)**x, x), lambda: q.diff(x**x, x), lambda: q.grad(x**x, [x]),
      lambda: q.diff_forward(x**x, x), lambda: q.diff_forward(i(2)**x, x)]),
    ("`x**x` at 0 is", [lambda: q.series(x**x, x, zero, 3)]),
    ("refuses branch points and essential singularities",
     [lambda: q.series(q.sqrt(x), x, zero, 3), lambda: q.series(q.exp(1 / x), x, zero, 3)]),
    ("a two-sided limit whose sides differ", [lambda: q.limit(q.abs(x) / x, x, zero)]),
    ("`x*sin(x)`, `x**2*cos(x)` and `exp(x)*sin(x)`",
     [lambda e=e: q.integrate(e, x) for e in [x * q.sin(x), x**2 * q.cos(x), q.exp(x) * q.sin(x), q.sin(x)**2,
                                              q.cos(x)**2, q.sin(x)**2 * q.cos(x)**2, q.atan(x), q.asin(x),
                                              q.log(x**2 + 1), q.exp(x) / (q.exp(x) + 1), i(2)**x, q.sinh(x),
                                              q.cosh(x), q.tanh(x)]]),
    ("(`log(x + 1)/x`, `log(x**2 + x + 1)**2`)",
     [lambda e=e: q.integrate(e, x) for e in [q.log(x + 1) / x, q.log(x**2 + x + 1)**2, q.exp(q.log(x)**2)]]),
    ("Determinants with symbolic entries are limited to order 8",
     [lambda: q.Matrix([[P.symbol(f"m{r}_{c}") for c in range(9)] for r in range(9)]).det()]),
    ("not for the rotation generator", [lambda: q.Matrix([[zero, i(-1)], [i(1), zero]]).matrix_exp()]),
    ("also for `sqrt(2)` or a Float", [lambda: q.Matrix([[q.sqrt(i(2))]]).inverse()]),
    ("refuses linearly dependent columns", [lambda: q.Matrix([[i(1), i(2)], [i(2), i(4)]]).qr()]),
    ("takes degrees up to 2000",
     [lambda: q.UniPoly.from_symbolic(x**2001 + 1, x).factor_z(),
      lambda: q.UniPoly.from_symbolic(x**2 + i(2**70000) * x + 1, x).factor_z()]),
    ("`guess_relation` takes at most 128 constants", [lambda: q.guess_relation(["1.5"] * 129)]),
    ("a pole of the term or of the Gamma form in the range", [lambda: q.product_definite(1 / (k - 2), k, i(1), i(5))]),
    ("A definite sum refuses a term with a pole inside the range",
     [lambda: q.sum_definite(1 / (k - 3), k, i(1), i(5))]),
]


@pytest.mark.parametrize("anchor, calls", CODED, ids=[c[0] for c in CODED])
def test_the_readme_examples_raise_the_codes_their_sentence_names(anchor, calls):
    words = region(anchor)
    named = set(codes_in(words))
    assert named, words
    raised = set()
    for call in calls:
        with pytest.raises(q.QuenlithError) as info:
            call()
        assert info.value.code in named, (anchor, info.value.code, words)
        raised.add(info.value.code)
    assert named <= raised, (anchor, named - raised, words)


# README examples the module answers: their sentence names no code.
ANSWERED = [
    ("`(2**x - 1)/x` at 0 is log(2)", lambda: q.limit((i(2)**x - 1) / x, x, zero) == q.log(i(2))),
    ("`x**x` at 0 from the right is 1", lambda: q.limit(x**x, x, zero, dir="+") == i(1)),
    ("`series(cos(x)/x**3, x, 0, 3)`",
     lambda: str(q.series(q.cos(x) / x**3, x, zero, 3).expr) == "(x^-3 + (x^-1 * -1/2) + O(1))"),
]


@pytest.mark.parametrize("anchor, check", ANSWERED, ids=[c[0] for c in ANSWERED])
def test_the_readme_examples_it_answers_are_answered(anchor, check):
    words = region(anchor)
    assert not codes_in(words), words
    assert check()


def test_the_docstring_examples_run():
    assert reference_descriptions.EXAMPLES
    for name, example in reference_descriptions.EXAMPLES.items():
        pool = q.ExprPool()
        scope = {n: getattr(q, n) for n in q.__all__}
        scope.update(pool=pool, x=pool.symbol("x"), y=pool.symbol("y"), z=pool.symbol("z"))
        *body, last = example.splitlines()
        exec("\n".join(body), scope)  # noqa: S102 - the module's own examples
        assert eval(last.removeprefix("print(").removesuffix(")") if last.startswith("print(") else last,  # noqa: S307
                    scope) is not None, name


def test_help_shows_the_module_text_and_the_names_of_the_module():
    text = pydoc.render_doc(q, renderer=pydoc.plaintext)
    assert MODULE_DESCRIPTION.splitlines()[0] in text
    shown = set(re.findall(r"^ {4}class (\w+)", text, re.M)) | set(re.findall(r"^ {8,}(\w+Error)\b", text, re.M))
    shown |= set(re.findall(r"^ {4}(\w+) = class \w+", text, re.M))
    assert {"QuenlithError", "SolverError", "CadError", "Matrix"} <= shown
    assert sorted(name for name in shown if not hasattr(q, name)) == []
    assert "PyQuenlithError" not in text and "PyCadError" not in text


def test_the_compile_warning_is_shown_as_its_text_says():
    """Every call issues it; Python's default filter shows it once per
    calling line."""
    assert "shown once per calling line under Python's default warning filter" in DESCRIPTIONS["compile_expr"]
    program = (
        "import warnings, quenlith as q\n"
        "p = q.ExprPool(); x = p.symbol('x')\n"
        "for _ in range(3): q.compile_expr(x, [x])\n"
        "q.compile_expr(x, [x])\n"
        "with warnings.catch_warnings(record=True) as w:\n"
        "    warnings.simplefilter('always')\n"
        "    for _ in range(3): q.compile_expr(x, [x])\n"
        "print(len(w))\n"
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr.count("RuntimeWarning") == 2 and done.stdout.strip() == "3"
