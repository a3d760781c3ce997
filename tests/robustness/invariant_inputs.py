"""The seeded inputs of the invariant sweep: expressions in x, y and the
positive yP built from exact constants (integers, rationals, sqrt 2, pi as
acos(-1), log 3, e, the imaginary unit I) and the primitives, in the kinds
the entries read. Half of the functions are sums of the forms the tables of
integrals, transforms and ODE methods know (x^k, exp(a x), sin(b x + c),
log x, ...), half are random trees of the primitives; some are logs, roots
and powers the log/exp rules rewrite under side conditions. About one in
four inputs holds a part that has no value anywhere (0^-1, log 0, tan(pi/2),
gamma(0), K(1), or a pole behind a zero written through an identity), added
plain, times 0 or times x, or alone times x, x^2, exp(-x), exp(-x^2) or
sin x, which every entry must refuse or keep."""
import random

import quenlith as q

SEED = 8517

UNARY = (q.sin, q.cos, q.tan, q.exp, q.log, q.sqrt, q.sinh, q.cosh, q.tanh, q.asin, q.acos, q.atan,
         q.erf, q.erfc, q.abs, q.gamma)
KINDS = ("function", "constant", "rational", "sequence", "polynomial")


def symbols(p):
    """The symbols the inputs use, by name; each name has one domain."""
    return {"x": p.symbol("x"), "y": p.symbol("y"), "yP": p.symbol("yP", q.Domain.Positive)}


def without_value(p, y):
    """Parts that have no value at any point: a constant at a pole, or a
    pole behind an identity zero hz = cos(pi/3) - 1/2 or he = exp(I pi) + 1
    (which the zero decision shows) or hd = sqrt(5 + 2 sqrt 6) - sqrt 2 -
    sqrt 3 (which it leaves open), also with the symbol y inside."""
    i, r = p.integer, p.rational
    a0, pi = q.acos(i(0)), q.acos(i(-1))
    hz = q.cos(pi / i(3)) - r(1, 2)
    he = q.exp(p.symbol("I", q.Domain.Complex) * pi) + i(1)
    hd = q.sqrt(i(5) + i(2) * q.sqrt(i(6))) - q.sqrt(i(2)) - q.sqrt(i(3))
    return [i(0) ** i(-1), q.log(i(0)), q.tan(a0), q.gamma(i(0)), q.elliptic_k(i(1)), hz ** i(-1), he ** i(-1),
            q.tan(a0 + hz * y), q.log(hd * y), i(0) ** (-y * y - i(1)), q.gamma(hd * y)]


