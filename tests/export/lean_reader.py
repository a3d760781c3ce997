"""Reads the statements of a Lean certificate back into functions evaluated
with mpmath, so that each stated equation or derivative can be checked at
sample points by a referee that shares no code with the writer."""
import re
from fractions import Fraction

import mpmath

FUNCS = {
    "Real.sin": mpmath.sin, "Real.cos": mpmath.cos, "Real.tan": mpmath.tan, "Real.exp": mpmath.exp,
    "Real.log": mpmath.log, "Real.sqrt": mpmath.sqrt, "Real.sinh": mpmath.sinh, "Real.cosh": mpmath.cosh,
    "Real.tanh": mpmath.tanh, "Real.arcsin": mpmath.asin, "Real.arccos": mpmath.acos, "Real.arctan": mpmath.atan,
    "Real.Gamma": mpmath.gamma,
}

TOKEN = re.compile(r"\s*(«[^»]*»|-?\d+(?:\.\d+)?|[A-Za-z_][A-Za-z_0-9.']*|⁻¹|=>|[()|⌊⌋⌈⌉:+*/^=,ℝℕ])")


def tokens(text):
    out, pos = [], 0
    while pos < len(text):
        if text[pos:].strip() == "":
            break
        m = TOKEN.match(text, pos)
        assert m, f"cannot read Lean text at {text[pos:pos + 40]!r}"
        out.append(m.group(1))
        pos = m.end()
    return out


class Reader:
    """Recursive descent over the terms the writer produces; each term is
    read into a function of an environment (name -> mpf)."""

    def __init__(self, text):
        self.t = tokens(text)
        self.i = 0

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def take(self, want=None):
        tok = self.peek()
        assert tok is not None and (want is None or tok == want), (want, tok, self.t[self.i:self.i + 8])
        self.i += 1
        return tok

    def term(self):
        base = self.primary()
        if self.peek() == "⁻¹":
            self.take()
            inner = base
            base = lambda env: 1 / inner(env)  # noqa: E731
        if self.peek() == "^":
            self.take()
            if self.peek() == "(" and self.peek(2) == ":" and self.peek(3) == "ℕ":
                self.take("(")
                k = int(self.take())
                self.take(":"), self.take("ℕ"), self.take(")")
                b = base
                return lambda env: b(env) ** k
            b, e = base, self.term()
            return lambda env: b(env) ** e(env)
        return base

    def primary(self):
        tok = self.peek()
        if tok in FUNCS:
            self.take()
            f, a = FUNCS[tok], self.primary()
            return lambda env: f(a(env))
        if tok == "|":
            self.take()
            a = self.term()
            self.take("|")
            return lambda env: abs(a(env))
        assert tok == "(", f"unexpected {tok!r} in {self.t[self.i:self.i + 8]}"
        self.take("(")
        if self.peek() in ("⌊", "⌈"):
            op = mpmath.floor if self.take() == "⌊" else mpmath.ceil
            a = self.term()
            self.take()
            self.take(":"), self.take("ℝ"), self.take(")")
            return lambda env: op(a(env))
        if self.peek() in ("min", "max"):
            op = min if self.take() == "min" else max
            a, b = self.term(), self.term()
            self.take(")")
            return lambda env: op(a(env), b(env))
        if self.peek(1) == ":" or (self.peek(1) == "/" and self.peek(3) == ":"):
            tok = self.take()
            if re.fullmatch(r"-?\d+(?:\.\d+)?", tok):
                q = Fraction(tok)
                if self.peek() == "/":
                    self.take()
                    q /= int(self.take())
                self.take(":"), self.take("ℝ"), self.take(")")
                # Exact until evaluated, at the precision of the check.
                return lambda env: mpmath.mpf(q.numerator) / q.denominator
            self.take(":"), self.take("ℝ"), self.take(")")
            name = tok.strip("«»")
            return lambda env: env[name]
        parts, op = [self.term()], None
        while self.peek() in ("+", "*"):
            op = self.take()
            parts.append(self.term())
        self.take(")")
        if op == "+":
            return lambda env: mpmath.fsum(p(env) for p in parts)
        if op == "*":
            return lambda env: mpmath.fprod(p(env) for p in parts)
        return parts[0]

    def done(self):
        assert self.i == len(self.t), self.t[self.i:]


def statements(certificate):
    """(kind, lhs, rhs, variable) for every example: kind "eq" for A = B,
    "deriv" for deriv (fun v => A) v = B; lhs and rhs read as functions."""
    out = []
    for m in re.finditer(r"^example : (.*) :=$", certificate, re.M):
        text = m.group(1)
        d = re.fullmatch(r"deriv \(fun \((\S+) : ℝ\) => (.*)\) (\S+) = (.*)", text)
        if d:
            assert d.group(1) == d.group(3)
            r = Reader(d.group(2) + " = " + d.group(4))
            body = r.term()
            r.take("=")
            rhs = r.term()
            r.done()
            out.append(("deriv", body, rhs, d.group(1).strip("«»")))
            continue
        r = Reader(text)
        lhs = r.term()
        r.take("=")
        rhs = r.term()
        r.done()
        out.append(("eq", lhs, rhs, None))
    return out


def check_certificate(certificate, names, points):
    """Asserts every stated equation and derivative at each point (a dict
    name -> float); returns the number of statements checked."""
    found = statements(certificate)
    with mpmath.workdps(40):
        for kind, lhs, rhs, var in found:
            for point in points:
                env = {n: mpmath.mpf(point[n]) for n in names}
                want = rhs(env)
                if kind == "eq":
                    got = lhs(env)
                else:
                    def along(t, env=env, var=var):
                        return lhs({**env, var: t})

                    got = mpmath.diff(along, env[var])
                assert abs(got - want) <= mpmath.mpf(10) ** -25 * (1 + abs(want)), (kind, point, got, want)
    return len(found)
