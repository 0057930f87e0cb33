#!/usr/bin/python3
"""The grid's table: every cell's parameters as columns (dom NA where a DFE
gives h; the models and the recombination rate "." where there are none)
and each statistic's mean, standard error and count (<stat>_mean,
<stat>_se, <stat>_n) at the statistic's last generation in the cell's long
summary and at each generation of sfs_at (a sample's statistics at the
generation of every sample), one row per cell, generation, deme, pair and
class."""

import argparse
import json
import os
import sys

try:
    import grid
    from twopop import tab as twopoptab
except ImportError as e:
    sys.exit(f"gridtable: {e}")


def labels(cells, key):
    """{file: label} of the files of a model key: the file's name without
    .yaml, with its digest when another file of the grid has the same name."""
    files = sorted({p[key] for p in cells.values() if p[key]})
    name = {f: os.path.basename(f)[:-5] if f.endswith(".yaml") else os.path.basename(f)
            for f in files}
    return {f: name[f] if list(name.values()).count(name[f]) == 1
            else f"{name[f]}-{grid.digest(f)}" for f in files}


def rows_of(summary, at):
    """{(gen, time_ago, deme, other, class): {column: value}} of a long
    summary's values at each statistic's last generation and at the
    generations of at."""
    last = summary.groupby("stat")["gen"].max()
    keep = summary["gen"].isin(at) | (summary["gen"] == summary["stat"].map(last))
    # Every sample's statistics, at each of their generations.
    keep |= summary["stat"].map(grid.is_sample_stat)
    out = {}
    s = summary[keep]
    for *key, stat, mean, se, n in zip(*(s[c] for c in twopoptab.LONG_SUMMARY_COLUMNS)):
        values = out.setdefault(tuple(key), {})
        values[f"{stat}_mean"], values[f"{stat}_se"], values[f"{stat}_n"] = mean, se, n
    return out


def text(x):
    """A cell of the table: integers as integers, other numbers with 10
    significant digits, a missing or undefined value as NA (which R's
    read.delim and pandas' read_csv both read as missing)."""
    if x is None or (isinstance(x, float) and x != x):
        return "NA"
    if isinstance(x, str):
        return x
    if isinstance(x, float):
        return f"{x:.10g}"
    return str(int(x))


def table(config):
    """The lines of grid.tsv."""
    cells = grid.points(config)
    at = grid.sfs_at(config)
    names = {k: labels(cells, k) for k in grid.MODEL_KEYS}
    fixed = {"engine": grid.engine(config), "master_seed": str(grid.master_seed(config)),
             "replicates": str(grid.replicates(config))}
    records, stats = [], []
    for name, p in cells.items():
        path = grid.long_summary(name, p)
        summary = twopoptab.read_long_summary(path)
        # A DFE gives its cells' h: their dom, unused, is missing.
        params = {"cell": name, "engine": fixed["engine"],
                  **{k: names[k][p[k]] if p[k] else "." for k in grid.MODEL_KEYS},
                  grid.RATE_KEY: p[grid.RATE_KEY] or ".",
                  **{k: p[k] for k, _ in grid.ARGS}, **({"dom": "NA"} if p["dfe"] else {}),
                  "master_seed": fixed["master_seed"], "replicates": fixed["replicates"]}
        for key, values in rows_of(summary, at).items():
            records.append((params, key, values))
            for column in values:
                if column.endswith("_mean") and column[:-5] not in stats:
                    stats.append(column[:-5])
    params = list(records[0][0]) if records else ["cell"]
    keys = ["gen", "time_ago", "deme", "other", "class"]
    columns = [f"{s}_{part}" for s in stats for part in ("mean", "se", "n")]
    lines = ["\t".join(params + keys + columns)]
    for p, key, values in records:
        lines.append("\t".join([p[c] for c in params] + [text(k) for k in key]
                               + [text(values.get(c)) for c in columns]))
    return lines


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--config", required=True, type=json.loads, help="the config as JSON")
    ap.add_argument("--out", required=True)
    a = ap.parse_args(argv)
    try:
        lines = table(a.config)
    except (OSError, ValueError) as e:
        print(f"gridtable: {e}", file=sys.stderr)
        return 1
    with open(a.out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
