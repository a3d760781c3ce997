import pytest

import quenlith

_probe = pytest.importorskip("_quenlith_test_probe")

# args(a, b, c=None, d=None, *, e)
ARG_ERRORS = [
    ((), {"e": 1}, "args() missing 2 required positional arguments: 'a' and 'b'"),
    ((1,), {}, "args() missing 1 required positional argument: 'b'"),
    ((1, 2), {}, "args() missing 1 required keyword argument: 'e'"),
    ((1, 2, 3, 4, 5), {"e": 1}, "args() takes from 2 to 4 positional arguments but 5 were given"),
    ((1, 2), {"e": 1, "zz": 0}, "args() got an unexpected keyword argument 'zz'"),
    ((1, 2), {"a": 1, "e": 1}, "args() got multiple values for argument 'a'"),
]


@pytest.mark.parametrize("args, kwargs, message", ARG_ERRORS)
def test_argument_matching_messages(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        _probe.args(*args, **kwargs)
    assert str(info.value) == message


def test_argument_matching_fills_by_position_keyword_and_default():
    assert _probe.args(1, b=2, e=5) == (1, 2, None, None, 5)
    assert _probe.args(1, 2, 3, d=4, e=5) == (1, 2, 3, 4, 5)


def test_three_names_are_listed_with_oxford_and():
    with pytest.raises(TypeError, match=r"^elliptic_pi\(\) missing 3 required positional arguments: 'n', 'phi', and 'm'$"):
        quenlith.elliptic_pi()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: quenlith.sin(), "sin() missing 1 required positional argument: 'expr'"),
        (lambda: quenlith.sin(1, 2), "sin() takes 1 positional arguments but 2 were given"),
        (lambda: quenlith.sin(5), "argument 'expr': 'int' object cannot be converted to 'Expr' (use pool.integer(5))"),
        (lambda: quenlith.ExprPool(1), "ExprPool.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: quenlith.ExprPool().add("ab"),
         "argument 'args': 'str' object is not taken as a sequence of items; pass a list or tuple"),
    ],
)
def test_public_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_conversion_error_keeps_its_cause():
    with pytest.raises(TypeError) as info:
        quenlith.sin(5)
    assert isinstance(info.value.__cause__, TypeError)
    assert str(info.value.__cause__) == "'int' object cannot be converted to 'Expr' (use pool.integer(5))"
