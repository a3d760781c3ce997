import re
import shutil
import subprocess
import threading

import pytest
import sympy

import quenlith as q

from descriptions import DESCRIPTIONS


@pytest.fixture
def ring():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.symbol("z")


def basis(gens, vs):
    return q.GroebnerBasis.compute(gens, vs)


def holds(b, exprs):
    return all(b.contains(e) for e in exprs)


def S(s):
    return sympy.sympify(s)


def test_the_examples(ring):
    p, x, y, _ = ring
    xy = [x, y]
    # Each case: generators, variables, then (primary, prime) generator lists.
    cases = [
        ([x**2 - 1], [x], [([x - 1], [x - 1]), ([x + 1], [x + 1])]),
        ([x**2], [x], [([x**2], [x])]),
        ([x * y], xy, [([y], [y]), ([x], [x])]),
        ([x**2, x * y], xy, [([x], [x]), ([x**2, y], [x, y])]),
        ([x, y**2 - 1], xy, [([x, y - 1], [x, y - 1]), ([x, y + 1], [x, y + 1])]),
        ([x**2 - 2, y**2 - 2], xy, [([x**2 - 2, x - y], [x**2 - 2, x - y]), ([x**2 - 2, x + y], [x**2 - 2, x + y])]),
        ([(x - y) ** 2], xy, [([(x - y) ** 2], [x - y])]),
        ([p.integer(1)], [x], []),
    ]
    for gens, vs, want in cases:
        comps = q.primary_decomposition(gens, vs)
        assert len(comps) == len(want), gens
        for primary_gens, prime_gens in want:
            # Some component is exactly this one: the expected generators lie
            # in it and the generators of the ideal they span lie in theirs.
            assert any(
                holds(c.primary(), primary_gens)
                and holds(c.associated_prime(), prime_gens)
                and len(c.primary()) == len(basis(primary_gens, vs))
                and len(c.associated_prime()) == len(basis(prime_gens, vs))
                for c in comps
            ), (gens, primary_gens)
        for c in comps:
            assert holds(c.primary(), gens)
            assert not c.associated_prime().contains(p.integer(1))


# Every element of the radical has a power in the ideal, and the radical is
# the set of polynomials vanishing on the points sympy finds.
@pytest.mark.parametrize("gens, vs, members, outside", [
    ("x**2", "x", ["x"], ["1"]),
    ("x**2, y**2", "x y", ["x", "y"], ["1"]),
    ("(x-1)**2*(x-2)", "x", ["x**2-3*x+2"], ["x-1", "x-2"]),
    ("x**2-x+1/4", "x", ["x-1/2"], ["1"]),
    ("(x-y)**2, y**2-1", "x y", ["x-y", "y**2-1"], ["y-1", "y+1", "x-1"]),
    ("(x-y)**2, y**2-1, z**3", "x y z", ["x-y", "y**2-1", "z"], ["y-1"]),
])
def test_radical(ring, gens, vs, members, outside):
    p, x, y, z = ring
    env = {"x": x, "y": y, "z": z}
    conv = lambda s: eval(s, {}, env) if s != "1" else p.integer(1)
    G = [conv(g) for g in gens.split(", ")]
    V = [env[v] for v in vs.split()]
    r = q.radical(G, V)
    assert isinstance(r, q.GroebnerBasis)
    assert holds(r, [conv(m) for m in members])
    assert not any(r.contains(conv(o)) for o in outside)
    assert holds(r, G)
    syms = sympy.symbols(vs)
    points = sympy.solve([S(g) for g in gens.split(", ")], syms, dict=True)
    for m in members:
        assert all(S(m).subs(pt) == 0 for pt in points)


def test_zero_ideal_and_unit(ring):
    p, x, y, _ = ring
    comps = q.primary_decomposition([p.integer(0)], [x])
    assert len(comps) == 1
    assert len(comps[0].primary()) == 0 and len(comps[0].associated_prime()) == 0
    assert repr(comps[0]) == "PrimaryComponent(primary_generators=0, associated_generators=0)"
    assert len(q.radical([p.integer(0)], [x])) == 0
    assert q.radical([p.integer(3)], [x, y]).contains(p.integer(1))


