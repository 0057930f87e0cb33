#!/usr/bin/python3
"""Writes how a parameter set's tables were made: engine, twopop --version,
master seed, the whole config and each replicate's seed and command."""

import argparse
import json
import os
import subprocess
import sys

try:
    import grid
    grid.twopoptab.require("yaml")
except ImportError as e:
    sys.exit(f"provenance: {e}")
import yaml  # noqa: E402

HEAD = """\
# How the tables of this folder were made. Each command ran in workdir and
# wrote its table under the name it shows; the workflow renamed the table to
# its own name when the run had ended well.
"""


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--twopop", required=True)
    ap.add_argument("--config", required=True, type=json.loads, help="the config as JSON")
    ap.add_argument("--point", required=True, help="the parameter set's folder name")
    ap.add_argument("--out", required=True)
    a = ap.parse_args(argv)
    r = subprocess.run([a.twopop, "--version"], capture_output=True, text=True)
    if r.returncode != 0:
        print(f"provenance: {a.twopop} --version: {r.stderr.strip()}", file=sys.stderr)
        return 1
    about = grid.provenance(a.config, a.point, a.twopop, r.stdout.strip(), os.getcwd())
    with open(a.out, "w") as f:
        f.write(HEAD)
        yaml.safe_dump(about, f, sort_keys=False, width=1000)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
