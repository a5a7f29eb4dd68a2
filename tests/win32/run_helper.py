#!/usr/bin/env python3
"""Runs one of the Windows check programs under Wine on Xvfb and passes on its verdict.

  run_helper.py --helpers DIR --prefix DIR --program NAME [--fixtures]

icon_check takes the helper folder (its fixture modules) as its argument; --fixtures says so.
"""
import argparse
import os
import sys

from wine_session import wine_session


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--fixtures", action="store_true")
    args = parser.parse_args()
    program = os.path.join(args.helpers, args.program)
    if not os.path.exists(program):
        sys.exit(program + " is missing: build the Windows program first (build-win)")
    with wine_session(args.prefix) as session:
        session.set_dpi(96)
        arguments = []
        if args.fixtures:
            arguments.append(session.wine(["winepath", "-w", args.helpers]).stdout.strip())
        result = session.wine([program] + arguments, timeout=120)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0 or "ok" not in result.stdout:
        sys.exit("%s failed with status %d" % (args.program, result.returncode))


if __name__ == "__main__":
    main()