def caprasse(p):
    y, z, x, t = vs = [p.symbol(s) for s in "yzxt"]
    return [y**2 * z + 2 * y * x * t - z - 2 * x,
            4 * y**2 * z * x - z * x**3 + 2 * y**3 * t + 4 * y * x**2 * t - 10 * y**2 + 4 * z * x + 4 * x**2
            - 10 * y * t + 2,
            2 * y * z * t + x * t**2 - 2 * z - x,
            -z**3 * x + 4 * y * z**2 * t + 4 * z * x * t**2 + 2 * y * t**3 + 4 * z**2 + 4 * z * x - 10 * y * t
            - 10 * t**2 + 2], vs


def amrhein(p):
    a, b, c, d, e, f = vs = [p.symbol(s) for s in "abcdef"]
    return [a**2 + d**2 + 2 * c * e + 2 * b * f + a, 2 * a * b + 2 * d * e + 2 * c * f + b,
            b**2 + 2 * a * c + e**2 + 2 * d * f + c, 2 * b * c + 2 * a * d + 2 * e * f + d,
            c**2 + 2 * b * d + 2 * a * e + f**2 + e, 2 * c * d + 2 * b * e + 2 * a * f + f], vs


# Zero-dimensional benchmark ideals that the decomposition used not to end
# on (caprasse's quotient has dimension 56 over 32 points, Amrhein's 64
# simple points): the number of components over Q, each holding the ideal.
# The C++ tests recombine the components.
@pytest.mark.parametrize("make, count", [(caprasse, 16), (amrhein, 40)])
def test_zero_dimensional_benchmarks(make, count):
    p = q.ExprPool()
    gens, vs = make(p)
    comps = q.primary_decomposition(gens, vs)
    assert len(comps) == count
    for c in comps:
        assert holds(c.primary(), gens) and holds(c.associated_prime(), gens)
        assert not c.associated_prime().contains(p.integer(1))


# Reduced lex bases (by Singular's fglm) of caprasse and Amrhein: from these
# the GRevLex basis by Buchberger over Q ran past a minute where the
# generators took milliseconds.
LEX_BASES = {
    "caprasse": ("yzxt", [
        "27*t^20-1719*t^16-8000*t^14-11746*t^12+11746*t^8+8000*t^6+1719*t^4-27",
        "27*x*t^14+243*x*t^12+711*x*t^10+559*x*t^8-559*x*t^6-711*x*t^4-243*x*t^2-27*x",
        "9600*x^2*t^6+22400*x^2*t^4-22400*x^2*t^2-9600*x^2+675*t^18+108*t^16-42570*t^14-208334*t^12-348420*t^10"
        "-77950*t^8+352570*t^6+293334*t^4+37745*t^2-7158",
        "64000*x^4*t^2-64000*x^4+256000*x^2*t^4-256000*x^2+20547*t^18-837*t^16-1310076*t^14-6026044*t^12"
        "-8597070*t^10+450530*t^8+8907076*t^6+5743044*t^4+979523*t^2-166693",
        "24*x^9-384*x^7+1664*x^3*t^4+1792*x^3*t^2+2688*x^3-621*x*t^12-5922*x*t^10-18003*x*t^8-12764*x*t^6"
        "+14397*x*t^4+12446*x*t^2+4323*x",
        "6144*z-64*x^7+896*x^5-960*x^3*t^4-640*x^3*t^2+2624*x^3-837*x*t^12-6318*x*t^10-13455*x*t^8-3156*x*t^6"
        "+8109*x*t^4+226*x*t^2+7239*x",
        "6144000*y-48000*x^8*t+768000*x^6*t-3328000*x^2*t^5-3584000*x^2*t^3-5376000*x^2*t-585765*t^19"
        "-218781*t^17+37473660*t^15+187293388*t^13+308561690*t^11+53454650*t^9-296952660*t^7-235844388*t^5"
        "-48496925*t^3+1459131*t",
    ]),
    "amrhein": ("abcdef", [
        "58773123072*f^19-47869056*f^13-45657*f^7+f",
        "80621568*e*f^13+44928*e*f^7-e*f",
        "4245696*e^2*f^7-91*e^2*f+8707129344*f^17-12130560*f^11+256*f^5",
        "17199*e^4*f+1238328*e^2*f^5+4353564672*f^15-5003856*f^9-1328*f^3",
        "2916*e^7-567*e^3*f^2+347680512*e*f^12+196668*e*f^6-4*e",
        "8491392*d*f^7-182*d*f+19591041024*f^16+10917504*f^10-243*f^4",
        "46656*d*e*f^6-d*e",
        "1911*d*e^2-68796*d*f^4-68796*e^2*f^3-362797056*f^13+151632*f^7+50*f",
        "2548*d^2*f+91728*d*f^4+362797056*f^13-33696*f^7-141*f",
        "7*d^2*e+252*d*e*f^3-30233088*e*f^12-17496*e*f^6",
        "2548*d^3+19813248*d*f^6-637*d+39182082048*f^15+30326400*f^9+4428*f^3",
        "7*c-567*e^5-204120*e^3*f^4+524880*e*f^8-90*e*f^2",
        "637*b+1077507256320*f^17-927987840*f^11-806157*f^5",
        "14*a*f+504*d*e*f^2+252*e^3*f+20155392*e*f^11+8640*e*f^5+7*f",
        "1274*a*e+1651104*d*f^5+5733*e^4+1238328*e^2*f^4+637*e+6530347008*f^14-1667952*f^8+192*f^2",
        "2*a*d+d+1296*e^3*f^3+3*e*f",
        "1274*a^2+1274*a+1274*d^2+206388*e^6-85995*e^2*f^2-11754624614400*f^18+9498228480*f^12+9295668*f^6",
    ]),
}


