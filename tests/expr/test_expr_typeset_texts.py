"""The Unicode and LaTeX texts of a table of shapes read back, by readers
written from the notations alone, to the value of the expression (compared
with the sympy referee at random points), and every LaTeX text is accepted
by a real TeX math parser (matplotlib's mathtext)."""
import random

import pytest
import sympy
from matplotlib.mathtext import MathTextParser
from referee import to_sympy
from typeset_readers import Ambiguous, read_latex, read_unicode

import quenlith as q

P = q.ExprPool()
x, y, z, w = (P.symbol(n) for n in "xyzw")
a, b, c = (P.symbol(n) for n in "abc")
I, R = P.integer, P.rational  # noqa: E741


def F(v):
    return P.float(v, 53)


SHAPES = {
    # Signs inside products come out in front.
    "x*(-y)": x * (-y),
    "2*(-x)": 2 * (-x),
    "x**2/2 - x*(-y)": x**2 / 2 - x * (-y),
    "(-x)*(-y)": (-x) * (-y),
    "-(x*(-y))": -(x * (-y)),
    "x*(y*(-z))*w": P.mul([x, P.mul([y, -z]), w]),
    "-x/y": -x / y,
    "x*(-1.5)": P.mul([x, F(-1.5)]),
    "x*0.1": P.mul([x, F(0.1)]),
    "0.1**2": F(0.1) ** 2,
    "x + 0.001": x + F(0.001),
    "x + 1e20": x + F(1e20),
    "x - 2.5": P.add([x, F(-2.5)]),
    # Quotients from negative powers.
    "x/y": x / y,
    "x/(y*z)": x / (y * z),
    "2*x/y**2": 2 * x / y**2,
    "(x+1)/x": (x + 1) / x,
    "1/(x*y)": P.mul([x ** I(-1), y ** I(-1)]),
    "x/y/z": x / y / z,
    "x*(y/z)*w": P.mul([x, y / z, w]),
    "3/7*x/y": R(3, 7) * x / y,
    "3/7/y": P.mul([R(3, 7), y ** I(-1)]),
    "-7/3*x": R(-7, 3) * x,
    "2**-3*3**-2": P.mul([I(2) ** I(-3), I(3) ** I(-2)]),
    "2*3**x": P.mul([I(2), I(3) ** x]),
    "x**-1": x ** I(-1),
    "(x+1)**-1": (x + 1) ** I(-1),
    "x/(x+y)**2": x / (x + y) ** 2,
    "x/exp(y)": x / q.exp(y),
    "(1/2)**-1": R(1, 2) ** I(-1),
    # A denominator of exponent -1 shows its base alone.
    "x*3**-1": P.mul([x, I(3) ** I(-1)]),
    "1/2*sqrt(x)**-1": P.mul([R(1, 2), q.sqrt(x) ** I(-1)]),
    "x*(y**z)**-1": P.mul([x, (y**z) ** I(-1)]),
    "x*(-3/7)**-1*y**-2": P.mul([x, R(-3, 7) ** I(-1), y ** I(-2)]),
    "x*(1/3*-1/7)": P.mul([x ** I(-1), P.mul([R(1, 3), R(-1, 7)])]),
    "4**-2*(-3/7)**-1": P.mul([I(4) ** I(-2), R(-3, 7) ** I(-1)]),
    # Powers, roots and exponentials.
    "(x**y)**2": (x**y) ** 2,
    "x**(y**2)": x ** (y**2),
    "(x**2)**3": (x**2) ** 3,
    "(x**y)**z": (x**y) ** z,
    "(x**-1)**2": (x ** I(-1)) ** 2,
    "(-2)**2": I(-2) ** 2,
    "(-1/2)**3": R(-1, 2) ** 3,
    "(1/2)**x": R(1, 2) ** x,
    "(-x)**2": (-x) ** 2,
    "(x*y)**2": (x * y) ** 2,
    "x**(y+1)": x ** (y + 1),
    "x**-y": x ** (-y),
    "x**10": x**10,
    "x**-2": x ** I(-2),
    "x**1": x.pow_expr(I(1)),
    "x**(2/3)": x ** R(2, 3),
    "x**(1/2)": x ** R(1, 2),
    "x**(1/3)": x ** R(1, 3),
    "x**(1/5)": x ** R(1, 5),
    "(x+1)**(1/2)": (x + 1) ** R(1, 2),
    "(x**2)**(1/2)": (x**2) ** R(1, 2),
    "(x**(1/2))**3": (x ** R(1, 2)) ** 3,
    "(x**(1/2))**(1/2)": (x ** R(1, 2)) ** R(1, 2),
    "exp(x)**2": q.exp(x) ** 2,
    "sqrt(x)**2": q.sqrt(x) ** 2,
    "exp(2)**3": q.exp(I(2)) ** 3,
    "exp(x)**(1/2)": q.exp(x) ** R(1, 2),
    "exp(exp(x))": q.exp(q.exp(x)),
    "exp(-1)": q.exp(I(-1)),
    "exp(x+1)": q.exp(x + 1),
    "exp(-x)*y": q.exp(-x) * y,
    "2**x*3": P.mul([I(2) ** x, I(3)]),
    "sqrt(x*y)": q.sqrt(x * y),
    # A radicand past one symbol, number or call in brackets.
    "sqrt(5/7)": q.sqrt(R(5, 7)),
    "sqrt(1/2)": q.sqrt(R(1, 2)),
    "sqrt(-3)*x": q.sqrt(I(-3)) * x,
    "(-3)**(1/2)*x": P.mul([I(-3) ** R(1, 2), x]),
    "(x*y)**(1/3)": (x * y) ** R(1, 3),
    "sqrt(sin(x))": q.sqrt(q.sin(x)),
    "exp(1)": q.exp(I(1)),
    "exp(1)**2*x": P.mul([q.exp(I(1)) ** 2, x]),
    # Functions.
    "sin(x)**2": q.sin(x) ** 2,
    "sin(-x)": q.sin(-x),
    "cos(x)*sin(y)": q.cos(x) * q.sin(y),
    "log(x+1)/x": q.log(x + 1) / x,
    "abs(x*abs(y))": q.abs(x * q.abs(y)),
    "abs(abs(x))": q.abs(q.abs(x)),
    "abs(x)*abs(y)": q.abs(x) * q.abs(y),
    "floor(x/2)": q.floor(x / 2),
    "ceil(x)*y": q.ceil(x) * y,
    "gamma(x)": q.gamma(x),
    "atan(x)-asin(y)": q.atan(x) - q.asin(y),
    "erf(x)": q.erf(x),
    # Sums.
    "x - y": x - y,
    "-x + y": P.add([-x, y]),
    "x - 3": x - 3,
    "x - 1/2": x - R(1, 2),
    "x - (y+z)": x - (y + z),
    "x + (y+z)": P.add([x, P.add([y, z])]),
    "x + (-y+z)": P.add([x, P.add([-y, z])]),
    "x + 10**30": x + I(10**30),
    "10**30*x*y": I(10**30) * x * y,
    "2*(x+1)*y": 2 * (x + 1) * y,
    # Symbols.
    "alpha**2 + Lambda": P.symbol("alpha") ** 2 + P.symbol("Lambda"),
    "Alpha*Eta": P.symbol("Alpha") * P.symbol("Eta"),
    "x_1 + y12": P.symbol("x_1") + P.symbol("y12"),
    # Predicates.
    "x<1 and y>2": P.pred_and([P.lt(x, I(1)), P.gt(y, I(2))]),
    "x<=1 or y>=2 or x!=y": P.pred_or([P.le(x, I(1)), P.ge(y, I(2)), P.pred_ne(x, y)]),
    "not x=y": P.pred_not(P.pred_eq(x, y)),
    "not not x<1": P.pred_not(P.pred_not(P.lt(x, I(1)))),
    "(x<1 or y<1) and z<1": P.pred_and([P.pred_or([P.lt(x, I(1)), P.lt(y, I(1))]), P.lt(z, I(1))]),
    "(x<1 and y<1) or z<1": P.pred_or([P.pred_and([P.lt(x, I(1)), P.lt(y, I(1))]), P.lt(z, I(1))]),
    "not x<1 and y<1": P.pred_and([P.pred_not(P.lt(x, I(1))), P.lt(y, I(1))]),
    "x+y < x*y": P.lt(x + y, x * y),
    "x < oo": P.lt(x, P.pos_infinity()),
    "-oo < x": P.lt(-P.pos_infinity(), x),
    # Piecewise.
    "piecewise": q.piecewise([(P.lt(x, I(2)), -x)], x),
    "piecewise**2": q.piecewise([(P.lt(x, I(2)), -x), (P.gt(y, I(1)), y)], x) ** 2,
    "2*piecewise": 2 * q.piecewise([(P.lt(x, I(2)), y)], x),
    "piecewise + 1": q.piecewise([(P.lt(x, I(2)), y)], x) + 1,
    "nested piecewise": q.piecewise([(P.lt(x, I(2)), q.piecewise([(P.lt(y, I(1)), y)], x))], z),
}

