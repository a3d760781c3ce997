"""The address-space cap of the memory tests' children, under whatever
limit the test command itself runs with (prlimit, ulimit -v, a container):
a cap keeps the hard limit found at start, lifting it gives back the limit
the child started with, and a cap that the hard limit does not allow ends
the child with a line telling the test to skip, and why."""
import json
import resource
import sys

START = resource.getrlimit(resource.RLIMIT_AS)


def vm(field="VmSize"):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024


def fill(hold):
    """Holds all the memory the limit leaves, in ever smaller blocks."""
    for size in (1 << 20, 1 << 16, 1 << 12, 600):
        try:
            while True:
                hold.append(bytearray(size))
        except MemoryError:
            pass


def skip(reason):
    print(json.dumps({"skip": reason}), flush=True)
    sys.exit(0)


def cap(limit):
    hard = START[1]
    if hard != resource.RLIM_INFINITY and limit > hard:
        skip(f"the address-space hard limit ({hard} bytes) is below the cap the test sets ({limit} bytes)")
    try:
        resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    except (ValueError, OSError) as e:
        skip(f"cannot lower the address-space limit: {e}")


def lift():
    resource.setrlimit(resource.RLIMIT_AS, START)


def outcome_of(stdout):
    """The child's last JSON line, the test skipped when it asked for that."""
    import pytest

    r = json.loads(stdout.strip().splitlines()[-1])
    if "skip" in r:
        pytest.skip(r["skip"])
    return r
