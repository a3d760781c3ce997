"""Readers of typeset expression texts (Unicode and LaTeX) into sympy values,
written from the usual conventions of the two notations and from nothing
else. They refuse a text those conventions leave open — a sign straight
after a product sign or a radical sign, a fraction bar followed by more
factors, a superscript on a superscript, on a radical or on a group that
ends in one, mixed connectives or a negated relation without brackets,
juxtaposed digits — and an exponent 1 written out where the notation leaves
it out, so a text they read to the right value reads one way, as written."""
import re

import sympy


class Ambiguous(ValueError):
    pass


FUNCTIONS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "sinh": sympy.sinh, "cosh": sympy.cosh,
    "tanh": sympy.tanh, "ln": sympy.log, "arcsin": sympy.asin, "arccos": sympy.acos, "arctan": sympy.atan,
    "erf": sympy.erf, "erfc": sympy.erfc, "atan2": sympy.atan2, "Γ": sympy.gamma, "Gamma": sympy.gamma,
}

GREEK = {
    "α": "alpha", "β": "beta", "γ": "gamma", "δ": "delta", "ε": "epsilon", "ζ": "zeta", "η": "eta",
    "θ": "theta", "ι": "iota", "κ": "kappa", "λ": "lambda", "μ": "mu", "ν": "nu", "ξ": "xi", "π": "pi",
    "ρ": "rho", "σ": "sigma", "τ": "tau", "υ": "upsilon", "φ": "phi", "χ": "chi", "ψ": "psi", "ω": "omega",
}
GREEK.update({chr(ord(k) - 32): v.capitalize() for k, v in list(GREEK.items()) if k != "ς"})

RELATIONS = {"<": sympy.Lt, "≤": sympy.Le, ">": sympy.Gt, "≥": sympy.Ge, "=": sympy.Eq, "≠": sympy.Ne,
             r"\le": sympy.Le, r"\ge": sympy.Ge, r"\ne": sympy.Ne}


def symbol(name):
    return sympy.oo if name == "∞" else sympy.Symbol(name)


def number(text):
    return sympy.Rational(text) if any(c in text for c in ".e") else sympy.Integer(text)


class Reader:
    """Recursive descent over a token list; the grammar is the notation's
    (connectives, relations, sums, products, powers, atoms), the tokens are
    the dialect's."""

    def __init__(self, text):
        self.toks, i = [], 0
        while i < len(text):
            if text[i] == " ":
                i += 1
                continue
            end = self.token_end(text, i)
            self.toks.append(text[i:end])
            i = end
        self.i = 0

    def peek(self, k=0):
        return self.toks[self.i + k] if self.i + k < len(self.toks) else None

    def take(self, want=None):
        t = self.peek()
        if t is None or (want is not None and t != want):
            raise ValueError(f"expected {want!r}, found {t!r} at token {self.i} of {self.toks}")
        self.i += 1
        return t

    def done(self):
        if self.peek() is not None:
            raise ValueError(f"unread tokens from {self.toks[self.i:]}")

    # formula := disjunction; a disjunction of conjunctions needs brackets.
    def formula(self):
        if self.peek() in self.PIECEWISE_OPEN:
            return self.piecewise()
        parts = [self.conjunction()]
        while self.peek() in self.OR:
            self.take()
            parts.append(self.conjunction())
        if len(parts) > 1:
            if any(n > 1 for _, n in parts):
                raise Ambiguous("a conjunction inside a disjunction without brackets")
            return sympy.Or(*(v for v, _ in parts))
        return parts[0][0]

    def conjunction(self):
        parts = [self.negation()]
        while self.peek() in self.AND:
            self.take()
            parts.append(self.negation())
        return (sympy.And(*parts) if len(parts) > 1 else parts[0]), len(parts)

    def negation(self):
        if self.peek() not in self.NOT:
            return self.relation()
        self.take()
        if self.peek() in self.NOT:
            return sympy.Not(self.negation())
        operand = self.primary()
        if self.peek() in RELATIONS:
            raise Ambiguous("a negation before a relation without brackets")
        return sympy.Not(operand)

    def relation(self):
        left = self.sum()
        if self.peek() not in RELATIONS:
            return left
        op = RELATIONS[self.take()]
        right = self.sum()
        if self.peek() in RELATIONS:
            raise Ambiguous("a chain of relations")
        return op(left, right)

    def sum(self):
        negative = self.peek() == "-"
        if negative:
            self.take()
        total = self.term()
        total = -total if negative else total
        while self.peek() in ("+", "-"):
            sign = self.take()
            # x + -1.5 reads one way; x - -y is not written.
            if sign == "+" and self.peek() == "-":
                self.take()
                sign = "-"
            t = self.term()
            total = total + t if sign == "+" else total - t
        return total

    def term(self):
        factors = [self.factor()]
        while True:
            sep = self.product_sign()
            if sep is None:
                break
            if self.peek() == "-":
                raise Ambiguous("a sign straight after a product sign")
            factors.append(self.factor())
        value = factors[0] if len(factors) == 1 else sympy.Mul(*factors)
        if self.peek() == "/":
            self.take()
            value = value / self.factor()
            if self.product_sign(probe=True) is not None or self.peek() == "/":
                raise Ambiguous("a fraction bar followed by more factors")
        return value


