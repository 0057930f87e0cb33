#!/usr/bin/python3
"""Summarizes the replicate tables of one parameter set: mean, standard error
and count per generation, mean histogram, seeds, engine and replicate count."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "tools"))
try:
    import twopoptab
except ImportError as e:
    sys.exit(f"aggregate: {e}")


def read_fst(path, seeds):
    """The Fst columns of sfs.py's file, checked to follow the summary's seeds."""
    with open(path, encoding="ascii") as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    head, rows = lines[0], lines[1:]
    if head[:2] != ["replicate", "seed"] or [int(r[1]) for r in rows] != list(seeds):
        raise ValueError(f"{path}: not the Fst of these replicates, in their order")
    return {name: [float(r[k]) for r in rows] for k, name in enumerate(head) if k >= 2}


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--seeds", required=True, type=lambda x: [int(s) for s in x.split(",")],
                    help="comma-separated seeds the tables were run with, in their order")
    ap.add_argument("--engine", help="the engine every table must come from")
    ap.add_argument("--fst", help="Fst per replicate (from sfs.py), for the summary's head")
    ap.add_argument("--out", required=True)
    ap.add_argument("tables", nargs="+")
    a = ap.parse_args(argv)
    try:
        tables = [twopoptab.read_table(p) for p in a.tables]
        summary = twopoptab.summarize(tables, names=a.tables, seeds=a.seeds, engine=a.engine)
        if a.fst:
            summary = summary._replace(extra=read_fst(a.fst, summary.seeds))
    except (OSError, ValueError) as e:
        print(f"aggregate: {e}", file=sys.stderr)
        return 1
    twopoptab.write_summary(summary, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
