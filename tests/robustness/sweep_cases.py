"""The calls of the sweep: each entry of the algebra, calculus, solving and
ODE layers with one hostile argument E in the place of its expression."""

# Build the hostile expression E in pool p from x; each is small as a DAG.
HOSTILE = {
    # 10^5 levels of nesting.
    "deep": "E = x\nfor _ in range(100000): E = q.sin(E)",
    "deep_sum": "E = x\nfor _ in range(100000): E = (E + p.integer(1)) * x",
    # 60 levels of sharing: 2^60 leaves unfolded.
    "shared_sum": "E = x\nfor _ in range(60): E = E + E",
    "shared_prod": "E = x + p.integer(1)\nfor _ in range(60): E = E * E",
    "huge_exponent": "E = x ** p.integer(2**62) + p.integer(1)",
    "huge_constant": "E = x + p.integer(10**100000)",
    # Names of a million characters, which a message quotes cut short.
    "long_name": "E = x + p.symbol('v' * 10**6)",
    "long_function": "E = p.func('f' * 10**6, [x]) + x",
}

# Each call sees q, p, x, y, k, n, t, z, Y, D, I (p.integer) and E.
CALLS = {
    "simplify": "q.simplify(E)",
    "simplify_egraph": "q.simplify_egraph(E)",
    "simplify_egraph_joint": "q.simplify_egraph_with(E, q.EgraphConfig(disjoint_schedule=False))",
    "simplify_expanded": "q.simplify_expanded(E)",
    "simplify_trig": "q.simplify_trig(E)",
    "simplify_log_exp": "q.simplify_log_exp(E)",
    "simplify_par": "q.simplify_par(E)",
    "simplify_pauli": "q.simplify_pauli(E)",
    "simplify_clifford": "q.simplify_clifford_orthogonal(E)",
    "collect_like_terms": "q.collect_like_terms(E)",
    "diff": "q.diff(E, x)",
    "diff_forward": "q.diff_forward(E, x)",
    "grad": "q.grad(E, [x, y])",
    "integrate": "q.integrate(E, x)",
    "integrate_definite": "q.integrate_definite(E, x, I(0), I(1))",
    "integrate_improper": "q.integrate_definite(E, x, I(0), p.pos_infinity())",
    "series": "q.series(E, x, I(0), 4)",
    "series_at_1": "q.series(E, x, I(1), 3)",
    "limit": "q.limit(E, x, I(0))",
    "limit_right": "q.limit(E, x, I(1), '+')",
    "limit_inf": "q.limit(E, x, p.pos_infinity())",
    "asymptotic_expand": "q.asymptotic_expand(E, x, 3)",
    "fps": "q.Fps.from_expr(E, x, 4).coeffs(4)",
    "matrix_det": "q.Matrix([[E, I(1)], [I(1), x]]).det()",
    "matrix_rank": "q.Matrix([[E, I(1)], [I(1), x]]).rank()",
    "matrix_inverse": "q.Matrix([[E, I(1)], [I(1), x]]).inverse()",
    "matrix_eigenvals": "q.Matrix([[E, I(1)], [I(1), I(2)]]).eigenvals()",
    "matrix_eigenvects": "q.Matrix([[E, I(1)], [I(0), I(2)]]).eigenvects()",
    "matrix_charpoly": "q.Matrix([[E, I(1)], [I(1), I(2)]]).characteristic_polynomial_lambda_minus_m()",
    "matrix_exp": "q.Matrix([[E, I(1)], [I(0), I(2)]]).matrix_exp()",
    "matrix_nullspace": "q.Matrix([[E, I(1)], [x * E, x]]).nullspace()",
    "matrix_lu": "q.Matrix([[I(1), E], [x, I(1)]]).lu()",
    "groebner": "q.GroebnerBasis.compute([E, y - I(1)], [x, y], 'grevlex')",
    "primary_decomposition": "q.primary_decomposition([E], [x])",
    "radical": "q.radical([E], [x])",
    "solve": "q.solve([E], [x])",
    "solve_numerical": "q.solve_numerical([E, y - I(1)], [x, y])",
    "diophantine": "q.diophantine(E - y, [x, y])",
    "satisfiable": "q.satisfiable(p.lt(E, I(0)))",
    "decide": "q.decide(q.Exists(x, p.gt(E, I(0))))",
    "cad_project": "q.cad_project([E, y * x - I(1)], x)",
    "cad_lift": "q.cad_lift([E], x)",
    "sum_definite": "q.sum_definite(q.subs(E, {x: k}), k, I(0), I(5))",
    "sum_indefinite": "q.sum_indefinite(q.subs(E, {x: k}), k)",
    "product_indefinite": "q.product_indefinite(q.subs(E, {x: k}), k)",
    "product_definite": "q.product_definite(q.subs(E, {x: k}), k, I(1), I(3))",
    "rsolve": "q.rsolve(p.func('f', [n + I(1)]) - p.func('f', [n]) - q.subs(E, {x: n}), n, 'f')",
    "recurrence_homogeneous": "q.solve_linear_recurrence_homogeneous(n, [(1, 1), (-2, 1)], [E])",
    "laplace": "q.laplace_transform(q.subs(E, {x: t}), t, z)",
    "fourier": "q.fourier_transform(q.subs(E, {x: t}), t, z)",
    "z_transform": "q.z_transform(q.subs(E, {x: n}), n, z)",
    "inverse_fourier": "q.inverse_fourier_transform(q.subs(E, {x: z}), z, t)",
    "inverse_z_transform": "q.inverse_z_transform(q.subs(E, {x: z}), z, n)",
    "dsolve": "q.dsolve(D - E, x, Y, [D])",
    "dsolve_linear": "q.dsolve(D - p.rational(2, 3) * Y - E, x, Y, [D])",
    "series_solve": "q.series_solve(x, I(1), I(0), E, I(0), 4)",
    "ode_system": "q.ODE([Y], [E], x).simplify_rhs()",
    "lower_to_first_order": "q.lower_to_first_order(Y, E, 2, x)",
    "dae": "q.pantelides(q.DAE.new([D - E, Y - x], [Y], [D], x))",
    "rosenfeld_groebner": "q.rosenfeld_groebner(q.DAE.new([D - E], [Y], [D], x))",
    "jacobian": "q.jacobian([E, y], [x, y])",
    "sensitivity": "q.sensitivity_system(q.ODE([Y], [E * y], x), [y])",
    "adjoint": "q.adjoint_system(q.ODE([Y], [E * Y], x), [E])",
    "dae_index_reduce": "q.dae_index_reduce(q.DAE.new([D - E, Y - x], [Y], [D], x))",
    "resistor": "q.resistor('R1', E)",
    "triangularize": "q.triangularize([E, y - I(1)], [x, y])",
    "multilimit": "q.multilimit(E * y, x, y, I(0), I(0))",
    "inverse_laplace": "q.inverse_laplace_transform(I(1) / (z - I(1)) + q.subs(E, {x: z}), z, t)",
    "apart": "q.apart(I(1) / (E + I(2)), x)",
    "real_roots": "q.real_roots(E, x)",
    "unipoly": "q.UniPoly.from_symbolic(E, x).factor_z()",
    "multipoly": "q.MultiPoly.from_symbolic(E * y, [x, y]).factor_z()",
    "poly_normal": "q.poly_normal(E, [x])",
    "horner": "q.horner(E, x)",
    "eval": "q.eval_expr(E, {x: 0.5})",
}

