"""The Windows test drivers' checks: each prints its outcome and the run goes on, so that one
run shows every failure; finish() then ends the run with their count."""

import sys

failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message)
    if not condition:
        failures.append(message)


def finish():
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
