"""The workflow over grids of every kind: the arguments, Demes graphs, a DFE and
the linked model; grid.tsv against the cells' own summaries, the realised
spectra, and the config's refusals of graphs, DFEs, recombination and samples."""

import hashlib
import json
import math
import os
import re
import shlex
import subprocess

import matplotlib.image
import numpy as np
import pandas as pd
import pytest
import yaml

import grid
import twopoptab
import twopopsfs
from conftest import ROOT, snakemake

SFS_SCRIPT = os.path.join(ROOT, "workflow", "scripts", "sfs.py")
MODELS = os.path.join(ROOT, "models")


def has_dfe(bin_dir):
    """Whether this twopop runs a DFE (--dfe)."""
    out = subprocess.run([os.path.join(bin_dir, "twopop"), "--help"], capture_output=True,
                         text=True).stdout
    return "--dfe" in out


needs_dfe = pytest.mark.skipif(
    not has_dfe(os.environ.get("TWOPOP_BIN_DIR", os.path.join(ROOT, "build"))),
    reason="this twopop has no --dfe")

# Short runs: burn-ins of a few hundred steps, small loci. The built-in
# model over mu and len, with spectra before the split (3000: the two
# samples drawn from one population) and after it (5000).
BUILTIN = dict(mu=[1e-7, 2e-7], len=[2000, 4000], s=-0.01, dom=0.5, burnin1=5000, burnin2=2000,
               speedup1=50, speedup2=5, replicates=3, master_seed=7, engine="fast",
               sfs=[4, 6], sfs_at=[3000, 5000])
# Two graphs (both end with demes A and B alive), with a DFE when twopop has one.
GRAPHS = dict(demes=["im", "pulse3"], mu=1e-7, len=4000, s=-0.001, dom=0.5, burnin1=20000,
              burnin2=2000, speedup1=50, speedup2=5, replicates=3, master_seed=7,
              engine="fast", sfs={"A": 6, "B": 4})
WITH_DFE = dict(dfe="gamma_kim2017", s=0, sfs_classes=True)
# Two small demes (100 and 50 individuals) with independent sites and
# linked at one rate: the linked model's cells beside the others'.
SMALL_SPLIT = os.path.join(ROOT, "tests", "demes", "small_split.yaml")
LINKED = dict(demes=SMALL_SPLIT, recombination=[None, 1e-4], mu=1e-6, len=5000, s=-0.01,
              dom=0.5, burnin1=1000, burnin2=0, speedup1=1, speedup2=1, replicates=3,
              master_seed=7, engine="fast", sfs={"A": 4, "B": 4})


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:8]


@pytest.fixture(scope="module")
def runs(bin_dir, tmp_path_factory):
    """{name: (config, working folder)} of the two grids, each run once."""
    out = {}
    graphs = dict(GRAPHS, **(WITH_DFE if has_dfe(bin_dir) else {}))
    for name, config in (("builtin", BUILTIN), ("graphs", graphs), ("linked", LINKED)):
        config = dict(config, bin_dir=bin_dir)
        d = tmp_path_factory.mktemp(name)
        p = snakemake(d, "--cores", "8", config=config)
        assert p.returncode == 0, p.stderr[-3000:]
        out[name] = (config, d)
    return out


def test_folders_name_every_input(runs):
    config, d = runs["builtin"]
    cells = sorted(n for n in os.listdir(d / "results") if not n.startswith("grid."))
    assert cells == sorted(f"fast_mu{mu}_s-0.01_h0.5_len{n}_burnin5000_2000_speedup50_5_seed7"
                           for mu in ("1e-07", "2e-07") for n in (2000, 4000))
    config, d = runs["graphs"]
    cells = sorted(n for n in os.listdir(d / "results") if not n.startswith("grid."))
    # Each graph by its file's stem and the start of its bytes' SHA-256.
    dfe = (f"_dfe-gamma-kim2017-{digest(os.path.join(MODELS, 'dfe', 'gamma_kim2017.yaml'))}"
           if "dfe" in config else "")
    s = "0.0" if "dfe" in config else "-0.001"
    # A DFE gives h: its stem stands in the place of h.
    h = "gamma-kim2017" if "dfe" in config else "0.5"
    assert cells == sorted(f"fast_demes-{m}-{digest(os.path.join(MODELS, m + '.yaml'))}{dfe}"
                           f"_mu1e-07_s{s}_h{h}_len4000_burnin20000_2000_speedup50_5_seed7"
                           for m in ("im", "pulse3"))


