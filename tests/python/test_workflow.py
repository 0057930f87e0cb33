"""The Snakemake workflow end to end on a tiny grid: its folders, seeds, summaries,
provenance and spectra, a failed, a rebuilt and an interrupted run."""

import glob
import json
import os
import re
import shlex
import shutil
import signal
import subprocess

import pytest
import yaml

import grid
import twopopsfs
import twopoptab
from conftest import ROOT, SNAKEFILE, TINY_GRID, holding_twopop, snakemake, wait_until

AGGREGATE = os.path.join(ROOT, "workflow", "scripts", "aggregate.py")


def expected_seeds(config):
    pts = grid.points(config)
    return {name: [grid.derive_seed(config["master_seed"], p, r)
                   for r in range(1, config["replicates"] + 1)] for name, p in pts.items()}


def broken_twopop(folder):
    """An environment whose TWOPOP_BIN_DIR holds a twopop that fails: the
    workflow must ask its own (bin_dir or the one it builds)."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "twopop")
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho 'not the twopop of the workflow' >&2\nexit 3\n")
    os.chmod(path, 0o755)
    return dict(os.environ, TWOPOP_BIN_DIR=str(folder))


@pytest.fixture(scope="module")
def grid_runs(tmp_path_factory):
    """The tiny grid run twice from scratch, in two fresh folders (each builds its
    binary); the second one's name has a space, a quote and a dollar sign for the
    commands to survive (cmake itself cannot build under a double quote), and
    TWOPOP_BIN_DIR names a twopop that fails."""
    dirs = []
    for name, env in (("grid", None), ("grid it's $HOME", "broken")):
        d = tmp_path_factory.mktemp(name)
        p = snakemake(d, "--cores", "4", env=env and broken_twopop(d / "elsewhere"))
        assert p.returncode == 0, p.stderr[-3000:]
        dirs.append(d)
    return dirs


def test_summaries(grid_runs):
    d = grid_runs[1]
    seeds = expected_seeds(TINY_GRID)
    # A folder per cell, and the grid's table and figure beside them.
    assert sorted(os.listdir(d / "results")) == sorted(seeds) + ["grid.png", "grid.tsv"]
    assert sorted(seeds) == [
        "exact_mu1e-07_s-0.001_h0.5_len10000_burnin5000_2000_speedup50_5_seed7",
        "exact_mu1e-07_s-0.01_h0.5_len10000_burnin5000_2000_speedup50_5_seed7"]
    for name, want in seeds.items():
        folder = d / "results" / name
        assert sorted(os.listdir(folder)) == ["provenance.yaml", "rep1.tsv", "rep2.tsv",
                                              "summary.png", "summary.tsv", "summary_long.tsv"]
        s = twopoptab.read_summary(folder / "summary.tsv")
        assert s.replicates == 2 and s.seeds == want and s.engine == "exact"
        reps = [twopoptab.read_table(folder / f"rep{r}.tsv") for r in (1, 2)]
        assert [int(t.rows["seed"].iloc[0]) for t in reps] == want
        assert (s.rows["s"] == float(grid.points(TINY_GRID)[name]["s"])).all()
        mean = (reps[0].rows["pi1"] + reps[1].rows["pi1"]) / 2
        assert s.rows["pi1_mean"].to_numpy() == pytest.approx(mean.to_numpy(), rel=1e-8)
        assert (s.rows["pi1_n"] == 2).all()
        with open(folder / "summary.png", "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"


def test_provenance_repeats_every_table(grid_runs, tmp_path):
    d = grid_runs[1]
    version = subprocess.run([str(d / "build-workflow" / "twopop"), "--version"],
                             capture_output=True, text=True).stdout.strip()
    assert re.fullmatch(r"twopop \S+ \(\S+\)", version)
    for name, seeds in expected_seeds(TINY_GRID).items():
        with open(d / "results" / name / "provenance.yaml") as f:
            about = yaml.safe_load(f)
        assert about["parameter_set"] == name and about["engine"] == "exact"
        assert about["twopop_version"] == version and about["master_seed"] == 7
        assert about["workdir"] == str(d)
        assert {k: about["config"][k] for k in TINY_GRID} == TINY_GRID
        assert [r["seed"] for r in about["replicates"]] == seeds
        for r in about["replicates"]:
            # The command again, into another file, from the working directory.
            cmd = shlex.split(r["command"])
            assert cmd[-1] == r["table"] + ".incomplete"
            again = tmp_path / "again.tsv"
            subprocess.run(cmd[:-1] + [str(again)], cwd=d, check=True, capture_output=True)
            assert again.read_bytes() == (d / r["table"]).read_bytes()


def test_fast_engine_grid(grid_runs, tmp_path, bin_dir):
    config = dict(TINY_GRID, engine="fast", bin_dir=bin_dir)
    p = snakemake(tmp_path, "--cores", "4", config=config)
    assert p.returncode == 0, p.stderr[-3000:]
    names = sorted(n for n in os.listdir(tmp_path / "results") if not n.startswith("grid."))
    assert names == sorted(grid.points(config)) and all(n.startswith("fast_") for n in names)
    for name in names:
        folder = tmp_path / "results" / name
        tables = [twopoptab.read_table(folder / f"rep{r}.tsv") for r in (1, 2)]
        assert [t.engine for t in tables] == ["fast", "fast"]
        assert twopoptab.read_summary(folder / "summary.tsv").engine == "fast"
        with open(folder / "provenance.yaml") as f:
            assert yaml.safe_load(f)["engine"] == "fast"
    # An exact and a fast table are not summarized together.
    exact = grid_runs[0] / "results" / names[0].replace("fast_", "exact_", 1) / "rep1.tsv"
    fast = tmp_path / "results" / names[0] / "rep2.tsv"
    seeds = [twopoptab.read_table(t).rows["seed"].iloc[0] for t in (exact, fast)]
    p = subprocess.run(["/usr/bin/python3", AGGREGATE, "--out", str(tmp_path / "mixed.tsv"),
                        "--seeds", ",".join(map(str, seeds)), str(exact), str(fast)],
                       capture_output=True, text=True)
    assert p.returncode == 1 and "rep2.tsv: made by the fast engine, but" in p.stderr
    assert "tables of different engines are not summarized together" in p.stderr


def test_sample_spectra(grid_runs, tmp_path, bin_dir):
    # sfs: each replicate writes its mutations; each folder gets the mean joint
    # spectrum, its standard errors and Fst per replicate, and the tables are
    # those of the same grid without sfs.
    config = dict(TINY_GRID, sfs=[4, 6], bin_dir=bin_dir)
    p = snakemake(tmp_path, "--cores", "4", config=config,
                  env=broken_twopop(tmp_path / "elsewhere"))
    assert p.returncode == 0, p.stderr[-3000:]
    # Every rule named local is one the config defines (here: no build).
    assert "localrules" not in p.stdout + p.stderr
    for name in grid.points(config):
        folder = tmp_path / "results" / name
        assert {"sfs.fs", "sfs_se.fs", "fst.tsv", "rep1.muts.tsv", "rep2.muts.tsv"} \
            <= set(os.listdir(folder))
        for r in (1, 2):
            assert (folder / f"rep{r}.tsv").read_bytes() == \
                (grid_runs[0] / "results" / name / f"rep{r}.tsv").read_bytes()
        last = [twopopsfs.generation(twopopsfs.read_mutations(folder / f"rep{r}.muts.tsv"))
                for r in (1, 2)]
        each = [twopopsfs.sample_sfs(m, 4, 6) for m in last]
        mean, se = (twopopsfs.read_fs(folder / f) for f in ("sfs.fs", "sfs_se.fs"))
        assert mean.data.shape == se.data.shape == (5, 7)
        assert mean.mask[0, 0] and mean.mask[4, 6] and mean.mask.sum() == 2
        assert mean.data == pytest.approx((each[0] + each[1]) / 2, rel=1e-12, abs=1e-300)
        assert se.data == pytest.approx(abs(each[0] - each[1]) / 2, rel=1e-9, abs=1e-300)
        # Each spectrum's sidecar, for an inference call.
        side = json.loads((folder / "sfs.json").read_text())
        assert (side["mu"], side["len"], side["target"], side["replicates"]) == (1e-7, 10000, 1.0, 2)
        assert side["sample_sizes"] == {"pop0": 4, "pop1": 6} and side["expected"]
        s = twopoptab.read_summary(folder / "summary.tsv")
        assert s.extra["fst_hudson"] == pytest.approx([twopopsfs.fst_hudson(m) for m in last],
                                                      rel=1e-9)
        assert s.extra["fst_hudson_sample"] == pytest.approx(
            [twopopsfs.fst_hudson_sfs(e) for e in each], rel=1e-9)


def test_samples_of_individuals(grid_runs, tmp_path, bin_dir):
    # sample: every run samples individuals, also 1001 generations ago
    # (sample_at: generation 4920, which the speed-up of 5 visits), each keeps its VCF (vcf); the tables are those of the
    # grid without samples, the built-in model's sample statistics and the
    # individuals' means and variances are rows of summary_long.tsv, and
    # grid.tsv has them at both samples' generations.
    config = dict(TINY_GRID, sample={"pop0": 3, "pop1": 2}, sample_at=[1001], vcf=True,
                  bin_dir=bin_dir)
    p = snakemake(tmp_path, "--cores", "4", config=config)
    assert p.returncode == 0, p.stderr[-3000:]
    for name in grid.points(config):
        folder = tmp_path / "results" / name
        for r in (1, 2):
            assert (folder / f"rep{r}.tsv").read_bytes() == \
                (grid_runs[0] / "results" / name / f"rep{r}.tsv").read_bytes()
            ind = twopoptab.read_individuals(folder / f"rep{r}.ind.tsv")
            # The last step, 5920, is 1 generation ago.
            assert set(ind["time_ago"]) == {1001, 1}
            with open(folder / f"rep{r}.vcf.gz", "rb") as f:
                assert f.read(4) == b"\x1f\x8b\x08\x04"   # BGZF: gzip with its extra field
        s = twopoptab.read_long_summary(folder / "summary_long.tsv")
        pi = s[(s["stat"] == "sample_pi") & (s["deme"] == "pop0")]
        assert set(pi["time_ago"]) == {1001, 1} and (pi["n"] == 2).all()
        v = s[(s["stat"] == "ind_load_var") & (s["deme"] == "pop1")]
        assert len(v) == 2
    g = twopoptab.read_grid(tmp_path / "results" / "grid.tsv")
    have = g[g["sample_pi_mean"].notna()]
    assert set(have["time_ago"].astype(int)) == {1001, 1}
    assert len(set(have["gen"])) == 2


def test_rerun_from_scratch_is_identical(grid_runs):
    a, b = grid_runs
    for name in expected_seeds(TINY_GRID):
        for f in ("summary.tsv", "rep1.tsv", "rep2.tsv"):
            assert (a / "results" / name / f).read_bytes() == (b / "results" / name / f).read_bytes()


def dry_run_commands(tmp_path, *args, config=TINY_GRID):
    p = snakemake(tmp_path, "-n", "-p", "--cores", "1", *args, config=config)
    assert p.returncode == 0, p.stderr
    # Every rule named local is one the config defines (here: no spectra).
    assert "localrules" not in p.stdout + p.stderr
    # The run commands: twopop --engine exact --seed SEED mu s dom len burnin1 burnin2
    # speedup1 speedup2 out
    return sorted(re.findall(r"twopop --engine exact --seed (\d+) (\S+ \S+ \S+) \S+ \S+ \S+ \S+ "
                             r"\S+ (\S+)\.incomplete", p.stdout + p.stderr))


@pytest.mark.parametrize("override,changes", [
    ([], {}),
    (["--config", "replicates=3"], {"replicates": 3}),
    (["--config", "master_seed=8"], {"master_seed": 8}),
    (["--config", "s=[-0.02]", "dom=[0,1]"], {"s": [-0.02], "dom": [0.0, 1.0]}),
])
def test_config_overrides(tmp_path, override, changes):
    config = dict(TINY_GRID, **changes)
    want = sorted((str(seed), f"1e-07 {p['s']} {p['dom']}", f"results/{name}/rep{r + 1}.tsv")
                  for name, p in grid.points(config).items()
                  for r, seed in enumerate(expected_seeds(config)[name]))
    assert dry_run_commands(tmp_path, *override) == want


def test_seeds_stay_exact_in_a_double():
    config = dict(TINY_GRID, s=[-0.1, -0.01, -0.001, 0], dom=[0, 0.5, 1], replicates=50)
    seeds = grid.seeds(config, grid.points(config))
    assert all(0 <= seed < 2**31 for seed in seeds.values())
    assert len(set(seeds.values())) == len(seeds) == 600
    # A master seed gives other seeds.
    other = grid.seeds(dict(config, master_seed=8), grid.points(config))
    assert not set(other.values()) & set(seeds.values())


@pytest.mark.parametrize("key,value,apart", [
    # Every input the tables follow from: two grids that differ in it share no folder.
    ("mu", 2e-7, True), ("s", [-0.02, -0.002], True), ("dom", [0.25], True), ("len", 20000, True),
    ("burnin1", 10000, True), ("burnin2", 1000, True), ("speedup1", 10, True),
    ("speedup2", 1, True), ("engine", "fast", True), ("master_seed", 8, True),
    # What leaves each table as it is: the same folders.
    ("replicates", 3, False), ("sfs", [2, 2], False), ("run_mem_mb", 2000, False),
    ("run_runtime_min", 5, False), ("bin_dir", "elsewhere", False)])
def test_every_input_has_its_own_folders(key, value, apart):
    a, b = (grid.points(c) for c in (TINY_GRID, dict(TINY_GRID, **{key: value})))
    if apart:
        assert not set(a) & set(b)
    else:
        assert a == b


def test_equal_configs_give_equal_seeds():
    text = dict(TINY_GRID, s=["-1e-2", "-0.001"], dom="0.50", mu="1e-7", len="10000")
    assert grid.points(text) == grid.points(TINY_GRID)
    assert grid.seeds(text, grid.points(text)) == grid.seeds(TINY_GRID, grid.points(TINY_GRID))


def test_failed_run_stops_the_workflow(tmp_path, bin_dir):
    # A mutation input too large for the end of the schedule overflows the mutation table
    # in the run (one that certainly would at its first step is refused by the checks).
    config = dict(TINY_GRID, s=[0], mu=5e-5, burnin1=5000, burnin2=0, speedup1=100,
                  speedup2=100, bin_dir=bin_dir)
    p = snakemake(tmp_path, "--cores", "2", config=config)
    assert p.returncode != 0
    assert "Error in rule run" in p.stderr
    assert not list(tmp_path.glob("results/*/summary.tsv"))
    assert not list(tmp_path.glob("results/*/rep*.tsv"))
    # The rows written before the stop are kept, under the name that says so.
    for part in tmp_path.glob("results/*/rep*.tsv.incomplete"):
        assert part.read_text().startswith("seed\t")
        with pytest.raises(twopoptab.TableError, match="no frequency histogram"):
            twopoptab.read_table(part)


def test_aggregate_refuses_bad_replicates(grid_runs, tmp_path):
    name = "exact_mu1e-07_s-0.01_h0.5_len10000_burnin5000_2000_speedup50_5_seed7"
    d = grid_runs[0] / "results" / name
    (s1, s2), = [expected_seeds(TINY_GRID)[name]]
    cut = tmp_path / "cut.tsv"
    cut.write_text("".join(open(d / "rep2.tsv").readlines()[:-20]))
    cases = [
        ([d / "rep1.tsv", d / "rep1.tsv"], [s1, s1], [], "low 32 bits"),
        ([d / "rep1.tsv", d / "rep2.tsv"], [s1, s1 + 1], [], f"not the seed {s1 + 1}"),
        ([d / "rep1.tsv", cut], [s1, s2], [], "cut.tsv: histogram has 80 lines"),
        ([d / "rep1.tsv", d / "rep2.tsv"], [s1, s2], ["--engine", "fast"],
         "rep1.tsv: made by the exact engine, not by the fast engine"),
    ]
    for tables, seeds, engine, message in cases:
        out = tmp_path / "summary.tsv"
        p = subprocess.run(["/usr/bin/python3", AGGREGATE, "--out", str(out), "--seeds",
                            ",".join(map(str, seeds)), *engine, *map(str, tables)],
                           capture_output=True, text=True)
        assert p.returncode == 1 and message in p.stderr, p.stderr
        assert not out.exists()


def test_changed_sources_rebuild(tmp_path):
    """A copy of the source tree: after a change to a source file, the workflow
    builds again and runs again; the tables stay what they were."""
    tree = tmp_path / "source tree"
    tree.mkdir()
    # What the build reads (the workflow's sources()), and the workflow itself.
    for part in ("CMakeLists.txt", "cmake", "sim", "lib", "tools", "workflow"):
        copy = shutil.copytree if os.path.isdir(os.path.join(ROOT, part)) else shutil.copy
        copy(os.path.join(ROOT, part), tree / part)
    snakefile = str(tree / "workflow" / "Snakefile")
    work = tmp_path / "work"
    config = dict(TINY_GRID, s=[-0.01])

    def jobs(*args):
        p = snakemake(work, *args, config=config, snakefile=snakefile)
        assert p.returncode == 0, p.stderr[-3000:]
        return dict(re.findall(r"^(build|run) +(\d+) ", p.stdout, re.M))

    jobs("--cores", "4")
    before = sorted(glob.glob(str(work / "results" / "*" / "rep*.tsv")))
    tables = [open(f, "rb").read() for f in before]
    assert jobs("-n") == {}
    with open(tree / "sim" / "main.cpp", "a") as f:
        f.write("// a change\n")
    assert jobs("-n") == {"build": "1", "run": "2"}
    jobs("--cores", "4")
    assert [open(f, "rb").read() for f in before] == tables
    assert jobs("-n") == {}


def test_interrupted_run_resumes(tmp_path, bin_dir):
    """Ctrl-C in the middle of the runs leaves no table under its final name;
    the command again with --rerun-incomplete finishes the grid. The runs are a
    stand-in's that wait for the signal, so that Ctrl-C always finds them running."""
    held = holding_twopop(str(tmp_path / "held"), os.path.join(bin_dir, "twopop"))
    config = dict(TINY_GRID, s=[-0.01], bin_dir=held)
    cfg = tmp_path / "grid.yaml"
    yaml.safe_dump(config, open(cfg, "w"))
    cmd = ["/usr/bin/snakemake", "-s", SNAKEFILE, "-d", str(tmp_path), "--configfile", str(cfg),
           "--cores", "2"]
    # Its own process group, as a terminal's foreground job that Ctrl-C reaches.
    p = subprocess.Popen(cmd, start_new_session=True, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    started = os.path.join(held, "started")
    wait_until("two started runs", lambda: len(os.listdir(started)) >= 2, p)
    os.killpg(p.pid, signal.SIGINT)
    p.communicate()
    assert p.returncode != 0
    (folder,) = glob.glob(str(tmp_path / "results" / "*"))
    assert sorted(os.listdir(folder)) == ["rep1.tsv.incomplete", "rep2.tsv.incomplete"]
    for name in os.listdir(folder):
        with pytest.raises(twopoptab.TableError):
            twopoptab.read_table(os.path.join(folder, name))

    os.remove(os.path.join(held, "hold"))
    p = subprocess.run(cmd + ["--rerun-incomplete"], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr[-3000:]
    assert sorted(os.listdir(folder)) == ["provenance.yaml", "rep1.tsv", "rep2.tsv",
                                          "summary.png", "summary.tsv", "summary_long.tsv"]
    assert twopoptab.read_summary(os.path.join(folder, "summary.tsv")).replicates == 2