READERS = {"unicode": (read_unicode, lambda e: e.display_unicode()),
           "latex": (read_latex, lambda e: e.display_latex())}


def agree_at_random_points(got, want, seed):
    """Whether two sympy values agree at random points, symbols matched by
    name up to underscores (LaTeX shows x1 and x_1 alike)."""
    free = sorted({s.name.replace("_", "") for s in (got.free_symbols | want.free_symbols)})
    rng = random.Random(seed)
    for _ in range(4):
        point = {n: sympy.Rational(rng.randint(3, 37), 10) for n in free}
        subs = lambda v: v.subs({s: point[s.name.replace("_", "")] for s in v.free_symbols})  # noqa: E731
        g, h = subs(got), subs(want)
        if isinstance(h, sympy.logic.boolalg.Boolean) or isinstance(g, sympy.logic.boolalg.Boolean):
            if bool(g) != bool(h):
                return False
            continue
        gv, hv = complex(sympy.N(g, 40)), complex(sympy.N(h, 40))
        if abs(gv - hv) > 1e-25 * (1 + abs(hv)):
            return False
    return True


@pytest.mark.parametrize("form", READERS)
@pytest.mark.parametrize("name", SHAPES)
def test_typeset_texts_read_back_to_the_value(name, form):
    read, render = READERS[form]
    e = SHAPES[name]
    text = render(e)
    got = read(text)
    assert agree_at_random_points(got, to_sympy(e, floats=True), seed=name), (text, got)


