"""Bounded waits shared by the end-to-end worlds (Linux and wine): every wait
has a deadline (E2E_TIMEOUT, 30 s by default, generous for two cores and
several worlds at once), and nothing asserts on time."""

import os
import time

TIMEOUT = float(os.environ.get("E2E_TIMEOUT", "30"))


class Timeout(AssertionError):
    pass


def wait_for(predicate, timeout=TIMEOUT, what=None, interval=0.05):
    """Polls predicate until it gives a true value, and returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"gave up after {timeout:g} s waiting for {what or predicate}")
        time.sleep(interval)


def assert_never(predicate, seconds=1.0, what=None, interval=0.05):
    """Fails if predicate gives a true value within the observation window."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            raise AssertionError(f"unexpectedly {what or predicate}: {value!r}")
        if time.monotonic() >= deadline:
            return
        time.sleep(interval)
