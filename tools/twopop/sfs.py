"""Mutations files of twopop runs, the sample frequency spectra made from
them, and Fst.

read_mutations(path) reads the rows written with --mutations, by the built-in
model (populations 0 and 1) or by a Demes graph (a pair of columns per deme,
demes(muts), with s and h per mutation after a DFE, mutation_classes(muts),
and each mutation's position on the locus after a linked run's origin);
sample_sfs gives the expected joint site frequency spectrum of a sample from
the rows of one generation, of all mutations or of a selection (a class of
s); write_fs/read_fs store a spectrum as the plain-text .fs files of the
diffusion-based inference tools; fst_hudson and fst_hudson_sfs give Hudson's
Fst from the population counts and from a sample's spectrum.
"""

import io
import hashlib
import json
import math
import os
import re
import subprocess
import tempfile
from collections.abc import Mapping
from typing import NamedTuple

import numpy as np
import pandas as pd

from twopop import tab as twopoptab
from twopop.tab import END_MARK, IncompleteError, TableError

MUTATION_COLUMNS = twopoptab.MUTATION_COLUMNS
# A graph run's file with a DFE: each mutation's own selection and dominance
# coefficients, after gen and origin (and pos).
EFFECT_COLUMNS = ["s", "h"]
# A linked run's file (--recombination): each mutation's position on the
# locus, after origin; its rows are in position order within a generation.
POS_COLUMN = "pos"
# The header of a graph run's mutations file, as the refusals name it.
GRAPH_HEADER = "gen origin [pos] [s h] count_<deme> size_<deme> ..."
# Elements of one block of probabilities worked on at once (8 bytes each).
BLOCK = 1 << 20
# The most values (8 bytes each) a spectrum and its projection tables may
# hold: a larger sample is refused with its size, not left to run out of memory.
MAX_CELLS = 10**8


def _blocks(gens):
    """The lengths of the runs of equal values in gens, in order."""
    gens = np.asarray(gens)
    if not len(gens):
        return []
    starts = np.flatnonzero(np.diff(gens)) + 1
    return np.diff(np.concatenate([[0], starts, [len(gens)]])).tolist()


def read_mutations(path):
    """Reads a mutations file, of the built-in model or of a Demes graph.

    A built-in run's file gives a DataFrame of int64 columns
    MUTATION_COLUMNS. A graph run's file gives its own columns: gen and
    origin, pos (int64, a linked run's position on the locus, ascending
    within each generation), s and h (float64) when the run had a DFE, then
    count_<deme> and size_<deme> (int64) of each deme in the graph's order
    (demes(muts) names them). df.attrs holds the version and key=value pairs of the "# twopop"
    line (empty without one), whose classes= gives the edges of the classes
    of s (mutation_classes).

    Leading lines that start with "#" are skipped. The last line must be the
    end mark, "# end rows=N1,N2,...", and the rows of each generation must be
    as many as it says (IncompleteError otherwise); any other file that is not
    a mutations file raises TableError naming it."""
    text = twopoptab._read_text(path, "utf-8", "a twopop mutations file")
    if not text:
        raise TableError(path, "empty file")
    lines = text.split("\n")
    twopoptab.refuse_kind(path, lines, "mutations")
    first = twopoptab._leading_comments(lines)
    header = lines[first]
    graph = None
    if header != "\t".join(MUTATION_COLUMNS):
        graph = _graph_header(path, header, first + 1)
    if header != "\t".join(MUTATION_COLUMNS) and graph is None:
        raise TableError(path, f"not a twopop mutations file: line {first + 1} is not the header "
                               f"'{' '.join(MUTATION_COLUMNS)}' or '{GRAPH_HEADER}'")
    # The end mark counts the rows of each block (one generation's), in file order.
    mark = twopoptab._end_mark(path, lines, first)
    if not re.fullmatch(r"(\d+(,\d+)*)?", mark):
        raise TableError(path, f"line {len(lines) - 1}: the end mark '{lines[-2]}' is not "
                               f"'{END_MARK}' and a comma-separated list of row counts")
    counts = [int(x) for x in mark.split(",")] if mark else []
    body = lines[first + 1:-2]
    if graph is not None:
        muts = _parse_graph_rows(path, body, first + 2, graph)
    elif not body:
        muts = pd.DataFrame({c: pd.Series([], dtype="int64") for c in MUTATION_COLUMNS})
    else:
        muts = _parse_rows(path, body, first + 2)
    # A block of no rows leaves no line to count: only the others are compared.
    written = [n for n in counts if n]
    found = _blocks(muts["gen"])
    if found != written:
        raise IncompleteError(path, f"its end mark counts {sum(counts)} rows in blocks of "
                                    f"{', '.join(map(str, written)) or 'none'}, but it holds "
                                    f"{len(muts)} in blocks of "
                                    f"{', '.join(map(str, found)) or 'none'}")
    muts.attrs = twopoptab._about(lines[:first])
    return muts


def graph_columns(demes, effects=False, pos=False):
    """The columns of a graph run's mutations file of these demes, with s and
    h when effects is true, and a linked run's pos when pos is."""
    return (["gen", "origin"] + ([POS_COLUMN] if pos else []) + (EFFECT_COLUMNS if effects else [])
            + [f"{kind}_{d}" for d in demes for kind in ("count", "size")])


def _graph_header(path, header, line):
    """(demes, has s and h, has pos) of a graph run's header line, or None
    for a line that is not one; TableError for a line that starts as one but
    is not."""
    fields = header.split("\t")
    if fields[:2] != ["gen", "origin"]:
        return None
    pos = fields[2:3] == [POS_COLUMN]
    effects = fields[2 + pos:4 + pos] == EFFECT_COLUMNS
    names = [f[len("count_"):] for f in fields[2 + pos + 2 * effects::2]]
    if (not names or fields != graph_columns(names, effects, pos)
            or not all(re.fullmatch(twopoptab.DEME_NAME, d) for d in names)):
        raise TableError(path, f"line {line}: not the header of a graph run's mutations, "
                               f"'{GRAPH_HEADER}' with a deme's name in each pair")
    repeated = sorted(d for d in set(names) if names.count(d) > 1)
    if repeated:
        raise TableError(path, f"line {line}: deme {repeated[0]} has two pairs of columns")
    return names, effects, pos


