"""Integration with a step log: rules, substitutions, rational functions, the Risch cases, definite integrals."""
import quenlith as q

pool = q.ExprPool()
x = pool.symbol("x")

for f in [x**3 + 2 * x, q.sin(x) * q.cos(x), x * q.exp(x), q.log(x), x * q.exp(x**2), q.log(x) ** 2, q.log(x) / x,
          q.exp(x) * q.sqrt(1 + q.exp(x)), 1 / (x**3 - 1), (2 * x + 1) / (x**2 + x + 1)]:
    r = q.integrate(f, x)
    print(f"∫ {f.display_unicode()} dx = {r.value.display_unicode()}")

r = q.integrate(1 / (x**2 + 1), x)
print("steps of ∫ 1/(x²+1):")
print(r.derivation)

print("∫_0^1 x^2 dx =", q.integrate_definite(x**2, x, pool.integer(0), pool.integer(1)).value)

# A proof that no elementary antiderivative exists is an error with its own
# code; its message names the Risch differential equation that has no solution.
for f in [q.exp(x**2), q.exp(x) / x]:
    try:
        q.integrate(f, x)
    except q.IntegrationError as e:
        print(f"∫ {f.display_unicode()} dx: {e.code}, no elementary antiderivative")
