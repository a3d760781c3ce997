import sympy


def to_sympy(e):
    return sympy.sympify(str(e).replace("^", "**"))
