from fractions import Fraction

import pytest

_probe = pytest.importorskip("_quenlith_test_probe")


class Ratio:
    def __init__(self, n, d):
        self.numerator, self.denominator = n, d


@pytest.mark.parametrize(
    "value, expected",
    [(7, 7), (True, 1), ((2, -4), Fraction(-1, 2)), ((6, 3), 2), (Fraction(10**30, 3), Fraction(10**30, 3)),
     (-(10**40), -(10**40)), ("7", 7), (" -12", -12), (Ratio(" 4", 6), Fraction(2, 3)), (0, 0)],
)
def test_to_rational_and_back(value, expected):
    got = _probe.rational(value)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize(
    "value, exc, message",
    [((1, 0), ZeroDivisionError, "Fps coefficient denominator is zero"),
     (Ratio(1, 0), ZeroDivisionError, "Fps coefficient denominator is zero"),
     ("1/2", TypeError, "cannot coerce 1/2 to a rational"),
     ([1, 2], TypeError, "cannot coerce [1, 2] to a rational"),
     ((1, 2.5), TypeError, "cannot coerce (1, 2.5) to a rational"),
     (0.5, TypeError, "cannot coerce 0.5 to a rational"),
     (2.0, TypeError, "cannot coerce 2.0 to a rational"),
     (Ratio("a", 1), TypeError, "invalid numerator: a"),
     (Ratio(1, "b"), TypeError, "invalid denominator: b")],
)
def test_to_rational_errors(value, exc, message):
    with pytest.raises(exc) as info:
        _probe.rational(value)
    assert str(info.value) == message


def test_list_of_rationals():
    assert _probe.rationals([]) == []
    assert _probe.rationals(iter([1, (1, 2), Fraction(3, 4)])) == [1, Fraction(1, 2), Fraction(3, 4)]
    with pytest.raises(TypeError, match="^cannot coerce x to a rational$"):
        _probe.rationals([1, "x", 2])

    def failing():
        yield 1
        raise KeyError("iter")

    with pytest.raises(KeyError):
        _probe.rationals(failing())
