import gc
import tracemalloc

import pytest

import quenlith


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def churn_expressions(pool, x, y, n):
    c = pool.lt(x, y)
    for i in range(n):
        e = (x + 1) * y - x / 2 + x ** 3
        e.node()
        quenlith.subs(e, {x: y})
        quenlith.piecewise([(c, x)], y)
        str(e)
        try:
            x + quenlith.ExprPool().symbol("z")
        except quenlith.PoolError:
            pass
        try:
            pool.float(1.0, 0)
        except ValueError:
            pass


def churn_pools(n):
    for i in range(n):
        p = quenlith.ExprPool()
        xs = [p.symbol("x%d" % k) for k in range(50)]
        p.add([k * v for k, v in enumerate(xs)])


@pytest.mark.parametrize("work", ["expressions", "pools"])
def test_memory_stays_flat(work):
    pool = quenlith.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    run = (lambda n: churn_expressions(pool, x, y, n)) if work == "expressions" else churn_pools
    big = 10**5 if work == "expressions" else 10**3
    run(big // 10)  # warm up caches and the allocator
    gc.collect()
    tracemalloc.start()
    before_py = tracemalloc.get_traced_memory()[0]
    before_rss = rss_bytes()
    run(big)
    gc.collect()
    after_py = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    after_rss = rss_bytes()
    assert after_py - before_py < 64 * 1024
    assert after_rss - before_rss < 8 * 1024 * 1024


def test_pool_nodes_are_freed_with_the_last_reference():
    def cycle():
        p = quenlith.ExprPool()
        x = p.symbol("x")
        # About 2e5 distinct nodes, tens of megabytes with their numbers.
        terms = [x * (10**40 + i) for i in range(100000)]
        keep = terms[-1]
        del p, x, terms
        return keep

    last = cycle()  # the pool lives on through one Expr
    assert last.node_tag() == "other"
    del last
    gc.collect()
    start = rss_bytes()
    for _ in range(4):
        e = cycle()
        del e
        gc.collect()
    # Leaked pools would add their full size on every cycle.
    assert rss_bytes() - start < 30 * 1024 * 1024
