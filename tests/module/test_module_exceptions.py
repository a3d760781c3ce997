import pytest

import quenlith
from test_module_startup import EXCEPTIONS

from descriptions import DESCRIPTIONS


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_exception_class_names_and_bases(name):
    cls = getattr(quenlith, name)
    # Named as the module exports it, in help() and tracebacks alike.
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "quenlith"
    # Its description, then the codes of a coded class.
    assert cls.__doc__.startswith(DESCRIPTIONS[name])
    expected_base = {
        "QuenlithError": ValueError,
        "EigenError": quenlith.MatrixError,
        "LinearAlgebraError": quenlith.MatrixError,
    }.get(name, quenlith.QuenlithError)
    # A pool file that cannot be written or read is an OSError as well.
    assert cls.__bases__ == ((expected_base, OSError) if name == "IoError" else (expected_base,))
    assert issubclass(cls, ValueError)


def test_hierarchy_relations():
    assert not issubclass(quenlith.SolverError, quenlith.MatrixError)
    with pytest.raises(quenlith.MatrixError):
        raise quenlith.EigenError("x")
    with pytest.raises(ValueError):
        raise quenlith.PoolError("x")


def test_instances_take_a_message_and_attributes():
    e = quenlith.SumError("boom")
    assert str(e) == "boom"
    assert not hasattr(e, "code")
    e.code = "E-X-001"
    assert e.code == "E-X-001"
