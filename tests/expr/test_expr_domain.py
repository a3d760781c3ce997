import pytest

import quenlith
from quenlith import Domain

TABLE = [
    ("Real", 0, "real"),
    ("Complex", 1, "complex"),
    ("Integer", 2, "integer"),
    ("Positive", 3, "positive"),
    ("NonNegative", 4, "nonneg"),
    ("NonZero", 5, "nonzero"),
]


@pytest.mark.parametrize("name, value, text", TABLE)
def test_domain_values(name, value, text):
    d = getattr(Domain, name)
    assert d is getattr(Domain, name)
    assert int(d) == value
    assert str(d) == text
    assert repr(d) == "Domain." + name
    assert d == value and value == d and not (d != value)


def test_domain_comparisons():
    assert Domain.Real == False and Domain.Complex == True  # noqa: E712
    assert Domain.Real != 2**70
    assert Domain.Real != 0.0 and Domain.Real != "real"
    assert Domain.Real == Domain.Real and Domain.Real != Domain.Complex
    with pytest.raises(TypeError):
        Domain.Real < Domain.Complex
    with pytest.raises(TypeError):
        hash(Domain.Real)
    with pytest.raises(TypeError):
        [1, 2][Domain.Complex]
