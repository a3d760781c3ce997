"""The variables that RootSums bind and the integrators work in are the
pool's bound symbols ρ₁, ρ₂, …: every printer shows them (LaTeX as
\\mathring{\\rho}_{k}, which a TeX math parser reads), no user symbol can
take their name or print as one, a substitution that would capture one
renames it, and a pool file keeps them."""
import pytest
from matplotlib.mathtext import MathTextParser
from referee import nodes

import quenlith as q

RHO1 = "\u03c1\u2081"


def env():
    p = q.ExprPool()
    x, a = p.symbol("x"), p.symbol("a")
    return p, x, a, p.integer


# Answers of the entries, RootSums among them.
ANSWERS = [
    ("1/(x^3 + x + 1)", lambda p, x, a, i: q.integrate(i(1) / (x ** i(3) + x + i(1)), x)),
    ("x^2/(x^5 + x + 3)", lambda p, x, a, i: q.integrate(x ** i(2) / (x ** i(5) + x + i(3)), x)),
    ("(x + 2)/(x^3 - 2x + 5)", lambda p, x, a, i: q.integrate((x + i(2)) / (x ** i(3) - i(2) * x + i(5)), x)),
    ("sqrt(x^2 + 1)", lambda p, x, a, i: q.integrate(q.sqrt(x ** i(2) + i(1)), x)),
    ("1/(x sqrt(x^2 - 1))", lambda p, x, a, i: q.integrate(i(1) / (x * q.sqrt(x ** i(2) - i(1))), x)),
    ("fourier exp(-x^2)", lambda p, x, a, i: q.fourier_transform(q.exp(-x ** i(2)), x, a)),
    ("inverse laplace", lambda p, x, a, i: q.inverse_laplace_transform(i(1) / (a ** i(2) + i(1)), a, x)),
    ("limit", lambda p, x, a, i: q.limit((i(1) + a / x) ** x, x, p.pos_infinity())),
    ("series", lambda p, x, a, i: q.series(q.exp(a * x) / (i(1) - x), x, i(0), 3).expr),
]


def latex_parses(text):
    for tex, alias in {r"\le ": r"\leq ", r"\ge ": r"\geq ", r"\ne ": r"\neq "}.items():
        text = text.replace(tex, alias)
    MathTextParser("path").parse(f"${text}$")


@pytest.mark.parametrize("name, call", ANSWERS, ids=[c[0] for c in ANSWERS])
def test_the_latex_of_an_answer_is_tex(name, call):
    r = call(*env())
    e = r.value if isinstance(r, q.DerivedResult) else r
    text = e.display_latex()
    assert "$" not in text and "$" not in e.display_unicode() and "$" not in str(e), (name, text)
    latex_parses(text)


def test_a_root_sum_binds_rho_one():
    p, x, a, i = env()
    e = q.integrate(i(1) / (x ** i(3) + x + i(1)), x).value
    assert e.node()[0] == "root_sum" and e.node()[2].node() == ["symbol", RHO1]
    assert e.display_latex().startswith(r"\sum_{\mathring{\rho}_{1} \, : \, \mathring{\rho}_{1}^3")
    assert e.display_unicode().startswith(f"\u2211_{{{RHO1}:{RHO1}\u00b3")


@pytest.mark.parametrize("name", [RHO1, "\u03c1\u2081\u2082", "\u03c1\u2089"])
def test_no_user_symbol_takes_a_bound_name(name):
    p = q.ExprPool()
    with pytest.raises(ValueError, match=r"^argument 'name': .* is the name of a bound variable"):
        p.symbol(name)


# The working variables of the algorithms (the u of a substitution, the t
# of a limit at a point) begin with two underscores; a user's symbol of that
# name would be read as one of them.
@pytest.mark.parametrize("name", ["__usub_u", "__lt_near", "__eigen_lambda_1", "__"])
def test_no_user_symbol_takes_an_internal_name(name):
    p = q.ExprPool()
    with pytest.raises(ValueError, match=r"^argument 'name': .* is the name of an internal variable"):
        p.symbol(name)


@pytest.mark.parametrize(
    "name", ["\u03c1", "\u03c1\u2080", "\u03c1\u2080\u2081", "rho_1", "\u03c11", "\u03c1\u2081x", "_t", "_", "x__", "a__b"]
)
def test_other_names_stay_the_users(name):
    p = q.ExprPool()
    assert p.symbol(name).node() == ["symbol", name]


def typeset(text):
    """The glyphs TeX math sets for text, each as (size, character, x, y)."""
    glyphs = MathTextParser("path").parse(f"${text}$").glyphs
    return [(round(size, 3), code, round(x, 3), round(y, 3)) for _, size, code, _, x, y in glyphs]


# User names that spell a Greek rho with an index in every way the printers
# read a name.
LOOKALIKES = ["rho1", "rho_1", "rho12", "rho_12", "rho_{1}", "Rho1", "varrho1", "mathring_1", "\u03c11", "\u03c1_1",
              "\u03c1\u2081\u2082x", "rho\u2081"]


def bound_symbols(p, n):
    """ρ₁ … ρₙ, the variables of n nested quantifiers that a substitution
    renames, as a value holds every one of theirs."""
    xs = [p.symbol(f"x{i}") for i in range(n)]
    a = p.symbol("a")
    f = p.gt(a, p.integer(0))
    for x in reversed(xs):
        f = q.Forall(x, f)
    f = q.subs(f, {a: p.add(xs)})
    out = []
    for _ in range(n):
        _, var, f = f.node()
        out.append(var)
    return out


@pytest.mark.parametrize("name", LOOKALIKES)
def test_no_user_symbol_prints_as_a_bound_one(name):
    p = q.ExprPool()
    bound = bound_symbols(p, 12)
    assert [b.node()[1] for b in bound[::11]] == [RHO1, "\u03c1\u2081\u2082"]
    mine = p.symbol(name)
    for b in bound:
        for show in (str, q.Expr.display_unicode):
            assert show(mine) != show(b), (name, show(b))
        assert typeset(mine.display_latex()) != typeset(b.display_latex()), (name, mine.display_latex())


def test_a_capturing_substitution_renames_the_bound_variable():
    p, x, a, i = env()
    e = q.integrate(i(1) / (x ** i(3) + x + i(1)), x).value
    rho = e.node()[2]
    # x → ρ₁ + 1 would put the bound ρ₁ in the summand's free part.
    r = q.subs(e, {x: rho + i(1)})
    bound = r.node()[2]
    assert bound.node() == ["symbol", "\u03c1\u2082"]
    assert rho in nodes(r.node()[3])
    latex_parses(r.display_latex())


def test_a_pool_file_keeps_the_bound_symbols(tmp_path):
    p, x, a, i = env()
    e = q.integrate(i(1) / (x ** i(3) + x + i(1)), x).value
    path = str(tmp_path / "rootsum.bin")
    p.save_to(path)
    loaded = q.ExprPool.load_from(path)
    lx = loaded.symbol("x")
    again = q.integrate(loaded.integer(1) / (lx ** loaded.integer(3) + lx + loaded.integer(1)), lx).value
    assert hash(again) == hash(e) and again.display_latex() == e.display_latex()
