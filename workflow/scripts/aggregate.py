#!/usr/bin/python3
"""Summarizes the replicate tables of one cell: mean, standard error and count
per generation (and per deme, pair and class of a long table), seeds, engine
and replicate count. Tables of the built-in model give the summary of
read_summary (the mean histogram, and the Fst of the spectra in its head);
long tables, or any tables with --long, the long summary of
read_long_summary (the Fst of the spectra as rows)."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "tools"))
try:
    from twopop import tab as twopoptab
    import pandas as pd
except ImportError as e:
    sys.exit(f"aggregate: {e}")

FST_COLUMNS = ["replicate", "seed", "gen", "deme", "other", "fst_hudson", "fst_hudson_sample"]
FST_STATS = FST_COLUMNS[5:]


def read_fst(path, seeds):
    """The Fst of sfs.py's file, checked to follow the summary's seeds: a
    frame of FST_COLUMNS, each replicate's rows in the order of the seeds."""
    fst = pd.read_csv(path, sep="\t", dtype={"deme": str, "other": str}, keep_default_na=False,
                      na_values=["nan"])
    if list(fst.columns) != FST_COLUMNS or \
            list(dict.fromkeys(fst["seed"].astype("int64"))) != list(seeds):
        raise ValueError(f"{path}: not the Fst of these replicates, in their order")
    return fst


def fst_extra(fst):
    """The Fst of the last generation of the spectra, one value per replicate,
    as the built-in summary's head holds them."""
    last = fst[fst["gen"] == fst["gen"].max()]
    return {name: last[name].astype(float).tolist() for name in FST_STATS}


def fst_rows(fst, tables):
    """The Fst of every generation of the spectra as rows of a long summary's
    values (LONG_KEYS, replicate, value); the time ago from the tables' rows."""
    if fst.empty:
        return None
    with_rows = [t for t in tables if len(t)]
    if not with_rows:
        raise ValueError("the tables have no row to place the spectra's generations in time")
    x = int(with_rows[0]["gen"].iloc[0] + with_rows[0]["time_ago"].iloc[0])
    keys = fst.assign(time_ago=x - fst["gen"], **{"class": "all"})
    return pd.concat([keys.assign(stat=name, value=keys[name].astype(float))
                      [twopoptab.LONG_KEYS + ["replicate", "value"]] for name in FST_STATS],
                     ignore_index=True)


IND_STATS = ["load", "masked", "hets", "homs"]


def individual_rows(path):
    """A replicate's individuals table as long rows: per sample, deme and
    class the mean and the variance over its individuals of each of
    IND_STATS, as stats ind_<stat>_mean and ind_<stat>_var."""
    ind = twopoptab.read_individuals(path)
    keys = ["seed", "gen", "time_ago", "deme", "class"]
    g = ind.groupby(keys, sort=False)[IND_STATS]
    parts = []
    for how, agg in (("mean", g.mean()), ("var", g.var())):
        for stat in IND_STATS:
            parts.append(agg[stat].rename("value").reset_index()
                         .assign(other=".", stat=f"ind_{stat}_{how}"))
    return pd.concat(parts, ignore_index=True)[twopoptab.LONG_COLUMNS]


def joined(table, more):
    """A replicate's long rows with more rows of the same run, in the order
    of their generations (each generation's own rows first)."""
    if not more:
        return table
    out = pd.concat([table] + more, ignore_index=True)
    out = out.sort_values("gen", kind="mergesort", ignore_index=True)
    out.attrs = table.attrs
    return out


def long_summary(paths, seeds, engine, fst, samples=(), individuals=()):
    """The long summary of the tables (built-in ones as long rows, with the
    statistics of their samples' own tables), with the individuals' means
    and variances and the Fst of the spectra."""
    tables = [twopoptab.read_long(p) if twopoptab.is_long(p)
              else twopoptab.long_of_table(twopoptab.read_table(p)) for p in paths]
    for k in range(len(tables)):
        more = [twopoptab.read_long(samples[k])] if samples else []
        more += [individual_rows(individuals[k])] if individuals else []
        tables[k] = joined(tables[k], more)
    summary = twopoptab.summarize_long(tables, names=paths, seeds=seeds, engine=engine)
    if fst is not None:
        rows = fst_rows(fst, tables)
        if rows is not None:
            attrs = summary.attrs
            summary = pd.concat([summary, twopoptab.summarize_values(rows)], ignore_index=True)
            summary = summary.sort_values("gen", kind="mergesort", ignore_index=True)
            summary.attrs = attrs
    return summary


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--seeds", required=True, type=lambda x: [int(s) for s in x.split(",")],
                    help="comma-separated seeds the tables were run with, in their order")
    ap.add_argument("--engine", help="the engine every table must come from")
    ap.add_argument("--fst", help="Fst per replicate (from sfs.py), for the summary")
    ap.add_argument("--long", action="store_true",
                    help="write the long summary of the built-in model's tables too")
    ap.add_argument("--samples", type=lambda x: x.split(","), default=[],
                    help="the built-in model's sample statistics tables, one per table")
    ap.add_argument("--individuals", type=lambda x: x.split(","), default=[],
                    help="the individuals tables, one per table")
    ap.add_argument("--out", required=True)
    ap.add_argument("tables", nargs="+")
    a = ap.parse_args(argv)
    try:
        fst = read_fst(a.fst, a.seeds) if a.fst else None
        if a.long or twopoptab.is_long(a.tables[0]):
            summary = long_summary(a.tables, a.seeds, a.engine, fst, a.samples, a.individuals)
            twopoptab.write_long_summary(summary, a.out)
            return 0
        tables = [twopoptab.read_table(p) for p in a.tables]
        summary = twopoptab.summarize(tables, names=a.tables, seeds=a.seeds, engine=a.engine)
        if fst is not None:
            summary = summary._replace(extra=fst_extra(fst))
    except (OSError, ValueError) as e:
        print(f"aggregate: {e}", file=sys.stderr)
        return 1
    twopoptab.write_summary(summary, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
