"""Every error variant keeps its class, message, code and remediation.

error_variants.json records, for each variant of each error type (and each
variant of the error a wrapping variant holds), what the bindings raise for it
with sample payloads: the exception class, the message, `code` and
`remediation`. A variant appended later is added to the record by running this
file (`PYTHONPATH=build/dev/python .venv/bin/python tests/module/test_module_error_variants.py`);
a recorded entry never changes.
"""
import json
import re
import sys
from pathlib import Path

import pytest

RECORD = Path(__file__).with_name("error_variants.json")

# area: (number of variants, {index of a wrapping variant: area of the wrapped error})
AREAS = {
    "conversion": (9, {}),
    "factor": (6, {}),
    "resultant": (3, {0: "conversion"}),
    "real_root": (5, {0: "conversion"}),
    "modular": (5, {}),
    "nt": (7, {}),
    "interp": (6, {}),
    "sparse_gcd": (3, {1: "interp", 2: "modular"}),
    "diff": (8, {}),
    "series": (7, {0: "diff"}),
    "limit": (8, {0: "series", 1: "diff"}),
    "matrix": (7, {}),
    "eigen": (10, {1: "conversion", 2: "factor"}),
    "linalg": (16, {3: "conversion", 4: "factor"}),
    "matrix_shape": (3, {}),
    "lattice": (5, {}),
    "pslq": (5, {0: "lattice"}),
    "solver": (6, {}),
    "diophantine": (4, {}),
    "homotopy": (6, {0: "solver"}),
    "cad": (6, {0: "conversion", 1: "diff", 2: "resultant", 3: "real_root"}),
    "integration": (4, {}),
    "sum": (4, {}),
    "product": (4, {}),
    "rsolve": (5, {}),
    "recurrence": (3, {}),
    "ode": (5, {}),
    "pool_file": (10, {}),
    "fps": (10, {}),
    "asymptotic": (8, {2: "diff"}),
    "ideal": (9, {}),
    "laplace": (3, {}),
    "fourier": (2, {}),
    "z_transform": (3, {}),
    "dsolve": (4, {}),
    "series_solve": (7, {}),
    "dae": (5, {}),
    "diffalg": (5, {}),
    "jit": (5, {}),
}


def cases():
    for area, (count, wraps) in AREAS.items():
        for index in range(count):
            inners = range(AREAS[wraps[index]][0]) if index in wraps else [0]
            for inner in inners:
                yield area, index, inner


def observe(probe, area, index, inner):
    try:
        probe.sample(area, index, inner)
    except Exception as e:  # noqa: BLE001 - every class is recorded
        return [type(e).__name__, str(e), getattr(e, "code", None), getattr(e, "remediation", None)]
    raise AssertionError(f"{area} {index} {inner} raised nothing")


def recorded():
    # The classes were once named "Py" and their exported name, as rows
    # recorded then still say.
    return {(a, i, n): [cls.removeprefix("Py"), *rest]
            for a, i, n, cls, *rest in json.loads(RECORD.read_text(encoding="utf-8"))}


def test_every_variant_is_recorded():
    assert set(cases()) <= set(recorded())


def test_every_variant_of_the_core_tables_is_listed():
    # A variant appended to a core table without a line in the record fails here.
    probe = pytest.importorskip("_quenlith_test_probe")
    assert probe.variant_counts() == {area: count for area, (count, _) in AREAS.items()}


def test_each_class_lists_the_codes_of_its_own_variants():
    import quenlith

    def listed(cls):
        codes = re.search(r"^Codes: (.*)$", cls.__doc__ or "", re.M)
        return re.findall(r"`(E-[A-Z]+-\d+)`", codes.group(1)) if codes else []

    for (area, index, _), (cls, _, code, _) in recorded().items():
        if code is not None and index not in AREAS[area][1]:
            assert code in listed(getattr(quenlith, cls)), (area, index, code)


@pytest.mark.parametrize("area", sorted(AREAS))
def test_recorded_variants_are_unchanged(area):
    probe = pytest.importorskip("_quenlith_test_probe")
    for (a, index, inner), expected in recorded().items():
        if a == area:
            assert observe(probe, a, index, inner) == expected, (a, index, inner)


if __name__ == "__main__":
    import _quenlith_test_probe as probe

    old = recorded() if RECORD.exists() else {}
    rows = [[*key, *old.get(key, observe(probe, *key))] for key in cases()]
    # One variant a line, so that an appended variant is one appended line.
    lines = ",\n".join(json.dumps(row, ensure_ascii=False) for row in rows)
    RECORD.write_text("[\n" + lines + "\n]\n", encoding="utf-8")
    print(f"{len(rows)} variants in {RECORD.name}", file=sys.stderr)
