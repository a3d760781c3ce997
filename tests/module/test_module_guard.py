import subprocess
import sys

import pytest

_probe = pytest.importorskip("_quenlith_test_probe")


def test_panic_becomes_the_panic_exception_not_an_exception():
    assert issubclass(_probe.PanicException, BaseException)
    assert not issubclass(_probe.PanicException, Exception)
    caught_by_exception = False
    try:
        try:
            _probe.fail("panic", "invariant broken")
        except Exception:
            caught_by_exception = True
    except _probe.PanicException as e:
        assert str(e) == "invariant broken"
    assert not caught_by_exception
    # The interpreter lives on and the guard's entry count is balanced.
    assert _probe.fail("depth") == 1


@pytest.mark.parametrize(
    "kind, message, exc, text",
    [
        ("panic", "", None, "internal error (panic without a message)"),
        ("std", "bad thing", None, "bad thing"),
        ("alloc", "", MemoryError, None),
    ],
)
def test_other_cxx_failures_are_converted(kind, message, exc, text):
    exc = exc or _probe.PanicException
    with pytest.raises(exc) as info:
        _probe.fail(kind, message)
    if text is not None:
        assert str(info.value) == text


def test_panic_in_a_subprocess_does_not_kill_the_interpreter():
    code = (
        "import _quenlith_test_probe as p\n"
        "try:\n    p.fail('panic', 'x')\nexcept BaseException as e:\n    print(type(e).__name__)\n"
        "print('alive')\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["PanicException", "alive"]


def test_coded_exception_message_and_attributes():
    with pytest.raises(_probe.IntegrationError) as info:
        _probe.coded("integrate: division by zero", "E-INT-002", None)
    e = info.value
    assert str(e) == "integrate: division by zero"
    assert (e.code, e.remediation, e.span) == ("E-INT-002", None, None)
    with pytest.raises(_probe.IntegrationError) as info:
        _probe.coded("shown", "E-INT-001", "do \u00d7 this")
    e = info.value
    assert str(e) == "shown\nRemediation: do \u00d7 this"
    assert str(e).count("\n") == 1
    assert e.remediation == str(e).split("\nRemediation: ", 1)[1]
    assert list(vars(e)) == ["code", "remediation", "span"]