def test_linked_cells_are_named_and_run_by_their_rate(runs):
    # The cell at 1e-4 has _rec0.0001 after its graph's tag, a seed of its
    # own, tables whose first line names the rate and mutations files with
    # each mutation's position; the other cell is the independent sites'.
    config, d = runs["linked"]
    tag = f"demes-small-split-{digest(SMALL_SPLIT)}"
    rest = "_mu1e-06_s-0.01_h0.5_len5000_burnin1000_0_speedup1_1_seed7"
    cells = grid.points(config)
    assert sorted(cells) == [f"fast_{tag}_mu{rest[3:]}", f"fast_{tag}_rec0.0001{rest}"]
    seeds = grid.seeds(config, cells)
    assert len(set(seeds.values())) == 6
    for name, p in cells.items():
        t = twopoptab.read_long(d / grid.table(name, 1))
        m = twopopsfs.read_mutations(d / grid.mutations(name, 1))
        side = json.load(open(d / "results" / name / "sfs.json"))
        if p["recombination"]:
            assert float(t.attrs["recombination"]) == 1e-4 and "pos" in m.columns
            assert float(cell_summary(d, name, p).attrs["recombination"]) == 1e-4
            assert side["recombination"] == {"rate": 1e-4}
        else:
            assert "recombination" not in t.attrs and "pos" not in m.columns
            assert side["recombination"] is None


def cell_summary(d, name, p):
    return twopoptab.read_long_summary(d / grid.long_summary(name, p))


@pytest.mark.parametrize("which", ["builtin", "graphs", "linked"])
def test_grid_table_is_the_cells_summaries(runs, which):
    config, d = runs[which]
    table = twopoptab.read_grid(d / "results" / "grid.tsv")
    cells = grid.points(config)
    assert sorted(set(table["cell"])) == sorted(cells)
    for name, p in cells.items():
        rows = table[table["cell"] == name]
        assert (rows["mu"] == float(p["mu"])).all() and (rows["len"] == int(p["len"])).all()
        assert set(rows["demes"]) == {os.path.basename(p["demes"])[:-5] if p["demes"] else "."}
        assert set(rows["recombination"]) == {p["recombination"] or "."}
        assert set(rows["recombination_map"]) == {"."}
        # A DFE gives h: a DFE cell's dom, unused, is missing.
        if p["dfe"]:
            assert rows["dom"].isna().all() and (rows["dfe"] == "gamma_kim2017").all()
        else:
            assert (rows["dom"] == float(p["dom"])).all()
        s = cell_summary(d, name, p)
        # The generations: each statistic's last one, and those of sfs_at.
        last = s.groupby("stat")["gen"].max()
        assert set(rows["gen"]) == set(last) | set(config.get("sfs_at", []))
        for gen, deme, other, cls, stat, want, n in zip(
                *(s[c] for c in ("gen", "deme", "other", "class", "stat", "mean", "n"))):
            if gen != last[stat] and gen not in config.get("sfs_at", []):
                continue
            hit = rows[(rows["gen"] == gen) & (rows["deme"] == deme) & (rows["other"] == other)
                       & (rows["class"] == cls)]
            assert len(hit) == 1, (name, gen, deme, other, cls)
            assert hit[f"{stat}_n"].iloc[0] == n
            mean = hit[f"{stat}_mean"].iloc[0]
            if math.isnan(want):
                assert math.isnan(mean)
            else:
                assert mean == pytest.approx(want, rel=1e-9)


def replicate_values(d, name, p, reps, gen, deme, stat):
    """One statistic of each replicate's own table at gen, read from the table."""
    out = []
    for r in range(1, reps + 1):
        path = d / grid.table(name, r)
        if grid.is_long(p):
            t = twopoptab.read_long(path)
            out.append(t[(t["gen"] == gen) & (t["deme"] == deme) & (t["other"] == ".")
                         & (t["class"] == "all") & (t["stat"] == stat)]["value"].iloc[0])
        else:
            t = twopoptab.read_table(path).rows
            out.append(t[t["absolute_gen"] == gen][stat + deme[-1]].iloc[0])
    return np.array(out)


