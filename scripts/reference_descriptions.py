"""What each name of `quenlith.__all__` does, in one or two sentences.

Each text is the name's docstring: `scripts/gen_docstrings.py` compiles it
into the module at build time (with the name's example below, where one is
kept), `scripts/gen_reference.py` writes docs/reference.md from the
docstrings and `scripts/gen_stubs.py` the type stub python/quenlith.pyi. The bindings hold only the text signature lines. A text says what the name computes,
what it returns and which exception (class, and code where there is one) it
raises when it refuses; for a class, what the object is and its main
methods; for an exception, which functions raise it and whether it carries
codes. The texts describe what the built module does, so a change of
behaviour changes its text here too; tests/docs checks that every exported
name has one, that no text belongs to a name the module lacks, and that the
exceptions named here are the ones the module raises.
"""

# The module's own docstring, which help(quenlith) shows above its names and
# docs/reference.md and the stub repeat.
MODULE_DESCRIPTION = """\
A computer algebra library written in C++ and used from Python (`import quenlith as q`): exact arithmetic on
expressions with GMP, MPFR and FLINT.

Expressions live in a pool: make one with `ExprPool()`, symbols and numbers in it with `pool.symbol("x")`,
`pool.integer(2)`, `pool.rational(1, 3)` and `pool.float("0.1")`, and build on them with + - * / ** and the
functions `sin`, `exp`, `log`, `sqrt` and the others of this module. The operators build nodes and simplify
nothing; the operations are functions of the module (`q.diff(e, x)`, not `e.diff(x)`): `simplify`, `diff`,
`integrate`, `series`, `limit`, `solve`, `dsolve`, `rsolve`, `eval_expr`, `interval_eval` and more, beside the
classes of polynomials (`UniPoly`, `MultiPoly`), matrices (`Matrix`), power series (`Fps`), Gröbner bases
(`GroebnerBasis`) and ODE systems (`ODE`).

The simplifiers, `diff`, `integrate`, the sums and products and `resultant` return a `DerivedResult`, whose
`.value` is the expression and `.steps` the log of the rewrite steps; `series` returns a `Series`, whose `.expr` is
the expansion with its O-term; the others return expressions of the pool or plain Python values.

A refusal raises an exception class of this module, each a `QuenlithError` and so a `ValueError` (`IoError` an
`OSError` too): the coded ones carry a code such as "E-INT-001" in `.code` and a `.remediation`, and
`help(q.IntegrationError)` lists the codes of its class. Other refusals are `ValueError` or `TypeError` with a
message; a call that runs out of memory raises `MemoryError`, and Ctrl-C stops a long call with
`KeyboardInterrupt`.

`help(q.name)` says what each name does; the README, the examples/ scripts and docs/reference.md of the source
tree say more."""