def random_shape(rng, depth):
    """A random expression of sums, products (with quotients), integer and
    root powers and a few functions, built without simplification."""
    if depth == 0 or rng.random() < 0.25:
        return rng.choice([x, y, I(rng.choice([-4, -3, -1, 1, 2, 3, 5])),
                           R(rng.choice([-3, -1, 1, 2, 5]), rng.choice([2, 3, 7]))])
    a = rng.randrange(8)
    u = random_shape(rng, depth - 1)
    if a == 0:
        return P.add([u, random_shape(rng, depth - 1)])
    if a == 1:
        return P.mul([u, random_shape(rng, depth - 1)])
    if a == 2:
        return P.mul([u, random_shape(rng, depth - 1) ** I(-1)])
    if a == 3:
        return u.pow_expr(I(rng.choice([-3, -2, -1, 2, 3])))
    if a == 4:
        return u.pow_expr(R(1, rng.choice([2, 3, 5])))
    if a == 5:
        return q.sqrt(u)
    if a == 6:
        return rng.choice([q.sin, q.log, q.abs])(u)
    return q.exp(rng.choice([x, y, I(-1), I(1), R(1, 2)]))


@pytest.mark.parametrize("seed", range(6))
def test_random_texts_read_back_to_the_value(seed):
    rng = random.Random(seed)
    for k in range(50):
        e = random_shape(rng, 4)
        want = to_sympy(e, floats=True)
        for form, (read, render) in READERS.items():
            text = render(e)
            assert agree_at_random_points(read(text), want, seed=f"{seed}.{k}"), (form, str(e), text)


