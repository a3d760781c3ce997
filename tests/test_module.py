import quenlith


def test_version_and_egraph_flag():
    assert quenlith.version() == "3.5.0"
    assert quenlith.HAS_EGRAPH is True