class Builder:
    def __init__(self, p, kind, rng):
        self.p, self.kind, self.rng = p, kind, rng
        s = symbols(p)
        self.x, self.y, self.yp = s["x"], s["y"], s["yP"]
        i, r = p.integer, p.rational
        self.rationals = [i(1), i(-1), i(2), i(3), i(-2), i(5), r(1, 2), r(-1, 3), r(3, 2)]
        imaginary = p.symbol("I", q.Domain.Complex)
        self.irrationals = [q.sqrt(i(2)), q.acos(i(-1)), q.log(i(3)), q.exp(i(1)), imaginary]

    def constant(self, exact=False):
        if exact or self.rng.random() < 0.7:
            return self.rng.choice(self.rationals)
        return self.rng.choice(self.irrationals)

    def coefficient(self):
        """A constant, now and then a symbol other than x."""
        return self.rng.choice([self.y, self.yp]) if self.rng.random() < 0.15 else self.constant()

    def leaf(self):
        k = self.rng.random()
        if self.kind == "constant" or k > 0.6:
            return self.constant()
        return self.x if k < 0.5 else self.rng.choice([self.y, self.yp])

    def tree(self, budget, top=False):
        """A random tree of the primitives, +, * and powers."""
        rng, i = self.rng, self.p.integer
        if budget <= 0 or (not top and rng.random() < 0.2):
            return self.leaf()
        k = rng.random()
        if k < 0.25:
            return self.tree(budget // 2) + self.tree(budget // 2)
        if k < 0.5:
            return self.tree(budget // 2) * self.tree(budget // 2)
        if k < 0.62:
            half = self.p.rational(1, 2)
            return self.tree(budget - 1) ** rng.choice([i(2), i(-1), i(3), half, -half])
        if self.kind == "constant" and rng.random() < 0.5:
            return self.tree(budget - 1)
        return rng.choice(UNARY)(self.tree(budget - 1))

    def table_factor(self):
        """One factor of the forms the tables know."""
        rng, x, i = self.rng, self.x, self.p.integer
        k = rng.randrange(9)
        if k == 0:
            return x ** i(rng.randint(1, 3))
        if k == 1:
            return q.exp(self.coefficient() * x)
        if k == 2:
            return q.sin(self.constant() * x)
        if k == 3:
            return q.cos(self.constant() * x + self.constant())
        if k == 4:
            return q.log(x)
        if k == 5:
            return q.sqrt(x)
        if k == 6:
            return (x + self.constant()) ** i(-1)
        if k == 7:
            return rng.choice([q.atan, q.erf, q.sinh, q.cosh, q.tanh])(self.constant(True) * x)
        return q.exp(-x * x)

    def table_sum(self):
        terms = []
        for _ in range(self.rng.randint(1, 3)):
            factors = [self.table_factor() for _ in range(self.rng.randint(1, 2))]
            terms.append(self.p.mul([self.coefficient(), *factors]))
        return self.p.add(terms)

    def rewritten(self):
        """A log, root or power the log/exp rules rewrite under a side
        condition, of a base that is sometimes negative everywhere."""
        rng, x, yp, i = self.rng, self.x, self.yp, self.p.integer
        bases = [q.cos(x) - i(2), q.sin(x) - self.p.rational(3, 2), q.erf(x) - i(2), q.tanh(x) - i(2),
                 q.abs(q.sin(x)) - i(2), q.atan(yp) - i(3), q.exp(-yp) - i(2), (yp + i(1)) ** i(-1) - i(2),
                 yp / (yp + i(1)) - i(1), i(1) - (yp + i(2)), -(x * x) - i(1), x * x + i(1), x - i(1), q.exp(x),
                 q.cos(x), x, self.y, yp, q.sqrt(x), self.tree(2)]
        a, b = rng.choice(bases), rng.choice(bases)
        k = rng.randrange(5)
        if k == 0:
            return q.log(a ** rng.choice([i(2), i(3), i(-1), i(-2)]))
        if k == 1:
            return q.log(a * b)
        if k == 2:
            return q.sqrt(a ** i(2))
        if k == 3:
            return q.exp(q.log(a))
        return a ** i(0)

    def polynomial(self, degree, exact):
        x, i = self.x, self.p.integer
        terms = []
        for k in range(degree + 1):
            c = i(self.rng.randint(-3, 3)) if exact or self.rng.random() < 0.7 else self.coefficient()
            terms.append(c * x ** i(k) if k else c)
        return self.p.add(terms)

    def sequence(self):
        """A hypergeometric term: linear factors (x + a)^±1, c^x and gamma."""
        rng, x, i = self.rng, self.x, self.p.integer
        factors = [self.constant(True)]
        for _ in range(rng.randint(1, 3)):
            factors.append((x + i(rng.randint(0, 3))) ** rng.choice([i(1), i(-1), i(2)]))
        if rng.random() < 0.4:
            factors.append(rng.choice([i(2), i(3), self.p.rational(1, 2), i(-1)]) ** x)
        if rng.random() < 0.2:
            factors.append(q.gamma(x + i(rng.randint(1, 2))))
        return self.p.mul(factors)

    def build(self):
        rng, kind = self.rng, self.kind
        if kind == "function":
            k = rng.random()
            e = self.table_sum() if k < 0.45 else self.rewritten() if k < 0.65 else self.tree(rng.randint(2, 5), True)
        elif kind == "constant":
            e = self.tree(rng.randint(1, 4), True)
        elif kind == "rational":
            e = self.polynomial(rng.randint(0, 2), False) / self.polynomial(rng.randint(1, 3), False)
        elif kind == "sequence":
            e = self.sequence()
        elif kind == "polynomial":
            e = self.polynomial(rng.randint(1, 3), True) * self.polynomial(rng.randint(0, 2), rng.random() < 0.7)
        else:
            raise ValueError(kind)
        k = rng.random()
        if k < 0.25:
            i = self.p.integer
            plain = kind == "constant"
            bad = rng.choice(without_value(self.p, i(2) if plain else self.y))
            if k < 0.1 and not plain:
                # The part alone beside a factor each table knows.
                x = self.x
                return bad * rng.choice([x, x ** i(2), q.exp(-x), q.exp(-x * x), q.sin(x)])
            e = e + rng.choice([i(1), i(0), i(1) if plain else self.x]) * bad
        return e


def make_input(p, kind, index):
    """Input `index` of `kind` (one of KINDS), built in pool p; the same
    arguments give the same expression."""
    return Builder(p, kind, random.Random(f"{SEED}/{kind}/{index}")).build()