def _parse_graph_rows(path, body, line0, graph):
    """The rows of a graph run's file (lines of the file from line0 on), checked."""
    names, effects, pos = graph
    columns = graph_columns(names, effects, pos)
    cells = twopoptab._cells(path, body, columns, line0)
    ints = [c for c in columns if c not in EFFECT_COLUMNS]
    twopoptab._first_bad(path, line0, [
        (c, twopoptab._matches(cells[c], twopoptab.INTEGER if c in ints else twopoptab.NUMBER),
         "not an integer" if c in ints else "not a finite number") for c in columns])
    muts = pd.DataFrame({c: (twopoptab._integers(path, cells, c, line0) if c in ints
                             else cells[c].astype("float64")) for c in columns})
    _check_rows(path, muts, line0, [(f"count_{d}", f"size_{d}") for d in names])
    if pos:
        _check_positions(path, muts, line0)
    return muts


def _check_positions(path, muts, line0):
    """A linked run's positions: none below 0, and in ascending order within
    each generation's rows (several mutations may share a position)."""
    p = muts[POS_COLUMN].to_numpy()
    g = muts["gen"].to_numpy()
    bad = p < 0
    bad[1:] |= (p[1:] < p[:-1]) & (g[1:] == g[:-1])
    if bad.any():
        k = int(np.argmax(bad))
        what = "below 0" if p[k] < 0 else f"below the row before's {p[k - 1]}: rows out of order"
        raise TableError(path, f"line {line0 + k}: pos: {p[k]} is {what}")


def builtin_rows(muts):
    """The rows of a run of the built-in schedule in the general model (with a
    DFE or linked: demes pop0 and pop1, "demes=builtin" on the comment line)
    in the built-in model's columns, pos, s and h kept: pop1 is not alive up to the split,
    where the built-in model's rows give the one population twice, so there
    both are pop0's."""
    if demes(muts) != ["pop0", "pop1"] or muts.attrs.get("demes") != "builtin":
        raise ValueError("not the rows of a run of the built-in schedule (demes pop0 and pop1, "
                         "demes=builtin)")
    one = muts["size_pop1"] == 0
    out = pd.DataFrame({
        "gen": muts["gen"], "count0": muts["count_pop0"],
        "count1": muts["count_pop1"].where(~one, muts["count_pop0"]),
        "size0": muts["size_pop0"], "size1": muts["size_pop1"].where(~one, muts["size_pop0"]),
        "origin": muts["origin"]})
    for c in [POS_COLUMN] + EFFECT_COLUMNS:
        if c in muts.columns:
            out[c] = muts[c]
    out.attrs = dict(muts.attrs)
    return out


def demes(muts):
    """The demes of a graph run's rows, in the graph's order (from the
    count_<deme> columns); None for the built-in model's rows."""
    if "count0" in muts.columns:
        return None
    return [c[len("count_"):] for c in muts.columns if c.startswith("count_")]


def _parse_rows(path, body, line0):
    """The rows of body (lines of the file from line0 on), checked."""
    for k, line in enumerate(body):
        if line.count("\t") != len(MUTATION_COLUMNS) - 1:
            raise TableError(path, f"line {line0 + k}: {line.count(chr(9)) + 1} fields, "
                                   f"expected {len(MUTATION_COLUMNS)}")
    try:
        muts = pd.read_csv(io.StringIO("\n".join(body)), sep="\t", header=None,
                           names=MUTATION_COLUMNS, dtype="int64")
    except (ValueError, pd.errors.ParserError):
        muts = None
    if muts is None or len(muts) != len(body):
        # Find the first line that is not six integers, to name it.
        for k, line in enumerate(body):
            if not all(re.fullmatch(r"-?\d+", x) for x in line.split("\t")):
                raise TableError(path, f"line {line0 + k}: not six integers")
        raise TableError(path, "unreadable rows")
    _check_rows(path, muts, line0, [("count0", "size0"), ("count1", "size1")])
    return muts


def _check_rows(path, muts, line0, pairs):
    """Counts within their sizes (pairs of count and size columns), origins
    not after the generation, one size of each population per generation."""
    bad = muts["origin"] > muts["gen"]
    for count, size in pairs:
        bad |= (muts[count] < 0) | (muts[count] > muts[size])
    if bad.any():
        k = int(np.argmax(bad.to_numpy()))
        raise TableError(path, f"line {line0 + k}: a count outside 0..size or an origin "
                               f"after the generation")
    sizes = muts.groupby("gen")[[size for _, size in pairs]].nunique()
    if (sizes > 1).any().any():
        gen = sizes.index[(sizes > 1).any(axis=1)][0]
        raise TableError(path, f"generation {gen}: rows with different population sizes")


def classify(s, edges=twopoptab.DEFAULT_CLASS_EDGES):
    """The class of each selection coefficient of s (an array) among
    twopoptab.class_names(edges): neutral for s = 0, beneficial for s > 0, and
    for s < 0 the interval of |s| between the edges, an |s| equal to an edge
    in the class above it."""
    s = np.asarray(s, dtype=float)
    names = np.array(twopoptab.class_names(edges), dtype=object)
    # Classes 1 .. len(edges) + 1 are the intervals: the count of edges at or
    # below |s|, plus one.
    k = np.searchsorted(np.asarray(edges, dtype=float), np.abs(s), side="right") + 1
    k = np.where(s == 0, 0, np.where(s > 0, len(names) - 1, k))
    return names[k]


def mutation_classes(muts, edges=None):
    """The class of s of each row of a graph run's rows with a DFE (a Series
    on muts' index), by the edges of the file's classes= (muts.attrs) unless
    edges are given."""
    if "s" not in muts.columns:
        raise ValueError("no s column: the run had no DFE (--dfe), so its mutations have "
                         "no classes of s")
    if edges is None:
        edges = twopoptab.class_edges(muts.attrs)
    return pd.Series(classify(muts["s"], edges), index=muts.index, name="class")


# The classes that the workflow's selected.fs counts: every class of s but
# neutral, the beneficial one too.
SELECTED = "selected"


