"""The description of every name of `quenlith.__all__`, which is its docstring
(kept in scripts/reference_descriptions.py and compiled into the module)."""
import importlib.util
from pathlib import Path

_SOURCE = Path(__file__).resolve().parent.parent / "scripts" / "reference_descriptions.py"
_spec = importlib.util.spec_from_file_location("reference_descriptions", _SOURCE)
_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_module)

DESCRIPTIONS: dict[str, str] = _module.DESCRIPTIONS
MODULE_DESCRIPTION: str = _module.MODULE_DESCRIPTION
