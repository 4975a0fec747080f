#!/usr/bin/env python3
"""Adds up ctest's JUnit files: prints "all: N passed, M failed" and exits 1 when M > 0.

    count_results.py [--failed K] RESULTS.xml...

--failed adds K failures that left no file (a build that failed); a missing or unreadable
file counts as one failure too.
"""

import argparse
import sys
import xml.etree.ElementTree as ElementTree


def count(path):
    """(passed, failed) of one file; a test skipped on purpose is neither."""
    passed = failed = 0
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status, skipped = case.get("status"), case.find("skipped")
        if status == "run" and case.find("failure") is None:
            passed += 1
        elif status == "disabled" or (skipped is not None and
                                      skipped.get("message", "").startswith("SKIP_")):
            continue
        else:
            failed += 1  # failed, timed out, or could not run
    return passed, failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--failed", type=int, default=0)
    parser.add_argument("results", nargs="*")
    args = parser.parse_args()
    passed, failed = 0, args.failed
    for path in args.results:
        try:
            p, f = count(path)
        except (OSError, ElementTree.ParseError) as e:
            print(f"count_results: {path}: {e}", file=sys.stderr)
            p, f = 0, 1
        passed += p
        failed += f
    print(f"all: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
