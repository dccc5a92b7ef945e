"""Input that must land inside one of the shell's guards.

The download question and the permission bar keep their accepting choice
insensitive for GUARD seconds after they show, so that a click or key meant
for the page cannot answer them. A test of that sends its input the moment
it sees the question; what it proves holds only if the shell got the input
inside the guard. On a loaded machine the test may see the question late, or
its input may take long to go out, so the tests measure: from when the
question was seen to when the X server had taken the input, at most BUDGET
of the guard (the rest covers the time between the shell starting the guard
and the test seeing the question). An attempt that took longer proves
nothing either way and is made again with a fresh question; only when no
attempt was quick enough is the test skipped, saying so.

This is the one wait in the harness that must not stretch with the
machine: the guard is the product's, a fixed second.
"""

import time

GUARD = 1.0
BUDGET = 0.5
ATTEMPTS = 4


def in_time(test, ask, answer, attempts=ATTEMPTS):
    """Runs `ask()` (shows a fresh question; returns the time.monotonic() at
    which the test saw it, and anything `answer` needs) and `answer(state)`
    (sends the quick input) until the input went out within BUDGET of the
    question being seen. Returns that attempt's state; the caller then
    asserts what the input did. `ask` must undo what a late attempt's input
    may have done (it may have been taken after the guard). Skips `test`
    when no attempt was in time."""
    late = []
    for _ in range(attempts):
        seen, state = ask()
        answer(state)
        took = time.monotonic() - seen
        if took <= BUDGET:
            return state
        late.append(took)
        print(f"guard: the quick input went out {took:.2f}s after the "
              f"question was seen (more than {BUDGET:g}s of the "
              f"{GUARD:g}s guard); asking again", flush=True)
    test.skipTest(
        "this machine never sent the quick input within "
        f"{BUDGET:g}s of the question showing ({attempts} attempts: "
        + ", ".join(f"{t:.2f}s" for t in late) + "), so it cannot tell "
        "whether the guard holds")
