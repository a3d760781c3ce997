"""Taylor and Laurent series, limits (also at infinity and along two variables), asymptotics, lazy power series."""
import quenlith as q

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")
zero = pool.integer(0)

# str() of an expansion shows its nodes as built (each term a coefficient
# times a power); display_unicode() writes it as mathematics. The terms of a
# sum keep the pool's order, not the order of degrees.
print("sin(x) at 0:       ", q.series(q.sin(x), x, zero, 8).expr.display_unicode())
print("log(1+x) at 0:     ", q.series(q.log(1 + x), x, zero, 5).expr.display_unicode())
print("1/(x - x^2) at 0:  ", q.series(1 / (x - x**2), x, zero, 4).expr.display_unicode())
print("lim sin(x)/x:      ", q.limit(q.sin(x) / x, x, zero))
print("lim x sin(1/x), oo:", q.limit(x * q.sin(1 / x), x, pool.pos_infinity()))
print("lim e^x/x^5, oo:   ", q.limit(q.exp(x) / x**5, x, pool.pos_infinity()))
print("lim x e^-x, oo:    ", q.limit(x * q.exp(-x), x, pool.pos_infinity()))
print("one-sided 1/x, 0+: ", q.limit(1 / x, x, zero, dir="+"))
print("two-variable:      ", q.multilimit(x * y / (x**2 + y**2 + 1), x, y, zero, zero))
print("asymptotic:        ", q.asymptotic_expand(x / (x + 1), x, 4))

# Lazy series: coefficients are exact rationals, computed on demand and memoised.
e = q.Fps.exp_series()
cos = q.Fps.cos_series()
print("exp coefficients:  ", e.coeffs(8))
print("exp·cos:           ", e.mul(cos).coeffs(8))
print("series reversion:  ", q.Fps.sin_series().revert().coeffs(8))