@pytest.mark.parametrize("which,deme", [("builtin", "pop1"), ("graphs", "B"), ("linked", "B")])
def test_summary_is_the_replicates_mean(runs, which, deme):
    # π of a deme at its last row: the mean of the three tables' values and
    # their standard deviation over sqrt(3), worked out here from the tables.
    config, d = runs[which]
    for name, p in grid.points(config).items():
        s = cell_summary(d, name, p)
        row = s[(s["deme"] == deme) & (s["stat"] == "pi") & (s["class"] == "all")].iloc[-1]
        x = replicate_values(d, name, p, 3, row["gen"], deme, "pi")
        assert row["mean"] == pytest.approx(x.mean(), rel=1e-8)
        assert row["se"] == pytest.approx(x.std(ddof=1) / math.sqrt(3), rel=1e-6)


def spectra_of(d, name, config):
    """(gen, suffix, mean expected, realised, each replicate's rows) of a cell's spectra."""
    muts = [twopopsfs.read_mutations(d / grid.mutations(name, r)) for r in (1, 2, 3)]
    last = int(muts[0]["gen"].max())
    out = []
    for gen, end in [(last, "")] + [(g, f"_gen{g}") for g in config.get("sfs_at", [])]:
        folder = d / "results" / name
        out.append((gen, end, twopopsfs.read_fs(folder / f"sfs{end}.fs"),
                    twopopsfs.read_fs(folder / f"sfs_sample{end}.fs"),
                    [m[m["gen"] == gen] for m in muts]))
    return out


@pytest.mark.parametrize("which", ["builtin", "graphs", "linked"])
def test_realised_spectrum_is_a_sample_of_the_mutations(runs, which):
    config, d = runs[which]
    for name in grid.points(config):
        for gen, end, expected, realised, rows in spectra_of(d, name, config):
            # Every mutation of the three replicates is in one cell of the
            # realised spectrum; those segregating in the samples are its
            # unmasked cells, as its comment line says.
            assert realised.data.sum() == sum(len(r) for r in rows)
            seg = realised.data[~realised.mask].sum()
            text = open(d / "results" / name / f"sfs_sample{end}.fs").read()
            assert f"# {seg:.0f} sites segregate in the samples" in text
            # Each mutation segregates in its sample with the probability its
            # expected spectrum gives, independently: the count's mean is 3
            # times the mean expected spectrum's unmasked total, its variance
            # at most that; within 5 standard deviations.
            want = 3 * expected.data[~expected.mask].sum()
            assert abs(seg - want) <= 5 * math.sqrt(want) + 1, (name, gen, seg, want)


def test_realised_spectrum_repeats_from_the_seeds(runs, tmp_path):
    config, d = runs["builtin"]
    name = "fast_mu2e-07_s-0.01_h0.5_len4000_burnin5000_2000_speedup50_5_seed7"
    seeds = [grid.seeds(config, grid.points(config))[(name, r)] for r in (1, 2, 3)]
    muts = [str(d / grid.mutations(name, r)) for r in (1, 2, 3)]

    def again(folder, seeds):
        folder.mkdir()
        subprocess.run(["/usr/bin/python3", SFS_SCRIPT, "--sample", "4,6", "--seeds",
                        ",".join(map(str, seeds)), "--at", "3000,5000", "--mu", "2e-07",
                        "--len", "4000", "--out-dir", str(folder),
                        *muts], check=True, env=dict(os.environ, TWOPOP_BIN_DIR=config["bin_dir"]))
        return {f: (folder / f).read_bytes() for f in os.listdir(folder)}

    same, other = again(tmp_path / "same", seeds), again(tmp_path / "other", [x + 1 for x in seeds])
    for f, text in same.items():
        assert text == (d / "results" / name / f).read_bytes(), f
    # Other seeds draw other samples; the expectations stay.
    assert other["sfs.fs"] == same["sfs.fs"] and other["sfs_gen3000.fs"] == same["sfs_gen3000.fs"]
    for end in ("", "_gen3000", "_gen5000"):
        assert other[f"sfs_sample{end}.fs"] != same[f"sfs_sample{end}.fs"]


def test_fst_of_each_pair_of_the_graphs(runs):
    config, d = runs["graphs"]
    for name, p in grid.points(config).items():
        fst = [line.split("\t") for line in open(d / "results" / name / "fst.tsv")]
        assert fst[0] == ["replicate", "seed", "gen", "deme", "other", "fst_hudson",
                          "fst_hudson_sample\n"]
        pop = []
        for r, row in enumerate(fst[1:], 1):
            last = twopopsfs.generation(twopopsfs.read_mutations(d / grid.mutations(name, r)))
            assert row[3:5] == ["A", "B"] and int(row[2]) == last["gen"].iloc[0]
            assert float(row[5]) == twopopsfs.fst_hudson(last, ("A", "B"))
            pop.append(float(row[5]))
        s = cell_summary(d, name, p)
        got = s[s["stat"] == "fst_hudson"].iloc[0]
        assert got["mean"] == pytest.approx(np.mean(pop), rel=1e-9) and got["n"] == 3