# The decomposition and the radical of the ideal given by its reduced lex
# basis are those from its generators. Components are told apart by the
# irreducible factors f_k of the eliminant of the last variable (the lex
# basis's element in it alone, factored by sympy): the prime over f_k holds f_k,
# and its primary component the least power f_k^e it holds.
@pytest.mark.parametrize("make", [caprasse, amrhein])
def test_decomposition_from_the_lex_basis(make):
    p = q.ExprPool()
    gens, vs = make(p)
    names, texts = LEX_BASES[make.__name__]
    env = {str(v): v for v in vs}
    lex = [eval(t.replace("^", "**"), {}, env) for t in texts]
    syms = sympy.symbols(" ".join(names))
    eliminant = next(e for e in (S(t.replace("^", "**")) for t in texts) if e.free_symbols == {syms[-1]})
    factors = [f for f, _ in sympy.factor_list(eliminant)[1]]
    assert len(factors) > 1
    probes = [eval(str(f), {}, {str(s): v for s, v in zip(syms, vs)}) for f in factors]

    def fingerprint(c):
        over = [k for k, f in enumerate(probes) if c.associated_prime().contains(f)]
        assert len(over) == 1
        f, e = probes[over[0]], 1
        while not c.primary().contains(f**e):
            e += 1
            assert e <= 64
        return (over[0], e, len(c.primary()), len(c.associated_prime()))

    from_gens = q.primary_decomposition(gens, vs)
    from_lex = q.primary_decomposition(lex, vs)
    for c in from_lex:
        assert holds(c.primary(), gens)
    for c in from_gens:
        assert holds(c.primary(), lex)
    assert sorted(map(fingerprint, from_lex)) == sorted(map(fingerprint, from_gens))
    r_gens, r_lex = q.radical(gens, vs), q.radical(lex, vs)
    square_free = eval(str(sympy.prod(factors)), {}, {str(s): v for s, v in zip(syms, vs)})
    assert len(r_lex) == len(r_gens) and r_lex.contains(square_free) and holds(r_lex, gens) and holds(r_gens, lex)


