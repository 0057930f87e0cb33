#!/usr/bin/python3
"""The sample spectra of one cell, at its runs' last generation and at each
generation of --at: the mean over replicates of each replicate's expected
joint spectrum (sfs.fs) with its standard errors (sfs_se.fs); the realised
spectrum (sfs_sample.fs), each replicate's own random sample of its
mutations summed over the replicates, as a data set is; with a DFE the
realised spectra of the neutral and the selected mutations (neutral.fs,
selected.fs; and with --classes of each class of s, in classes/), each with
its share of new mutations; and Hudson's Fst of each pair of samples per
replicate (fst.tsv). The files of a generation G of --at end in _gen<G>."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "tools"))
try:
    from twopop import tab as twopoptab
    twopoptab.require("numpy", "pandas")
    import numpy as np
    from twopop import sfs as twopopsfs
except ImportError as e:
    sys.exit(f"sfs: {e}")


def sample_sizes(text):
    """n0,n1 of the built-in populations as a tuple, or deme=n,... as a list of pairs."""
    parts = text.split(",")
    if all("=" in x for x in parts):
        return [(d, int(n)) for d, n in (x.split("=") for x in parts)]
    n0, n1 = (int(x) for x in parts)
    return n0, n1


def spectra(rows, sample, rng):
    """(expected spectrum, realised counts of each row, sample sizes) of the
    rows of one generation."""
    if isinstance(sample, tuple):
        expected = twopopsfs.sample_sfs(rows, *sample)
        counts, ns = twopopsfs.draw_sample(rows, *sample, rng=rng)
    else:
        expected = twopopsfs.sample_sfs(rows, sample)
        counts, ns = twopopsfs.draw_sample(rows, sample, rng=rng)
    return expected, counts, ns


def pairs(sample):
    """(deme, other, axes) of each pair of samples; pop0 and pop1 for the built-in model."""
    if isinstance(sample, tuple):
        return [("pop0", "pop1", (0, 1))]
    names = [d for d, _ in sample]
    return [(names[a], names[b], (a, b)) for a in range(len(names))
            for b in range(a + 1, len(names))]


def fst_of(rows, sample, expected):
    """[(deme, other, population Fst, sample Fst), ...] of each pair."""
    out = []
    for deme, other, axes in pairs(sample):
        pop = twopopsfs.fst_hudson(rows) if isinstance(sample, tuple) else \
            twopopsfs.fst_hudson(rows, (deme, other))
        n = min(expected.shape[a] - 1 for a in axes)
        smp = twopopsfs.fst_hudson_sfs(expected, axes) if n >= 2 else float("nan")
        out.append((deme, other, pop, smp))
    return out


def described(sample):
    if isinstance(sample, tuple):
        return f"samples of {sample[0]} chromosomes of pop0 and {sample[1]} of pop1"
    return "samples of " + ", ".join(f"{n} chromosomes of {d}" for d, n in sample)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--sample", required=True, type=sample_sizes, help="n0,n1 or deme=n,...")
    ap.add_argument("--seeds", required=True, type=lambda x: [int(s) for s in x.split(",")],
                    help="the replicates' seeds, in the order of the files")
    ap.add_argument("--at", type=lambda x: [int(g) for g in x.split(",")], default=[],
                    help="further generations of spectra, besides the last")
    ap.add_argument("--dfe", help="the cell's DFE file: spectra by class, with their shares")
    ap.add_argument("--classes", action="store_true", help="with --dfe, one spectrum per class")
    ap.add_argument("--mu", type=float, help="the cell's mu, for the sidecars")
    ap.add_argument("--len", type=int, dest="length", help="the cell's len, for the sidecars")
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("mutations", nargs="+")
    a = ap.parse_args(argv)
    if len(a.seeds) != len(a.mutations):
        print(f"sfs: {len(a.seeds)} seeds for {len(a.mutations)} mutations files", file=sys.stderr)
        return 1
    sample = a.sample
    ids = ["pop0", "pop1"] if isinstance(sample, tuple) else [d for d, _ in sample]
    try:
        muts = [twopopsfs.read_mutations(p) for p in a.mutations]
        # A DFE's run of the built-in schedule writes demes pop0 and pop1: its
        # sample [n0, n1] is the built-in model's.
        if isinstance(sample, tuple):
            muts = [twopopsfs.builtin_rows(m) if twopopsfs.demes(m) else m for m in muts]
        lasts = sorted({int(m["gen"].max()) if len(m) else None for m in muts},
                       key=lambda g: (g is None, g))
        if len(lasts) > 1:
            raise ValueError(f"the replicates end at different generations {lasts}")
        gens = [(lasts[0], "")] + [(g, f"_gen{g}") for g in a.at]
        shares = twopopsfs.target_fractions(a.dfe, twopoptab.class_edges(muts[0].attrs)) \
            if a.dfe else None
        names = twopoptab.class_names(twopoptab.class_edges(muts[0].attrs))
        fst_lines = []
        r = len(muts)
        about = muts[0].attrs or {}
        sizes = list(zip(ids, sample if isinstance(sample, tuple) else [n for _, n in sample]))
        models = {"demes": twopopsfs.model_file(about.get("demes"), about.get("digest")),
                  "dfe": twopopsfs.model_file(a.dfe), "recombination": twopopsfs.linkage(about)}

        def write(data, path, comments, cls="all", expected=False, gen=None):
            """A spectrum and its JSON sidecar."""
            twopopsfs.write_fs(data, path, ids, comments=comments)
            twopopsfs.write_sidecar(path, mu=a.mu, length=a.length,
                                    target=1.0 if cls == "all" else shares[cls], sizes=sizes,
                                    replicates=r, generation=gen, cls=cls, expected=expected,
                                    **models)
        for gen, end in gens:
            expected, realised, by_class = [], None, {}
            for k, (m, seed) in enumerate(zip(muts, a.seeds), 1):
                rows = m[m["gen"] == gen] if gen is not None else m
                exp, counts, ns = spectra(rows, sample, twopopsfs.sample_rng(seed, gen or 0))
                expected.append(exp)
                got = twopopsfs.counts_sfs(counts, ns)
                realised = got if realised is None else realised + got
                if a.dfe:
                    kinds = twopopsfs.mutation_classes(rows)
                    for name in names + [twopopsfs.SELECTED]:
                        mask = twopopsfs.class_mask(rows, name, kinds)
                        part = twopopsfs.counts_sfs(counts, ns, mask)
                        by_class[name] = part + by_class.get(name, 0)
                if gen is not None:
                    fst_lines += [(k, seed, gen, *f) for f in fst_of(rows, sample, exp)]
            stack = np.stack(expected)
            where = f"{described(sample)} at generation {gen if gen is not None else 'none'}"
            out = lambda name: os.path.join(a.out_dir, f"{name}{end}.fs")  # noqa: E731
            write(stack.mean(axis=0), out("sfs"),
                  [f"mean expected joint spectrum over {r} replicates, {where}"],
                  expected=True, gen=gen)
            write(stack.std(axis=0, ddof=1) / np.sqrt(r), out("sfs_se"),
                  [f"standard error of the mean over {r} replicates, {where}"],
                  expected=True, gen=gen)
            drawn = (f"one random sample per replicate (hypergeometric per mutation and deme, "
                     f"numpy's PCG64 seeded by the replicate's seed and the generation), summed "
                     f"over {r} replicates, {where}")
            write(realised, out("sfs_sample"), [
                f"realised joint spectrum: {drawn}",
                f"{twopopsfs.segregating(realised):.0f} sites segregate in the samples"], gen=gen)
            if not a.dfe:
                continue
            source = (f"from the DFE's proportions and distributions "
                      f"({os.path.basename(a.dfe)})")
            for name, part in by_class.items():
                share = shares[name]
                # 12 digits: a proportion as the DFE gives it, short of a sum's last
                # bits (0.9, not 0.8999999999999999).
                target = f"mutational target: {share:.12g} of new mutations, {source}"
                if name == twopopsfs.SELECTED and shares["neutral"] > 0:
                    target += f"; {share / shares['neutral']:.6g} times the neutral one"
                lines = [f"realised spectrum of the {name} mutations"
                         + (" (every class but neutral)" if name == twopopsfs.SELECTED else "")
                         + f": {drawn}", target,
                         f"{twopopsfs.segregating(part):.0f} sites segregate in the samples"]
                if name in ("neutral", twopopsfs.SELECTED):
                    write(part, out(name), lines, name, gen=gen)
                if a.classes and name != twopopsfs.SELECTED:
                    folder = os.path.join(a.out_dir, "classes")
                    os.makedirs(folder, exist_ok=True)
                    write(part, os.path.join(folder, f"{name}{end}.fs"), lines, name, gen=gen)
    except (OSError, ValueError, twopoptab.ProgramError) as e:
        print(f"sfs: {e}", file=sys.stderr)
        return 1
    with open(os.path.join(a.out_dir, "fst.tsv"), "w", encoding="utf-8") as f:
        f.write("replicate\tseed\tgen\tdeme\tother\tfst_hudson\tfst_hudson_sample\n")
        for k, seed, gen, deme, other, pop, smp in fst_lines:
            f.write(f"{k}\t{seed}\t{gen}\t{deme}\t{other}\t{float(pop)!r}\t{float(smp)!r}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
