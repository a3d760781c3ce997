"""The types of the module's names, which the type stub python/quenlith.pyi shows.

The bindings parse their arguments by hand and declare no types, so the
types are kept here, read off each binding's argument conversions and result
building: `scripts/gen_stubs.py` writes the stub from the built module (names,
parameter names and kinds, defaults, docstrings) and this table (the
annotations), and refuses to write it when the two disagree. tests/docs checks
that every function, method, property and operator of the module has an entry
here, that each entry names the module's parameters in order, and that no entry
names something the module lacks; it also calls the functions and compares the
results with the annotated types.

Keys: a module function by its name; a member of a class as "Class.member"
(the constructor as "Class.__new__"). Values:
- a function or method: "(name: type, ...) -> type", the parameters in the
  module's order without `self`, defaults or the `/` and `*` markers, which
  come from the module's text signature;
- a property: its type;
- a function with overloads: a list of full signatures, each written as it
  stands in the stub (with `*` and `= ...`).

Where a binding needs a dict, list or tuple but the element types vary
(`subs(expr, {x: 1})`), the parameter says `Mapping` or `Sequence`, whose
element types a checker reads covariantly: a `dict[Expr, int]` is then a
valid mapping of values, as it is for the module.
"""

# Written at the head of the stub, after its first comment lines: the imports,
# and the aliases and dict shapes that the types below name.
DEFINITIONS = '''\
from collections.abc import Buffer, Callable, Iterable, Iterator, Mapping, Sequence
from fractions import Fraction
from typing import (ClassVar, Literal, Never, NotRequired, SupportsFloat, SupportsIndex, TypeAlias, TypedDict, final,
                    overload)

# A real number argument: anything float() accepts (int, float, Fraction, a NumPy scalar).
_Real: TypeAlias = SupportsFloat | SupportsIndex
# What an Expr operator takes beside an Expr of the same pool.
_Operand: TypeAlias = Expr | SupportsFloat | SupportsIndex
# A value of `subs`: an Expr, the value of a DerivedResult, a number, or an integer's decimal text.
_SubsValue: TypeAlias = Expr | DerivedResult | SupportsFloat | SupportsIndex | str
# An exact rational coefficient: an int, a Fraction, a (numerator, denominator) pair or an integer's text.
_Rational: TypeAlias = SupportsIndex | Fraction | tuple[int, int] | str
# Points or values given as floats: a sequence, or a one-dimensional float64 buffer (a NumPy array).
_Floats: TypeAlias = Sequence[_Real] | Buffer
# An integer read from its decimal text (int or str).
_IntText: TypeAlias = int | str
_MonomialOrder: TypeAlias = Literal["lex", "grlex", "grevlex", "degrevlex"]
_DomainName: TypeAlias = Literal["real", "complex", "integer", "positive", "nonneg", "nonnegative", "nonzero"]

class _Step(TypedDict):
    rule: str
    before: str
    after: str
    side_conditions: list[str]

class _LimitPath(TypedDict):
    description: str
    value: Expr
    value_numeric: float

class _MultilimitResult(TypedDict):
    status: Literal["value", "dne", "undecided"]
    value: NotRequired[Expr]
    path_a: NotRequired[_LimitPath]
    path_b: NotRequired[_LimitPath]

class _OdeSolution(TypedDict):
    y_of_x: Expr
    constants: list[Expr]
    method: str

class _SeriesSolution(TypedDict):
    exponent: int | Fraction
    coeffs: list[int | Fraction]
    log_coeff: int | Fraction | None
    expr: Expr

class _SeriesSolveResult(TypedDict):
    kind: Literal["ordinary", "regular_singular"]
    order: int
    x0: Expr
    solutions: list[_SeriesSolution]

class _Component(TypedDict):
    name: str
    n_equations: int
    n_ports: int

class _CacheStats(TypedDict):
    len: float
    compiles: float
    hits: float
    hit_rate: float

class _Capabilities(TypedDict):
    simplify: bool
    diff_forward: bool
    diff_reverse: bool
    numeric_f64: bool
    numeric_ball: bool
    lower_llvm: bool
    lean_theorem: bool

class _CoverageRow(_Capabilities):
    name: str
'''

# The attributes every coded exception instance carries (a class whose
# docstring lists its codes).
CODED_ATTRIBUTES = ["code: str", "remediation: str | None", "span: None"]

_EXPR1 = "(expr: Expr) -> Expr"
_SIMPLIFIER = "(expr: Expr) -> DerivedResult"
_NOT_COMPARABLE = "(value: Never) -> bool"
_EQUALITY = "(value: object) -> bool"