def test_positive_dimension_limits(ring):
    p, x, y, z = ring
    with pytest.raises(ValueError) as e:
        q.radical([x**2 * y], [x, y])
    assert str(e.value) == "radical: positive-dimensional ideals are not supported"
    with pytest.raises(ValueError) as e:
        q.primary_decomposition([x**2 + y**2 - 1, y**2 + z**2 - 1], [x, y, z])
    assert str(e.value) == "primary decomposition incomplete: a component could not be certified primary"
    # The twisted cubic is shown prime by eliminating y and z.
    comps = q.primary_decomposition([y - x**2, z - x**3], [x, y, z])
    assert len(comps) == 1 and holds(comps[0].associated_prime(), [y - x**2, z - x**3])


def chain_matches(chain, want, vs):
    b = basis(want, vs)
    return len(chain) == len(want) and all(b.contains(g) for g in chain.polys())


def test_triangularize_examples(ring):
    p, x, y, z = ring
    cases = [
        ([x - 1, y**2 - 1], [x, y], [[x - 1, y - 1], [x - 1, y + 1]]),
        ([x**2 - 2], [x], [[x**2 - 2]]),
        ([(y - 1) ** 2], [y], [[(y - 1) ** 2]]),
        ([y**2 - p.rational(1, 4)], [y], [[y - p.rational(1, 2)], [y + p.rational(1, 2)]]),
        # y**2 - 1 shares no main variable with x - y and is kept.
        ([x - y, y**2 - 1], [x, y], [[x - y, y - 1], [x - y, y + 1]]),
        # Two basis elements in x: split into the chains of the three points.
        ([x**2 - 1, (x - 1) * y, y**2 - y, z - 1], [x, y, z],
         [[x - 1, y, z - 1], [x - 1, y - 1, z - 1], [x + 1, y, z - 1]]),
    ]
    for eqs, vs, want in cases:
        chains = q.triangularize(eqs, vs)
        assert len(chains) == len(want), eqs
        for w in want:
            assert any(chain_matches(c, w, vs) for c in chains), (eqs, w)
        for c in chains:
            assert c.n_vars == len(vs) and len(c) == len(c.polys())
    assert q.triangularize([p.integer(1)], [x]) == []


def test_triangularize_refuses_huge_degrees_before_the_work(ring):
    p, x, y, z = ring
    n = p.integer
    for eqs, vs, text in [
        ([x ** n(10**6) - 1], [x], "polynomial degree exceeds the factorization limit 2000"),
        ([x ** n(5000) - 1, y - x], [x, y], "polynomial degree exceeds the factorization limit 2000"),
        ([x ** n(2**40) - 1], [x], "exponent 1099511627776 exceeds the limit 4294967295"),
    ]:
        with pytest.raises(q.SolverError) as e:
            q.triangularize(eqs, vs)
        assert e.value.code == "E-SOLVE-001" and text in str(e.value)


def test_triangularize_refuses_a_shared_main_variable(ring):
    p, x, y, z = ring
    with pytest.raises(q.SolverError) as e:
        q.triangularize([x * y, x * z], [x, y, z])
    assert e.value.code == "E-SOLVE-004"
    assert str(e.value) == "triangular decomposition: several basis polynomials share main variable x"


def test_errors(ring):
    p, x, y, z = ring
    for f, msg in [(q.triangularize, "triangularize requires at least one equation and one variable"),
                   (q.primary_decomposition, "primary_decomposition requires at least one polynomial and one variable"),
                   (q.radical, "radical requires at least one polynomial and one variable")]:
        with pytest.raises(ValueError, match="^" + msg + "$"):
            f([], [x])
        with pytest.raises(ValueError, match="^" + msg + "$"):
            f([x], [])
        with pytest.raises(TypeError):
            f("xy", [x])
        with pytest.raises(ValueError, match="same ExprPool|pool"):
            f([x], [q.ExprPool().symbol("x")])
    for f in (q.primary_decomposition, q.radical):
        with pytest.raises(ValueError) as e:
            f([x + z], [x, y])
        assert type(e.value) is ValueError
        assert str(e.value) == "free symbol 'z' not in variable list"
    with pytest.raises(q.SolverError) as e:
        q.triangularize([x + z], [x, y])
    assert e.value.code == "E-SOLVE-006" and str(e.value).startswith("the equations hold the symbol z,")