def test_provenance_repeats_a_graph_table(runs, tmp_path):
    config, d = runs["graphs"]
    name = sorted(grid.points(config))[0]
    with open(d / "results" / name / "provenance.yaml") as f:
        about = yaml.safe_load(f)
    assert about["demes"]["file"] == os.path.join(MODELS, "im.yaml")
    r = about["replicates"][0]
    cmd = shlex.split(r["command"])
    assert "--demes" in cmd and "--mutations-at" not in cmd
    # The table again; its mutations file into a scratch name as well.
    cmd[cmd.index("--mutations") + 1] = str(tmp_path / "m.tsv")
    subprocess.run(cmd[:-1] + [str(tmp_path / "t.tsv")], cwd=d, check=True, capture_output=True)
    assert (tmp_path / "t.tsv").read_bytes() == (d / r["table"]).read_bytes()


def png_shape(path):
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    return matplotlib.image.imread(path).shape[:2]


@pytest.mark.parametrize("which", ["builtin", "graphs"])
def test_grid_figure(runs, which, bin_dir):
    # π of the two demes, the additive burden (or with a DFE the load) of
    # the two ordered pairs (or of the two demes), and Fst of the pair: three
    # rows of two panels of 4.2 x 3.1 inches at 100 dots per inch, 0.6 and
    # 1.3 inches more for the titles and legend: 900 x 1060.
    config, d = runs[which]
    rows = 3
    if "dfe" in config:
        # The load of each class but those of no load anywhere (neutral, and
        # beneficial, which gamma_kim2017 has none of): a row for each.
        table = twopoptab.read_grid(d / "results" / "grid.tsv")
        loaded = table[table["load_mean"].fillna(0) != 0]["class"]
        assert set(loaded) == {"all"} | {c for c in twopoptab.class_names() if c.startswith("del")}
        rows = 2 + loaded.nunique()
    assert png_shape(d / "results" / "grid.png") == (round(100 * (3.1 * rows + 1.3)), 900)
    for name in grid.points(config):
        assert png_shape(d / "results" / name / "summary.png")[1] == 1200


@needs_dfe
def test_spectra_by_class_of_a_dfe(runs):
    # The same draws, split by class: neutral and selected add up to the
    # whole realised spectrum, and so do the classes; each file names its
    # share of new mutations, from gamma_kim2017's proportions 0.3 and 0.7.
    config, d = runs["graphs"]
    for name in grid.points(config):
        folder = d / "results" / name
        whole = twopopsfs.read_fs(folder / "sfs_sample.fs").data
        parts = {f: twopopsfs.read_fs(folder / f).data for f in ("neutral.fs", "selected.fs")}
        assert (parts["neutral.fs"] + parts["selected.fs"] == whole).all()
        classes = sorted(f for f in os.listdir(folder / "classes") if f.endswith(".fs"))
        assert classes == sorted(f"{c}.fs" for c in twopoptab.class_names())
        assert (sum(twopopsfs.read_fs(folder / "classes" / f).data for f in classes)
                == whole).all()
        assert (twopopsfs.read_fs(folder / "classes" / "neutral.fs").data
                == parts["neutral.fs"]).all()
        assert "# mutational target: 0.3 of new mutations, from the DFE's proportions" in \
            open(folder / "neutral.fs").read()
        assert "# mutational target: 0.7 of new mutations" in open(folder / "selected.fs").read()
        assert "2.33333 times the neutral one" in open(folder / "selected.fs").read()


# The config's refusals of graphs, DFEs and samples, each one line; those
# from the config alone (grid.problems), then those asked of twopop (grid.check).
TINY = dict(mu=1e-7, len=1000, s=-0.001, dom=0.5, burnin1=5000, burnin2=2000, speedup1=50,
            speedup2=5, replicates=2, master_seed=1, engine="fast")