def class_mask(muts, classes, kinds=None):
    """Which rows of a graph run's rows with a DFE are of the classes named
    by classes: a class of s (mutation_classes), "selected" for every class
    but neutral, or a comma-separated list of them; a boolean array.
    ValueError for a name that is none of them. kinds, when given, is
    mutation_classes(muts), classified once for the masks of many classes."""
    edges = twopoptab.class_edges(muts.attrs)
    if kinds is None:
        kinds = mutation_classes(muts, edges)
    names = twopoptab.class_names(edges)
    wanted = set()
    for name in classes.split(","):
        if name == SELECTED:
            wanted |= set(names) - {"neutral"}
        elif name in names:
            wanted.add(name)
        else:
            raise ValueError(f"no class {name!r}: the classes are {', '.join(names)}, and "
                             f"{SELECTED} (every class but neutral)")
    return kinds.isin(wanted).to_numpy()


def generation(muts, gen=None):
    """The rows of generation gen (by default the last one in muts)."""
    if gen is None:
        if muts.empty:
            return muts
        gen = int(muts["gen"].max())
    rows = muts[muts["gen"] == gen]
    if rows.empty:
        present = sorted(set(int(g) for g in muts["gen"]))
        raise ValueError(f"no mutations of generation {gen} (generations present: "
                         f"{', '.join(map(str, present)) or 'none'})")
    return rows


def _one_generation(muts):
    gens = muts["gen"].unique()
    if len(gens) > 1:
        raise ValueError(f"rows of {len(gens)} generations; select one with generation(muts, gen)")
    return int(gens[0]) if len(gens) else None


def _check_sample(n, name):
    if isinstance(n, bool) or not isinstance(n, (int, np.integer)) or n < 1:
        raise ValueError(f"{name}: {n!r} is not a positive integer")
    return int(n)


