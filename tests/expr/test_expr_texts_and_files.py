import errno
import os

import pytest

import quenlith


def build(pool):
    x, y = pool.symbol("x"), pool.symbol("theta", "positive")
    return [
        x ** 2 + pool.rational(1, 2),
        quenlith.sin(y) * pool.float(0.1, 80),
        quenlith.piecewise([(pool.lt(x, pool.integer(0)), -x)], x),
        pool.forall(x, pool.pred_or([pool.gt(x, y), pool.pred_false()])),
        x + 10**60,
        pool.big_o(x ** 3),
    ]


def tree(e):
    """The whole tree under e as nested lists of its node texts, to compare
    expressions of two pools."""
    if isinstance(e, (list, tuple)):
        return [tree(u) for u in e]
    if isinstance(e, str):
        return e
    return tree(e.node())


def test_unicode_and_latex_texts():
    p = quenlith.ExprPool()
    a = p.symbol("alpha")
    e = a ** 2 + p.rational(1, 2)
    assert e.display_unicode() == "\u03b1\u00b2 + \u00bd"
    assert e.display_latex() == "\\alpha^2 + \\frac{1}{2}"
    with pytest.raises(TypeError, match=r"^Expr.display_latex\(\) takes 0 positional arguments but 1 was given$"):
        e.display_latex(1)


def test_save_and_load_keep_every_id(tmp_path):
    p = quenlith.ExprPool()
    exprs = build(p)
    path = str(tmp_path / "pool.bin")
    assert p.save_to(path) is None
    fresh_p = p.integer(-987654321)  # the next id after everything saved
    q = quenlith.ExprPool.load_from(path)
    assert isinstance(q, quenlith.ExprPool) and q is not p
    rebuilt = build(q)
    # Same trees and the same ids (the hash depends on the id alone), and
    # rebuilding added nothing: the next new node takes the same id.
    assert [tree(e) for e in rebuilt] == [tree(e) for e in exprs]
    assert [hash(e) for e in rebuilt] == [hash(e) for e in exprs]
    assert hash(q.integer(-987654321)) == hash(fresh_p)
    assert rebuilt[0] != exprs[0]
    with pytest.raises(quenlith.PoolError):
        rebuilt[0] + exprs[0]
    # load_from through an instance ignores the instance.
    again = build(p.load_from(path))[3]
    assert tree(again) == tree(exprs[3]) and hash(again) == hash(exprs[3])


def test_file_errors(tmp_path):
    missing = str(tmp_path / "nope.bin")
    with pytest.raises(FileNotFoundError) as info:
        quenlith.ExprPool.load_from(missing)
    assert str(info.value) == "pool file not found: " + missing
    junk = tmp_path / "junk.bin"
    junk.write_bytes(b"not a pool file at all")
    with pytest.raises(quenlith.IoError) as info:
        quenlith.ExprPool.load_from(str(junk))
    e = info.value
    assert e.code == "E-IO-002" and e.span is None
    assert str(e).endswith("\nRemediation: " + e.remediation)
    # A directory opens but cannot be read: an I/O error, not a short file.
    with pytest.raises(quenlith.IoError) as info:
        quenlith.ExprPool.load_from(str(tmp_path))
    assert info.value.code == "E-IO-001" and "not a directory" in info.value.remediation
    assert str(info.value).startswith(f"io error: {os.strerror(errno.EISDIR)}: {tmp_path}\n")
    with pytest.raises(quenlith.IoError) as info:
        quenlith.ExprPool().save_to(str(tmp_path / "no_dir" / "p.bin"))
    assert info.value.code == "E-IO-001" and "in a directory that exists" in info.value.remediation
    # A failed save leaves what stands at the path as it was, and no temporary file.
    occupied = tmp_path / "occupied"
    occupied.mkdir()
    (occupied / "inner").write_bytes(b"old")
    with pytest.raises(quenlith.IoError):
        quenlith.ExprPool().save_to(str(occupied))
    assert (occupied / "inner").read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["junk.bin", "occupied"]
