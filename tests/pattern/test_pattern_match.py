import time

import pytest

import quenlith as q


@pytest.fixture
def pool():
    return q.ExprPool()


def symbols(pool, names):
    return [pool.symbol(n) for n in names.split()]


def test_match_table(pool):
    # Subject symbols first, so they sort before the wildcards in a sum.
    K, x, y, z, a, b = symbols(pool, "K x y z a b")
    f = lambda e: pool.func("f", [e])
    cases = [
        # (pattern, expression, expected matches in pre-order)
        (pool.add([a, b]), pool.add([x, y]), [{"a": x, "b": y}]),
        (pool.add([a, b]), pool.add([x, y, z]), [{"a": x, "b": pool.add([y, z])}]),
        (pool.mul([K, a]), pool.mul([K, x, y]), [{"a": pool.mul([x, y])}]),
        (pool.add([a, a]), pool.add([x, x]), [{"a": x}]),
        (pool.add([a, a]), pool.add([x, y]), []),
        (pool.add([f(a), K]), pool.add([K, f(x)]), [{"a": x}]),
        (pool.func("f", [a, b]), f(x), []),
        (pool.func("sin", [a]), pool.func("sin", [x + 1]), [{"a": x + 1}]),
        (f(a), f(f(x)), [{"a": f(x)}, {"a": x}]),
        (x, x * x, [{"x": x * x}, {"x": x}, {"x": x}]),
        (pool.integer(2), pool.add([pool.integer(2), x]), [{}]),
        (pool.integer(2**70), pool.add([pool.integer(2**80), x]), []),
        (pool.integer(2**70), pool.add([pool.integer(-(2**63)), x]), []),
        (pool.integer(2**70), pool.add([pool.integer(2**70), x]), [{}]),
    ]
    for pattern, expr, want in cases:
        assert q.match_pattern(pattern, expr) == want, (pattern, expr)


def test_wildcards_flag(pool):
    x, a, y = symbols(pool, "x a y")
    xa = pool.add([x, a])
    assert q.match_pattern(xa, xa, wildcards=False) == [{}]
    assert q.match_pattern(xa, pool.add([x, y]), wildcards=False) == []
    assert q.match_pattern(xa, pool.add([x, y])) == [{"x": x, "a": y}]
    # A single literal symbol: one empty dict per occurrence.
    assert q.match_pattern(x, pool.mul([x, pool.func("g", [x])]), wildcards=False) == [{}, {}]
    assert q.match_pattern(pool.func("h", [a]), x + y) == []


def test_argument_errors(pool):
    x, a = symbols(pool, "x a")
    with pytest.raises(TypeError, match="wildcards"):
        q.match_pattern(a, x, wildcards=None)
    with pytest.raises(TypeError):
        q.match_pattern(a, x, True)
    with pytest.raises(TypeError, match="pattern_expr"):
        q.match_pattern(1, x)


def test_twelve_terms_return_at_once():
    # Eleven wildcards and a literal that the twelve-term sum lacks; the
    # literal stands first or last in the pattern by the order it was made.
    for literal_first in (True, False):
        pool = q.ExprPool()
        expr = pool.add([pool.symbol(f"X{i}") for i in range(12)])
        early = [pool.symbol("Q")] if literal_first else []
        wild = [pool.symbol(chr(ord("a") + i)) for i in range(11)]
        late = [] if literal_first else [pool.symbol("Q")]
        pattern = pool.add(early + wild + late)
        # CPU time, which a busy machine does not stretch.
        start = time.process_time()
        if literal_first:
            assert q.match_pattern(pattern, expr) == []
        else:
            with pytest.raises(ValueError, match="too large"):
                q.match_pattern(pattern, expr)
        assert time.process_time() - start < 5


def test_mixed_pools_refused():
    p1, p2 = q.ExprPool(), q.ExprPool()
    x1, a1 = p1.symbol("x"), p1.symbol("a")
    x2, a2 = p2.symbol("x"), p2.symbol("a")
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        q.match_pattern(a1, x2)
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        q.make_rule(a1, x2)
    rule = q.make_rule(pool_f(p1, a1), pool_f(p1, x1))
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        q.simplify_with(pool_f(p2, x2), [rule])


def pool_f(pool, e):
    return pool.func("f", [e])


def test_expression_with_too_many_positions(pool):
    # A shared subexpression is a position on every path to it.
    x, a = pool.symbol("x"), pool.symbol("a")
    e = x
    for _ in range(40):
        e = pool.func("f", [e, e])
    with pytest.raises(ValueError, match="too large"):
        q.match_pattern(pool.func("g", [a]), e)


@pytest.mark.parametrize("name", ["ạ", "ɑ", "𝑥", "ΐ", "ƀ", "ä", "ß", "ﬀ"])
def test_any_lowercase_letter_starts_a_wildcard(pool, name):
    x = pool.symbol("x")
    w = pool.symbol(name)
    assert q.match_pattern(pool.func("f", [w]), pool.func("f", [x])) == [{name: x}]


@pytest.mark.parametrize("name", ["Ạ", "ǅ", "ª", "ʰ", "ℵ", "𝑋", "1x", "_x", ""])
def test_other_initials_are_literal(pool, name):
    w = pool.symbol(name)
    assert q.match_pattern(pool.func("f", [w]), pool.func("f", [pool.symbol("x")])) == []


def test_wildcard_initials_are_the_lowercase_letters_of_unicode():
    # Every code point, against the category table the letters were taken from.
    unicodedata = pytest.importorskip("unicodedata")
    if unicodedata.unidata_version != "15.1.0":
        pytest.skip("the wildcard letters follow Unicode 15.1.0")
    pool = q.ExprPool()
    one = pool.integer(1)
    wrong = []
    for c in range(0x110000):
        if 0xD800 <= c <= 0xDFFF:
            continue  # surrogates have no UTF-8 form
        ch = chr(c)
        wildcard = q.match_pattern(pool.symbol(ch + "1"), one) != []
        if wildcard != (unicodedata.category(ch) == "Ll"):
            wrong.append(hex(c))
    assert wrong == []


@pytest.mark.parametrize("leaf", ["x", "X", 1])
def test_a_deep_chain_matches_itself_once_and_in_linear_work(pool, leaf):
    # Every position below the top is too shallow for the pattern; trying
    # each was quadratic in the depth (minutes at this depth).
    x = pool.integer(leaf) if isinstance(leaf, int) else pool.symbol(leaf)
    e = x
    for i in range(30_000):
        e = q.sin(e) if i % 2 else pool.func("f", [e, pool.integer(i % 3)])
    want = [{"x": x}] if leaf == "x" else [{}]
    assert q.match_pattern(e, e) == want


def test_a_pattern_matches_at_every_position_tall_enough(pool):
    x, a, X = pool.symbol("x"), pool.symbol("a"), pool.symbol("X")
    chain = [x]
    for _ in range(5):
        chain.append(q.sin(chain[-1]))
    # sin(sin(a)) fits wherever two sines stand above something.
    assert q.match_pattern(q.sin(q.sin(a)), chain[5]) == [{"a": chain[k]} for k in (3, 2, 1, 0)]
    # A wildcard is no level: sin(a) matches down to sin(x).
    assert len(q.match_pattern(q.sin(a), chain[5])) == 5
    assert q.match_pattern(q.sin(q.sin(X)), chain[5]) == []