TYPES: dict[str, str | list[str]] = {
    "version": "() -> str",
    "_derived_result_context_simplify": "(dr: DerivedResult) -> DerivedResult",
    "simplify": _SIMPLIFIER,
    "simplify_egraph": _SIMPLIFIER,
    "simplify_egraph_with": "(expr: Expr, config: EgraphConfig) -> DerivedResult",
    "EgraphConfig.__new__": "(shrink_iters: SupportsIndex, explore_iters: SupportsIndex, "
                            "const_fold_iters: SupportsIndex, node_limit: SupportsIndex | None, "
                            "iter_limit: SupportsIndex | None, include_trig_rules: bool, include_log_exp_rules: bool, "
                            "disjoint_schedule: bool) -> EgraphConfig",
    "EgraphConfig.shrink_iters": "int",
    "EgraphConfig.explore_iters": "int",
    "EgraphConfig.const_fold_iters": "int",
    "EgraphConfig.node_limit": "int | None",
    "EgraphConfig.iter_limit": "int | None",
    "EgraphConfig.include_trig_rules": "bool",
    "EgraphConfig.include_log_exp_rules": "bool",
    "EgraphConfig.disjoint_schedule": "bool",
    "simplify_with": "(expr: Expr, rules: Sequence[RewriteRule]) -> DerivedResult",
    "simplify_expanded": _SIMPLIFIER,
    "simplify_trig": _SIMPLIFIER,
    "simplify_log_exp": _SIMPLIFIER,
    "diff": "(expr: Expr, var: Expr) -> DerivedResult",
    "diff_forward": "(expr: Expr, var: Expr) -> DerivedResult",
    "integrate": "(expr: Expr, var: Expr) -> DerivedResult",
    "integrate_definite": "(expr: Expr, var: Expr, lower: Expr, upper: Expr) -> DerivedResult",
    "apart": "(expr: Expr, var: Expr) -> Expr",
    "series": "(expr: Expr, var: Expr, point: Expr, order: SupportsIndex) -> Series",
    "limit": "(expr: Expr, var: Expr, point: Expr, dir: Literal['+', '-'] | None) -> Expr",
    "sum_indefinite": "(expr: Expr, k: Expr) -> DerivedResult",
    "sum_definite": "(expr: Expr, k: Expr, lo: Expr, hi: Expr) -> DerivedResult",
    "product_indefinite": "(expr: Expr, k: Expr) -> DerivedResult",
    "product_definite": "(expr: Expr, k: Expr, lo: Expr, hi: Expr) -> DerivedResult",
    "solve_linear_recurrence_homogeneous": "(n: Expr, coeffs: Sequence[tuple[int, int]], initials: Sequence[Expr]) "
                                           "-> Expr",
    "rsolve": "(equation: Expr, n: Expr, seq_name: str, initials: Mapping[int, Expr | int | Fraction] | None) -> Expr",
    "verify_wz_pair": "(f: Expr, g: Expr, n: Expr, k: Expr) -> bool",
    "match_pattern": "(pattern_expr: Expr, expr: Expr, wildcards: bool) -> list[dict[str, Expr]]",
    "make_rule": "(lhs: Expr, rhs: Expr) -> RewriteRule",
    "subs": "(expr: Expr, mapping: Mapping[Expr, _SubsValue]) -> Expr",
    "sin": _EXPR1, "cos": _EXPR1, "exp": _EXPR1, "log": _EXPR1, "sqrt": _EXPR1, "tan": _EXPR1, "sinh": _EXPR1,
    "cosh": _EXPR1, "tanh": _EXPR1, "asin": _EXPR1, "acos": _EXPR1, "atan": _EXPR1, "erf": _EXPR1, "erfc": _EXPR1,
    "abs": _EXPR1, "sign": _EXPR1, "floor": _EXPR1, "ceil": _EXPR1, "round": _EXPR1, "gamma": _EXPR1,
    "heaviside": _EXPR1, "dirac_delta": _EXPR1,
    "dsolve": "(equation: Expr, x: Expr, y: Expr, derivs: Sequence[Expr]) -> list[_OdeSolution]",
    "laplace_transform": "(f: Expr, t: Expr, s: Expr) -> Expr",
    "inverse_laplace_transform": "(big_f: Expr, s: Expr, t: Expr) -> Expr",
    "fourier_transform": "(f: Expr, x: Expr, xi: Expr) -> Expr",
    "inverse_fourier_transform": "(g: Expr, xi: Expr, x: Expr) -> Expr",
    "z_transform": "(a: Expr, n: Expr, z: Expr) -> Expr",
    "inverse_z_transform": "(big_x: Expr, z: Expr, n: Expr) -> Expr",
    "multilimit": "(f: Expr, x: Expr, y: Expr, a: Expr, b: Expr) -> _MultilimitResult",
    "asymptotic_expand": "(f: Expr, var: Expr, n_terms: SupportsIndex) -> list[Expr]",
    "series_solve": "(x: Expr, p: Expr, q: Expr, r: Expr, x0: Expr, order: SupportsIndex) -> _SeriesSolveResult",
    "Fps.from_poly": "(coeffs: Sequence[_Rational] | Iterator[_Rational]) -> Fps",
    "Fps.from_rational": "(num: Sequence[_Rational] | Iterator[_Rational], "
                         "den: Sequence[_Rational] | Iterator[_Rational]) -> Fps",
    "Fps.from_expr": "(expr: Expr, var: Expr, order: SupportsIndex) -> Fps",
    "Fps.zero": "() -> Fps",
    "Fps.constant": "(c: _Rational) -> Fps",
    "Fps.x": "() -> Fps",
    "Fps.exp_series": "() -> Fps",
    "Fps.sin_series": "() -> Fps",
    "Fps.cos_series": "() -> Fps",
    "Fps.log1p_series": "() -> Fps",
    "Fps.atan_series": "() -> Fps",
    "Fps.binomial_series": "(alpha: _Rational) -> Fps",
    "Fps.coeff": "(n: SupportsIndex) -> int | Fraction",
    "Fps.coeffs": "(n: SupportsIndex) -> list[int | Fraction]",
    "Fps.to_expr": "(var: Expr, order: SupportsIndex) -> Expr",
    "Fps.add": "(other: Fps) -> Fps",
    "Fps.sub": "(other: Fps) -> Fps",
    "Fps.mul": "(other: Fps) -> Fps",
    "Fps.scale": "(c: _Rational) -> Fps",
    "Fps.div": "(other: Fps) -> Fps",
    "Fps.inverse": "() -> Fps",
    "Fps.compose": "(g: Fps) -> Fps",
    "Fps.revert": "() -> Fps",
    "Fps.derivative": "() -> Fps",
    "Fps.integral": "() -> Fps",
    "atan2": "(y: Expr, x: Expr) -> Expr",
    "min": "(a: Expr, b: Expr) -> Expr",
    "max": "(a: Expr, b: Expr) -> Expr",
    "elliptic_k": "(m: Expr) -> Expr",
    "elliptic_e": "(arg1: Expr, arg2: Expr | None) -> Expr",
    "elliptic_f": "(phi: Expr, m: Expr) -> Expr",
    "elliptic_pi": "(n: Expr, phi: Expr, m: Expr) -> Expr",
    # Comparisons other than == and != answer NotImplemented for every
    # operand, so a checker is to refuse them.
    "Domain.__lt__": _NOT_COMPARABLE,
    "Domain.__le__": _NOT_COMPARABLE,
    "Domain.__eq__": _EQUALITY,
    "Domain.__ne__": _EQUALITY,
    "Domain.__gt__": _NOT_COMPARABLE,
    "Domain.__ge__": _NOT_COMPARABLE,
    "Domain.__int__": "() -> int",
    "ExprPool.__new__": "() -> ExprPool",
    "ExprPool.__enter__": "() -> ExprPool",
    "ExprPool.__exit__": "(_exc_type: object, _exc_val: object, _exc_tb: object) -> Literal[False]",
    "ExprPool.symbol": "(name: str, domain: Domain | _DomainName | None, commutative: bool | None) -> Expr",
    "ExprPool.integer": "(n: SupportsIndex | str) -> Expr",
    "ExprPool.rational": "(p: SupportsIndex, q: SupportsIndex) -> Expr",
    "ExprPool.func": "(name: str, args: Sequence[Expr]) -> Expr",
    "ExprPool.add": "(args: Sequence[Expr]) -> Expr",
    "ExprPool.mul": "(args: Sequence[Expr]) -> Expr",
    "ExprPool.float": "(value: _Real | str, prec: SupportsIndex | None) -> Expr",
    "ExprPool.big_o": "(arg: Expr) -> Expr",
    "ExprPool.pos_infinity": "() -> Expr",
    "ExprPool.lt": "(a: Expr, b: Expr) -> Expr",
    "ExprPool.le": "(a: Expr, b: Expr) -> Expr",
    "ExprPool.gt": "(a: Expr, b: Expr) -> Expr",
    "ExprPool.ge": "(a: Expr, b: Expr) -> Expr",
    "ExprPool.pred_eq": "(a: Expr, b: Expr) -> Expr",
    "ExprPool.pred_ne": "(a: Expr, b: Expr) -> Expr",
    "ExprPool.pred_and": "(args: Sequence[Expr]) -> Expr",
    "ExprPool.pred_or": "(args: Sequence[Expr]) -> Expr",
    "ExprPool.pred_not": "(a: Expr) -> Expr",
    "ExprPool.pred_true": "() -> Expr",
    "ExprPool.pred_false": "() -> Expr",
    "ExprPool.forall": "(var: Expr, body: Expr) -> Expr",
    "ExprPool.exists": "(var: Expr, body: Expr) -> Expr",
    "ExprPool.save_to": "(path: str) -> None",
    "ExprPool.load_from": "(path: str) -> ExprPool",
    "Expr.__hash__": "() -> int",
    "Expr.__lt__": _NOT_COMPARABLE,
    "Expr.__le__": _NOT_COMPARABLE,
    "Expr.__eq__": _EQUALITY,
    "Expr.__ne__": _EQUALITY,
    "Expr.__gt__": _NOT_COMPARABLE,
    "Expr.__ge__": _NOT_COMPARABLE,
    "Expr.__add__": "(value: _Operand) -> Expr",
    "Expr.__radd__": "(value: _Operand) -> Expr",
    "Expr.__sub__": "(value: _Operand) -> Expr",
    "Expr.__rsub__": "(value: _Operand) -> Expr",
    "Expr.__mul__": "(value: _Operand) -> Expr",
    "Expr.__rmul__": "(value: _Operand) -> Expr",
    # The exponent is an Expr or an int; `2 ** x` is refused, as the base must
    # be an Expr.
    "Expr.__pow__": "(value: Expr | SupportsIndex, mod: None) -> Expr",
    "Expr.__rpow__": "(value: Expr, mod: None) -> Expr",
    "Expr.__neg__": "() -> Expr",
    "Expr.__bool__": "() -> bool",
    "Expr.__truediv__": "(value: _Operand) -> Expr",
    "Expr.__rtruediv__": "(value: _Operand) -> Expr",
    "Expr.display_latex": "() -> str",
    "Expr.display_unicode": "() -> str",
    "Expr.pow_expr": "(exp: Expr) -> Expr",
    "Expr.node_tag": "() -> Literal['symbol', 'integer', 'other']",
    "Expr.node": "() -> list[str | Expr | list[Expr] | list[tuple[Expr, Expr]]]",
    "DerivedResult.__lt__": _NOT_COMPARABLE,
    "DerivedResult.__le__": _NOT_COMPARABLE,
    "DerivedResult.__eq__": _EQUALITY,
    "DerivedResult.__ne__": _EQUALITY,
    "DerivedResult.__gt__": _NOT_COMPARABLE,
    "DerivedResult.__ge__": _NOT_COMPARABLE,
    "DerivedResult.__bool__": "() -> bool",
    "DerivedResult.value": "Expr",
    "DerivedResult.derivation": "str",
    "DerivedResult.steps": "list[_Step]",
    "DerivedResult.certificate": "str | None",
    "Series.expr": "Expr",
    # Polynomial operators take a polynomial of the same class only.
    "UniPoly.__add__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__radd__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__sub__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__rsub__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__mul__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__rmul__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__mod__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__rmod__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__pow__": "(value: int, mod: None) -> UniPoly",
    "UniPoly.__rpow__": "(value: Never, mod: None) -> UniPoly",
    "UniPoly.__floordiv__": "(value: UniPoly) -> UniPoly",
    "UniPoly.__rfloordiv__": "(value: UniPoly) -> UniPoly",
    "UniPoly.from_symbolic": "(expr: Expr, var: Expr) -> UniPoly",
    "UniPoly.from_coefficients": "(coefficients: Sequence[Expr], var: Expr) -> UniPoly",
    "UniPoly.degree": "() -> int",
    "UniPoly.is_zero": "() -> bool",
    "UniPoly.coefficients": "() -> list[int]",
    "UniPoly.gcd": "(other: UniPoly) -> UniPoly",
    "UniPoly.factor_z": "() -> UniPolyFactorization",
    "MultiPoly.__add__": "(value: MultiPoly) -> MultiPoly",
    "MultiPoly.__radd__": "(value: MultiPoly) -> MultiPoly",
    "MultiPoly.__sub__": "(value: MultiPoly) -> MultiPoly",
    "MultiPoly.__rsub__": "(value: MultiPoly) -> MultiPoly",
    "MultiPoly.__mul__": "(value: MultiPoly) -> MultiPoly",
    "MultiPoly.__rmul__": "(value: MultiPoly) -> MultiPoly",
    "MultiPoly.from_symbolic": "(expr: Expr, vars: Sequence[Expr]) -> MultiPoly",
    "MultiPoly.is_zero": "() -> bool",
    "MultiPoly.total_degree": "() -> int",
    "MultiPoly.integer_content": "() -> str",
    "MultiPoly.primitive_part": "() -> MultiPoly",
    "MultiPoly.gcd": "(other: MultiPoly) -> MultiPoly",
    "MultiPoly.factor_z": "() -> MultiPolyFactorization",
    "UniPolyFactorization.factor_list": "() -> list[tuple[UniPoly, int]]",
    "UniPolyFactorization.unit": "str",
    "MultiPolyFactorization.factor_list": "() -> list[tuple[MultiPoly, int]]",
    "MultiPolyFactorization.unit": "str",
    "UniPolyFactorModP.factor_list": "() -> list[tuple[list[int], int]]",
    "UniPolyFactorModP.modulus": "int",
    "RationalFunction.__new__": "(numer: UniPoly, denom: UniPoly) -> RationalFunction",
    "RationalFunction.__add__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__radd__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__sub__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__rsub__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__mul__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__rmul__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__neg__": "() -> RationalFunction",
    "RationalFunction.__truediv__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.__rtruediv__": "(value: RationalFunction) -> RationalFunction",
    "RationalFunction.from_symbolic": "(numer: Expr, denom: Expr, vars: Sequence[Expr]) -> RationalFunction",
    "RationalFunction.numer": "() -> MultiPoly",
    "RationalFunction.denom": "() -> MultiPoly",
    "RationalFunction.is_zero": "() -> bool",
    "grad": "(expr: Expr, vars: Sequence[Expr]) -> list[Expr]",
    "jacobian": "(f_vec: Sequence[Expr], x_vec: Sequence[Expr]) -> Matrix",
    "Matrix.__new__": "(rows: Sequence[Sequence[Expr]]) -> Matrix",
    "Matrix.__add__": "(value: Matrix) -> Matrix",
    "Matrix.__radd__": "(value: Matrix) -> Matrix",
    "Matrix.__sub__": "(value: Matrix) -> Matrix",
    "Matrix.__rsub__": "(value: Matrix) -> Matrix",
    "Matrix.__matmul__": "(value: Matrix) -> Matrix",
    "Matrix.__rmatmul__": "(value: Matrix) -> Matrix",
    "Matrix.from_rows": "(rows: Sequence[Sequence[Expr]]) -> Matrix",
    "Matrix.shape": "() -> tuple[int, int]",
    "Matrix.trace": "() -> Expr",
    "Matrix.get": "(r: SupportsIndex, c: SupportsIndex) -> Expr",
    "Matrix.transpose": "() -> Matrix",
    "Matrix.det": "() -> Expr",
    "Matrix.characteristic_polynomial_lambda_minus_m": "() -> tuple[Expr, Expr]",
    "Matrix.eigenvals": "() -> dict[Expr, int]",
    "Matrix.eigenvects": "() -> list[tuple[Expr, int, list[Matrix]]]",
    "Matrix.diagonalize": "() -> tuple[Matrix, Matrix]",
    "Matrix.nullspace": "() -> list[Matrix]",
    "Matrix.rank": "() -> int",
    "Matrix.column_space": "() -> list[Matrix]",
    "Matrix.row_space": "() -> list[Matrix]",
    "Matrix.lu": "() -> tuple[Matrix, Matrix, list[int]]",
    "Matrix.qr": "() -> tuple[Matrix, Matrix]",
    "Matrix.cholesky": "() -> Matrix",
    "Matrix.jordan_form": "() -> tuple[Matrix, Matrix]",
    "Matrix.rational_canonical_form": "() -> tuple[Matrix, Matrix]",
    "Matrix.minimal_polynomial": "() -> Expr",
    "Matrix.matrix_exp": "() -> Matrix",
    "Matrix.inverse": "() -> Matrix",
    "Matrix.simplify": "() -> Matrix",
    "Matrix.to_list": "() -> list[list[Expr]]",
    "Matrix.rows": "int",
    "Matrix.cols": "int",
    "ODE.__new__": "(state_vars: Sequence[Expr], rhs: Sequence[Expr], time_var: Expr) -> ODE",
    "ODE.new": "(state_vars: Sequence[Expr], rhs: Sequence[Expr], time_var: Expr) -> ODE",
    "ODE.with_ic": "(var: Expr, value: Expr) -> ODE",
    "ODE.order": "() -> int",
    "ODE.is_autonomous": "() -> bool",
    "ODE.state_vars": "() -> list[Expr]",
    "ODE.rhs": "() -> list[Expr]",
    "ODE.derivatives": "() -> list[Expr]",
    "ODE.simplify_rhs": "() -> ODE",
    "lower_to_first_order": "(var: Expr, rhs: Expr, order: SupportsIndex, time_var: Expr) -> ODE",
    "DAE.new": "(equations: Sequence[Expr], variables: Sequence[Expr], derivatives: Sequence[Expr], "
               "time_var: Expr) -> DAE",
    "DAE.n_equations": "() -> int",
    "DAE.n_variables": "() -> int",
    "pantelides": "(dae: DAE) -> DAE",
    "Port.name": "str",
    "Port.potential": "Expr",
    "Port.flow": "Expr",
    "AcausalSystem.__new__": "(pool: ExprPool) -> AcausalSystem",
    "AcausalSystem.flatten": "(time_var: Expr) -> DAE",
    "resistor": "(name: str, resistance: Expr) -> _Component",
    "SensitivitySystem.extended_ode": "ODE",
    "SensitivitySystem.original_dim": "int",
    "SensitivitySystem.n_params": "int",
    "sensitivity_system": "(ode: ODE, params: Sequence[Expr]) -> SensitivitySystem",
    "adjoint_system": "(ode: ODE, objective_grad: Sequence[Expr]) -> ODE",
    "Event.new": "(name: str, condition: Expr, reset_map: Sequence[tuple[Expr, Expr]]) -> Event",
    "Event.rising": "() -> None",
    "Event.falling": "() -> None",
    "HybridODE.new": "(ode: ODE) -> HybridODE",
    "HybridODE.add_event": "(event: Event) -> HybridODE",
    "HybridODE.n_events": "() -> int",
    "HybridODE.guards": "() -> list[Expr]",
    # The inputs must be a list (not a tuple) of Expr.
    "compile_expr": "(expr: Expr, inputs: list[Expr]) -> CompiledFn",
    "eval_expr": "(expr: Expr | DerivedResult, bindings: Mapping[Expr, _Real]) -> float",
    "jit_is_available": "() -> bool",
    # The slot's own signature is (*args, **kwargs); the call parses one
    # argument, `inputs`, by position or keyword.
    "CompiledFn.__call__": "(inputs: _Floats) -> float",
    "CompiledFn.call_batch_raw": "(inputs_flat: _Floats, n_vars: SupportsIndex, n_points: SupportsIndex) "
                                 "-> list[float]",
    "CompiledFn.n_inputs": "int",
    "CompileCache.__new__": "() -> CompileCache",
    "CompileCache.compile": "(expr: Expr, inputs: list[Expr]) -> CompiledFn",
    "CompileCache.contains": "(expr: Expr, inputs: list[Expr]) -> bool",
    "CompileCache.clear": "() -> None",
    "CompileCache.stats": "() -> _CacheStats",
    "CompileCache.len": "int",
    "CompileCache.is_empty": "bool",
    "ArbBall.__new__": "(mid: _Real, rad: _Real, prec: SupportsIndex) -> ArbBall",
    "ArbBall.__add__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__radd__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__sub__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__rsub__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__mul__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__rmul__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__neg__": "() -> ArbBall",
    "ArbBall.__truediv__": "(value: ArbBall) -> ArbBall",
    "ArbBall.__rtruediv__": "(value: ArbBall) -> ArbBall",
    "ArbBall.contains": "(v: _Real) -> bool",
    "ArbBall.is_exact": "() -> bool",
    "ArbBall.sin": "() -> ArbBall",
    "ArbBall.cos": "() -> ArbBall",
    "ArbBall.exp": "() -> ArbBall",
    "ArbBall.log": "() -> ArbBall",
    "ArbBall.sqrt": "() -> ArbBall",
    "ArbBall.mid": "float",
    "ArbBall.rad": "float",
    "ArbBall.lo": "float",
    "ArbBall.hi": "float",
    "interval_eval": "(expr: Expr, bindings: Mapping[Expr, ArbBall], prec: SupportsIndex | None) -> ArbBall",
    "simplify_par": _SIMPLIFIER,
    "horner": "(expr: Expr, var: Expr) -> Expr",
    "emit_c": "(expr: Expr, var: Expr, var_name: str, fn_name: str) -> str",
    "collect_like_terms": _SIMPLIFIER,
    "simplify_pauli": _SIMPLIFIER,
    "simplify_clifford_orthogonal": _SIMPLIFIER,
    "poly_normal": "(expr: Expr, vars: Sequence[Expr]) -> Expr",
    "PrimitiveRegistry.__new__": "() -> PrimitiveRegistry",
    "PrimitiveRegistry.default_registry": "() -> PrimitiveRegistry",
    "PrimitiveRegistry.is_registered": "(name: str) -> bool",
    "PrimitiveRegistry.capabilities": "(name: str) -> _Capabilities",
    "PrimitiveRegistry.coverage_report": "() -> list[_CoverageRow]",
    "PrimitiveRegistry.coverage_report_markdown": "() -> str",
    "piecewise": "(branches: Sequence[tuple[Expr, Expr]], default: Expr) -> Expr",
    "satisfiable": "(formula: Expr) -> bool | dict[str, str] | None",
    "And": "(a: Expr, b: Expr) -> Expr",
    "Or": "(a: Expr, b: Expr) -> Expr",
    "Not": "(a: Expr) -> Expr",
    "Forall": "(var: Expr, body: Expr) -> Expr",
    "Exists": "(var: Expr, body: Expr) -> Expr",
    "decide": "(formula: Expr) -> tuple[bool, dict[str, str] | None]",
    "cad_project": "(polys: Sequence[Expr], elim_var: Expr) -> list[Expr]",
    "cad_lift": "(polys: Sequence[Expr], main_var: Expr) -> list[RootInterval]",
    "to_lean": "(arg: Expr | DerivedResult) -> str",
    "to_stablehlo": "(expr: Expr, inputs: Sequence[Expr], fn_name: str) -> str",
    "GbPoly.n_vars": "() -> int",
    "GbPoly.is_zero": "() -> bool",
    "GroebnerBasis.__len__": "() -> int",
    "GroebnerBasis.compute": "(polys: Sequence[Expr], vars: Sequence[Expr], order: _MonomialOrder | None) "
                             "-> GroebnerBasis",
    "GroebnerBasis.compute_f5": "(polys: Sequence[Expr], vars: Sequence[Expr], order: _MonomialOrder | None) "
                                "-> GroebnerBasis",
    "GroebnerBasis.compute_raw": "(gb_polys: Sequence[GbPoly], order: _MonomialOrder | None) -> GroebnerBasis",
    "GroebnerBasis.reduce": "(p: GbPoly) -> GbPoly",
    "GroebnerBasis.contains": "(p: GbPoly | Expr) -> bool",
    "RosenfeldGroebnerResult.working_dae": "() -> DAE",
    "RosenfeldGroebnerResult.final_basis": "() -> GroebnerBasis | None",
    "RosenfeldGroebnerResult.consistent": "bool",
    "RosenfeldGroebnerResult.truncated": "bool",
    "RosenfeldGroebnerResult.prolongation_rounds": "int",
    "DaeIndexReduction.dae": "() -> DAE",
    "DaeIndexReduction.rosenfeld_groebner_result": "() -> RosenfeldGroebnerResult | None",
    "DaeIndexReduction.used_pantelides": "bool",
    "DaeIndexReduction.used_rosenfeld_groebner": "bool",
    "PrimaryComponent.primary": "() -> GroebnerBasis",
    "PrimaryComponent.associated_prime": "() -> GroebnerBasis",
    "RegularChain.__len__": "() -> int",
    "RegularChain.polys": "() -> list[GbPoly]",
    "RegularChain.n_vars": "int",
    "CertifiedSolution.to_dict": "() -> dict[Expr, float]",
    "CertifiedSolution.enclosures": "() -> list[ArbBall]",
    "CertifiedSolution.coordinates": "list[float]",
    "CertifiedSolution.max_residual": "float",
    "CertifiedSolution.smale_alpha": "float | None",
    "CertifiedSolution.smale_certified": "bool",
    "DiophantineSolution.kind": "Literal['parametric_linear', 'finite', 'pell_fundamental', 'pell_generalized', "
                                "'no_solution']",
    "DiophantineSolution.parameter": "Expr | None",
    "DiophantineSolution.parametric": "list[Expr] | None",
    "DiophantineSolution.points": "list[list[Expr]] | None",
    "DiophantineSolution.pell_d": "Expr | None",
    "DiophantineSolution.fundamental": "tuple[Expr, Expr] | None",
    "DiophantineSolution.pell_n": "Expr | None",
    "DiophantineSolution.pell_particular": "tuple[Expr, Expr] | None",
    "DiophantineSolution.pell_unit": "tuple[Expr, Expr] | None",
    "solve_numerical": "(equations: Sequence[Expr], vars: Sequence[Expr], max_bezout_paths: SupportsIndex | None, "
                       "certify_prec_bits: SupportsIndex | None) -> list[CertifiedSolution]",
    "diophantine": "(equation: Expr, vars: Sequence[Expr]) -> DiophantineSolution",
    # Exact values by default, floats with numeric=True or the homotopy
    # method (which never answers with a basis).
    "solve": [
        "(equations: Sequence[Expr], vars: Sequence[Expr], *, numeric: Literal[False] = ..., "
        "method: Literal['groebner'] = ...) -> list[dict[Expr, Expr]] | GroebnerBasis",
        "(equations: Sequence[Expr], vars: Sequence[Expr], *, numeric: Literal[True], "
        "method: Literal['groebner'] = ...) -> list[dict[Expr, float]] | GroebnerBasis",
        "(equations: Sequence[Expr], vars: Sequence[Expr], *, numeric: bool = ..., "
        "method: Literal['homotopy']) -> list[dict[Expr, float]]",
        "(equations: Sequence[Expr], vars: Sequence[Expr], *, numeric: bool = ..., "
        "method: Literal['groebner', 'homotopy'] = ...) "
        "-> list[dict[Expr, Expr]] | list[dict[Expr, float]] | GroebnerBasis",
    ],
    "triangularize": "(equations: Sequence[Expr], vars: Sequence[Expr]) -> list[RegularChain]",
    "primary_decomposition": "(polys: Sequence[Expr], vars: Sequence[Expr]) -> list[PrimaryComponent]",
    "radical": "(polys: Sequence[Expr], vars: Sequence[Expr]) -> GroebnerBasis",
    "rosenfeld_groebner": "(dae: DAE, order: _MonomialOrder | None, max_prolong_rounds: SupportsIndex | None) "
                          "-> RosenfeldGroebnerResult",
    "dae_index_reduce": "(dae: DAE, order: _MonomialOrder | None) -> DaeIndexReduction",
    "resultant": "(p: Expr, q: Expr, var: Expr) -> DerivedResult",
    "subresultant_prs": "(p: Expr, q: Expr, var: Expr) -> list[Expr]",
    "sparse_interp_univariate": "(eval: Callable[[int], SupportsIndex], term_bound: SupportsIndex, "
                                "prime: SupportsIndex) -> list[tuple[int, int]]",
    "sparse_interp": "(eval: Callable[[list[int]], SupportsIndex], vars: Sequence[Expr], term_bound: SupportsIndex, "
                     "degree_bound: SupportsIndex, prime: SupportsIndex, seed: SupportsIndex) -> MultiPolyFp",
    "gcd_sparse": "(f: MultiPoly, g: MultiPoly, term_bound: SupportsIndex, degree_bound: SupportsIndex, "
                  "seed: SupportsIndex) -> MultiPoly",
    "RootInterval.lo_exact": "() -> tuple[str, str]",
    "RootInterval.hi_exact": "() -> tuple[str, str]",
    "RootInterval.lo": "float",
    "RootInterval.hi": "float",
    "real_roots": "(poly: Expr, var: Expr) -> list[RootInterval]",
    "refine_root": "(poly: Expr, interval: RootInterval, var: Expr) -> ArbBall",
    "factor_univariate_mod_p": "(coeffs: Sequence[SupportsIndex], modulus: SupportsIndex) -> UniPolyFactorModP",
    "lat_lll_reduce_rows": "(rows: Sequence[Sequence[SupportsIndex]], delta_num: SupportsIndex | None, "
                           "delta_den: SupportsIndex | None) -> list[list[int]]",
    # The constants must be a list (not a tuple) of floats or decimal texts.
    "guess_relation": "(constants: list[float] | list[str] | list[float | str], precision_bits: SupportsIndex, "
                      "max_abs_coeff: SupportsIndex | None) -> list[int] | None",
    "MultiPolyFp.total_degree": "() -> int",
    "MultiPolyFp.is_zero": "() -> bool",
    "MultiPolyFp.terms": "dict[tuple[int, ...], int]",
    "MultiPolyFp.modulus": "int",
    "modular_reduce": "(poly: MultiPoly, p: SupportsIndex) -> MultiPolyFp",
    "modular_lift_crt": "(polys: Iterable[MultiPolyFp], primes: Iterable[SupportsIndex]) -> MultiPoly",
    "modular_rational_reconstruction": "(n_str: str, m_str: str) -> tuple[str, str] | None",
    "modular_mignotte_bound": "(poly: MultiPoly) -> str",
    "modular_select_lucky_prime": "(avoid_divisor_str: str, used: Iterable[SupportsIndex]) -> int",
    "DirichletChi.__new__": "(conductor: _IntText) -> DirichletChi",
    "DirichletChi.eval": "(n: _IntText) -> int",
    "DirichletChi.conductor": "str",
    "nt_isprime": "(n: _IntText) -> bool",
    "nt_factorint": "(n: _IntText) -> tuple[int, list[tuple[str, int]]]",
    "nt_nextprime": "(n: _IntText, proved: bool) -> str",
    "nt_totient": "(n: _IntText) -> str",
    "nt_jacobi": "(a: _IntText, n: _IntText) -> int",
    "nt_nthroot_mod": "(a: _IntText, k: SupportsIndex, p: _IntText) -> str",
    "nt_discrete_log": "(residue: _IntText, base: _IntText, modulus: _IntText) -> str",
    "plot_svg": "(expr: Expr, var: Expr, lo: _Real, hi: _Real, width: SupportsIndex, height: SupportsIndex, "
                "n_pts: SupportsIndex, padding: SupportsIndex) -> str",
    "plot_dot": "(expr: Expr) -> str",
}
