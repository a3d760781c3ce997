import quenlith as q

EXPECTED = {
    **dict.fromkeys(["sin", "cos", "exp", "log", "sqrt", "tan", "sinh", "cosh", "tanh", "atan"], 94),
    **dict.fromkeys(["asin", "acos", "erf", "erfc"], 30),
    **dict.fromkeys(["EllipticK", "EllipticE", "EllipticF"], 30),
    "heaviside": 14,
    "EllipticPi": 26,
    **dict.fromkeys(["abs", "floor", "ceil", "round"], 24),
    **dict.fromkeys(["sign", "min", "max"], 8),
    "atan2": 88,
    "gamma": 88,
    "diracdelta": 0,
}
KEYS = ["simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lower_llvm", "lean_theorem"]


def bits(d):
    return sum(1 << i for i, k in enumerate(KEYS) if d[k])


def test_registry_capabilities_and_report():
    r = q.PrimitiveRegistry()
    d = q.PrimitiveRegistry.default_registry()
    assert r is not d and repr(r) == repr(d) == "PrimitiveRegistry(29 primitives)"
    report = r.coverage_report()
    assert report == d.coverage_report()
    assert [row["name"] for row in report] == sorted(EXPECTED, key=lambda s: s.encode())
    assert [row["name"] for row in report][:5] == ["EllipticE", "EllipticF", "EllipticK", "EllipticPi", "abs"]
    for row in report:
        assert set(row) == {"name", *KEYS}
        assert bits(row) == EXPECTED[row["name"]]
        assert r.capabilities(row["name"]) == {k: row[k] for k in KEYS}
    assert r.capabilities("foo") == dict.fromkeys(KEYS, False)
    assert "name" not in r.capabilities("sin")
    assert r.is_registered("sin") and not r.is_registered("Sin") and not r.is_registered("sin ")
    md = r.coverage_report_markdown()
    lines = md.split("\n")
    assert len(lines) == 31 and md[-1] == "|"
    assert lines[0] == "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean |"
    assert lines[1] == "|---|---|---|---|---|---|---|---|"
    assert lines[2] == "| EllipticE | \u2717 | \u2713 | \u2713 | \u2713 | \u2713 | \u2717 | \u2717 |"
    try:
        r.is_registered(1)
    except TypeError as e:
        assert "name" in str(e)
    else:
        raise AssertionError("a non-str name is refused")
