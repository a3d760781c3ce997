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
}

# Each call sees q, p, x, y, k, n, t, z, Y, D, I (p.integer) and E.
CALLS = {
    "integrate": "q.integrate(E, x)",
    "integrate_definite": "q.integrate_definite(E, x, I(0), I(1))",
    "series": "q.series(E, x, I(0), 4)",
    "limit": "q.limit(E, x, I(0))",
    "limit_inf": "q.limit(E, x, p.pos_infinity())",
    "asymptotic_expand": "q.asymptotic_expand(E, x, 3)",
    "fps": "q.Fps.from_expr(E, x, 4).coeffs(4)",
    "matrix_det": "q.Matrix([[E, I(1)], [I(1), x]]).det()",
    "matrix_rank": "q.Matrix([[E, I(1)], [I(1), x]]).rank()",
    "matrix_inverse": "q.Matrix([[E, I(1)], [I(1), x]]).inverse()",
    "matrix_eigenvals": "q.Matrix([[E, I(1)], [I(1), I(2)]]).eigenvals()",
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
    "product_definite": "q.product_definite(q.subs(E, {x: k}), k, I(1), I(3))",
    "rsolve": "q.rsolve(p.func('f', [n + I(1)]) - p.func('f', [n]) - q.subs(E, {x: n}), n, 'f')",
    "laplace": "q.laplace_transform(q.subs(E, {x: t}), t, z)",
    "fourier": "q.fourier_transform(q.subs(E, {x: t}), t, z)",
    "z_transform": "q.z_transform(q.subs(E, {x: n}), n, z)",
    "dsolve": "q.dsolve(D - E, x, Y, [D])",
    "series_solve": "q.series_solve(x, I(1), I(0), E, I(0), 4)",
    "ode_system": "q.ODE([Y], [E], x).simplify_rhs()",
    "lower_to_first_order": "q.lower_to_first_order(Y, E, 2, x)",
    "dae": "q.pantelides(q.DAE.new([D - E, Y - x], [Y], [D], x))",
    "rosenfeld_groebner": "q.rosenfeld_groebner(q.DAE.new([D - E], [Y], [D], x))",
    "jacobian": "q.jacobian([E, y], [x, y])",
}