def hypergeom_pmf(counts, size, n):
    """P(k derived copies among n chromosomes drawn without replacement from
    size chromosomes of which counts carry the derived allele), k = 0..n: an
    array of len(counts) rows and n + 1 columns.

    Each row is built from the ratios P(k)/P(k-1) = (c-k+1)(n-k+1) / (k (size-c-n+k))
    as a running sum of logarithms from the lowest k of the support, then
    normalized; no factorial of the size is formed."""
    counts = np.asarray(counts, dtype=np.int64)
    if n > size:
        raise ValueError(f"a sample of {n} is larger than the population of {size}")
    k = np.arange(n + 1, dtype=np.int64)
    out = np.empty((len(counts), n + 1))
    step = max(1, BLOCK // (n + 1))
    for a in range(0, len(counts), step):
        c = counts[a:a + step, None]
        lo = np.maximum(0, n - (size - c))
        hi = np.minimum(n, c)
        kk = k[None, 1:]
        inside = (kk > lo) & (kk <= hi)
        with np.errstate(divide="ignore", invalid="ignore"):
            ratio = (np.log(np.where(inside, c - kk + 1, 1).astype(float))
                     + np.log(np.where(inside, n - kk + 1, 1).astype(float))
                     - np.log(np.where(inside, kk, 1).astype(float))
                     - np.log(np.where(inside, size - c - n + kk, 1).astype(float)))
        logp = np.concatenate([np.zeros((len(c), 1)), np.cumsum(ratio, axis=1)], axis=1)
        support = (k[None, :] >= lo) & (k[None, :] <= hi)
        logp = np.where(support, logp, -np.inf)
        p = np.exp(logp - logp.max(axis=1, keepdims=True))
        out[a:a + step] = p / p.sum(axis=1, keepdims=True)
    return out


def _projected(counts, size, n, weights=None):
    """Sum over mutations of their sample distributions: the expected
    one-population spectrum of a sample of n (computed once per distinct count)."""
    values, inverse = np.unique(np.asarray(counts, dtype=np.int64), return_inverse=True)
    mult = np.bincount(inverse, weights=weights, minlength=len(values))
    return mult @ hypergeom_pmf(values, size, n)


def one_population(gen):
    """Whether the populations are still one at gen (up to the schedule's
    splitgen): their rows then hold the same counts out of the same size."""
    return gen <= twopoptab.schedule()["splitgen"]


def check_sample(gen, size0, size1, n0, n1):
    """Refuses (ValueError) a sample larger than the populations of gen, whose
    sizes are size0 and size1; before the split the two samples are drawn
    from the one population together."""
    if one_population(gen):
        if n0 + n1 > size0:
            raise ValueError(f"n0 + n1 = {n0 + n1} is larger than the population of {size0} "
                             f"(generation {gen}, before the split the samples are drawn "
                             f"from one population)")
        return
    for n, size, pop in ((n0, size0, 0), (n1, size1, 1)):
        if n > size:
            raise ValueError(f"n{pop} = {n} is larger than population {pop}'s size {size} "
                             f"at generation {gen}")


def _check_cells(muts, gen, n0, n1):
    """Refuses (ValueError, with the size) a spectrum whose arrays would hold
    more than MAX_CELLS values: the spectrum itself and, for the rows of gen,
    the projections of each distinct count."""
    cells = (n0 + 1) * (n1 + 1)
    total = cells
    if gen is not None and one_population(gen):
        n = n0 + n1
        total += (muts["count0"].nunique() + n0 + 1) * (n + 1)
    elif gen is not None:
        d0, d1 = muts["count0"].nunique(), muts["count1"].nunique()
        total += d0 * (n0 + 1) + d1 * (n1 + 1) + d0 * (n1 + 1)
    if total > MAX_CELLS:
        raise ValueError(f"samples of {n0} and {n1}: the spectrum of {n0 + 1} x {n1 + 1} = "
                         f"{cells} cells and its projections would hold {total} values "
                         f"({total * 8 / 1e9:.3g} GB), above the limit of {MAX_CELLS}")


def sample_sfs(muts, sizes, n1=None, *, select=None):
    """Expected joint site frequency spectrum of a sample from the rows of one
    generation: entry [i, j, ...] is the expected number of mutations with i
    derived copies in the first sample, j in the second, and so on.

    Of a graph run's rows, sizes gives the sample of each deme, as a mapping
    {deme: n} or a list of (deme, n) pairs: any demes of the file, each once,
    in the order of the spectrum's axes. Of the built-in model's rows,
    sample_sfs(muts, n0, n1) samples n0 chromosomes of population 0 and n1 of
    population 1.

    select, when given, keeps the rows whose mutations are counted: a
    boolean mask of len(muts), or the classes of s that class_mask takes (a
    class, "selected" or a comma-separated list; the rows need an s
    column). The sample is checked against the sizes of the generation
    whatever the selection.

    Each mutation's counts are projected exactly (hypergeometric sampling
    without replacement, independently in each deme or population). While
    the built-in model's populations are one (up to the schedule's splitgen),
    the two samples are disjoint draws from that one population. A sample
    larger than its population at that generation (a deme not alive then has
    size 0), or one whose spectrum would hold more than MAX_CELLS values, is
    refused (ValueError) before anything is allocated."""
    keep = _selection(muts, select)
    graph = demes(muts)
    if graph is None:
        if n1 is None or isinstance(sizes, (Mapping, list, tuple)):
            raise ValueError("a built-in run's rows: give the two sample sizes, "
                             "sample_sfs(muts, n0, n1)")
        return _sample_sfs_builtin(muts, sizes, n1, keep)
    if n1 is not None or not isinstance(sizes, (Mapping, list, tuple)):
        raise ValueError(f"a graph run's rows (demes {', '.join(graph)}): give a sample size "
                         f"per deme, sample_sfs(muts, {{deme: n, ...}})")
    return _sample_sfs_graph(muts, _deme_samples(graph, sizes), keep)


def _selection(muts, select):
    """The boolean mask of the rows that select keeps (all rows for None)."""
    if select is None:
        return np.ones(len(muts), dtype=bool)
    if isinstance(select, str):
        return class_mask(muts, select)
    mask = np.asarray(select)
    if mask.dtype != bool or mask.shape != (len(muts),):
        raise ValueError(f"select: not a boolean mask of the {len(muts)} rows, nor a class name")
    return mask


def _sample_sfs_builtin(muts, n0, n1, keep):
    """The spectrum of samples of n0 and n1 of the built-in model's rows."""
    n0 = _check_sample(n0, "n0")
    n1 = _check_sample(n1, "n1")
    gen = _one_generation(muts)
    if gen is not None:
        size0, size1 = int(muts["size0"].iloc[0]), int(muts["size1"].iloc[0])
        check_sample(gen, size0, size1, n0, n1)
    _check_cells(muts, gen, n0, n1)
    sfs = np.zeros((n0 + 1, n1 + 1))
    muts = muts if keep.all() else muts[keep]
    if gen is None or muts.empty:
        return sfs
    if one_population(gen):
        # One population: the n0 + n1 sampled chromosomes, then the split of
        # their t derived copies between the first n0 and the other n1.
        n = n0 + n1
        both = _projected(muts["count0"], size0, n)
        split = hypergeom_pmf(np.arange(n + 1), n, n0)   # [t, i]
        for t in range(n + 1):
            i = np.arange(max(0, t - n1), min(n0, t) + 1)
            sfs[i, t - i] += both[t] * split[t, i]
        return sfs
    # Each distinct count is projected once; the mutations then pick their rows.
    values0, index0 = np.unique(muts["count0"].to_numpy(dtype=np.int64), return_inverse=True)
    values1, index1 = np.unique(muts["count1"].to_numpy(dtype=np.int64), return_inverse=True)
    pmf0 = hypergeom_pmf(values0, size0, n0)
    pmf1 = hypergeom_pmf(values1, size1, n1)
    # weights[u, j]: the sum over mutations with the u-th count in population
    # 0 of their probabilities of j copies in the second sample.
    weights = np.empty((len(values0), n1 + 1))
    for j in range(n1 + 1):
        weights[:, j] = np.bincount(index0, weights=pmf1[index1, j], minlength=len(values0))
    sfs += pmf0.T @ weights
    return sfs




def _deme_samples(graph, sizes):
    """The (deme, n) pairs of sizes, checked against the file's demes."""
    pairs = list(sizes.items()) if isinstance(sizes, Mapping) else list(sizes)
    if not pairs:
        raise ValueError("no deme to sample")
    out = []
    for pair in pairs:
        if not isinstance(pair, (list, tuple)) or len(pair) != 2:
            raise ValueError(f"sample sizes: {pair!r} is not a pair of a deme and a size")
        deme, n = pair
        if deme not in graph:
            raise ValueError(f"no deme {deme!r} in the file (its demes: {', '.join(graph)})")
        if deme in (d for d, _ in out):
            raise ValueError(f"deme {deme} is sampled twice")
        out.append((deme, _check_sample(n, f"n of {deme}")))
    return out


def _sample_sfs_graph(muts, samples, keep):
    """The joint spectrum of independent samples of the demes of a graph
    run's rows: each mutation adds the outer product of its sample
    distributions in the demes, rows of equal counts once with their number."""
    gen = _one_generation(muts)
    shape = tuple(n + 1 for _, n in samples)
    if gen is not None:
        for deme, n in samples:
            size = int(muts[f"size_{deme}"].iloc[0])
            if n > size:
                raise ValueError(f"n of {deme} = {n} is larger than {deme}'s size {size} at "
                                 f"generation {gen}" + (" (not alive then)" if size == 0 else ""))
    # The projections of each deme's distinct counts, and the widest partial
    # product of one row (the axes but the last) that the blocks below hold.
    distinct = [muts[f"count_{d}"].nunique() for d, _ in samples]
    cells = math.prod(shape)
    total = cells + sum(u * m for u, m in zip(distinct, shape)) + math.prod(shape[:-1])
    if total > MAX_CELLS:
        what = ", ".join(f"{n} of {d}" for d, n in samples)
        raise ValueError(f"samples of {what}: the spectrum of {' x '.join(map(str, shape))} = "
                         f"{cells} cells and its projections would hold {total} values "
                         f"({total * 8 / 1e9:.3g} GB), above the limit of {MAX_CELLS}")
    muts = muts if keep.all() else muts[keep]
    if gen is None or muts.empty:
        return np.zeros(shape)
    pmfs, index = [], []
    for deme, n in samples:
        values, inverse = np.unique(muts[f"count_{deme}"].to_numpy(dtype=np.int64),
                                    return_inverse=True)
        pmfs.append(hypergeom_pmf(values, int(muts[f"size_{deme}"].iloc[0]), n))
        index.append(inverse)
    keys, mult = np.unique(np.stack(index, axis=1), axis=0, return_counts=True)
    rows = [pmf[keys[:, a]] for a, pmf in enumerate(pmfs)]
    if len(rows) == 1:
        return mult @ rows[0]
    lead = math.prod(shape[:-1])
    sfs = np.zeros((lead, shape[-1]))
    step = max(1, BLOCK // lead)
    for a in range(0, len(keys), step):
        # Row-major partial products over the leading axes, then the last axis.
        part = rows[0][a:a + step] * mult[a:a + step, None]
        for r in rows[1:-1]:
            part = (part[:, :, None] * r[a:a + step, None, :]).reshape(len(part), -1)
        sfs += part.T @ rows[-1][a:a + step]
    return sfs.reshape(shape)


# The one-step run that sizes_at asks of twopop: a mutation input of
# PROBE_MU * PROBE_LEN = 0.03 per chromosome of the unscaled size. A
# population of at least one chromosome after scaling stands for at least
# 2/3 of the smallest size of the schedule (2064) in that step, so its
# Poisson number of new mutations has a mean above 41 and is 0 with a
# probability below e^-41; the largest sizes (about a million chromosomes
# each) give some 60000 rows, far below the table's capacity.
PROBE_MU, PROBE_LEN = "3e-5", "1000"


def _one_step(program, options, mu, gen, speedup, what):
    """The mutations file's rows of a run of twopop (with these options) of
    the one step at gen, at this speed-up, with mutation rate mu over
    PROBE_LEN base pairs and s 0."""
    with tempfile.TemporaryDirectory(prefix="twopop-sizes-") as d:
        muts, table = os.path.join(d, "m.tsv"), os.path.join(d, "t.tsv")
        # From gen at this speed-up, switching in that first step (-burnin2 - 1
        # is gen) to a speed-up that passes the last generation: one step.
        cmd = [program, *options, "--seed", "1", "--mutations", muts, mu, "0", "0.5", PROBE_LEN,
               str(-gen), str(-gen - 1), str(speedup), str(2**31 - 1), table]
        try:
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        except (OSError, subprocess.SubprocessError) as e:
            raise twopoptab.ProgramError(f"{program}: {e}") from None
        if r.returncode != 0:
            said = (r.stderr.strip().splitlines() or [f"exit status {r.returncode}"])[-1]
            raise twopoptab.ProgramError(f"{program} ({what}): {said}")
        return read_mutations(muts)


# The option that makes a probe's run the linked model's, whose sizes are
# twice its individuals (the sizes divided by a speed-up rounded to whole
# individuals): any rate gives the same sizes.
LINKED_PROBE = ["--recombination", "0.5"]


def sizes_at(gen, speedup, program=None, linked=False):
    """The population sizes (size0, size1) of gen's step at this speed-up, as
    a mutations file gives them for gen, asked of twopop: a run of that one
    step writes its new mutations, whose rows carry the sizes (of the linked
    model's run when linked). (0, 0) when the step has no row: both sizes
    round to 0 at this speed-up."""
    program = program or twopoptab.find_twopop()
    rows = _one_step(program, ["--engine", "fast"] + (LINKED_PROBE if linked else []), PROBE_MU,
                     gen, speedup, f"the sizes of generation {gen} at speed-up {speedup}")
    if linked and len(rows):
        rows = builtin_rows(rows)
    if rows.empty:
        return 0, 0
    if set(rows["gen"]) != {gen}:
        raise twopoptab.ProgramError(f"{program}: a run of the one step at generation {gen} "
                                     f"wrote rows of generations {sorted(set(rows['gen']))}")
    return int(rows["size0"].iloc[0]), int(rows["size1"].iloc[0])


def marginals(sfs):
    """The one-population spectra of a joint spectrum, one per axis: (population
    0, population 1) of the built-in model's, the demes in order of a graph's."""
    sfs = np.asarray(sfs)
    return tuple(sfs.sum(axis=tuple(b for b in range(sfs.ndim) if b != a))
                 for a in range(sfs.ndim))


class Spectrum(NamedTuple):
    data: np.ndarray
    mask: np.ndarray      # True where masked
    pop_ids: list
    folded: bool


def fold_sfs(sfs):
    """The folded form of an unfolded spectrum and its mask: each entry of
    more derived copies in all than half the chromosomes added to its
    complement (n - i in every sample) and masked, an entry of exactly half
    the mean of itself and its complement, and the corners masked."""
    data = np.asarray(sfs, dtype=float)
    n = sum(d - 1 for d in data.shape)
    total = sum(np.ogrid[tuple(slice(0, d) for d in data.shape)])
    rev = data[tuple(slice(None, None, -1) for _ in data.shape)]
    folded = data + rev
    folded = np.where(2 * total == n, folded / 2.0, folded)
    out = 2 * total > n
    folded[out] = 0.0
    mask = out.copy()
    mask.flat[0] = True
    mask.flat[-1] = mask.flat[-1] or out.flat[-1]
    return folded, mask


def write_fs(sfs, path, pop_ids, comments=(), fold=False):
    """Writes a spectrum as a .fs text file: comment lines, the dimensions
    with "unfolded" (or "folded", fold_sfs's form, when fold) and the quoted
    population ids, the values in row-major order, and the mask (unfolded, 1
    for the two corners: mutations absent from every sample or present in
    all of it; folded, fold_sfs's)."""
    data = np.asarray(sfs, dtype=float)
    pop_ids = list(pop_ids)
    if len(pop_ids) != data.ndim:
        raise ValueError(f"{len(pop_ids)} population ids for a spectrum of {data.ndim} dimensions")
    for p in pop_ids:
        if not p or re.search(r'[\s"]', p):
            raise ValueError(f"population id {p!r}: must be non-empty, without blanks or quotes")
    if not np.all(np.isfinite(data)):
        raise ValueError("the spectrum holds a value that is not a finite number")
    if fold:
        data, fmask = fold_sfs(data)
        mask = fmask.ravel().astype(int)
    else:
        mask = np.zeros(data.size, dtype=int)
        mask[[0, -1]] = 1
    lines = [f"# {c}" for c in comments]
    lines.append(" ".join(str(d) for d in data.shape) + (" folded " if fold else " unfolded ")
                 + " ".join(f'"{p}"' for p in pop_ids))
    # repr gives the shortest text that reads back as the same double.
    lines.append(" ".join(repr(float(x)) for x in data.ravel()))
    lines.append(" ".join(str(m) for m in mask))
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def sidecar_path(fs_path):
    """The JSON sidecar beside a .fs file: its name with .json for .fs."""
    root, ext = os.path.splitext(fs_path)
    return (root if ext == ".fs" else fs_path) + ".json"


def model_file(path, digest=None):
    """What a sidecar says of a model file: its path, stem (its name without
    .yaml) and the first 16 hex digits of the SHA-256 of its bytes (or,
    where the file cannot be read, digest: a run's own); None for none."""
    if not path:
        return None
    stem = os.path.basename(path)
    stem = stem[:-5] if stem.endswith(".yaml") else stem
    try:
        with open(path, "rb") as f:
            sha = hashlib.sha256(f.read()).hexdigest()[:16]
    except OSError:
        sha = None
    return {"path": path, "stem": stem, "sha256": sha, "digest": digest}


def linkage(about):
    """What a sidecar says of a run's recombination, from its first line's
    pairs: None for independent sites, {"rate": R} or {"map": model_file}."""
    if "recombination" in about:
        return {"rate": float(about["recombination"])}
    if "recombination_map" in about:
        return {"map": model_file(about["recombination_map"])}
    return None


def write_sidecar(fs_path, *, mu, length, target, sizes, replicates, generation, cls="all",
                  folded=False, demes=None, dfe=None, recombination=None, expected=False):
    """Writes the JSON sidecar of fs_path (sidecar_path): what an inference
    call needs beside the spectrum. mu and length the run's (None where not
    known), target the class's share of new mutations (1 for all), so that
    theta per chromosome is 4 N mu length target; sizes {deme: chromosomes};
    demes and dfe as model_file gives them, recombination as linkage does.
    Returns its path."""
    out = sidecar_path(fs_path)
    doc = {"fs": os.path.basename(fs_path), "folded": bool(folded), "expected": bool(expected),
           "mu": mu, "len": length, "class": cls, "target": target,
           "target_len": None if length is None or target is None else length * target,
           "sample_sizes": dict(sizes), "replicates": replicates, "generation": generation,
           "demes": demes, "dfe": dfe, "recombination": recombination}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")
    return out


def read_fs(path):
    """Reads a .fs text file into Spectrum(data, mask, pop_ids, folded)."""
    text = twopoptab._read_text(path, "utf-8", "a spectrum file")
    twopoptab.refuse_kind(path, text.split("\n"), "spectrum")
    lines = [line for line in text.split("\n") if not line.startswith("#")]
    while lines and lines[-1].strip() == "":
        lines.pop()
    if len(lines) != 3:
        raise TableError(path, f"not a spectrum file: {len(lines)} lines besides comments, "
                               f"expected 3 (dimensions, values, mask)")
    head = lines[0].split('"')[0].split()
    if not head or head[-1] not in ("folded", "unfolded"):
        raise TableError(path, "not a spectrum file: the first line does not give the "
                               "dimensions and 'folded' or 'unfolded'")
    try:
        shape = tuple(int(x) for x in head[:-1])
    except ValueError:
        raise TableError(path, "dimensions are not integers") from None
    pop_ids = lines[0].split('"')[1::2] or None
    size = math.prod(shape)
    try:
        data = np.array([float(x) for x in lines[1].split()])
        mask = np.array([int(x) for x in lines[2].split()])
    except ValueError as e:
        raise TableError(path, f"unreadable values or mask: {e}") from None
    if len(data) != size or len(mask) != size:
        raise TableError(path, f"{len(data)} values and {len(mask)} mask entries for "
                               f"dimensions {' x '.join(map(str, shape))}")
    return Spectrum(data.reshape(shape), mask.reshape(shape).astype(bool), pop_ids,
                    head[-1] == "folded")


def _ratio(num, den):
    return num / den if den > 0 else math.nan


def fst_hudson(muts, pair=None):
    """Hudson's Fst between two populations from the rows of one generation,
    as a ratio of averages over mutations: the sum of (p0 - p1)^2 over the
    sum of p0 (1 - p1) + p1 (1 - p0), with p the population frequencies
    count / size. nan without mutations.

    The built-in model's populations 0 and 1; of a graph run's rows, the
    demes of pair (which may be left out when the file has two demes), both
    alive at that generation."""
    gen = _one_generation(muts)
    graph = demes(muts)
    if graph is None:
        if pair is not None:
            raise ValueError("a built-in run's rows: Fst is that of populations 0 and 1, "
                             "without a pair of demes")
        columns = [("count0", "size0"), ("count1", "size1")]
    else:
        if pair is None and len(graph) != 2:
            raise ValueError(f"a graph run's rows of {len(graph)} demes "
                             f"({', '.join(graph)}): name the pair of demes")
        pair = graph if pair is None else list(pair)
        if len(pair) != 2 or pair[0] == pair[1]:
            raise ValueError(f"pair {pair!r}: not two demes")
        for d in pair:
            if d not in graph:
                raise ValueError(f"no deme {d!r} in the file (its demes: {', '.join(graph)})")
            if gen is not None and muts[f"size_{d}"].iloc[0] == 0:
                raise ValueError(f"deme {d} has no chromosomes at generation {gen} "
                                 f"(not alive then)")
        columns = [(f"count_{d}", f"size_{d}") for d in pair]
    p0, p1 = (muts[c].to_numpy(dtype=float) / muts[z].to_numpy(dtype=float) for c, z in columns)
    return _ratio(np.sum((p0 - p1) ** 2), np.sum(p0 * (1 - p1) + p1 * (1 - p0)))


def fst_hudson_sfs(sfs, axes=(0, 1)):
    """Hudson's Fst estimated from a joint sample spectrum, as a ratio of
    averages: each cell (i, j) stands for sites with sample frequencies
    i/n0 and j/n1, weighted by its value; the numerator per site is
    (p0 - p1)^2 - p0 (1 - p0)/(n0 - 1) - p1 (1 - p1)/(n1 - 1), which is
    unbiased for (p0 - p1)^2, the denominator p0 (1 - p1) + p1 (1 - p0).
    Needs at least two chromosomes in each sample.

    Of a spectrum of more than two samples, that of the pair of axes (the
    others summed out, which gives the pair's own joint spectrum)."""
    sfs = np.asarray(sfs, dtype=float)
    a, b = axes
    if a == b or not (0 <= a < sfs.ndim and 0 <= b < sfs.ndim):
        raise ValueError(f"axes {axes!r}: not two axes of a spectrum of {sfs.ndim} samples")
    sfs = sfs.sum(axis=tuple(c for c in range(sfs.ndim) if c not in (a, b)))
    sfs = sfs if a < b else sfs.T
    n0, n1 = sfs.shape[0] - 1, sfs.shape[1] - 1
    if n0 < 2 or n1 < 2:
        raise ValueError(f"samples of {n0} and {n1}: Fst needs at least 2 chromosomes in each")
    p0 = (np.arange(n0 + 1) / n0)[:, None]
    p1 = (np.arange(n1 + 1) / n1)[None, :]
    num = (p0 - p1) ** 2 - p0 * (1 - p0) / (n0 - 1) - p1 * (1 - p1) / (n1 - 1)
    den = p0 * (1 - p1) + p1 * (1 - p0)
    return _ratio(np.sum(sfs * num), np.sum(sfs * den))


# Realised sample spectra: one random sample per replicate, as a data set is.

def sample_rng(seed, gen):
    """The generator of a replicate's random samples at generation gen: numpy's
    PCG64 seeded by a SeedSequence of the replicate's seed and the generation
    (each taken modulo 2^64), so that the samples repeat from the seed and
    differ between generations."""
    return np.random.Generator(np.random.PCG64(np.random.SeedSequence(
        [int(seed) % 2**64, int(gen) % 2**64])))


# numpy's hypergeometric takes fewer than 10^9 of each kind; beyond, the
# sample is drawn one chromosome at a time.
HYPERGEOM_LIMIT = 10**9


def _hypergeometric(rng, good, size, n):
    """Derived copies in a sample of n drawn without replacement, per row of
    good derived copies out of size chromosomes (arrays)."""
    good = np.asarray(good, dtype=np.int64)
    size = np.broadcast_to(np.asarray(size, dtype=np.int64), good.shape)
    if not len(good):
        return np.zeros(0, dtype=np.int64)
    if int(size.max()) < HYPERGEOM_LIMIT:
        return rng.hypergeometric(good, size - good, n).astype(np.int64)
    got = np.zeros(len(good), dtype=np.int64)
    left = good.astype(float)
    total = size.astype(float)
    for k in range(n):
        hit = rng.random(len(good)) * (total - k) < left
        got += hit
        left -= hit
    return got


def draw_sample(muts, sizes, n1=None, *, rng):
    """A random sample's derived copies of each mutation of the rows of one
    generation: (counts, ns), counts an int64 array of one row per mutation
    and one column per sample, ns the sample sizes. The samples are those of
    sample_sfs (sizes a mapping or (deme, n) pairs of a graph run's demes, or
    n0 and n1 of the built-in populations), checked the same way; each
    mutation's copies are drawn without replacement (hypergeometric),
    independently in each deme, the demes in the order given; while the
    built-in populations are one, the n0 + n1 chromosomes are drawn from it,
    then split into the first n0 and the other n1."""
    graph = demes(muts)
    gen = _one_generation(muts)
    if graph is None:
        if n1 is None or isinstance(sizes, (Mapping, list, tuple)):
            raise ValueError("a built-in run's rows: give the two sample sizes, "
                             "draw_sample(muts, n0, n1, rng=...)")
        n0, n1 = _check_sample(sizes, "n0"), _check_sample(n1, "n1")
        counts = np.zeros((len(muts), 2), dtype=np.int64)
        if gen is None:
            return counts, (n0, n1)
        size0, size1 = int(muts["size0"].iloc[0]), int(muts["size1"].iloc[0])
        check_sample(gen, size0, size1, n0, n1)
        if one_population(gen):
            both = _hypergeometric(rng, muts["count0"], size0, n0 + n1)
            counts[:, 0] = _hypergeometric(rng, both, n0 + n1, n0)
            counts[:, 1] = both - counts[:, 0]
        else:
            counts[:, 0] = _hypergeometric(rng, muts["count0"], size0, n0)
            counts[:, 1] = _hypergeometric(rng, muts["count1"], size1, n1)
        return counts, (n0, n1)
    if n1 is not None or not isinstance(sizes, (Mapping, list, tuple)):
        raise ValueError(f"a graph run's rows (demes {', '.join(graph)}): give a sample size "
                         f"per deme, draw_sample(muts, {{deme: n, ...}}, rng=...)")
    samples = _deme_samples(graph, sizes)
    counts = np.zeros((len(muts), len(samples)), dtype=np.int64)
    for a, (deme, n) in enumerate(samples):
        if gen is None:
            continue
        size = int(muts[f"size_{deme}"].iloc[0])
        if n > size:
            raise ValueError(f"n of {deme} = {n} is larger than {deme}'s size {size} at "
                             f"generation {gen}" + (" (not alive then)" if size == 0 else ""))
        counts[:, a] = _hypergeometric(rng, muts[f"count_{deme}"], size, n)
    return counts, tuple(n for _, n in samples)


def counts_sfs(counts, ns, keep=None):
    """The spectrum of sampled counts (draw_sample's), of the rows keep
    selects (a boolean mask; all rows without it): entry [i, j, ...] is the
    number of mutations with i copies in the first sample, j in the second.
    Every mutation is counted, so a mutation absent from every sample is in
    the first corner, one in every sampled chromosome in the last."""
    counts = np.asarray(counts, dtype=np.int64)
    if keep is not None:
        counts = counts[np.asarray(keep, dtype=bool)]
    shape = tuple(n + 1 for n in ns)
    flat = np.ravel_multi_index(tuple(counts.T), shape) if len(counts) else np.zeros(0, int)
    return np.bincount(flat, minlength=math.prod(shape)).reshape(shape).astype(float)


def segregating(sfs):
    """The number of sites that segregate in the sample of a spectrum: its
    total without the two corners."""
    sfs = np.asarray(sfs, dtype=float)
    return float(sfs.sum() - sfs.flat[0] - sfs.flat[-1]) if sfs.size > 1 else 0.0


# Graphs: what the workflow asks before any run.

def resolve_graph(path, program=None):
    """The fully resolved graph of a Demes file, as twopop --resolve prints it."""
    import json
    program = program or twopoptab.find_twopop()
    try:
        r = subprocess.run([program, "--demes", path, "--resolve"], capture_output=True,
                           text=True, timeout=60)
    except (OSError, subprocess.SubprocessError) as e:
        raise twopoptab.ProgramError(f"{program}: {e}") from None
    if r.returncode != 0:
        said = (r.stderr.strip().splitlines() or [f"exit status {r.returncode}"])[-1]
        raise ValueError(said)
    return json.loads(r.stdout)


def _generations(t, gentime):
    """A graph's time in generations as twopop rounds it: divided by the
    generation time, halves away from zero."""
    x = t / gentime
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def graph_lastgen(resolved):
    """The last generation of a graph's runs, from its resolved form: with x
    the oldest finite time (a deme's start, an epoch's end, a migration's
    start, a pulse) and y the smallest end time, in generations, x - y."""
    g = resolved.get("generation_time") or 1
    times, ends = [], []
    for d in resolved["demes"]:
        if d["start_time"] != "Infinity":
            times.append(d["start_time"])
        for e in d["epochs"]:
            times.append(e["end_time"])
            ends.append(e["end_time"])
    for m in resolved.get("migrations", []):
        if m["start_time"] != "Infinity":
            times.append(m["start_time"])
    times += [p["time"] for p in resolved.get("pulses", [])]
    x = max(_generations(t, g) for t in times)
    return x - min(_generations(t, g) for t in ends)


def graph_sizes_at(path, gen, speedup, program=None, linked=False):
    """{deme: size} of a Demes graph's demes at gen's step at this speed-up
    (0 for a deme not alive then), as its mutations file gives them, asked of
    twopop (of the linked model's run when linked): a run of that one step
    writes its new mutations, whose rows carry every deme's size. A step
    without a new mutation (tiny demes) is run again with a larger mutation
    input; {} when still none."""
    program = program or twopoptab.find_twopop()
    for mu in (PROBE_MU, "3e-2"):
        rows = _one_step(program, ["--demes", path] + (LINKED_PROBE if linked else []), mu, gen,
                         speedup,
                         f"the sizes of {path} at generation {gen}, speed-up {speedup}")
        if len(rows):
            break
    if rows.empty:
        return {}
    return {deme: int(rows[f"size_{deme}"].iloc[0]) for deme in demes(rows)}


# The share of new mutations in each class of s, from a DFE file.

def _gamma_p(a, x):
    """The regularized lower incomplete gamma function P(a, x): its series
    below a + 1, its continued fraction (Lentz) above."""
    if x <= 0:
        return 0.0
    if math.isinf(x):
        return 1.0
    lead = a * math.log(x) - x - math.lgamma(a)
    if x < a + 1:
        term = total = 1.0 / a
        k = a
        while abs(term) > abs(total) * 1e-17:
            k += 1
            term *= x / k
            total += term
        return min(1.0, total * math.exp(lead))
    tiny = 1e-300
    b = x + 1 - a
    c, d = 1 / tiny, 1 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        step = d * c
        h *= step
        if abs(step - 1) < 1e-16:
            break
    return max(0.0, 1.0 - math.exp(lead) * h)


def _normal_cdf(z):
    return 0.5 * math.erfc(-z / math.sqrt(2))


def _type_shares(kind, args, edges):
    """The shares of a mutation type's s in the classes of these edges:
    (neutral, [deleterious intervals of |s|], beneficial)."""
    bounds = [0.0] + list(edges) + [math.inf]
    if kind == "f" or (kind == "u" and args[0] == args[1]):
        # One value of s: all of the type in its class.
        names = twopoptab.class_names(edges)
        shares = np.zeros(len(names))
        shares[names.index(classify([args[0]], edges)[0])] = 1
        return shares
    # F(x): the probability that |s| < x for s < 0, and the share of s < 0.
    if kind in ("g", "e"):
        mean = args[0]
        shape = args[1] if kind == "g" else 1.0
        scale = abs(mean) / shape
        below = 1.0 if mean < 0 else 0.0
        cdf = lambda x: below * _gamma_p(shape, x / scale)  # noqa: E731
    elif kind == "n":
        m, sd = args
        below = _normal_cdf(-m / sd)
        cdf = lambda x: below - _normal_cdf((-x - m) / sd)  # noqa: E731
    elif kind == "u":
        lo, hi = args
        below = max(0.0, min(0.0, hi) - lo) / (hi - lo)
        # |s| < x with s < 0: s in (-x, 0) within [lo, hi).
        cdf = lambda x: max(0.0, min(0.0, hi) - max(-x, lo)) / (hi - lo)  # noqa: E731
    elif kind in ("lp", "ln"):
        meanlog, sdlog = args
        below = 1.0 if kind == "ln" else 0.0

        def cdf(x):
            if x <= 0:
                return 0.0
            return below * (1.0 if math.isinf(x) else _normal_cdf((math.log(x) - meanlog) / sdlog))
    else:
        raise ValueError(f"distribution_type {kind!r}: not one of f, g, e, n, u, lp, ln")
    dels = [cdf(hi) - cdf(lo) for lo, hi in zip(bounds, bounds[1:])]
    return np.array([0.0] + dels + [1.0 - below])


def target_fractions(path, edges=None):
    """{class: share of new mutations} of a DFE file (its proportions and
    distributions; the edges of its classes: key, or these, or the default
    ones), with "selected" for every class but neutral. The shares of a
    continuous distribution are its probabilities: the gamma's from the
    regularized incomplete gamma function, the normal's and lognormal's from
    erfc."""
    twopoptab.require("yaml")
    import yaml
    with open(path, encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    if edges is None:
        edges = tuple(doc.get("classes") or twopoptab.DEFAULT_CLASS_EDGES)
    names = twopoptab.class_names(edges)
    total = np.zeros(len(names))
    for t in doc["mutation_types"]:
        args = [float(a) for a in t["distribution_args"]]
        total += float(t["proportion"]) * _type_shares(str(t["distribution_type"]), args, edges)
    out = dict(zip(names, total.tolist()))
    out[SELECTED] = float(total[1:].sum())
    return out
