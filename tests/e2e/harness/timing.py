"""How long the tests wait, decided in one place.

Every wait in the harness and the tests is written as what it takes on a
developer's machine (6 or more CPUs, an optimised build) and stretched here
for the machine the tests run on:

* fewer CPUs than that: each shell brings a web and a network process and
  the X server, so a 2-CPU machine running tests side by side gets
  proportionally longer (up to 3 times);
* a sanitizer build (`PELLIX_SANITIZED=1`, which CTest sets for a tree
  built with PELLIX_SANITIZE): 1.5 times longer. Only the shell's own code
  is instrumented, and the engine's processes do most of the work, so a
  suite with few fixed pauses takes about as long under the sanitizers
  (on 2 CPUs: start-up 27 s against 27 s, the error page 86 s against
  86 s); a larger factor only lengthened the pauses;
* `PELLIX_TEST_TIME_FACTOR=<number>` replaces the product of the two.

A wait only ends early when what it waits for has happened, so a longer
wait costs nothing when the test passes.
"""

import functools
import os
import time

REFERENCE_CPUS = 6
SANITIZER_FACTOR = 1.5
MAX_CPU_FACTOR = 3.0


def usable_cpus():
    """The CPUs this process may run on (taskset and cgroup cpusets
    included), not the machine's."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def sanitized():
    return os.environ.get("PELLIX_SANITIZED", "") not in ("", "0")


@functools.lru_cache(maxsize=None)
def factor():
    """The number every wait is multiplied by (1.0 or more, unless set)."""
    explicit = os.environ.get("PELLIX_TEST_TIME_FACTOR")
    if explicit:
        try:
            value = float(explicit)
        except ValueError:
            raise ValueError("PELLIX_TEST_TIME_FACTOR must be a number, not "
                             f"{explicit!r}") from None
        if value <= 0:
            raise ValueError("PELLIX_TEST_TIME_FACTOR must be above 0")
        return value
    cpus = min(MAX_CPU_FACTOR, max(1.0, REFERENCE_CPUS / usable_cpus()))
    return cpus * (SANITIZER_FACTOR if sanitized() else 1.0)


def scaled(seconds):
    """`seconds` as the wait on this machine."""
    return seconds * factor()


def deadline(seconds):
    """The time.monotonic() at which a wait of `seconds` ends here."""
    return time.monotonic() + scaled(seconds)


def describe():
    return (f"wait factor {factor():g} ({usable_cpus()} CPUs"
            f"{', sanitizer build' if sanitized() else ''}"
            f"{', set by PELLIX_TEST_TIME_FACTOR' if os.environ.get('PELLIX_TEST_TIME_FACTOR') else ''})")
