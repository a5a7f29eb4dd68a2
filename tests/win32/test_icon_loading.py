#!/usr/bin/env python3
"""Runs icon_check.exe, the backend's icon loading against our own fixture icons, under Wine.

  test_icon_loading.py --helpers DIR --prefix DIR
"""
import argparse
import os
import sys

from wine_session import wine_session


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--prefix", required=True)
    args = parser.parse_args()
    check = os.path.join(args.helpers, "korvinel_icon_check.exe")
    if not os.path.exists(check):
        sys.exit(check + " is missing: build the Windows program first (build-win)")
    with wine_session(args.prefix) as session:
        session.set_dpi(96)
        folder = session.wine(["winepath", "-w", args.helpers]).stdout.strip()
        result = session.wine([check, folder], timeout=120)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0 or "ok" not in result.stdout:
        sys.exit("icon_check failed with status %d" % result.returncode)


if __name__ == "__main__":
    main()
