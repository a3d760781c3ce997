"""The rewrite simplifiers and the symbolic derivative give, on a fixed
corpus, exactly the results, node ids and step logs recorded in
rewrite_corpus.txt (see rewrite_corpus.py)."""

import pathlib
import sys

import pytest

probe = pytest.importorskip("_quenlith_test_probe")

HERE = pathlib.Path(__file__).parent
sys.path.insert(0, str(HERE))
import rewrite_corpus  # noqa: E402


def test_corpus_matches_recording():
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 100000))
    want = (HERE / "rewrite_corpus.txt").read_text().splitlines()
    got = rewrite_corpus.corpus_lines()
    assert len(got) == len(want)
    header = None
    for g, w in zip(got, want):
        if w.startswith("["):
            header = w
        assert g == w, f"under {header}"