# mathtext lacks a few standard TeX aliases and the cases environment.
MATHTEXT_ALIASES = {r"\le ": r"\leq ", r"\ge ": r"\geq ", r"\ne ": r"\neq ", r"\lnot": r"\neg",
                    r"\land": r"\wedge", r"\lor": r"\vee"}
QUANTIFIED = {
    "forall in and": P.pred_and([P.forall(x, P.gt(x, I(0))), P.lt(y, I(1))]),
    "exists": P.exists(x, P.pred_eq(x**2, y)),
    "big O": P.big_o(x**3) + x,
    "elliptic": q.elliptic_e(x, y) * q.elliptic_pi(a, x, y) + q.elliptic_k(x) ** 2,
    "floats": P.add([P.mul([F(float("inf")), x]), F(float("-inf")), F(float("nan"))]),
    "named function": P.func("f", [x, y]) ** 2,
}


@pytest.mark.parametrize("name", [n for n in SHAPES if "piecewise" not in n] + list(QUANTIFIED))
def test_latex_is_accepted_by_a_tex_math_parser(name):
    text = SHAPES[name].display_latex() if name in SHAPES else QUANTIFIED[name].display_latex()
    for tex, alias in MATHTEXT_ALIASES.items():
        text = text.replace(tex, alias)
    MathTextParser("path").parse(f"${text}$")


@pytest.mark.parametrize("text", [r"x^y^2", r"x^2^3"])
def test_the_tex_parser_refuses_a_double_superscript(text):
    with pytest.raises(ValueError, match="Double superscript"):
        MathTextParser("path").parse(f"${text}$")


# Texts that mean something other than the expression, or more than one
# thing: the readers either refuse them or read another value.
MISREAD = [
    ("unicode", "x*(-y)", "x·-y"),
    ("unicode", "(x**2)**3", "x²³"),
    ("unicode", "exp(x)**2", "e^(x)²"),
    ("unicode", "sqrt(x)**2", "√x²"),
    ("unicode", "-7/3*x", "-7/3·x"),
    ("unicode", "x*(y/z)*w", "x·y/z¹·w"),
    ("unicode", "not x=y", "¬x = y"),
    ("unicode", "0.1**2", "1.0000000000000001e-1²"),
    ("unicode", "sqrt(5/7)", "√5/7"),
    ("unicode", "sqrt(-3)*x", "x·√-3"),
    ("unicode", "x/y", "x/y¹"),
    ("unicode", "1/2*sqrt(x)**-1", "½/(√x)¹"),
    ("unicode", "(x<1 and y<1) or z<1", "x < 1 ∧ y < 1 ∨ z < 1"),
    ("latex", "x*(-y)", "x -y"),
    ("latex", "x**2/2 - x*(-y)", r"\frac{x^2}{2} - x -y"),
    ("latex", "(x**y)**2", "x^y^2"),
    ("latex", "(x**2)**3", "{x^2}^3"),
    ("latex", "4**-2*(-3/7)**-1", r"\frac{1}{{4}^{2} -\frac{3}{7}}"),
    ("latex", "(x**y)**2", "{x^y}^2"),
    ("latex", "2*3**x", "2 3^x"),
    ("latex", "x*0.1", "x 1.0000000000000001e-1"),
    ("latex", "x + 0.001", "x + 1.0000000000000000e-3"),
]


@pytest.mark.parametrize("form, name, text", MISREAD, ids=[m[2] for m in MISREAD])
def test_the_readers_catch_misleading_texts(form, name, text):
    read = READERS[form][0]
    try:
        got = read(text)
    except Ambiguous:
        return
    assert not agree_at_random_points(got, to_sympy(SHAPES[name], floats=True), seed=name)