IM = dict(TINY, demes="im")
# A map of two rates over 5 kb.
MAP = os.path.join(ROOT, "tests", "fixtures", "recmap_two_halves.map")
RATE_LINE = "(a probability per gap between adjacent bases and generation)"
PROBLEMS = [
    (dict(IM, demes="nosuch"), "config demes: 'nosuch' is neither a file nor a model of "
                               "models/ (its models: im, ooa, outofafrica_2t12, pulse3, "
                               "tennessen)"),
    (dict(IM, dfe=["gamma_kim2017", "nosuch.yaml"]),
     "config dfe: 'nosuch.yaml' is neither a file nor a model of models/dfe/ (its models: "
     "beneficial_rodrigues2024, gamma_huber2017, gamma_kim2017, gammapos_zhen2021, "
     "lognormal_huber2017, mixed_kyriazis2023, posneg_rodrigues2024)"),
    (dict(IM, demes={"a": 1}), "config demes: {'a': 1} is not a model's file or name or a list "
                               "of them"),
    (dict(IM, mu=[1e-8, "x"]), "config mu: 'x' is not a number"),
    (dict(IM, len=[]), "config len: [] is an empty list, which leaves the grid no cell"),
    (dict(IM, sfs=[4, 6]), "config sfs: [4, 6] is a pair [n0, n1] of the built-in model's "
                           "populations, but cells run Demes graphs: name their demes, "
                           "{deme: n, ...}"),
    (dict(IM, demes=[None, "im"], sfs={"A": 4}), "config sfs: {'A': 4} names demes, but cells "
                                                 "run the built-in model, whose sample is a "
                                                 "pair [n0, n1]"),
    (dict(IM, sfs={"A": 0}), "config sfs: n of A = 0 is not a positive integer"),
    (dict(IM, sfs_at=[3000]), "config sfs_at: without sfs there is no sample to take a "
                              "spectrum of"),
    (dict(IM, sfs={"A": 4}, sfs_classes=True), "config sfs_classes: no cell has a DFE (dfe), "
                                               "so no mutation has a class of s"),
    (dict(IM, sfs={"A": 4}, sfs_classes="maybe"), "config sfs_classes: 'maybe' is not true or "
                                                 "false"),
    (dict(IM, recombination=0.7), f"config recombination: 0.7 is outside [0, 0.5] {RATE_LINE}"),
    (dict(IM, recombination=[None, -1e-9]),
     f"config recombination: -1e-09 is outside [0, 0.5] {RATE_LINE}"),
    (dict(IM, recombination=[1e-8, "x"]), "config recombination: 'x' is not a number"),
    (dict(IM, recombination_map="nosuch.map"),
     "config recombination_map: 'nosuch.map' is not a file"),
    (dict(IM, recombination=[None, 1e-8], recombination_map=MAP),
     "config recombination_map: and recombination: give one or the other (a map of rates, or "
     "one rate for the whole locus)"),
    (dict(IM, recombination=[None, 1e-8], engine="exact"),
     "config engine: exact runs the built-in model only, not the linked model of "
     "recombination: give engine: fast"),
    (dict(IM, recombination_map=MAP, engine="exact"),
     "config engine: exact runs the built-in model only, not the linked model of "
     "recombination_map: give engine: fast"),
]


@pytest.mark.parametrize("config,line", PROBLEMS)
def test_config_alone_refused(config, line):
    assert grid.problems({**grid.defaults(), **config}) == [line]


def broken_graph(tmp_path):
    path = tmp_path / "broken.yaml"
    path.write_text("time_units: generations\ndemes:\n  - name: A\n    epochs:\n"
                    "      - {start_size: -5}\n")
    return str(path)