class UnicodeReader(Reader):
    OR, AND, NOT = ("∨",), ("∧",), ("¬",)
    PIECEWISE_OPEN = ("{",)
    SUPERSCRIPTS = dict(zip("⁰¹²³⁴⁵⁶⁷⁸⁹⁺⁻", "0123456789+-"))
    GLYPHS = {"½": (1, 2), "⅓": (1, 3), "¼": (1, 4), "⅕": (1, 5), "⅙": (1, 6), "⅐": (1, 7), "⅛": (1, 8),
              "⅑": (1, 9), "⅒": (1, 10), "⅔": (2, 3), "⅖": (2, 5), "¾": (3, 4), "⅗": (3, 5), "⅜": (3, 8),
              "⅘": (4, 5), "⅚": (5, 6), "⅝": (5, 8), "⅞": (7, 8)}
    NUMBER = re.compile(r"[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?")

    def token_end(self, text, i):
        c = text[i]
        if c in "0123456789":
            return self.NUMBER.match(text, i).end()
        if c in self.SUPERSCRIPTS:
            while i < len(text) and text[i] in self.SUPERSCRIPTS:
                i += 1
            return i
        if c.isalpha():
            i += 1
            while i < len(text) and (text[i].isalpha() or text[i] in "0123456789_"):
                i += 1
            return i
        return i + 1

    def product_sign(self, probe=False):
        if self.peek() == "·":
            if not probe:
                self.take()
            return "·"
        return None

    def superscript(self):
        t = self.peek()
        if t is not None and t[0] in self.SUPERSCRIPTS:
            self.take()
            if t == "¹":
                raise Ambiguous("an exponent 1 written out")
            return int("".join(self.SUPERSCRIPTS[c] for c in t))
        return None

    def factor(self):
        radical = {"√": 2, "∛": 3, "∜": 4}.get(self.peek())
        if radical is None and self.peek() and self.peek()[0] in self.SUPERSCRIPTS and self.peek(1) == "√":
            radical = self.superscript()
        if radical is not None:
            if self.peek() in ("√", "∛", "∜"):
                self.take()
            if self.peek() in ("-", "+"):
                raise Ambiguous("a sign straight after a radical sign")
            radicand = self.primary()
            if self.peek() == "^" or self.superscript() is not None:
                raise Ambiguous("a superscript after a radical")
            return sympy.root(radicand, radical)
        scientific = self.peek() is not None and self.peek()[0].isdigit() and "e" in self.peek()
        base = self.primary()
        if scientific and (self.peek() == "^" or (self.peek() or " ")[0] in self.SUPERSCRIPTS):
            raise Ambiguous("a superscript after a number's exponent")
        exponent = self.superscript()
        if exponent is None and self.peek() == "^":
            self.take()
            self.take("(")
            exponent = self.formula()
            self.take(")")
        if exponent is None:
            return base
        if self.peek() == "^" or self.superscript() is not None:
            raise Ambiguous("a superscript on a superscript")
        return sympy.Pow(base, exponent)

    def primary(self):
        t = self.take()
        if t[0].isdigit():
            return number(t)
        if t in self.GLYPHS:
            return sympy.Rational(*self.GLYPHS[t])
        if t == "(":
            v = self.formula()
            self.take(")")
            return v
        closers = {"|": ("|", sympy.Abs), "⌊": ("⌋", sympy.floor), "⌈": ("⌉", sympy.ceiling)}
        if t in closers:
            close, f = closers[t]
            v = self.formula()
            self.take(close)
            return f(v)
        if t == "⊤":
            return sympy.true
        if t == "⊥":
            return sympy.false
        if t == "e":
            return sympy.E
        if t == "∞" or t[0].isalpha():
            if self.peek() == "(":
                self.take()
                args = [self.formula()]
                while self.peek() == ",":
                    self.take()
                    args.append(self.formula())
                self.take(")")
                return FUNCTIONS.get(t, sympy.Function(t))(*args)
            return symbol(GREEK.get(t, t))
        raise ValueError(f"no expression starts with {t!r}")

    def piecewise(self):
        self.take("{")
        rows = []
        while True:
            value = self.formula()
            if self.peek() == "otherwise":
                self.take()
                return sympy.Piecewise(*rows, (value, True))
            self.take("if")
            rows.append((value, self.formula()))
            self.take("\n")