# Single calls, each with the expression it is hostile with: R is
# r = r·r + r sixty times from x (2^60 terms expanded), C the 10^5-deep
# alternating chain e = e + 1, e = (e + 1)·x; a and b are symbols.
BUILD_R = "R = x\nfor _ in range(60): R = R * R + R"
BUILD_RY = "R = y\nfor _ in range(60): R = R * R + R"
BUILD_C = "C = x\nfor i in range(100000): C = C + I(1) if i % 2 == 0 else (C + I(1)) * x"
BUILD_AB = "a, b = p.symbol('a'), p.symbol('b')"
CASES = {
    # A point that is a huge power or a shared DAG is one node.
    "series_at_huge_power": ("", "q.series(q.sin(x), x, y ** I(2**31), 6)"),
    "limit_at_huge_power": ("", "q.limit(q.sin(x) / x, x, y ** I(2**31), '+')"),
    "limit_at_shared_dag": (BUILD_RY, "q.limit(q.sin(x) / x, x, R, '+')"),
    "limit_at_shared_dag_of_var": (BUILD_R, "q.limit(q.sin(x) / x, x, R, '+')"),
    "series_at_shared_dag": (BUILD_RY, "q.series(q.sin(x), x, R, 4)"),
    "multilimit_at_huge_power": (BUILD_AB, "q.multilimit(x * y / (x**2 + y**2), x, y, I(0), a ** I(2**31))"),
    "multilimit_at_2_62": (BUILD_AB, "q.multilimit(x * y / (x**2 + y**2), x, y, I(0), a ** I(2**62))"),
    "multilimit_at_2_64": (BUILD_AB, "q.multilimit(x * y / (x**2 + y**2), x, y, I(0), a ** I(2**64))"),
    "multilimit_at_neg_2_63": (BUILD_AB, "q.multilimit(x * y / (x**2 + y**2), x, y, I(0), a ** I(-2**63))"),
    # Degree and term bounds act before the products they bound.
    "solve_numerical_shared": (BUILD_R, "q.solve_numerical([R, y - x], [x, y])"),
    "diophantine_shared": (BUILD_R, "q.diophantine(R, [x, y])"),
    "primary_decomposition_shared": (BUILD_R, "q.primary_decomposition([R, y - x], [x, y])"),
    "groebner_shared": (BUILD_R, "q.GroebnerBasis.compute([R], [x], 'grevlex')"),
    "radical_shared": (BUILD_R, "q.radical([R], [x])"),
    "asymptotic_expand_shared": (BUILD_R, "q.asymptotic_expand(R, x, 3)"),
    "unipoly_shared": (BUILD_R, "q.UniPoly.from_symbolic(R, x)"),
    "multipoly_shared": (BUILD_R, "q.MultiPoly.from_symbolic(R, [x, y])"),
    "groebner_chain": (BUILD_C, "q.GroebnerBasis.compute([C, x - y], [x, y], 'grevlex')"),
    "groebner_chain_lex": (BUILD_C, "q.GroebnerBasis.compute([C, x - y], [x, y])"),
    "groebner_f5_chain": (BUILD_C, "q.GroebnerBasis.compute_f5([C, x - y], [x, y], 'grevlex')"),
    # A gcd whose dense images would pass the degree limit.
    "multipoly_gcd_huge_span": ("", "q.MultiPoly.from_symbolic(x**I(2**31) - 1, [x, y]).gcd("
                                    "q.MultiPoly.from_symbolic(x - 1, [x, y]))"),
    "multipoly_gcd_huge_span_bivariate": ("", "q.MultiPoly.from_symbolic(x**I(2**31) * y - 1, [x, y]).gcd("
                                              "q.MultiPoly.from_symbolic(x * y - 1, [x, y]))"),
    "gcd_sparse_huge_span": ("", "q.gcd_sparse(q.MultiPoly.from_symbolic(x**I(2**31) - 1, [x, y]), "
                                 "q.MultiPoly.from_symbolic(x - 1, [x, y]), 10, 10)"),
    # Step logs follow the DAG.
    "simplify_steps_shared": ("R = x\nfor _ in range(30): R = R * R + R", "q.simplify(R).steps"),
    "simplify_derivation_shared": ("R = x\nfor _ in range(20): R = R * R + R", "str(q.simplify(R).derivation)"),
    "simplify_derivation_60": (BUILD_R, "str(q.simplify(R).derivation)"),
    # Matching a chain.
    "match_pattern_chain": (BUILD_C + "\n" + BUILD_AB, "len(q.match_pattern(a * b, C))"),
}