CHECKED = [
    # twopop's own lines, through --check with the cell's options.
    (dict(IM, engine="exact"), ["twopop: --engine exact: the exact engine runs the built-in "
                                "model only, not --demes"]),
    (dict(IM, sfs={"A": 4}, sfs_at=[3050]), ["twopop: --mutations-at: 3050 is not a scheduled "
                                             "generation"]),
    ("broken", ["twopop: --demes: ", "broken.yaml: "]),
    # A deme sampled that the graph lacks, or that is not alive then: pulse3's
    # X ends 1500 generations ago, before its last generation (20000); A and B
    # start 3000 ago, after generation 3000 (17000 ago).
    (dict(IM, sfs={"Z": 4}), ["config sfs: no deme Z in im.yaml (its demes: anc, A, B)"]),
    (dict(IM, demes="pulse3", sfs={"X": 4}), ["config sfs: deme X of pulse3.yaml is not alive at "
                                              "generation 20000, the last generation the runs "
                                              "visit"]),
    (dict(IM, demes="pulse3", sfs={"A": 4}, sfs_at=[3000]),
     ["config sfs: deme A of pulse3.yaml is not alive at generation 3000, a generation of "
      "sfs_at"]),
    # im's A has 20000 chromosomes, at speed-up 5 at the end 4000.
    (dict(IM, sfs={"A": 4001}), ["config sfs: n of A = 4001 is larger than A's size 4000 at "
                                 "generation 4000, the last generation the runs visit of "
                                 "im.yaml, at speed-up 5 (the sizes are divided by it)"]),
    # Steps of 7 from the switch at -2000 reach 2998 and 3005, not 3000, and
    # 5096 and 5103, not 5100 (but 5000).
    (dict(IM, sfs={"A": 4}, sfs_at=[3000], speedup2=7),
     ["config sfs_at: generation 3000 is not visited by the runs of "]),
    (dict(TINY, sfs=[4, 4], sfs_at=[5000, 5100], speedup2=7),
     ["config sfs_at: generation 5100 is not visited by the runs of "]),
    # A map shorter than the locus, in twopop's words; im's A of 10000
    # individuals is 1428.57 at speed-up 7, 1429 individuals: 2858
    # chromosomes where the independent sites' 20000 / 7 give 2857.
    (dict(IM, recombination_map=MAP, len=6000), ["twopop: --recombination-map: ", "the map "
                                                 "ends at 5000, before the locus's end, len 6000"]),
    (dict(IM, recombination=1e-6, sfs={"A": 2859}, speedup2=7),
     ["config sfs: n of A = 2859 is larger than A's size 2858 at generation "]),
]


@pytest.mark.parametrize("config,parts", CHECKED, ids=[f"checked{k}" for k in range(len(CHECKED))])
def test_config_refused_with_twopop(bin_dir, tmp_path, config, parts):
    if config == "broken":
        config = dict(IM, demes=broken_graph(tmp_path))
    config = {**grid.defaults(), **config}
    assert grid.problems(config) == []
    warned, refused = grid.check(os.path.join(bin_dir, "twopop"), config)
    assert len(refused) == 1, refused
    assert all(part in refused[0] for part in parts), refused[0]


@needs_dfe
@pytest.mark.parametrize("changes,part", [
    (dict(engine="exact"), "twopop: --engine exact: the exact engine runs the built-in model "
                           "only, not --demes"),
    (dict(engine="exact", demes=None), "twopop: --engine exact: the exact engine runs the "
                                       "built-in model only, not --dfe"),
    (dict(s=-0.001), "twopop: s: -0.001 with --dfe: the DFE gives each mutation its s; s must "
                     "be 0"),
])
def test_dfe_cells_refused_with_twopops_line(bin_dir, changes, part):
    # The exact engine and an s other than 0 with a DFE: twopop's own lines.
    config = {**grid.defaults(), **IM, "dfe": "gamma_kim2017", "s": 0, **changes}
    warned, refused = grid.check(os.path.join(bin_dir, "twopop"), config)
    assert len(refused) == 1 and part in refused[0], refused


def test_graph_refusal_stops_before_any_job(tmp_path, bin_dir):
    p = snakemake(tmp_path, "--cores", "2", config=dict(IM, engine="exact", bin_dir=bin_dir))
    lines = [line for line in p.stderr.splitlines() if line.startswith("bad config: ")]
    assert p.returncode != 0 and len(lines) == 1 and re.fullmatch(
        r"bad config: parameter set exact_demes-im-\w{8}_\S+: twopop: --engine exact: the "
        r"exact engine runs the built-in model only, not --demes", lines[0]), p.stderr
    assert not (tmp_path / "results").exists()