class LatexReader(Reader):
    OR, AND, NOT = (r"\lor",), (r"\land",), (r"\lnot",)
    # The cases environment closes itself, so it is an atom.
    PIECEWISE_OPEN = ()
    COMMAND = re.compile(r"\\begin\{cases\}|\\end\{cases\}|\\text\{[^}]*\}|\\[A-Za-z]+|\\[!,|\\]")
    GREEK_COMMANDS = {v: v for v in GREEK.values() if v[0].islower()} | {
        "Gamma": "Gamma", "Delta": "Delta", "Theta": "Theta", "Lambda": "Lambda", "Xi": "Xi", "Pi": "Pi",
        "Sigma": "Sigma", "Upsilon": "Upsilon", "Phi": "Phi", "Psi": "Psi", "Omega": "Omega", "lambda": "lambda"}
    UPRIGHT_CAPITALS = {"A": "Alpha", "B": "Beta", "E": "Epsilon", "Z": "Zeta", "H": "Eta", "I": "Iota",
                        "K": "Kappa", "M": "Mu", "N": "Nu", "P": "Rho", "T": "Tau", "X": "Chi"}

    def token_end(self, text, i):
        # TeX reads a superscript or subscript without braces as one
        # character, so the tokens keep single characters apart and the
        # reader joins digits into numbers where TeX would.
        m = self.COMMAND.match(text, i)
        return m.end() if m else i + 1

    def product_sign(self, probe=False):
        t = self.peek()
        if t == r"\cdot":
            if not probe:
                self.take()
            return t
        if t is None or t in ("+", "-", "}", "]", ")", ",", "&", r"\right", r"\rfloor", r"\rceil", r"\\",
                              r"\end{cases}") or t in RELATIONS or t in self.OR + self.AND:
            return None
        if t.isdigit() or t == ".":
            raise Ambiguous("juxtaposed digits")
        return " "

    def digits(self):
        text = ""
        while self.peek() is not None and (self.peek().isdigit() or (self.peek() == "." and text)):
            text += self.take()
        return text

    def group(self):
        self.take("{")
        v = self.formula()
        self.take("}")
        return v

    def script(self):
        if self.peek() == "{":
            return self.group()
        t = self.take()
        return sympy.Integer(t) if t.isdigit() else self.letter(t)

    def letter(self, t):
        if t == "e":
            return sympy.E
        if len(t) == 1 and t.isalpha():
            return sympy.Symbol(t)
        if t == r"\infty":
            return sympy.oo
        if t.startswith("\\") and t[1:] in self.GREEK_COMMANDS:
            return sympy.Symbol(self.GREEK_COMMANDS[t[1:]])
        raise ValueError(f"no symbol is written {t!r}")

    def factor(self):
        start = self.i
        base = self.primary()
        if self.peek() == "^" and self.toks[start] == "{" and "^" in self.top_level(start + 1, self.i - 1):
            # TeX sets the two exponents of {x^2}^3 side by side, as x^{23}.
            raise Ambiguous("a superscript on a group that ends in a superscript")
        if self.peek() == "_":
            self.take()
            if not isinstance(base, sympy.Symbol):
                raise ValueError("a subscript on something other than a symbol")
            sub = self.script()
            base = sympy.Symbol(f"{base.name}_{sub}")
        if self.peek() != "^":
            return base
        self.take()
        exponent = self.script()
        if self.peek() == "^":
            raise Ambiguous("a double superscript")
        return sympy.Pow(base, exponent)

    def top_level(self, start, end):
        """The tokens from start to end outside any inner braces or sized
        brackets."""
        depth, out = 0, []
        for t in self.toks[start:end]:
            if t in ("{", r"\left"):
                depth += 1
            elif t in ("}", r"\right"):
                depth -= 1
            elif depth == 0:
                out.append(t)
        return out

    def call_arguments(self):
        self.take(r"\!")
        self.take(r"\left")
        self.take("(")
        args = [self.formula()]
        while self.peek() == ",":
            self.take()
            args.append(self.formula())
        self.take(r"\right")
        self.take(")")
        return args

    def primary(self):
        t = self.peek()
        if t.isdigit():
            return number(self.digits())
        self.take()
        if t == "{":
            self.i -= 1
            return self.group()
        if t == r"\left":
            kind = self.take()
            v = self.formula()
            self.take(r"\right")
            self.take({"(": ")", "|": "|"}[kind])
            return sympy.Abs(v) if kind == "|" else v
        if t == r"\frac":
            return self.group() / self.group()
        if t == r"\sqrt":
            n = 2
            if self.peek() == "[":
                self.take()
                n = int(self.digits())
                self.take("]")
            return sympy.root(self.group(), n)
        if t in (r"\lfloor", r"\lceil"):
            v = self.formula()
            self.take(r"\rfloor" if t == r"\lfloor" else r"\rceil")
            return sympy.floor(v) if t == r"\lfloor" else sympy.ceiling(v)
        if t == r"\top":
            return sympy.true
        if t == r"\bot":
            return sympy.false
        if t == r"\begin{cases}":
            self.i -= 1
            return self.piecewise()
        if t == r"\mathrm":
            self.take("{")
            name = self.UPRIGHT_CAPITALS[self.take()]
            self.take("}")
            return sympy.Symbol(name)
        if t == r"\operatorname":
            self.take("{")
            name = ""
            while self.peek() != "}":
                name += self.take()
            self.take("}")
            return FUNCTIONS.get(name, sympy.Function(name))(*self.call_arguments())
        if t.startswith("\\") and t[1:] in FUNCTIONS and self.peek() == r"\!":
            return FUNCTIONS[t[1:]](*self.call_arguments())
        return self.letter(t)

    def piecewise(self):
        self.take(r"\begin{cases}")
        rows = []
        while True:
            value = self.formula()
            self.take("&")
            if self.take() == r"\text{otherwise}":
                self.take(r"\end{cases}")
                return sympy.Piecewise(*rows, (value, True))
            rows.append((value, self.formula()))
            self.take(r"\\")


def read_unicode(text):
    r = UnicodeReader(text)
    v = r.formula()
    r.done()
    return v


def read_latex(text):
    r = LatexReader(text)
    v = r.formula()
    r.done()
    return v
