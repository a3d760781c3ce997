"""The expression Matrix (exact elimination, decompositions, eigen-structure, Jordan form, exponential) and lattices."""
import quenlith as q

pool = q.ExprPool()
x = pool.symbol("x")
n = pool.integer

a = q.Matrix([[n(2), n(1)], [n(1), n(2)]])
print("A =", a.to_list())
# trace() is the sum of the diagonal entries as built; simplify folds it.
print("det, trace, rank:", a.det(), q.simplify(a.trace()).value, a.rank())
print("inverse:         ", a.inverse().to_list())
print("eigenvalues:     ", a.eigenvals())
p, d = a.diagonalize()
print("diagonalised:    ", d.to_list())
# The characteristic polynomial comes with the symbol it is written in.
charpoly, lam = a.characteristic_polynomial_lambda_minus_m()
print("char. polynomial:", q.subs(charpoly, {lam: pool.symbol("lambda")}).display_unicode())

j = q.Matrix([[n(1), n(1)], [n(0), n(1)]])
pj, jj = j.jordan_form()
print("Jordan form:     ", jj.simplify().to_list())


def symbols_of(e):
    """The symbols of an expression, read from its node() view."""
    if e.node_tag() == "symbol":
        return {e}
    found, parts = set(), e.node()[1:]
    while parts:
        part = parts.pop()
        if isinstance(part, list):
            parts.extend(part)
        elif isinstance(part, q.Expr):
            found |= symbols_of(part)
    return found


# minimal_polynomial gives the polynomial alone, written in a fresh symbol
# __eigen_lambda_N (N counts such symbols in the process); it is the one
# symbol of the polynomial, and subs gives it the name one wants.
minpoly = j.minimal_polynomial()
(mu,) = symbols_of(minpoly)
print("minimal polynomial of the Jordan block:", q.subs(minpoly, {mu: pool.symbol("lambda")}).display_unicode())
print("exp of [[0,1],[0,0]]:", q.Matrix([[n(0), n(1)], [n(0), n(0)]]).matrix_exp().simplify().to_list())

s = q.Matrix([[x, n(1)], [n(1), x]])
print("symbolic det:    ", s.det())
print("nullspace of [[1,2],[2,4]]:", q.Matrix([[n(1), n(2)], [n(2), n(4)]]).nullspace())

# Lattices: LLL reduction of integer rows, and integer relations among constants.
print("LLL-reduced rows:", q.lat_lll_reduce_rows([[1, 0, 0, 1234], [0, 1, 0, 2345], [0, 0, 1, 3456]]))
pi = "3.141592653589793238462643383279502884197169399375105820974944592"
atan_1_5 = "0.1973955598498807583700497651947902934475851037878521015176889402"
atan_1_239 = "0.004184076002074723864538214959285452741048065307631950827019612887"
print("relation among pi, atan(1/5), atan(1/239) (Machin):", q.guess_relation([pi, atan_1_5, atan_1_239], 180))