def test_classes(ring):
    p, x, y, z = ring
    for cls in (q.RegularChain, q.PrimaryComponent):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()
        assert cls.__doc__ == DESCRIPTIONS[cls.__name__]
    chains = q.triangularize([x - 1, y - 2], [x, y, z])
    assert repr(chains[0]) == "RegularChain(n_vars=3, n_polys=2)"
    assert all(type(g) is q.GbPoly for g in chains[0].polys())
    comp = q.primary_decomposition([x**2, y], [x, y])[0]
    a, b = comp.primary(), comp.primary()
    assert a is not b and len(a) == len(b) and a.contains(x**2) and b.contains(x**2)
    assert comp.associated_prime().contains(x)
    with pytest.raises(AttributeError):
        chains[0].n_vars = 4


def test_threads_agree(ring):
    p, x, y, z = ring
    gens = [x**3 - 1, y**3 - 1, z - x - y]
    vs = [x, y, z]
    want = len(q.primary_decomposition(gens, vs))
    out = []
    ts = [threading.Thread(target=lambda: out.append(len(q.primary_decomposition(gens, vs)))) for _ in range(4)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    assert out == [want] * 4


def singular_primdec(names, gens):
    """primdecGTZ's components as (primary, prime) generator texts."""
    script = (f'LIB "primdec.lib";\nring r = 0, ({",".join(names)}), dp;\nideal i = {",".join(gens)};\n'
              "list L = primdecGTZ(i);\nshort = 0;\nint k;\n"
              'for (k = 1; k <= size(L); k++) { print(string(L[k][1])); print("|"); print(string(L[k][2])); print("#"); }\n'
              "quit;\n")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=300).stdout
    comps = []
    for block in "".join(out.split()).split("#")[:-1]:
        primary, prime = block.split("|")
        comps.append((primary.split(","), prime.split(",")))
    return comps


# Against Singular: radical ideals, where one linear form shows the ideal
# radical and separates its points, and ideals with a double point, where the
# same form's minimal polynomial shows a square; generators with fewer terms
# than the basis and with more. Each of Singular's components is one of
# ours: its generators lie in ours and the reduced bases have equal length.
@pytest.mark.skipif(shutil.which("Singular") is None, reason="Singular absent")
@pytest.mark.parametrize("names, gens", [
    ("x0 x1 x2 x3 x4", ["x0+2*x1+2*x2+2*x3+2*x4-1", "x0^2+2*x1^2+2*x2^2+2*x3^2+2*x4^2-x0",
                        "2*x0*x1+2*x1*x2+2*x2*x3+2*x3*x4-x1", "x1^2+2*x0*x2+2*x1*x3+2*x2*x4-x2",
                        "2*x1*x2+2*x0*x3+2*x1*x4-x3"]),
    ("x y z", ["x^3-1", "y^3-1", "z-x-y"]),
    ("x y", ["(x-1)^2*(x+2)", "y-x^2"]),
    ("x y z", ["((x-1)^2*(x+2))^3", "y^2-x", "z-x*y"]),
])
def test_zero_dimensional_decomposition_is_singulars(names, gens):
    p = q.ExprPool()
    env = {s: p.symbol(s) for s in names.split()}
    vs = [env[s] for s in names.split()]
    # Integers as pool numbers, so that a/b is a rational.
    conv = lambda t: eval(re.sub(r"(?<![x\d])(\d+)", r"I(\1)", t.replace("^", "**")), {"I": p.integer}, env)
    ours = q.primary_decomposition([conv(g) for g in gens], vs)
    theirs = singular_primdec(names.split(), gens)
    assert len(ours) == len(theirs)
    for primary, prime in theirs:
        P, A = [conv(t) for t in primary], [conv(t) for t in prime]
        assert any(holds(c.primary(), P) and holds(c.associated_prime(), A)
                   and len(c.primary()) == len(basis(P, vs)) and len(c.associated_prime()) == len(basis(A, vs))
                   for c in ours), primary
