#!/usr/bin/python3
"""Checks every parameter set of the workflow's config with twopop --check:
one line for each refused, and exit status 1 if any is."""

import argparse
import json
import sys

try:
    import grid
except ImportError as e:
    sys.exit(f"check: {e}")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--twopop", required=True)
    ap.add_argument("--config", required=True, type=json.loads, help="the config as JSON")
    a = ap.parse_args(argv)
    refused = grid.refusals(a.twopop, a.config)
    for line in refused:
        print(f"bad config: {line}", file=sys.stderr)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