def test_spectra_by_class_of_a_dfe_file(tmp_path):
    # The hand-written mutations file with s and h, as three replicates: the
    # neutral and the selected realised spectra add up to the whole one, the
    # classes too, and each names its share of new mutations: gamma_kim2017's
    # 0.3 neutral and 0.7 selected, 7/3 = 2.33333 times the neutral share.
    muts = os.path.join(ROOT, "tests", "fixtures", "muts_two_demes_dfe.tsv")
    dfe = os.path.join(MODELS, "dfe", "gamma_kim2017.yaml")
    p = subprocess.run(["/usr/bin/python3", SFS_SCRIPT, "--sample", "AFR=2,EUR=2", "--seeds",
                        "1,2,3", "--dfe", dfe, "--classes", "--out-dir", str(tmp_path),
                        muts, muts, muts], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    read = lambda f: twopopsfs.read_fs(tmp_path / f).data  # noqa: E731
    whole = read("sfs_sample.fs")
    assert whole.sum() == 3 * 4   # four mutations at the last generation, three times
    assert (read("neutral.fs") + read("selected.fs") == whole).all()
    classes = sorted(f for f in os.listdir(tmp_path / "classes") if f.endswith(".fs"))
    assert classes == sorted(f"{c}.fs" for c in twopoptab.class_names())
    assert (sum(read(f"classes/{f}") for f in classes) == whole).all()
    # One neutral mutation of the four (s = 0), in AFR 1 of 4, EUR 0 of 2.
    assert read("neutral.fs").sum() == 3 and read("neutral.fs")[:, 1:].sum() == 0
    assert read("classes/beneficial.fs").sum() == 3
    neutral, selected = ((tmp_path / f).read_text() for f in ("neutral.fs", "selected.fs"))
    assert "# mutational target: 0.3 of new mutations, from the DFE's proportions and " \
           "distributions (gamma_kim2017.yaml)" in neutral
    assert "# mutational target: 0.7 of new mutations" in selected
    assert "; 2.33333 times the neutral one" in selected


@pytest.mark.parametrize("proportions,neutral,selected", [
    # 0.2 + 0.7 is 0.8999999999999999 in doubles, 0.9 to 12 digits.
    ((0.1, 0.2, 0.7), "0.1", "0.9"),
    # 12 digits, where 6 would give 0.123457 and 0.876543.
    ((0.123456789012345, 0.2, 0.676543210987655), "0.123456789012", "0.876543210988"),
])
def test_mutational_targets_to_twelve_digits(tmp_path, proportions, neutral, selected):
    # Three types of fixed s (0, -0.01, -0.001): the shares are the proportions.
    dfe = tmp_path / "points.yaml"
    dfe.write_text(yaml.safe_dump({"mutation_types": [
        {"proportion": x, "distribution_type": "f", "distribution_args": [s],
         "dominance_coeff": 0.5} for x, s in zip(proportions, (0, -0.01, -0.001))]}))
    muts = os.path.join(ROOT, "tests", "fixtures", "muts_two_demes_dfe.tsv")
    p = subprocess.run(["/usr/bin/python3", SFS_SCRIPT, "--sample", "AFR=2,EUR=2", "--seeds",
                        "1,2", "--dfe", str(dfe), "--out-dir", str(tmp_path), muts, muts],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    for name, share in (("neutral", neutral), ("selected", selected)):
        assert f"# mutational target: {share} of new mutations, from" in \
            (tmp_path / f"{name}.fs").read_text()


def test_built_in_rows_of_a_dfes_run():
    # A DFE's run of the built-in schedule has demes pop0 and pop1, pop1 of
    # size 0 up to the split; in the built-in model's columns the one
    # population is both there, and after the split each is its own.
    muts = pd.DataFrame({"gen": [3000, 5000], "origin": [2990, 4990], "s": [0.0, -0.01],
                         "h": [0.5, 0.5], "count_pop0": [3, 4], "size_pop0": [10, 10],
                         "count_pop1": [0, 1], "size_pop1": [0, 6]})
    muts.attrs = {"demes": "builtin"}
    rows = twopopsfs.builtin_rows(muts)
    assert rows[["count0", "count1", "size0", "size1"]].values.tolist() == [[3, 3, 10, 10],
                                                                           [4, 1, 10, 6]]
    assert rows["s"].tolist() == [0.0, -0.01] and twopopsfs.demes(rows) is None
    with pytest.raises(ValueError, match="not the rows of a run of the built-in schedule"):
        twopopsfs.builtin_rows(muts.rename(columns={"count_pop1": "count_B",
                                                    "size_pop1": "size_B"}))


@needs_dfe
def test_dfe_on_the_built_in_schedule(tmp_path, bin_dir):
    # The built-in schedule with a DFE: long tables of pop0 and pop1, the
    # sample a pair as for the built-in model, before the split (3000) too.
    config = dict(TINY, dfe="gamma_kim2017", s=0, sfs=[4, 6], sfs_at=[3000], bin_dir=bin_dir)
    p = snakemake(tmp_path, "--cores", "4", config=config)
    assert p.returncode == 0, p.stderr[-3000:]
    (name,) = grid.points(config)
    folder = tmp_path / "results" / name
    assert name.startswith("fast_dfe-gamma-kim2017-")
    s = twopoptab.read_long_summary(folder / "summary.tsv")
    assert s.attrs["demes"] == "builtin" and set(s["deme"]) == {".", "pop0", "pop1"}
    for end in ("", "_gen3000"):
        whole = twopopsfs.read_fs(folder / f"sfs_sample{end}.fs")
        assert whole.pop_ids == ["pop0", "pop1"] and whole.data.shape == (5, 7)
        parts = [twopopsfs.read_fs(folder / f"{c}{end}.fs").data for c in ("neutral", "selected")]
        assert (parts[0] + parts[1] == whole.data).all()
    table = twopoptab.read_grid(tmp_path / "results" / "grid.tsv")
    assert (table[(table["deme"] == "pop1") & (table["class"] == "all")]["load_mean"] > 0).any()


def test_a_dfe_cell_takes_one_dom():
    # dom is unused with a DFE: of dom [0, 0.5], the cells without the DFE
    # take both, those with it the first only, and its folder names the DFE
    # where the others give h.
    cells = grid.points(dict(IM, dfe=[None, "gamma_kim2017"], s=0, dom=[0, 0.5]))
    assert sorted((bool(p["dfe"]), p["dom"]) for p in cells.values()) == [
        (False, "0.0"), (False, "0.5"), (True, "0.0")]
    assert sorted(re.search(r"_s0\.0_(h[^_]+)_", name).group(1) for name in cells) == [
        "h0.0", "h0.5", "hgamma-kim2017"]


def test_a_map_cell_is_named_by_its_tag():
    # A map is a model file: its stem and digest in the folder's name and the
    # seeds, its option on the command line, beside the cell without one.
    cells = grid.points(dict(IM, recombination_map=[None, MAP]))
    im = f"fast_demes-im-{digest(os.path.join(MODELS, 'im.yaml'))}"
    rest = "_mu1e-07_s-0.001_h0.5_len1000_burnin5000_2000_speedup50_5_seed1"
    name = f"{im}_recmap-recmap-two-halves.map-{digest(MAP)}{rest}"
    assert sorted(cells) == sorted([name, im + rest])
    assert len(set(grid.seeds(dict(IM, replicates=1), cells).values())) == 2
    cmd = shlex.split(grid.run_command("twopop", "fast", name, cells[name], 1, 1))
    assert cmd[cmd.index("--recombination-map") + 1] == MAP and grid.is_long(cells[name])


def long_named_copies(tmp_path, n=200):
    """Two copies of im.yaml under one name of n characters in two folders,
    the second with a comment more: another digest."""
    name = "i" * (n - len(".yaml")) + ".yaml"
    text = open(os.path.join(MODELS, "im.yaml")).read()
    paths = []
    for k, extra in enumerate(("", "# another file\n")):
        (tmp_path / f"m{k}").mkdir()
        path = tmp_path / f"m{k}" / name
        path.write_text(text + extra)
        paths.append(str(path))
    return paths


def test_a_long_model_name_gives_a_short_folder(tmp_path):
    # The stem is cut to 32 characters; the two files' digests keep their
    # cells apart, and every folder's name is within 255 bytes.
    paths = long_named_copies(tmp_path)
    cells = grid.points(dict(IM, demes=paths))
    assert sorted(cells) == sorted(
        f"fast_demes-{'i' * 32}-{digest(p)}_mu1e-07_s-0.001_h0.5_len1000_burnin5000_2000"
        f"_speedup50_5_seed1" for p in paths)
    # A folder name too long whatever the stems, one line before any run: 84
    # characters of fast_demes-im-<8 digits>_mu1e-07_s-0.001_h0.5_len1000_burnin5000_2000
    # _speedup50_5_seed and the 251 digits of 10^250.
    assert grid.problems({**grid.defaults(), **IM, "master_seed": 10**250}) == [
        "config: a cell's folder name would be 335 bytes, above the 255 of a file's name: "
        "fast_demes-im-" + digest(os.path.join(MODELS, "im.yaml")) + "_mu1e-07_s-0.001_h0.5_len1"
        "...; write its values shorter"]


def test_a_long_model_name_runs(tmp_path, bin_dir):
    # The workflow over a graph of a 200-character name, to its grid table.
    path = long_named_copies(tmp_path)[0]
    p = snakemake(tmp_path / "work", "--cores", "2", config=dict(IM, demes=path, bin_dir=bin_dir))
    assert p.returncode == 0, p.stderr[-3000:]
    assert len(twopoptab.read_grid(tmp_path / "work" / "results" / "grid.tsv")["cell"].unique()) == 1
