"""Rule-based simplification with its step log, rule sets, user rules and the e-graph."""
import quenlith as q

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

r = q.simplify(x * 1 + 0 + x + 2 * x)
print("simplify:         ", r.value)
print("its steps:")
print(r.derivation)

print("expanded:         ", q.simplify_expanded((x + y) * (x - y)).value)
print("trig:             ", q.simplify_trig(q.sin(x) ** 2 + q.cos(x) ** 2).value)
print("log/exp:          ", q.simplify_log_exp(q.log(q.exp(x))).value)

a, b = pool.symbol("a"), pool.symbol("b")
rule = q.make_rule(a * b + a, a * (b + 1))
print("user rule:        ", q.simplify_with(x * y + x, [rule]).value)
print("pattern matches:  ", q.match_pattern(a + b, x + q.sin(y)))

if q.HAS_EGRAPH:
    print("e-graph:          ", q.simplify_egraph((x + 0) * 1 + x - x).value)
    config = q.EgraphConfig(node_limit=5000)
    print("e-graph (config): ", q.simplify_egraph_with((x + y) - y + 0 * x, config).value)
