"""The expression Matrix: exact elimination, decompositions, eigen-structure, Jordan form, exponential."""
import quenlith as q

pool = q.ExprPool()
x = pool.symbol("x")
n = pool.integer

a = q.Matrix([[n(2), n(1)], [n(1), n(2)]])
print("A =", a.to_list())
print("det, trace, rank:", a.det(), a.trace(), a.rank())
print("inverse:         ", a.inverse().to_list())
print("eigenvalues:     ", a.eigenvals())
p, d = a.diagonalize()
print("diagonalised:    ", d.to_list())
print("char. polynomial:", a.characteristic_polynomial_lambda_minus_m())

j = q.Matrix([[n(1), n(1)], [n(0), n(1)]])
pj, jj = j.jordan_form()
print("Jordan form:     ", jj.simplify().to_list() if hasattr(jj, "simplify") else jj)
print("exp of [[0,1],[0,0]]:", q.Matrix([[n(0), n(1)], [n(0), n(0)]]).matrix_exp().simplify().to_list())

s = q.Matrix([[x, n(1)], [n(1), x]])
print("symbolic det:    ", s.det())
print("nullspace of [[1,2],[2,4]]:", q.Matrix([[n(1), n(2)], [n(2), n(4)]]).nullspace())