DESCRIPTIONS: dict[str, str] = {
    # Module core and simplification.
    "version": "Returns the version of the core library as a string (\"3.5.0\"); it takes no argument and "
               "does not fail.",
    "_derived_result_context_simplify": "Simplifies the value of `dr`, a `DerivedResult` that another function "
                                        "returned, and keeps its log: returns a new `DerivedResult` whose value is "
                                        "the default `simplify` of the value of `dr` and whose log is the log of "
                                        "`dr`, a \"context_simplify\" step and the simplifier's steps (an equal copy "
                                        "of `dr` when nothing changes). Only an argument that is not a "
                                        "`DerivedResult` is refused, with `TypeError`.",
    "simplify": "Simplifies `expr` bottom-up with the default rule list (flattening, zero and one rules, constant "
                "folding, integer square roots, collecting like terms and factors, canonical order) until nothing "
                "changes, never cancelling, merging or absorbing by a zero a term or factor that holds ∞ or a "
                "constant whose value is not proven, such as log(0) or 1/h for a constant h that is 0 only through "
                "an identity; returns a `DerivedResult` with the value and the log of rewrite steps. "
                "It does not fail on any `Expr`; another argument raises `TypeError`.",
    "simplify_egraph": "Simplifies `expr` by equality saturation in an e-graph under the default `EgraphConfig` "
                       "and extracts the cheapest equivalent term; returns a `DerivedResult` with one "
                       "\"egraph_simplify\" step when the term changed. It does not fail: when the engine gives up, "
                       "the input comes back unchanged.",
    "simplify_egraph_with": "The e-graph simplification of `simplify_egraph` under a caller-built `EgraphConfig` "
                            "(rule groups switched off, iteration counts, node and iteration limits); returns a "
                            "`DerivedResult`. It does not fail; an expression with more nodes than `node_limit` comes "
                            "back unchanged with one \"egraph_node_limit_exceeded\" step.",
    "EgraphConfig": "Read-only settings of the e-graph simplifier for `simplify_egraph_with`: the iteration counts "
                    "of the shrinking, exploring and constant-folding phases, optional node and iteration limits, "
                    "and switches for the trigonometric and exp/log rule groups and the disjoint schedule. A negative "
                    "count raises `ValueError` naming its range, a non-bool switch `TypeError`.",
    "simplify_with": "Simplifies `expr` with the caller's `RewriteRule` list only (from `make_rule`), tried in "
                     "order at every node bottom-up until nothing changes and without the default arithmetic rules; "
                     "returns a `DerivedResult` whose steps are named \"pattern_rule\". A rule made in another pool "
                     "raises `ValueError`.",
    "simplify_expanded": "The default simplification plus distributive expansion, (a + b)·c → a·c + b·c, applied "
                         "after the default rules; returns a `DerivedResult`. It does not fail on any `Expr`.",
    "simplify_trig": "Applies only the trigonometric rules (sin and cos of a negation, tan as sin/cos, "
                     "sin² + cos² → 1), none of the default arithmetic rules; returns a `DerivedResult`. It does not "
                     "fail on any `Expr`.",
    "simplify_log_exp": "Applies only the logarithm and exponential rules (log(exp(a)) → a, exp(log(a)) → a, the "
                        "log of a product and of a power under the condition that each factor or base is positive, "
                        "which is not taken where it holds for no value, nor for a constant whose sign is not "
                        "decided positive), none of the default arithmetic rules; "
                        "returns a `DerivedResult`. It does not fail on any `Expr`.",
    # Calculus.
    "diff": "Symbolic derivative of `expr` with respect to `var`, with a step log; returns a `DerivedResult` that "
            "records `var`, so its `certificate` is a derivative proof. Raises `DiffError` for a function without a "
            "derivative rule (E-DIFF-001), a symbolic exponent (E-DIFF-002), an O-term, an expression nested too "
            "deeply, and an expression or derivative without a value (E-DIFF-008: x + 0*tan(acos(0)), "
            "sqrt(x - x)); a part free of `var` is a constant, whatever its function (x + asin(1) gives 1).",
    "diff_forward": "Forward-mode derivative of `expr` with respect to `var`; returns a `DerivedResult` that "
                    "records `var`. Raises `DiffError` for a function without a forward rule (E-DIFF-003), a "
                    "non-integer exponent (E-DIFF-004) or an expression or derivative without a value (E-DIFF-008).",
    "integrate": "Antiderivative of `expr` in `var` by a rule table in front of the Risch algorithm (rational "
                 "functions, exponential, logarithmic and radical towers, algebraic functions of one square root up "
                 "to elliptic integrals); returns a `DerivedResult` with its steps. Raises `IntegrationError`: "
                 "E-INT-004 when it proves that no elementary antiderivative exists, E-INT-001 for an integrand it "
                 "does not handle (sinh, cosh and tanh among them), naming the term refused, E-INT-002 for a "
                 "division by zero, E-INT-003 for an unsupported radical.",
    "integrate_definite": "F(upper) − F(lower) for the antiderivative F of `integrate`, the range split "
                          "where the integrand or F may be singular or cross a branch cut, F taken there and at ±∞ "
                          "as a one-sided limit; ±∞ if it diverges, symbolic bounds only where nothing can "
                          "be singular, a `Piecewise` over the zeros of a parameter the value divides by, real "
                          "integrals in real form; returns a `DerivedResult`. Raises `IntegrationError` as "
                          "`integrate` does, and E-INT-001 when a singular point or such a zero is not located, it "
                          "diverges to ∞ and −∞, no limit is found, a bound is no number or ±∞, or a real integral "
                          "is not real.",
    "apart": "Partial-fraction decomposition over the rationals of a rational function of `var`; returns an "
             "`Expr`. Raises `ValueError` (no code) when the input is not a rational function of `var`, a "
             "coefficient holds another symbol, its denominator is zero or its factorisation fails.",
    "series": "Truncated Taylor or Laurent expansion of `expr` in `var` about `point` with exact coefficients "
              "(rationals, or polynomials in symbols and constants like log(3)): the terms below degree `order`, "
              "at a pole of order k the `order` terms from degree −k, then an O-term, at ±∞ in powers of 1/x; "
              "returns a `Series`. Raises `SeriesError`: "
              "E-SERIES-002 for order 0, E-SERIES-004 above order 256, E-SERIES-003 at a branch point "
              "(sqrt(x) at 0), an essential singularity or ∞ in `expr`, "
              "E-SERIES-001 for a function with no derivative rule, E-SERIES-006 past size limits, "
              "E-SERIES-007 for a point holding `var`.",
    "limit": "Limit of `expr` as `var` tends to `point` (the pool's `pos_infinity()` for +∞), two-sided unless "
             "`dir` is \"+\" or \"-\" (another text is a `ValueError`), by series expansion and the Gruntz "
             "comparison; returns an `Expr`, ∞ or −∞ included. Raises `LimitError`: E-LIMIT-003 for a two-sided "
             "limit at a pole, E-LIMIT-006 for one whose sides differ, E-LIMIT-005 when no rule decides it "
             "(oscillation, growth it cannot compare), E-LIMIT-007 for a point that holds `var`, E-LIMIT-008 for "
             "one that is no number, ∞ or −∞ (∞ − ∞, 1/0), E-LIMIT-004 past its depth bounds, E-LIMIT-001 and 002 "
             "for failed expansions.",
    "multilimit": "Two-variable limit of `f` as (`x`, `y`) tends to (`a`, `b`), by comparing limits along paths; "
                  "returns {\"status\": \"value\", \"value\": …}, {\"status\": \"dne\", \"path_a\": …, "
                  "\"path_b\": …} with two paths of different limits, or {\"status\": \"undecided\"}; a symbol "
                  "other than `x` and `y` is a parameter, whatever its name. Only arguments that are not `Expr` are "
                  "refused, with `TypeError`.",
    "asymptotic_expand": "Asymptotic expansion of `f` as `var` tends to +∞, as a list of its first `n_terms` "
                         "terms, most significant first: powers of `var` (also fractional) times log(var)^k and "
                         "exp(w) with w → ±∞ (exp(w + k·log(var)) is var^k·exp(w)), the log of an argument growing "
                         "like a whole power, and sums of these, in the exact order of their scales; fewer terms "
                         "come back only when they are all of `f`. Raises `ValueError` (no code) for `n_terms` 0, "
                         "an `f` zero for large `var`, other shapes (exp(x)·(1 + exp(-x)), x^60 past a double at "
                         "10^6), or fewer than `n_terms` confirmed terms (the message says how many can).",
    "Series": "The result of `series`: the property `expr` is the truncated expansion with its O-term as an "
              "`Expr`, and `str` prints it.",
    "Fps": "A lazy formal power series over ℚ with memoised exact coefficients, built by static constructors "
           "(`from_poly`, `from_rational`, `exp_series`, `sin_series`, …, and `from_expr`, a snapshot of the first `order` "
           "coefficients that reads 0 past them), combined by `add`, `mul`, "
           "`div`, `compose`, `revert`, `derivative`, `integral` and read by `coeff`, `coeffs` and `to_expr`. "
           "Failures raise `ValueError` (no code), for example \"operation requires f(0) != 0\" from `inverse`; an "
           "instance is usable only on the thread that made it.",
    # Sums, products and recurrences.
    "sum_indefinite": "Antidifference S of `expr` in `k` (S(k + 1) − S(k) = expr) by Gosper's algorithm, for a "
                      "term built from rational functions of `k` with rational coefficients, factors free of `k` "
                      "and gamma(a·k + b) with integers a ≥ 0 and b (not `gamma(n - k + 1)` or `gamma(k + 1/2)`), "
                      "a sum of such parts read as one term over a common denominator; returns a `DerivedResult`. "
                      "Raises `SumError`: E-SUM-001 for a term outside that class or parts that are not one term, "
                      "E-SUM-002 when no hypergeometric antidifference exists.",
    "sum_definite": "Sum of `expr` for `k` from `lo` to `hi` (bounds may be symbolic) by telescoping Gosper's "
                    "antidifference, an infinite bound through the limit of the antidifference; returns a "
                    "`DerivedResult`. Raises `SumError` as `sum_indefinite` does, and E-SUM-003 for a pole in the "
                    "range or at a bound, or an infinite bound whose limit is not decided.",
    "product_indefinite": "Indefinite product in `k` of a rational function of `k` that factors into linear "
                          "factors over ℤ, written with gamma functions; returns a `DerivedResult`. Raises "
                          "`ProductError`: E-PROD-001 for a term of another shape, E-PROD-003 for an irreducible "
                          "factor of higher degree.",
    "product_definite": "Product of `expr` for `k` from `lo` to `hi`, written with gamma functions, for the terms "
                        "`product_indefinite` accepts; returns a `DerivedResult`. Raises `ProductError` as "
                        "`product_indefinite` does (E-PROD-003 for k**2 + 1), and E-PROD-004 when a bound cannot "
                        "be substituted.",
    "solve_linear_recurrence_homogeneous": "Closed form in `n` of c0·a(n) + c1·a(n+1) + … = 0 of order 1 or 2, "
                                           "from (numerator, denominator) coefficient pairs and the initial values "
                                           "a(0), …; returns an `Expr`. Raises `LinearRecurrenceError`: E-REC-001 "
                                           "for an order above 2, E-REC-002 for the wrong number of initial values, "
                                           "E-REC-003 for an initial value that holds `n` or is undefined.",
    "rsolve": "Solves a linear recurrence with rational constant coefficients and a polynomial right-hand side for "
              "the sequence `seq_name` in `n` (shifts written `pool.func(seq_name, [n + j])`), with optional "
              "initial values {index: value} (each value an `Expr`, an `int` or a `Fraction`); returns the "
              "simplified closed form as an `Expr`. Raises `RsolveError` "
              "(E-RSOLVE-001 to 005) for other recurrences, complex characteristic roots, a non-polynomial "
              "right-hand side or initial values that do not fit.",
    "verify_wz_pair": "Checks that (`f`, `g`) is a Wilf–Zeilberger pair in `n` and `k`: f(n+1, k) − f(n, k) and "
                      "g(n, k+1) − g(n, k) must simplify to the same expression; returns `True` or `False` and "
                      "raises nothing for `Expr` arguments.",
    # Rules, substitution and expression constructors.
    "match_pattern": "Finds every place in `expr` that `pattern_expr` matches, up to commutativity and "
                     "associativity, with symbols whose names begin with a lower-case letter as wildcards (all "
                     "literal with `wildcards=False`); returns a list of dicts from wildcard name to matched `Expr`. "
                     "Raises `ValueError` for expressions of two pools or a match that needs too many argument "
                     "placements.",
    "make_rule": "Makes a `RewriteRule` lhs → rhs for `simplify_with`: symbols of `lhs` whose names begin with a "
                 "lower-case letter are wildcards, and their bindings replace the same names in `rhs`. Expressions "
                 "of two pools raise `ValueError`.",
    "subs": "Replaces every sub-expression of `expr` that is a key of `mapping` by its value (Python ints, floats "
            "and integer strings become numbers; the bound variable of a quantifier or RootSum is kept, a RootSum "
            "renamed when a value holds it) and folds conditions that became constant, doing no other "
            "arithmetic; returns an `Expr`. Raises `PoolError` for a key or value of another pool and "
            "`OverflowError` for a value that is no number.",
    "sin": "The sine sin(`expr`) as a function node in the pool of `expr`, built unevaluated (sin(0) stays "
           "sin(0)); returns an `Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "cos": "The cosine cos(`expr`) as an unevaluated function node in the pool of `expr`; returns an `Expr`. Only "
           "an argument that is not an `Expr` is refused, with `TypeError`.",
    "exp": "The exponential exp(`expr`) as an unevaluated function node in the pool of `expr`; returns an `Expr`. "
           "Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "log": "The natural logarithm log(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
           "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "sqrt": "The square root sqrt(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "tan": "The tangent tan(`expr`) as an unevaluated function node in the pool of `expr`; returns an `Expr`. Only "
           "an argument that is not an `Expr` is refused, with `TypeError`.",
    "sinh": "The hyperbolic sine sinh(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "cosh": "The hyperbolic cosine cosh(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "tanh": "The hyperbolic tangent tanh(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "asin": "The inverse sine asin(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "acos": "The inverse cosine acos(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "atan": "The inverse tangent atan(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "erf": "The error function erf(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
           "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "erfc": "The complementary error function erfc(`expr`) = 1 − erf(`expr`) as an unevaluated function node; "
            "returns an `Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "abs": "The absolute value abs(`expr`) as an unevaluated function node in the pool of `expr`; returns an "
           "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "sign": "The sign function sign(`expr`) (−1, 0 or 1) as an unevaluated function node in the pool of `expr`; "
            "returns an `Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "floor": "The floor ⌊`expr`⌋ as an unevaluated function node floor(`expr`) in the pool of `expr`; returns an "
             "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "ceil": "The ceiling ⌈`expr`⌉ as an unevaluated function node ceil(`expr`) in the pool of `expr`; returns an "
            "`Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "round": "Rounding to the nearest integer as an unevaluated function node round(`expr`) in the pool of "
             "`expr`; returns an `Expr`. Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "gamma": "Euler's gamma function Γ(`expr`) as an unevaluated function node gamma(`expr`); returns an `Expr`. "
             "Only an argument that is not an `Expr` is refused, with `TypeError`.",
    "heaviside": "The Heaviside step θ(`expr`), with θ(0) = 1/2, as an unevaluated function node "
                 "heaviside(`expr`); returns an `Expr`. Only an argument that is not an `Expr` is refused, with "
                 "`TypeError`.",
    "dirac_delta": "The Dirac delta δ(`expr`), the derivative of `heaviside`, as an unevaluated function node "
                   "diracdelta(`expr`); returns an `Expr`. Only an argument that is not an `Expr` is refused, with "
                   "`TypeError`.",
    "atan2": "The two-argument arctangent atan2(`y`, `x`) as an unevaluated function node, arguments kept in that "
             "order; returns an `Expr`. Arguments of two pools raise `ValueError`.",
    "min": "The smaller of `a` and `b` as an unevaluated function node min(`a`, `b`); returns an `Expr`. Arguments "
           "of two pools raise `ValueError`.",
    "max": "The larger of `a` and `b` as an unevaluated function node max(`a`, `b`); returns an `Expr`. Arguments "
           "of two pools raise `ValueError`.",
    "elliptic_k": "The complete elliptic integral of the first kind K(`m`) as an unevaluated function node "
                  "EllipticK(`m`); returns an `Expr`. Only an argument that is not an `Expr` is refused, with "
                  "`TypeError`.",
    "elliptic_e": "The elliptic integral of the second kind as an unevaluated function node: complete "
                  "EllipticE(`m`) with one argument, incomplete EllipticE(`phi`, `m`) with two; returns an `Expr`. "
                  "Arguments of two pools raise `ValueError`.",
    "elliptic_f": "The incomplete elliptic integral of the first kind F(`phi`, `m`) as an unevaluated function "
                  "node EllipticF; returns an `Expr`. Arguments of two pools raise `ValueError`.",
    "elliptic_pi": "The incomplete elliptic integral of the third kind Π(`n`, `phi`, `m`) as an unevaluated "
                   "function node EllipticPi; returns an `Expr`. Arguments of two pools raise `ValueError`.",
    "piecewise": "A piecewise expression whose (condition, value) pairs are tried in order before `default`; "
                 "returns an `Expr` in the pool of `default`, with conditions built by the pool's predicate "
                 "methods (`lt`, `le`, `gt`, `ge`, `pred_eq`, …). Expressions of two pools raise `ValueError`; a branch that is not a "
                 "pair `TypeError`.",
    # ODEs and transforms.
    "dsolve": "Solves the scalar ODE `equation` = 0 for the function `y` of `x` in closed form, `derivs` standing "
              "for y′, y″, … (separable, linear, Bernoulli, Riccati, exact, homogeneous and Clairaut first-order "
              "equations, linear equations whose coefficients are numbers, second-order Euler–Cauchy equations), "
              "keeping "
              "only candidates that pass a substitution check; returns a list of dicts with \"y_of_x\", "
              "\"constants\" and \"method\". Raises `ValueError` (no code) for an equation it does not handle or a "
              "candidate that fails the check.",
    "laplace_transform": "The Laplace transform of `f` in `t` as a function of `s`, from a table of forms with "
                         "linearity and the shift and multiplication theorems, a symbolic T in heaviside(t − T) or "
                         "diracdelta(t − T) taken as a delay (T ≥ 0); returns an `Expr`. Raises "
                         "`ValueError` whose text carries E-TRANSFORM-001 (no rule) or E-TRANSFORM-003 (equal "
                         "variables).",
    "inverse_laplace_transform": "The inverse Laplace transform of `big_f`, a sum of rational functions of `s` "
                                 "times delay factors exp(−T·s), as a function of `t`, the terms grouped by their "
                                 "delay and each group inverted by partial fractions; returns an "
                                 "`Expr`. Raises `ValueError` whose text carries E-TRANSFORM-002 when it cannot "
                                 "invert, E-TRANSFORM-003 for equal variables.",
    "fourier_transform": "The Fourier transform ∫ f(x)·e^(−2πixξ) dx of `f` in `x` as a function of `xi` "
                         "(unitary, ordinary frequency), π written as the real symbol \"pi\"; returns an `Expr`. Raises `ValueError` whose text carries "
                         "E-TRANSFORM-011 (no rule) or E-TRANSFORM-012 (equal variables).",
    "inverse_fourier_transform": "The inverse Fourier transform ∫ g(ξ)·e^(2πixξ) dξ of `g` in `xi` as a function "
                                 "of `x`; returns an `Expr`. Raises `ValueError` whose text carries E-TRANSFORM-011 "
                                 "(no rule) or E-TRANSFORM-012 (equal variables).",
    "z_transform": "The unilateral z-transform Σ a[n]·z^(−n) of the sequence `a` in `n` as a function of `z`; "
                   "returns an `Expr`. Raises `ValueError` whose text carries E-TRANSFORM-101 (no rule) or "
                   "E-TRANSFORM-103 (equal variables).",
    "inverse_z_transform": "The inverse z-transform of a rational function `big_x` of `z` as a causal sequence in "
                           "`n`, by partial fractions, linear poles of any order up to 1000; where X(0) ≠ 0 or X "
                           "has a pole at 0, a `Piecewise` whose branches n = j give the values at those "
                           "impulses; returns an `Expr`. Raises `ValueError` whose text carries "
                           "E-TRANSFORM-102 when it cannot invert, E-TRANSFORM-103 for equal variables.",
    "series_solve": "Power-series or Frobenius solutions of p·y″ + q·y′ + r·y = 0 about `x0` to `order` terms; "
                    "returns a dict with \"kind\" (\"ordinary\" or \"regular_singular\"), \"order\", \"x0\" and "
                    "\"solutions\" (exponent, coefficients, log coefficient, truncated series). Raises `ValueError` "
                    "(no code) at an irregular singular point, for irrational indicial roots, a zero `p` or a "
                    "failed residual check.",
    # Expression kernel classes.
    "Domain": "The domain a symbol ranges over, one of `Domain.Real`, `Domain.Complex`, `Domain.Integer`, "
              "`Domain.Positive`, `Domain.NonNegative` and `Domain.NonZero`, passed to `ExprPool.symbol`. Domain "
              "side conditions of rewrite steps name these values.",
    "ExprPool": "The hash-consed store that owns every expression: its methods make symbols (with a `Domain`, or "
                "its name in any case; another name is a `ValueError`; only \"I\" of domain complex, the "
                "imaginary unit, and \"∞\" of domain positive, +∞, are reserved, so \"pi\", \"e\" or \"inf\" "
                "is an ordinary symbol: π is acos(−1) and e is exp(1)), "
                "integers, rationals, floats, function nodes, sums, products, predicates and quantifiers as `Expr` "
                "objects, and `save_to`/`load_from` write and read a pool file. Mixing pools raises `PoolError`; "
                "file failures raise `IoError`, a missing file `FileNotFoundError`.",
    "Expr": "One expression of an `ExprPool`: + − * / ** build unsimplified nodes in its pool (Python numbers are "
            "converted), `==` and `hash` compare nodes, `str`, `display_unicode` and `display_latex` print it, and "
            "`node()` gives its kind and payload; it is false in a Boolean test only when the node is the number 0 "
            "(no arithmetic is done: `x - x` is true). "
            "An operand of another pool raises `PoolError`; instances come only from a pool or a function.",
    "DerivedResult": "An expression with the log of rewrite steps that produced it, returned by the simplifiers, "
                     "differentiation, integration, sums, products and `resultant`: `value` is the `Expr`, "
                     "`derivation` and `steps` give the log and `certificate` a Lean 4 proof of it (`None` for an "
                     "empty log). It compares equal to its own value, is false only when that is the number 0 "
                     "as a node (`x - x` is true), and cannot be hashed.",
    # Polynomial classes.
    "UniPoly": "A dense univariate polynomial with integer coefficients of any size, made by `from_symbolic` or "
               "`from_coefficients`, with `degree`, `coefficients`, `gcd`, `factor_z`, + − * ** and the "
               "pseudo-division operators // and %. A non-polynomial expression raises `ConversionError`, operands "
               "in different variables `ValueError`, factoring zero `FactorError`.",
    "MultiPoly": "A sparse multivariate polynomial with integer coefficients over an ordered variable list, made "
                 "by `from_symbolic`, with `total_degree`, `integer_content`, `primitive_part`, `gcd`, `factor_z` "
                 "and + − *. A non-polynomial expression raises `ConversionError`, different variable lists "
                 "`ValueError`, factoring zero `FactorError`.",
    "UniPolyFactorization": "The result of `UniPoly.factor_z`: `unit` is a decimal string and `factor_list()` "
                            "gives the irreducible factors as (`UniPoly`, multiplicity) pairs whose product times "
                            "the unit is the polynomial.",
    "MultiPolyFactorization": "The result of `MultiPoly.factor_z`: `unit` is a decimal string and `factor_list()` "
                              "gives the irreducible factors as (`MultiPoly`, multiplicity) pairs whose product "
                              "times the unit is the polynomial.",
    "UniPolyFactorModP": "The result of `factor_univariate_mod_p`: `modulus` and `factor_list()`, the monic "
                         "irreducible factors over F_p as (coefficient list lowest first, multiplicity) pairs.",
    "RationalFunction": "A quotient of two integer polynomials kept in lowest terms, made from two `UniPoly` "
                        "objects or by `from_symbolic(numer, denom, vars)`, with `numer`, `denom`, `is_zero` and "
                        "+ − * /. A zero denominator raises `ConversionError` E-POLY-007, different variable lists "
                        "`ValueError`.",
    "RewriteRule": "A user rewrite rule lhs → rhs made by `make_rule` for `simplify_with`; it has no methods of "
                   "its own.",
    # Differentiation and matrices.
    "grad": "All partial derivatives of `expr` with respect to each of `vars`, by reverse-mode accumulation in one "
            "pass over the expression graph; returns a list of `Expr`, one per variable. Raises `DiffError` "
            "(E-DIFF-001) for a function without a derivative rule, E-DIFF-008 for an expression or derivative "
            "without a value.",
    "jacobian": "The Jacobian matrix of the expressions `f_vec` with respect to `x_vec`, entry (i, j) the "
                "derivative of f_i by x_j; returns a `Matrix`. Raises `ValueError` (no code) for an empty list or "
                "an entry that cannot be differentiated.",
    "Matrix": "A rectangular matrix of expressions of one pool, built from rows of `Expr`, with exact linear "
              "algebra (`det`, `inverse`, `rank`, `nullspace`, `lu`, `qr`, `cholesky`, `eigenvals`, `eigenvects`, "
              "`diagonalize`, `jordan_form`, `rational_canonical_form`, `minimal_polynomial`, `matrix_exp`) and "
              "+ − @. Failures raise `MatrixError` (ragged rows and shapes E-MAT-001, non-square, singular, symbolic "
              "entries or size limits) or its subclasses `EigenError` and `LinearAlgebraError`.",
    # ODE systems, DAEs and acausal models.
    "ODE": "A first-order ODE system d(state_vars)/dt = rhs in `time_var` with initial conditions: `with_ic` "
           "returns a copy with one more initial condition, and `order`, `state_vars`, `rhs`, `derivatives`, "
           "`is_autonomous` and `simplify_rhs` read or rewrite it. Lists of different lengths raise `OdeError` "
           "E-ODE-001.",
    "lower_to_first_order": "Turns the scalar ODE var^(order) = rhs into a first-order `ODE` whose state is `var`, "
                            "var_1, …, var_{order−1} (`rhs` must be written in these symbols); returns the `ODE`. "
                            "Raises `OdeError` E-ODE-002 for order 0 and `ValueError` for an order above 10000.",
    "DAE": "A differential-algebraic system of implicit equations F(t, variables, derivatives) = 0 in the time "
           "`time_var`, `derivatives[i]` the symbol for the derivative of `variables[i]`, built by `DAE.new`; "
           "`n_equations` and `n_variables` count it, and `pantelides`, `dae_index_reduce` and `rosenfeld_groebner` "
           "reduce it.",
    "pantelides": "Pantelides' structural index reduction: the unknowns are the highest derivatives present, and "
                  "an equation that finds no augmenting path is differentiated and appended until every equation "
                  "is assigned; returns the new `DAE`. Raises `ValueError` (no code) when the index or one "
                  "equation's differentiations would pass 10, for a structurally singular system, unpaired "
                  "variables and derivatives, or a failed derivative.",
    "Port": "The connector of an acausal component: `name`, a `potential` and a `flow` variable. No function of "
            "the module returns one yet, and the class has no constructor.",
    "AcausalSystem": "A network of acausal components over one `ExprPool`, made by `AcausalSystem(pool)`; "
                     "`flatten(time_var)` turns it into a `DAE`. No method adds components yet, so `flatten` "
                     "gives an empty `DAE`.",
    "resistor": "Builds a resistor component named `name` with the resistance `resistance` and returns its "
                "summary {\"name\": name, \"n_equations\": 1, \"n_ports\": 2}; the component itself is not kept. "
                "Only arguments of the wrong type are refused, with `TypeError`.",
    "SensitivitySystem": "The result of `sensitivity_system`: `extended_ode` is the `ODE` of the state followed by "
                         "its derivatives with respect to each parameter, and `original_dim` and `n_params` give "
                         "its sizes.",
    "sensitivity_system": "The forward sensitivity system of an `ODE` for the parameters `params`: the state and "
                          "its derivatives with respect to each parameter; returns a `SensitivitySystem`. Raises "
                          "`OdeError` E-ODE-003 when a right-hand side cannot be differentiated.",
    "adjoint_system": "The adjoint `ODE` of an `ODE` in the variables lambda_<state>, for an objective whose "
                      "gradient with respect to the state is `objective_grad` (attached as initial conditions); "
                      "returns an `ODE`. Raises `OdeError` E-ODE-003 when the Jacobian cannot be formed.",
    "Event": "A discrete event of a hybrid system: a name, a guard whose zero crossing fires it, a reset map of "
             "(target, value) pairs and a direction, made by `Event.new` and set to rising or falling by "
             "`rising()` or `falling()`; `HybridODE.add_event` takes it.",
    "HybridODE": "An `ODE` with a list of `Event` objects, made by `HybridODE.new(ode)`; `add_event` returns a new "
                 "system with one more event, and `n_events` and `guards` read it. An event built in another pool "
                 "raises `PoolError`; nothing here simulates the system.",
    # Numeric evaluation.
    "compile_expr": "Builds an evaluator of `expr` over the ordered input symbols `inputs` for the tree-walking "
                    "interpreter (no native code: every call issues a `RuntimeWarning` that says so, shown once "
                    "per calling line under Python's default warning filter); returns a "
                    "`CompiledFn`. A symbol of `expr` that is not among `inputs` raises `ValueError` naming it; "
                    "`inputs` that is not a list of `Expr` raises `TypeError`.",
    "eval_expr": "Evaluates `expr` (or a `DerivedResult`'s value) with the interpreter, symbols bound by "
                 "`bindings` {Expr: float}, to a `float`: exact constants, those of one sum or product together "
                 "(x + 10**400 - 10**400 is x), are evaluated in balls of up to 8192 bits and rounded once, and a product with factors u**-1 is "
                 "one division. A constant without a real value (0**-1, gamma(-3), (-2)**sqrt(2)) has none here, "
                 "in `CompiledFn` (NaN) and `to_stablehlo` alike; `ValueError` (no code) names the node that could "
                 "not be evaluated (an unbound symbol, such a constant, or where the precision bound was reached).",
    "jit_is_available": "Whether native compilation is available: always `False` in this build, so "
                        "`compile_expr` uses the interpreter.",
    "CompiledFn": "A callable evaluator from `compile_expr` or `CompileCache.compile`: `f([v1, …])` evaluates at "
                  "one point (NaN where the expression cannot be evaluated), `call_batch_raw(inputs_flat, n_vars, "
                  "n_points)` at many (the points variable-major: every value of the first input, then of the "
                  "second, …; `P.T.ravel()` for an array `P` of one row per point), and "
                  "`n_inputs` counts the inputs; both give, bit for bit, what `eval_expr` gives, constants "
                  "rounded once when the function is built. A wrong number of inputs raises `ValueError`; an instance is usable "
                  "only on the thread that made it.",
    "CompileCache": "A cache of `CompiledFn` objects keyed by expression and input list: `compile` compiles a key "
                    "once and then returns the stored function, and `contains`, `clear`, `stats`, `len` and "
                    "`is_empty` inspect it. An instance is usable only on the thread that made it.",
    "ArbBall": "A real ball mid ± rad at a precision in bits, made by `ArbBall(mid, rad=0.0, prec=128)`, with "
               "+ − * /, `sin`, `cos` (within [−1, 1]), `exp`, `log`, `sqrt`, `contains`, `is_exact` and the "
               "ends `lo` and `hi`; `lo` is rounded down and `hi` up, and `rad` up about the rounded `mid` "
               "(taking in its rounding), so both [lo, hi] and mid ± rad hold the ball and an inexact ball never "
               "shows radius 0. "
               "`log` or `sqrt` of a ball outside their domain and a precision out of range raise `ValueError`, "
               "division by a ball containing 0 `ZeroDivisionError`.",
    "interval_eval": "Evaluates `expr` in rigorous ball arithmetic, symbols bound to `ArbBall` values by "
                     "`bindings`, at `prec` bits (128 by default), with the functions sin, cos, exp, log, sqrt and "
                     "gamma; returns an `ArbBall` that contains the true value. Raises `ValueError` (no code) for an "
                     "unbound symbol (named), an unsupported node, a function outside its domain (gamma over a ball "
                     "holding a pole), or a power to an exponent other than an exact integer of a base whose ball "
                     "reaches below 0 (as `sqrt` refuses it).",
    # More simplifiers and polynomial text.
    "simplify_par": "The default simplification, the same value and log as `simplify`, run on the calling "
                    "thread; returns a `DerivedResult`. It does not fail on any `Expr`.",
    "horner": "Rewrites a polynomial in `var` with integer coefficients into Horner form a0 + x·(a1 + x·(…)); "
              "returns an `Expr`. Raises `ValueError` (no code) when the expression is not such a polynomial or its "
              "degree exceeds 4194304.",
    "emit_c": "Returns the C source of a function `fn_name(double var_name)` evaluating the polynomial in Horner "
              "form that gcc and clang compile after <math.h> in -std=c99 to c2x and gnu99 to gnu2x, its steps "
              "unfused (`#pragma STDC FP_CONTRACT OFF`; for gcc an optimize attribute) to give the doubles of "
              "`eval_expr`. Raises `ValueError` (no code) when the expression is no polynomial in `var` with "
              "integer coefficients, a coefficient is past the doubles, the source would pass 67108864 bytes, or a "
              "name is no C identifier or one C, <math.h> or the compilers keep (NAN, linux; as `fn_name` also _x, "
              "main, sin, fadd).",
    "collect_like_terms": "Collects like terms (2·x + 3·x → 5·x) with the default rule list, giving the same value "
                          "and log as `simplify`; returns a `DerivedResult`. It does not fail on any `Expr`.",
    "simplify_pauli": "The default rules plus the Pauli product table, which rewrites a product of two of the "
                      "non-commutative symbols sx, sy, sz (sx·sy → ImagUnit·sz, …); returns a `DerivedResult`. It "
                      "does not fail on any `Expr`.",
    "simplify_clifford_orthogonal": "The default rules plus orthogonal Clifford anticommutation on the "
                                    "non-commutative symbols cliff_e1 and cliff_e2 (cliff_e1·cliff_e2 → "
                                    "−cliff_e2·cliff_e1); returns a `DerivedResult`. It does not fail on any `Expr`.",
    "poly_normal": "Expands `expr` into a sum of monomials in `vars` with like terms collected, in sorted monomial "
                   "order, through the integer polynomial type; returns an `Expr`. Raises `ConversionError` "
                   "(E-POLY-001 for a symbol outside `vars`, other E-POLY codes for rational coefficients, symbolic "
                   "or negative exponents, functions and results beyond the size limits).",
    "PrimitiveRegistry": "A read-only view of the 29 built-in primitive functions (sin, EllipticK, atan2, …): "
                         "`is_registered(name)`, `capabilities(name)` (simplify rule, forward and reverse "
                         "derivative, float and ball evaluation, LLVM lowering, Lean lemma) and the coverage report "
                         "as dicts or Markdown.",
    # Logic and decision procedures.
    "satisfiable": "Decides a propositional combination (and, or, not) of bounds of single symbols by rational "
                   "constants (x < 1, x ≥ 1/2, x = 3) over the reals; returns `False` when unsatisfiable, `True` or "
                   "a witness dict {symbol name: rational string} when satisfiable, and `None` for any other atom "
                   "(x**2 < 1, x + y < 1, x ≠ 1, a Float bound). It raises nothing for an `Expr`.",
    "And": "The conjunction of two predicate expressions as a predicate `Expr`. Arguments of two pools raise "
           "`ValueError`.",
    "Or": "The disjunction of two predicate expressions as a predicate `Expr`. Arguments of two pools raise "
          "`ValueError`.",
    "Not": "The negation of a predicate expression as a predicate `Expr` in its pool. Only an argument that is not "
           "an `Expr` is refused, with `TypeError`.",
    "Forall": "The universally quantified formula ∀ `var`: `body` as an `Expr`, for `decide`. Arguments of two pools "
              "raise `ValueError`.",
    "Exists": "The existentially quantified formula ∃ `var`: `body` as an `Expr`, for `decide`. Arguments of two "
              "pools raise `ValueError`.",
    "decide": "Decides a closed sentence with one outer ∀ or ∃ over ℝ and a polynomial body in the bound symbol "
              "by cylindrical algebraic decomposition; returns (truth value, witness dict or `None`). Raises "
              "`CadError`, with the code of the failing conversion or E-CAD-001, for a non-polynomial body or one "
              "with other free symbols.",
    "cad_project": "The Brown-style CAD projection polynomials of `polys` after eliminating `elim_var`; returns a "
                   "list of `Expr`. Raises `CadError` for a non-polynomial input and `ValueError` for expressions of "
                   "another pool.",
    "cad_lift": "Isolates the real roots in `main_var` of the univariate polynomials `polys`; returns the "
                "isolating intervals as a list of `RootInterval` sorted by lower end. Raises `CadError` for an input "
                "that is not an integer polynomial in `main_var` and `ValueError` for expressions of another pool.",
    # Exports.
    "to_lean": "Writes a Lean 4 file (Mathlib imports, one `example` per step of the log of a `DerivedResult`, or "
               "of `simplify` of an `Expr`: an equation, or for differentiation and integration `deriv (fun x => "
               "F) x = f`, and a comment for a step not shown to hold) and returns the text. An expression nested "
               "deeper than 2000 levels raises `ValueError`, any other argument `TypeError`.",
    "to_stablehlo": "Lowers `expr` to a StableHLO MLIR module with one function `fn_name` whose tensor<f64> "
                    "arguments are `inputs` in order, every constant a float literal (exact constants the doubles "
                    "`eval_expr` reads for them); returns the module text, which "
                    "XLA runs only when `fn_name` is 'main'. A node it cannot lower (outside an exact constant, a "
                    "function other than sqrt, sin, cos, exp and log; a symbol not among `inputs`, nesting deeper than 2000) or a "
                    "constant without a value raises `ValueError`, arguments of the wrong type `TypeError`.",
    # Gröbner bases, ideals and solving.
    "GbPoly": "An opaque polynomial with rational coefficients in the ring of a Gröbner basis, as "
              "`RegularChain.polys` returns it and `GroebnerBasis.reduce` and `contains` take it; it has `n_vars()` "
              "and `is_zero()`.",
    "GroebnerBasis": "The reduced Gröbner basis with its monomial order, computed by `GroebnerBasis.compute(polys, "
                     "vars, order)` (F4 modulo word primes, FGLM for lex), `compute_f5` (F5 over Q or modulo primes) or "
                     "`compute_raw`, the images lifted to Q and proven there (Buchberger over Q where the lift "
                     "declines); `reduce` gives a normal form, `contains` tests membership and `len` counts the "
                     "generators. Empty input, a non-polynomial, a symbol outside `vars` or a run past 2^24 "
                     "reduction steps, 2^28 merged terms or 2^28 bytes (256 MiB) of polynomial storage raise "
                     "`ValueError` (no code).",
    "RosenfeldGroebnerResult": "The result of Rosenfeld–Gröbner differential elimination by "
                               "`rosenfeld_groebner`: the flags `consistent` and `truncated`, "
                               "`prolongation_rounds`, the `working_dae()` and the `final_basis()` as a "
                               "`GroebnerBasis` or `None`.",
    "DaeIndexReduction": "The result of `dae_index_reduce`: `used_pantelides` or `used_rosenfeld_groebner` tells "
                         "which method succeeded, `dae()` gives the reduced or working `DAE`, and "
                         "`rosenfeld_groebner_result()` the elimination result when that method ran.",
    "PrimaryComponent": "One component of `primary_decomposition`: `primary()` is the Gröbner basis of the primary "
                        "ideal Q and `associated_prime()` that of its radical √Q.",
    "RegularChain": "One chain of `triangularize`: `polys()` gives its `GbPoly` polynomials ascending by main "
                    "variable, `n_vars` the number of ring variables and `len` the number of polynomials.",
    "CertifiedSolution": "One end point of homotopy continuation from `solve_numerical`: `coordinates` and "
                         "`to_dict()`, the `max_residual`, the Smale `smale_alpha` with `smale_certified`, and "
                         "`enclosures()` as `ArbBall` values.",
    "DiophantineSolution": "The result of `diophantine`: `kind` is \"parametric_linear\" (`parametric`, "
                           "`parameter`), \"finite\" (`points`), \"pell_fundamental\" (`pell_d`, `fundamental`), "
                           "\"pell_generalized\" (`pell_d`, `pell_n`, `pell_particular`, `pell_unit`) or "
                           "\"no_solution\"; the fields of the other kinds are `None`.",
    "solve_numerical": "Solves a square polynomial system by certified homotopy continuation, in variables "
                       "scaled to the size of the solutions, or off its exact Gröbner basis (up to 128 solutions with "
                       "multiplicity) when paths fail; returns a list of "
                       "`CertifiedSolution` in ascending order of the coordinates. Raises `SolverError` for a "
                       "non-polynomial or non-square system or a symbol outside `vars` (E-SOLVE-006), and "
                       "`HomotopyError` when `max_bezout_paths` (20000 by default, at most 1000000) is too small, "
                       "path tracking fails past that bound (E-HOMOTOPY-004) or a solution lies past the double "
                       "range (E-HOMOTOPY-005).",
    "diophantine": "Solves `equation` = 0 in two integer unknowns: linear equations, sums of two squares and Pell "
                   "equations x² − D·y² = N; returns a `DiophantineSolution`. Raises `DiophantineError` (E-DIOPH-003 "
                   "for another shape or degree, E-DIOPH-002 for non-integer coefficients) and `ValueError` unless "
                   "`vars` holds exactly two variables.",
    "solve": "Solves a polynomial system exactly by a lexicographic Gröbner basis and back-substitution (numerically "
             "with `method=\"homotopy\"`); returns a list of dicts {variable: value} (floats with `numeric=True`), "
             "`[]` when there is no solution, or the `GroebnerBasis` when the solutions are not finitely many. "
             "Raises `SolverError` (E-SOLVE-001 for a non-polynomial equation, E-SOLVE-006 naming a symbol outside "
             "`vars`: solve takes no parameters) and "
             "`ValueError` for empty lists or an unknown method.",
    "triangularize": "Decomposes a polynomial system into regular chains from its lexicographic basis, split on "
                     "factored univariate polynomials; returns a list of `RegularChain`. Raises `SolverError` "
                     "E-SOLVE-001 for a non-polynomial equation, E-SOLVE-006 for a symbol outside `vars`, and "
                     "`ValueError` for empty lists.",
    "primary_decomposition": "Primary decomposition of the ideal generated by `polys` in `vars`; returns a list of "
                             "`PrimaryComponent`. Raises `ValueError` (no code) for empty lists, an expression that "
                             "is no polynomial in `vars` or a failed decomposition.",
    "radical": "The radical √I of the ideal generated by `polys` in `vars`; returns a `GroebnerBasis`. Raises "
               "`ValueError` (no code) for empty lists, an expression that is no polynomial in `vars` or a failed "
               "computation.",
    "rosenfeld_groebner": "Rosenfeld–Gröbner differential elimination of a polynomial `DAE` under the monomial "
                          "`order`, with at most `max_prolong_rounds` prolongation rounds (8 by default); returns a "
                          "`RosenfeldGroebnerResult`. Raises `ValueError` (no code) for a non-polynomial equation, "
                          "an empty system or a failed derivative.",
    "dae_index_reduce": "Reduces a `DAE` as `pantelides` does and, when that needs too many rounds, by "
                        "Rosenfeld–Gröbner elimination under `order`; returns a `DaeIndexReduction`. Raises "
                        "`ValueError` (no code) when both fail.",
    # Polynomial algebra.
    "resultant": "The resultant of two integer polynomial expressions with respect to `var`, an integer or a "
                 "polynomial in the other variables; returns a `DerivedResult` with one \"Resultant\" step. Raises "
                 "`ResultantError` (E-RES-001 for an argument that is not an integer polynomial, E-RES-004 past "
                 "its work bound of 2^22: (n + m)² for the degrees in `var`, times the result's degree box in the "
                 "other variables, times the words of the coefficients).",
    "subresultant_prs": "The subresultant polynomial remainder sequence of two univariate integer polynomials, the "
                        "one of higher degree first, up to the last non-zero remainder; returns a list of `Expr`. "
                        "Raises `ResultantError` (E-RES-001) for multivariate or non-polynomial input.",
    "sparse_interp_univariate": "Recovers a sparse univariate polynomial over F_p from the black box `eval` (a "
                                "callable v ↦ f(v) mod p) by the Ben-Or/Tiwari method in 2·`term_bound` calls, "
                                "then checks the result at 4 random points; returns (coefficient, exponent) pairs. "
                                "Raises `SparseInterpError` for a `prime` that is not prime or too small, or a "
                                "result that disagrees with the oracle at a check point (E-INTERP-006: the bound "
                                "is too small), and `ValueError` when the oracle raises an "
                                "`Exception` or returns no int; a KeyboardInterrupt in it passes through.",
    "sparse_interp": "Recovers a sparse polynomial in `vars` over F_p from the black box `eval` (a callable [x1, "
                     "…] ↦ f mod p) by Zippel's method within the term and degree bounds, then checks the result at 4 random "
                     "nonzero points; returns a `MultiPolyFp`. Raises `SparseInterpError` (E-INTERP-001 to 006, "
                     "006 when a check point disagrees: a bound is too small) and `ValueError` when the oracle raises an "
                     "`Exception` or returns no int; a KeyboardInterrupt in it passes through.",
    "gcd_sparse": "The primitive gcd, leading coefficient positive, of two `MultiPoly` over the same variable list "
                  "by sparse interpolation modulo primes; returns a `MultiPoly`. Raises `SparseGcdError`: "
                  "E-INTERP-010 for different variable lists, 011 and 012 when interpolation or reconstruction "
                  "fails.",
    "RootInterval": "A closed interval with rational ends that isolates one real root, from `real_roots` or "
                    "`cad_lift`: `lo` and `hi` as floats, `lo_exact()` and `hi_exact()` as (numerator, denominator) "
                    "strings; both ends are equal for an exact rational root.",
    "real_roots": "Isolates the distinct real roots of an integer polynomial in `var`; returns a list of "
                  "`RootInterval` sorted by lower end, empty when there is none. Raises `RealRootError` "
                  "(E-ROOT-001 for a non-polynomial, E-ROOT-002 for the zero polynomial, others beyond the degree, "
                  "coefficient and search limits).",
    "refine_root": "Narrows a `RootInterval` of `poly` by bisection to a ball of 53 bits; returns an `ArbBall`, "
                   "of radius 0 for an exact root. Raises `RealRootError` E-ROOT-001 when `poly` is not an integer "
                   "polynomial in `var`.",
    "factor_univariate_mod_p": "Factors the polynomial with integer coefficients `coeffs` (lowest first) into monic "
                               "irreducible factors over F_p for the prime `modulus`; returns a `UniPolyFactorModP`. "
                               "Raises `FactorError`: E-POLY-008 for the zero polynomial, E-POLY-009 for a modulus "
                               "below 2, E-POLY-011 for a composite one.",
    "lat_lll_reduce_rows": "LLL-reduces the integer rows of a lattice basis with the Lovász factor "
                           "delta_num/delta_den (3/4 by default); returns the reduced rows as lists of int. Raises "
                           "`LatticeError`: E-LAT-001 for no rows, E-LAT-002 for rows of different lengths, "
                           "E-LAT-003 for a factor outside (1/4, 1), others for dependent rows or the swap limit.",
    "guess_relation": "Searches for integers aᵢ with Σ aᵢ·constantsᵢ ≈ 0 among floats or decimal strings at "
                      "`precision_bits` bits, by lattice reduction; returns the list of aᵢ, or `None` when it finds "
                      "none. Raises `PslqError` (E-PSLQ-001 for fewer than two constants, E-PSLQ-003 below 64 bits, "
                      "E-PSLQ-004 for more than 128 constants) "
                      "and `TypeError` unless `constants` is a list.",
    # Modular methods and number theory.
    "MultiPolyFp": "A multivariate polynomial with coefficients modulo a prime, from `modular_reduce` or "
                   "`sparse_interp`: `terms` maps exponent tuples to coefficients, with `modulus`, `total_degree()` "
                   "and `is_zero()`.",
    "modular_reduce": "Reduces a `MultiPoly` modulo the prime `p`, coefficients into [0, p); returns a "
                      "`MultiPolyFp`. Raises `ModularError` E-MOD-001 when `p` is not a prime.",
    "modular_lift_crt": "Reconstructs a `MultiPoly` over ℤ, coefficients in the symmetric range, from modular "
                        "images and their primes by the Chinese remainder theorem. Raises `ModularError` (E-MOD-002 "
                        "for images over different variables, E-MOD-003 for none) and `ValueError` when the two "
                        "lists differ in length.",
    "modular_rational_reconstruction": "Finds a/b ≡ n (mod m) with |a| and b at most ⌊√(m/2)⌋ for the decimal "
                                       "strings `n_str` and `m_str`; returns (a, b) as strings, or `None` when no "
                                       "such fraction exists. Raises `ValueError` for a string that is no integer.",
    "modular_mignotte_bound": "The Mignotte bound on the coefficients of the factors of a `MultiPoly`, as a "
                              "decimal string. It does not fail.",
    "modular_select_lucky_prime": "The smallest prime that is not in `used` and does not divide the integer given "
                                  "as a decimal string (\"0\" for no constraint); returns an int. Raises "
                                  "`ValueError` for a string that is no integer or when no prime below 1,000,000 "
                                  "qualifies.",
    "DirichletChi": "The quadratic Dirichlet character χ(n) = (n | q) for an odd square-free conductor q ≥ 3: "
                    "`eval(n)` gives −1, 0 or 1 and `conductor` the conductor as a string. Another conductor raises "
                    "`NumberTheoryError` E-NT-002, one that cannot be factored within the bounds of `nt_factorint` "
                    "E-NT-006.",
    "nt_isprime": "Primality test of an integer given as an int or a decimal string; returns a bool. Raises "
                  "`NumberTheoryError`: E-NT-001 for a text that is no integer, E-NT-002 for n ≤ 0.",
    "nt_factorint": "Factorises an integer whose part left after its prime factors below 65536, taken as the root "
                    "r of a perfect power r^k, has at most 200 bits or is a prime of at most 1024 bits; returns "
                    "(sign, [(prime as a decimal string, exponent), …]), the primes ascending. Raises "
                    "`NumberTheoryError`: E-NT-002 for 0, E-NT-001 for a text that is no integer, E-NT-006 past "
                    "those bounds, E-NT-007 when the quadratic sieve a large composite needs has no directory it "
                    "can write its file in, the message naming it.",
    "nt_nextprime": "The smallest prime greater than `n`, with a full primality proof unless `proved` is false; "
                    "returns it as a decimal string. Raises `NumberTheoryError` E-NT-001 for a text that is no "
                    "integer.",
    "nt_totient": "Euler's totient φ(n) as a decimal string, from the factorisation of `nt_factorint`. Raises "
                  "`NumberTheoryError`: E-NT-002 for n ≤ 0, E-NT-001 for a text that is no integer, E-NT-006 when "
                  "n cannot be factored within the bounds of `nt_factorint`.",
    "nt_jacobi": "The Jacobi symbol (a | n), −1, 0 or 1, for an odd n > 1. Raises `NumberTheoryError` E-NT-002 for "
                 "an even or too small n.",
    "nt_nthroot_mod": "A k-th root of `a` modulo the prime `p`, for k = 2 or gcd(k, p − 1) = 1, as a decimal "
                      "string. Raises `NumberTheoryError`: E-NT-003 when there is no root, E-NT-004 for a composite "
                      "`p`, E-NT-005 for an unsupported k.",
    "nt_discrete_log": "The smallest e ≥ 0 with base^e ≡ residue (mod modulus) for a prime modulus, as a decimal "
                       "string. Raises `NumberTheoryError`: E-NT-003 when there is none, E-NT-004 for a composite "
                       "modulus, E-NT-006 when the order of `base` needs a part of modulus − 1 that cannot be "
                       "factored within the bounds of `nt_factorint`.",
    # Plots.
    "plot_svg": "An SVG line plot of `expr` over `var` from `lo` to `hi` sampled at `n_pts` points, the line "
                "broken where a sample is not finite, or where a pole or a stretch without a value lies between two "
                "samples (not where the expression stays bounded, as sqrt(x**2) at 0), as far as a search of "
                "one ball evaluation of `expr` per four samples and of 262,144 nodes besides reaches (a pole past "
                "it is drawn across); returns the document text. Raises `ValueError` for more than 1,000,000 "
                "points, a zero width or height, or a padding of half of either or more, and `TypeError` or "
                "`ValueError` for other bad arguments.",
    "plot_dot": "A Graphviz DOT graph of `expr`, one box per distinct sub-expression with edges to its arguments; "
                "returns the text. It does not fail on an `Expr`.",
    # Exceptions.
    "QuenlithError": "The base of the module's exceptions, itself a `ValueError`, so `except QuenlithError` catches "
                     "every coded error. Nothing raises it directly; its coded subclasses carry `code`, "
                     "`remediation` and `span` (always `None`).",
    "ConversionError": "Raised when an expression is not the integer polynomial or rational function asked for: "
                       "`UniPoly.from_symbolic`, `MultiPoly.from_symbolic`, `RationalFunction` and `poly_normal`. "
                       "Carries a code E-POLY-… (listed below), a remediation and `span`.",
    "DomainError": "Registered for compatibility; no function raises it.",
    "DiffError": "Raised by `diff`, `diff_forward` and `grad` when an expression cannot be differentiated. Carries "
                 "a code E-DIFF-… (listed below), a remediation and `span`.",
    "PoolError": "Raised when expressions of two `ExprPool` objects meet: `Expr` operators, `ExprPool` methods, "
                 "`subs`, `Matrix`, `MultiPoly` and `RationalFunction` operators and `HybridODE.add_event`. Carries "
                 "no code; most module functions raise `ValueError` for mixed pools instead.",
    "IntegrationError": "Raised by `integrate` and `integrate_definite`. Carries a code E-INT-… (listed below), a "
                        "remediation (none for E-INT-002) and `span`.",
    "SeriesError": "Raised by `series`. Carries a code E-SERIES-… (listed below), a remediation and `span`.",
    "LimitError": "Raised by `limit`. Carries a code E-LIMIT-… (listed below), a remediation and `span`.",
    "MatrixError": "Raised by `Matrix` for ragged rows and mismatched operand shapes, and by `det` and `inverse` "
                   "for non-square, singular, symbolic or too large matrices; the base of `EigenError` and "
                   "`LinearAlgebraError`. Carries a code E-MAT-… (listed below), a remediation and `span`.",
    "EigenError": "Raised by the `Matrix` methods `eigenvals`, `eigenvects`, `diagonalize` and "
                  "`characteristic_polynomial_lambda_minus_m`; a subclass of `MatrixError`. Carries a code "
                  "E-EIGEN-… (listed below), a remediation and `span`.",
    "LinearAlgebraError": "Raised by the `Matrix` methods `rank`, `nullspace`, `row_space`, `column_space`, `lu`, "
                          "`qr`, `cholesky`, `jordan_form`, `rational_canonical_form`, `minimal_polynomial` and "
                          "`matrix_exp`; a subclass of `MatrixError`. Carries a code E-LINALG-… (listed below), a "
                          "remediation and `span`.",
    "ModularError": "Raised by `modular_reduce` and `modular_lift_crt`. Carries a code E-MOD-… (listed below), a "
                    "remediation and `span`.",
    "OdeError": "Raised by the `ODE` constructor, `lower_to_first_order`, `sensitivity_system` and "
                "`adjoint_system` (`dsolve` and `series_solve` raise `ValueError`). Carries a code E-ODE-… (listed "
                "below), a remediation and `span`.",
    "DaeError": "Registered for compatibility; no function raises it, since the DAE functions report failures as "
                "`ValueError`.",
    "JitError": "Registered for compatibility; no function raises it, since compilation failures arrive as "
                "`ValueError` (a symbol missing from the inputs) or `RuntimeError`.",
    "SolverError": "Raised by `solve`, `solve_numerical` and `triangularize`, also for the solver failure inside "
                   "homotopy solving. Carries a code E-SOLVE-… (listed below), a remediation and `span`.",
    "HomotopyError": "Raised by homotopy continuation, `solve` with `method=\"homotopy\"` and `solve_numerical`, "
                     "for a path budget that is too small or a failed path. Carries a code E-HOMOTOPY-… (listed "
                     "below), a remediation and `span`.",
    "CudaError": "Registered for compatibility; no function raises it.",
    "IoError": "Raised by `ExprPool.save_to` and `ExprPool.load_from` for files that cannot be written or read "
               "(a missing file raises `FileNotFoundError`); also an `OSError`. Carries a code E-IO-… (listed "
               "below), a remediation "
               "where there is one and `span`.",
    "ParseError": "Registered for compatibility; no function raises it.",
    "FactorError": "Raised by `UniPoly.factor_z`, `MultiPoly.factor_z` and `factor_univariate_mod_p`. Carries a "
                   "code (listed below), a remediation where there is one and `span`.",
    "ResultantError": "Raised by `resultant` and `subresultant_prs`. Carries a code E-RES-… (listed below), a "
                      "remediation where there is one and `span`.",
    "SparseInterpError": "Raised by `sparse_interp` and `sparse_interp_univariate`. Carries a code E-INTERP-… "
                         "(listed below), a remediation and `span`.",
    "SparseGcdError": "Raised by `gcd_sparse`. Carries a code E-INTERP-… (listed below), a remediation and `span`.",
    "RealRootError": "Raised by `real_roots` and `refine_root`. Carries a code E-ROOT-… (listed below), a "
                     "remediation where there is one and `span`.",
    "LatticeError": "Raised by `lat_lll_reduce_rows`. Carries a code E-LAT-… (listed below), a remediation and "
                    "`span`.",
    "PslqError": "Raised by `guess_relation`. Carries a code E-PSLQ-… (listed below), or the E-LAT code of a "
                 "failed lattice reduction, with a remediation and `span`.",
    "CadError": "Raised by `decide`, `cad_project` and `cad_lift`. Carries E-LOGIC-001 or E-CAD-001, or the code of "
                "the conversion, resultant or root-isolation error it wraps, with a remediation and `span`.",
    "SumError": "Raised by `sum_indefinite` and `sum_definite`. Carries a code E-SUM-… (listed below), a "
                "remediation and `span`.",
    "ProductError": "Raised by `product_indefinite` and `product_definite`. Carries a code E-PROD-… (listed below), "
                    "a remediation and `span`.",
    "NumberTheoryError": "Raised by the `nt_` functions and `DirichletChi`. Carries a code E-NT-… (listed below), a "
                         "remediation and `span`.",
    "LinearRecurrenceError": "Raised by `solve_linear_recurrence_homogeneous`. Carries a code E-REC-… (listed "
                             "below), a remediation and `span`.",
    "RsolveError": "Raised by `rsolve`. Carries a code E-RSOLVE-… (listed below), a remediation and `span`.",
    "DiophantineError": "Raised by `diophantine`. Carries a code E-DIOPH-… (listed below), a remediation and "
                        "`span`.",
    # Constants.
    "HAS_EGRAPH": "Module constant `True`: the e-graph simplifier (`simplify_egraph`) is always built in.",
}

# Examples shown after the description in the docstring and the reference:
# code that runs as shown, given a pool `pool` with the symbols x, y and z of
# it and the module's names imported.
EXAMPLES: dict[str, str] = {
    "make_rule": "a, b, c = pool.symbol(\"a\"), pool.symbol(\"b\"), pool.symbol(\"c\")\n"
                 "rule = make_rule(a*b + a*c, a*(b + c))\n"
                 "simplify_with(x*y + x*z, [rule])",
    "subs": "subs(x**2 + y, {x: pool.integer(3)})",
    "to_lean": "print(to_lean(simplify_trig(sin(x)**2 + cos(x)**2)))",
    "ODE": "ODE([x], [-x], pool.symbol(\"t\"))",
}

# What each public method and property of the module's classes does, keyed
# "Class.member": its docstring, after the text signature line the binding's
# record holds, shown by help() and listed under its class in
# docs/reference.md. tests/docs checks that every public member has one and
# that no text belongs to a member the module lacks.
MEMBER_DESCRIPTIONS: dict[str, str] = {
    # EgraphConfig: the values given to the constructor.
    "EgraphConfig.shrink_iters": "Iterations of the shrinking phase (rules that make the term smaller), an `int`.",
    "EgraphConfig.explore_iters": "Iterations of the exploring phase (rules that may grow the term), an `int`.",
    "EgraphConfig.const_fold_iters": "Iterations of the constant-folding phase, an `int`.",
    "EgraphConfig.node_limit": "The largest e-graph node count, or `None` for the engine's own bound; an input "
                               "past it comes back unchanged.",
    "EgraphConfig.iter_limit": "The largest total of iterations over all phases, or `None` for no limit beyond "
                               "the phase counts.",
    "EgraphConfig.include_trig_rules": "Whether the trigonometric rule group takes part (`True` by default).",
    "EgraphConfig.include_log_exp_rules": "Whether the exponential and logarithm rule group takes part (`True` by "
                                          "default).",
    "EgraphConfig.disjoint_schedule": "Whether the phases run one after the other on disjoint rule sets (`True` "
                                      "by default) rather than all rules together.",
    # Fps.
    "Fps.from_poly": "The series with the coefficients `coeffs` (ints, `Fraction`s, (numerator, denominator) "
                     "pairs or integer texts), a0 first, and 0 past the list.",
    "Fps.from_rational": "The series of num/den, both coefficient lists a0 first; a den[0] of 0 raises "
                         "`ValueError`.",
    "Fps.from_expr": "The Taylor series of `expr` in the symbol `var` about 0, as a snapshot of its first `order` "
                     "coefficients (default 32, at most 256) that reads 0 past them; an expression without such a "
                     "series raises `ValueError`.",
    "Fps.zero": "The zero series.",
    "Fps.constant": "The constant series c.",
    "Fps.x": "The series x.",
    "Fps.exp_series": "exp(x) = sum x^n/n!.",
    "Fps.sin_series": "sin(x) = sum (-1)^k x^(2k+1)/(2k+1)!.",
    "Fps.cos_series": "cos(x) = sum (-1)^k x^(2k)/(2k)!.",
    "Fps.log1p_series": "log(1+x) = sum_{n>=1} (-1)^(n+1) x^n/n.",
    "Fps.atan_series": "atan(x) = sum (-1)^k x^(2k+1)/(2k+1).",
    "Fps.binomial_series": "(1+x)^alpha = sum C(alpha, n) x^n, for a rational alpha.",
    "Fps.coeff": "Coefficient n as an `int` or a `Fraction`; every lower coefficient is computed and kept.",
    "Fps.coeffs": "The list of the first n coefficients (`int` or `Fraction`), n at most 10000.",
    "Fps.to_expr": "The terms below `order` in `var` with the order term O(var^order), as an `Expr` of the pool "
                   "of `var`.",
    "Fps.add": "The series self + other.",
    "Fps.sub": "The series self - other.",
    "Fps.mul": "The Cauchy product self * other.",
    "Fps.scale": "Every coefficient times the rational c.",
    "Fps.div": "The series self / other; a constant coefficient 0 of other raises `ValueError`.",
    "Fps.inverse": "The series 1 / self; a constant coefficient 0 raises `ValueError`.",
    "Fps.compose": "The series self(g); a constant coefficient of g other than 0 raises `ValueError`.",
    "Fps.revert": "The compositional inverse r with self(r) = x; it needs a0 = 0 and a1 != 0, else it raises "
                  "`ValueError`.",
    "Fps.derivative": "The term-wise derivative.",
    "Fps.integral": "The term-wise integral with constant term 0.",
    # ExprPool.
    "ExprPool.symbol": "The symbol `name` with a domain (a `Domain`, or its name \"real\", \"complex\", "
                       "\"integer\", \"positive\", \"nonneg\" or \"nonnegative\", \"nonzero\" in any case; real by "
                       "default) and `commutative` (default `True`), equal arguments give equal `Expr`s; another "
                       "domain name raises `ValueError`, another type `TypeError`. \"I\" of domain complex is the "
                       "imaginary unit, \"∞\" of domain positive +∞, any other only itself.",
    "ExprPool.integer": "The integer `n` (an `int` of any size, or a text of decimal digits) as an `Expr`; anything "
                        "else raises `OverflowError`.",
    "ExprPool.rational": "The Rational node p/q in lowest terms, for `int`s p and q of any size; it stays a "
                         "Rational node when q divides p (``rational(4, 2)`` is 2/1, not ``integer(2)``); q = 0 "
                         "raises `ZeroDivisionError`.",
    "ExprPool.func": "The function node `name`(args): a built-in such as \"sin\" or any other name as an "
                     "uninterpreted function, as in ``pool.func(\"f\", [n])``.",
    "ExprPool.add": "The sum node of `args`, unsimplified, its terms sorted canonically, so "
                    "``pool.add([b, a]) == pool.add([a, b])``.",
    "ExprPool.mul": "The product node of `args`, unsimplified, one flat node in the order given (`x * y * z` "
                    "nests two products instead).",
    "ExprPool.float": "The floating-point constant of `value`, a real number (an `int`, `float` or `Fraction`, "
                      "anything `float()` converts) or a decimal text as `float()` reads it (\"0.1\"), with `prec` "
                      "bits of mantissa (53 by default) holding the double nearest it: 0.1 at 100 bits is the "
                      "double 0.1, not the decimal. A text that is no number, and a precision of 0 or above "
                      "2147483391, raise `ValueError`.",
    "ExprPool.big_o": "The order term O(arg), as `series` writes its remainder.",
    "ExprPool.pos_infinity": "The constant +∞, the symbol \"∞\" of domain positive, the point to give `limit` "
                             "for a limit at infinity.",
    "ExprPool.lt": "The predicate a < b, as `piecewise`, `decide` and `satisfiable` read it.",
    "ExprPool.le": "The predicate a ≤ b.",
    "ExprPool.gt": "The predicate a > b.",
    "ExprPool.ge": "The predicate a ≥ b.",
    "ExprPool.pred_eq": "The predicate a = b (an equation to decide, not the Python comparison `==`).",
    "ExprPool.pred_ne": "The predicate a ≠ b.",
    "ExprPool.pred_and": "The conjunction of the predicates `args`.",
    "ExprPool.pred_or": "The disjunction of the predicates `args`.",
    "ExprPool.pred_not": "The negation of the predicate a.",
    "ExprPool.pred_true": "The predicate that always holds.",
    "ExprPool.pred_false": "The predicate that never holds.",
    "ExprPool.forall": "The universal quantifier ∀ var. body, for `decide`.",
    "ExprPool.exists": "The existential quantifier ∃ var. body, for `decide`.",
    "ExprPool.save_to": "Writes the pool to the file `path`, through a temporary file renamed into place; any "
                        "failure raises `IoError`.",
    "ExprPool.load_from": "Reads a pool file written by `save_to` into a new `ExprPool`; a missing file raises "
                          "`FileNotFoundError`, a damaged one `IoError`.",
    # Expr.
    "Expr.display_latex": "The expression as LaTeX text, fractions as \\frac and powers as superscripts; a text "
                          "past 64 MiB raises `ValueError`.",
    "Expr.display_unicode": "The expression as text with Unicode superscripts and operators; a text past 64 MiB "
                            "raises `ValueError`.",
    "Expr.pow_expr": "The power node self ** exp for an `Expr` exponent of the same pool.",
    "Expr.node_tag": "The kind of the node: \"symbol\", \"integer\" or \"other\".",
    "Expr.node": "The node as a list: its kind (\"symbol\", \"integer\", \"rational\", \"float\", \"add\", "
                 "\"mul\", \"pow\", \"func\", \"piecewise\", \"predicate\", \"forall\", \"exists\", \"big_o\" or "
                 "\"root_sum\") followed by its payload, names and numbers as text and children as `Expr`.",
    # DerivedResult and Series.
    "DerivedResult.value": "The resulting expression, an `Expr`.",
    "DerivedResult.derivation": "The log as text, one line \"step i: rule applied to before → after\" per "
                                "rewrite step with its side conditions, or \"(no steps)\".",
    "DerivedResult.steps": "The log as a list of dicts with the keys \"rule\", \"before\", \"after\" and "
                           "\"side_conditions\" (a list of texts), one per rewrite step.",
    "DerivedResult.certificate": "The Lean 4 proof certificate (.lean source) of the log; `None` for an empty "
                                 "log.",
    "Series.expr": "The truncated expansion with its order term, an `Expr`.",
    # Polynomials.
    "UniPoly.from_symbolic": "Converts a polynomial expression in `var` with integer coefficients; another "
                             "expression raises `ConversionError`.",
    "UniPoly.from_coefficients": "The polynomial in `var` with these integer-`Expr` coefficients of any size, "
                                 "constant term first; a coefficient that is no integer `Expr` (a Python `int` "
                                 "included) raises `TypeError`.",
    "UniPoly.degree": "The degree; -1 for the zero polynomial.",
    "UniPoly.is_zero": "Whether the polynomial is zero.",
    "UniPoly.coefficients": "The coefficients as exact `int`s, constant term first.",
    "UniPoly.gcd": "The gcd over the integers, leading coefficient positive; polynomials in different variables "
                   "raise `ValueError`.",
    "UniPoly.factor_z": "The factorization over the integers, a `UniPolyFactorization`; a degree above 2000 raises "
                        "`FactorError` E-POLY-014, coefficients above 65536 bits E-POLY-015.",
    "MultiPoly.from_symbolic": "Converts a polynomial expression with integer coefficients in the variables "
                               "`vars`; another expression raises `ConversionError`.",
    "MultiPoly.is_zero": "Whether the polynomial is zero.",
    "MultiPoly.total_degree": "The largest exponent sum of a term; 0 for zero.",
    "MultiPoly.integer_content": "The gcd of the coefficients as a decimal string.",
    "MultiPoly.primitive_part": "The polynomial divided by its integer content.",
    "MultiPoly.gcd": "The gcd over the integers; different variable lists or a zero operand raise `ValueError`.",
    "MultiPoly.factor_z": "The factorization over the integers, a `MultiPolyFactorization`; a total degree above "
                          "2000 raises `FactorError` E-POLY-014, coefficients above 65536 bits E-POLY-015.",
    "UniPolyFactorization.factor_list": "The irreducible factors as (`UniPoly`, multiplicity) pairs.",
    "UniPolyFactorization.unit": "The integer unit (content with sign) as a decimal string.",
    "MultiPolyFactorization.factor_list": "The irreducible factors as (`MultiPoly`, multiplicity) pairs; a factor "
                                          "carries no pool and prints its variables by position (x0, x1, …).",
    "MultiPolyFactorization.unit": "The integer unit (content with sign) as a decimal string.",
    "UniPolyFactorModP.factor_list": "The monic irreducible factors as (coefficient list, constant term first, "
                                     "multiplicity) pairs.",
    "UniPolyFactorModP.modulus": "The prime modulus, an `int`.",
    "RationalFunction.from_symbolic": "The rational function numer/denom over `vars` in lowest terms; a zero "
                                      "denominator or a non-polynomial raises `ConversionError`.",
    "RationalFunction.numer": "The numerator as a `MultiPoly`.",
    "RationalFunction.denom": "The denominator as a `MultiPoly`.",
    "RationalFunction.is_zero": "Whether the numerator is zero.",
    # Matrix.
    "Matrix.from_rows": "The matrix with these rows of `Expr`, the same as `Matrix(rows)`.",
    "Matrix.shape": "The shape as a (rows, cols) tuple.",
    "Matrix.trace": "The sum of the diagonal entries, unsimplified; a non-square matrix raises `ValueError`.",
    "Matrix.get": "The entry at row r, column c (from 0); outside the shape raises `IndexError`.",
    "Matrix.transpose": "The transposed matrix.",
    "Matrix.det": "The determinant as an `Expr`, symbolic entries allowed; a non-square matrix raises "
                  "`MatrixError` E-MAT-002, an entry not shown to have a value E-MAT-007.",
    "Matrix.characteristic_polynomial_lambda_minus_m": "The pair (det(λI − M), λ): the characteristic polynomial "
                                                       "and the fresh symbol λ it is written in, named "
                                                       "`__eigen_lambda_N` (N counts such symbols in the "
                                                       "process); raises `EigenError`.",
    "Matrix.eigenvals": "A dict from each eigenvalue (`Expr`) to its algebraic multiplicity; raises `EigenError` "
                        "for a non-square or symbolic matrix or a characteristic factor it cannot solve.",
    "Matrix.eigenvects": "A list of (eigenvalue, multiplicity, [column eigenvectors as `Matrix`]) triples; raises "
                         "`EigenError`.",
    "Matrix.diagonalize": "The pair (P, D) with M @ P == P @ D and D diagonal; a matrix that is not "
                          "diagonalizable raises `EigenError` E-EIGEN-005.",
    "Matrix.nullspace": "A basis of the null space as single-column matrices (`[]` for a nonsingular matrix); "
                        "raises `LinearAlgebraError`.",
    "Matrix.rank": "The rank, an `int`, with every pivot decided exactly; raises `LinearAlgebraError` when a "
                   "pivot's zero cannot be decided (E-LINALG-014) or an entry is not shown to have a value "
                   "(E-LINALG-016).",
    "Matrix.column_space": "A basis of the column space as single-column matrices, taken from the columns; "
                           "raises `LinearAlgebraError`.",
    "Matrix.row_space": "A basis of the row space as single-row matrices; raises `LinearAlgebraError`.",
    "Matrix.lu": "The triple (L, U, perm) with L unit lower triangular, U upper triangular and perm the row "
                 "order, so that the rows of M taken in that order are L @ U; raises `LinearAlgebraError`.",
    "Matrix.qr": "The pair (Q, R) with Q's columns orthonormal and R upper triangular, M = Q @ R; dependent "
                 "columns raise `LinearAlgebraError` E-LINALG-012.",
    "Matrix.cholesky": "The lower-triangular L with M = L @ Lᵀ, read from the lower triangle of M; a matrix found "
                       "not positive definite raises `LinearAlgebraError` E-LINALG-003.",
    "Matrix.jordan_form": "The pair (P, J) of the transform (Jordan chains as columns) and the Jordan form, "
                          "M @ P == P @ J; raises `LinearAlgebraError` for symbolic entries or eigenvalues it "
                          "cannot find.",
    "Matrix.rational_canonical_form": "The pair (P, C) of the transform and the rational canonical (Frobenius) "
                                      "form of a matrix of rational entries; raises `LinearAlgebraError`.",
    "Matrix.minimal_polynomial": "The minimal polynomial as an `Expr` in a fresh symbol `__eigen_lambda_N` (N "
                                 "counts such symbols in the process), its only symbol, which is not returned; "
                                 "raises `LinearAlgebraError`.",
    "Matrix.matrix_exp": "The matrix exponential exp(M) by diagonalization or the Jordan form; raises "
                         "`LinearAlgebraError` where neither is found.",
    "Matrix.inverse": "The inverse of a square matrix of rational entries; raises `MatrixError` (E-MAT-002 "
                      "non-square, E-MAT-003 singular, E-MAT-004 symbolic entries).",
    "Matrix.simplify": "The matrix with every entry simplified by the default rules.",
    "Matrix.to_list": "The entries as a list of rows, each a list of `Expr`.",
    "Matrix.rows": "The number of rows, an `int`.",
    "Matrix.cols": "The number of columns, an `int`.",
    # ODE, DAE and the acausal models.
    "ODE.new": "The system d(state_vars)/dt = rhs in `time_var`, the same as `ODE(state_vars, rhs, time_var)`.",
    "ODE.with_ic": "A copy of the system with the initial condition var(0) = value added.",
    "ODE.order": "The number of state variables, an `int`.",
    "ODE.is_autonomous": "Whether no right-hand side holds the time variable.",
    "ODE.state_vars": "The state variables, a list of `Expr`.",
    "ODE.rhs": "The right-hand sides, one `Expr` per state variable.",
    "ODE.derivatives": "The derivative symbols the system made, one per state variable, named \"dx/dt\" after "
                       "the state variable x.",
    "ODE.simplify_rhs": "A copy of the system with every right-hand side simplified by the default rules.",
    "DAE.new": "The system of implicit equations F(t, variables, derivatives) = 0 in `time_var`, "
               "`derivatives[i]` the symbol of the derivative of `variables[i]`.",
    "DAE.n_equations": "The number of equations, an `int`.",
    "DAE.n_variables": "The number of variables, an `int`.",
    "Port.name": "The port's name, a `str`.",
    "Port.potential": "The potential (across) variable of the port, an `Expr`.",
    "Port.flow": "The flow (through) variable of the port, an `Expr`.",
    "AcausalSystem.flatten": "The system as a `DAE` in `time_var`: its components' equations, the connection "
                             "equations and the port and state variables; a system made from Python holds no "
                             "components, so its DAE is empty.",
    "SensitivitySystem.extended_ode": "The extended `ODE`: the state followed by the sensitivity variables "
                                      "dS_x_p, with their right-hand sides.",
    "SensitivitySystem.original_dim": "The number of state variables of the given system, an `int`.",
    "SensitivitySystem.n_params": "The number of parameters, an `int`.",
    "Event.new": "The event `name` whose guard `condition` crosses zero, with the reset map of (target, value) "
                 "pairs and either crossing direction.",
    "Event.rising": "Makes the event fire on rising crossings only; returns `None`.",
    "Event.falling": "Makes the event fire on falling crossings only; returns `None`.",
    "HybridODE.new": "The hybrid system of the `ODE` `ode` with no events.",
    "HybridODE.add_event": "A copy of the system with a copy of `event` added; an event of another pool raises "
                           "`PoolError`.",
    "HybridODE.n_events": "The number of events, an `int`.",
    "HybridODE.guards": "The guard conditions of the events, in order, as `Expr`.",
    # Compiled functions.
    "CompiledFn.call_batch_raw": "Evaluates at `n_points` points given flat in `inputs_flat` (a list or a float64 "
                                 "buffer) variable-major, all values of the first variable, then of the second, "
                                 "…; returns the list of the values. A length other than n_vars·n_points or a "
                                 "wrong `n_vars` raises `ValueError`.",
    "CompiledFn.n_inputs": "The number of inputs, an `int`.",
    "CompileCache.compile": "The compiled function of `expr` over the list `inputs`, compiled on the first "
                            "request and then taken from the cache; refused as by `compile_expr`.",
    "CompileCache.contains": "Whether the cache holds the function of `expr` over `inputs`.",
    "CompileCache.clear": "Removes every entry; functions already handed out stay valid.",
    "CompileCache.stats": "A dict of the counts \"len\", \"compiles\" and \"hits\" and the \"hit_rate\", all "
                          "floats.",
    "CompileCache.len": "The number of cached functions, an `int`.",
    "CompileCache.is_empty": "Whether the cache holds no function.",
    # Ball arithmetic.
    "ArbBall.contains": "Whether the float v lies in the ball.",
    "ArbBall.is_exact": "Whether the radius is 0.",
    "ArbBall.sin": "The ball of sin over this ball.",
    "ArbBall.cos": "The ball of cos over this ball.",
    "ArbBall.exp": "The ball of exp over this ball.",
    "ArbBall.log": "The ball of log over this ball; a ball holding a non-positive value raises `ValueError`.",
    "ArbBall.sqrt": "The ball of sqrt over this ball; a ball holding a negative value raises `ValueError`.",
    "ArbBall.mid": "The midpoint, a float.",
    "ArbBall.rad": "The radius, a float rounded up.",
    "ArbBall.lo": "The lower end mid − rad, a float rounded down.",
    "ArbBall.hi": "The upper end mid + rad, a float rounded up.",
    # Primitive registry.
    "PrimitiveRegistry.default_registry": "A registry of the built-in primitives, the same as "
                                          "`PrimitiveRegistry()`.",
    "PrimitiveRegistry.is_registered": "Whether a primitive of this name is registered.",
    "PrimitiveRegistry.capabilities": "The capabilities of the primitive `name` as a dict of seven flags "
                                      "(\"simplify\", \"diff_forward\", \"diff_reverse\", \"numeric_f64\", "
                                      "\"numeric_ball\", \"lower_llvm\", \"lean_theorem\"), all `False` for an "
                                      "unknown name.",
    "PrimitiveRegistry.coverage_report": "One dict per primitive, sorted by name: its \"name\" and its seven "
                                         "capability flags.",
    "PrimitiveRegistry.coverage_report_markdown": "The coverage report as a Markdown table.",
    # Gröbner bases, ideals and DAE reduction.
    "GbPoly.n_vars": "The number of ring variables, an `int`.",
    "GbPoly.is_zero": "Whether the polynomial has no terms.",
    "GroebnerBasis.compute": "The reduced Gröbner basis of `polys` in the variables `vars` under `order` "
                             "(\"lex\", the default, \"grlex\" or \"grevlex\"); for \"lex\" a zero-dimensional "
                             "ideal goes through a grevlex basis and FGLM.",
    "GroebnerBasis.compute_f5": "The same basis by Faugère's F5 signature-based algorithm; arguments as for "
                                "`compute`. In the graded orders a run over Q that merges more than 2^25 terms "
                                "gives way to the F4 images modulo primes (cyclic-7, katsura-8), which give the "
                                "same reduced basis.",
    "GroebnerBasis.compute_raw": "The basis of `GbPoly` generators already converted, skipping the expression "
                                 "conversion; the basis has no variables, so `contains` takes only `GbPoly`.",
    "GroebnerBasis.reduce": "The normal form of the `GbPoly` p modulo the basis.",
    "GroebnerBasis.contains": "Whether p (a `GbPoly`, or an `Expr` for a basis made from expressions) lies in the "
                              "ideal.",
    "RosenfeldGroebnerResult.working_dae": "The working `DAE` after the prolongations.",
    "RosenfeldGroebnerResult.final_basis": "The Gröbner basis of the final system, or `None` for an inconsistent "
                                           "one.",
    "RosenfeldGroebnerResult.consistent": "Whether the system is consistent: its final basis holds no nonzero "
                                          "constant.",
    "RosenfeldGroebnerResult.truncated": "Whether the rounds stopped at `max_prolong_rounds` before the "
                                         "prolongations ran out.",
    "RosenfeldGroebnerResult.prolongation_rounds": "The number of prolongation rounds run, an `int`.",
    "DaeIndexReduction.dae": "The Pantelides-reduced `DAE` if Pantelides succeeded, else the Rosenfeld–Gröbner "
                             "working DAE.",
    "DaeIndexReduction.rosenfeld_groebner_result": "The `RosenfeldGroebnerResult` when that method was used, else "
                                                   "`None`.",
    "DaeIndexReduction.used_pantelides": "Whether Pantelides' method reduced the system.",
    "DaeIndexReduction.used_rosenfeld_groebner": "Whether the Rosenfeld–Gröbner method reduced the system.",
    "PrimaryComponent.primary": "The Gröbner basis of the primary component.",
    "PrimaryComponent.associated_prime": "The Gröbner basis of its associated prime √Q.",
    "RegularChain.polys": "The polynomials (`GbPoly`) of the chain, ascending by main variable.",
    "RegularChain.n_vars": "The number of variables of the chain's ring, an `int`.",
    # Solutions.
    "CertifiedSolution.to_dict": "A new dict from each variable (an `Expr`) to its coordinate (a float), in the "
                                 "order of `vars`.",
    "CertifiedSolution.enclosures": "One `ArbBall` per coordinate; for a certified solution each holds a root.",
    "CertifiedSolution.coordinates": "The coordinates as floats, in the order of `vars`.",
    "CertifiedSolution.max_residual": "The largest absolute value of an equation at the coordinates.",
    "CertifiedSolution.smale_alpha": "Smale's alpha at the point (rounded up), or `None` where its bounds could "
                                     "not be computed.",
    "CertifiedSolution.smale_certified": "Whether alpha theory certifies that Newton's method converges from the "
                                         "point to a root. A point the test rejects for want of precision is "
                                         "refined and tested again at up to 2048 bits; `False` for a singular "
                                         "(multiple or clustered) root, and for a simple one only when that "
                                         "fails or its Taylor bound passes 2^18 terms.",
    "DiophantineSolution.kind": "The kind of answer: \"parametric_linear\", \"finite\", \"pell_fundamental\", "
                                "\"pell_generalized\" or \"no_solution\".",
    "DiophantineSolution.parameter": "The integer parameter t of the families for \"parametric_linear\", else "
                                     "`None`.",
    "DiophantineSolution.parametric": "x(t), y(t) for \"parametric_linear\", in the order of the unknowns, else "
                                      "`None`.",
    "DiophantineSolution.points": "The points as lists of coordinates for \"finite\", else `None`.",
    "DiophantineSolution.pell_d": "The coefficient D of x² − D·y² for the Pell kinds, else `None`.",
    "DiophantineSolution.fundamental": "The fundamental solution (x, y) for \"pell_fundamental\", else `None`.",
    "DiophantineSolution.pell_n": "The right-hand N for \"pell_generalized\", else `None`.",
    "DiophantineSolution.pell_particular": "A particular solution (x, y) for \"pell_generalized\", else `None`.",
    "DiophantineSolution.pell_unit": "The fundamental unit (x, y) that generates the others from the particular "
                                     "one for \"pell_generalized\", else `None`.",
    # Roots, modular images and characters.
    "RootInterval.lo_exact": "The exact lower end as a (numerator, denominator) pair of decimal strings.",
    "RootInterval.hi_exact": "The exact upper end as a (numerator, denominator) pair of decimal strings.",
    "RootInterval.lo": "The lower end as a float.",
    "RootInterval.hi": "The upper end as a float.",
    "MultiPolyFp.total_degree": "The largest exponent sum of a term; 0 for zero.",
    "MultiPolyFp.is_zero": "Whether the polynomial has no terms.",
    "MultiPolyFp.terms": "A dict from each exponent tuple to its coefficient modulo `modulus`.",
    "MultiPolyFp.modulus": "The prime modulus, an `int`.",
    "DirichletChi.eval": "χ(n), the Jacobi symbol (n | q): 1, −1, or 0 for n not coprime to q.",
    "DirichletChi.conductor": "The conductor q as a decimal string.",
}
