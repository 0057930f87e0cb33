"""The Snakemake workflow end to end on a tiny grid, its seeds and its checks."""

import os
import re
import subprocess

import pytest

import grid
import twopoptab
from conftest import ROOT, TINY_GRID, snakemake

AGGREGATE = os.path.join(ROOT, "workflow", "scripts", "aggregate.py")


def expected_seeds(config):
    pts = grid.points(config)
    return {name: [grid.derive_seed(config["master_seed"], p, r)
                   for r in range(1, config["replicates"] + 1)] for name, p in pts.items()}


@pytest.fixture(scope="module")
def grid_runs(tmp_path_factory):
    """The tiny grid run twice from scratch, in two fresh folders (each builds its binary)."""
    dirs = []
    for k in range(2):
        d = tmp_path_factory.mktemp(f"grid{k}")
        p = snakemake(d, "--cores", "4")
        assert p.returncode == 0, p.stderr[-3000:]
        dirs.append(d)
    return dirs


def test_summaries(grid_runs):
    d = grid_runs[0]
    seeds = expected_seeds(TINY_GRID)
    assert sorted(os.listdir(d / "results")) == sorted(seeds) == ["s-0.001_h0.5", "s-0.01_h0.5"]
    for name, want in seeds.items():
        s = twopoptab.read_summary(d / "results" / name / "summary.tsv")
        assert s.replicates == 2 and s.seeds == want
        reps = [twopoptab.read_table(d / "results" / name / f"rep{r}.tsv") for r in (1, 2)]
        assert [int(t.rows["seed"].iloc[0]) for t in reps] == want
        assert (s.rows["s"] == float(name[1:].split("_")[0])).all()
        mean = (reps[0].rows["pi1"] + reps[1].rows["pi1"]) / 2
        assert s.rows["pi1_mean"].to_numpy() == pytest.approx(mean.to_numpy(), rel=1e-8)
        with open(d / "results" / name / "summary.png", "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"


def test_rerun_from_scratch_is_identical(grid_runs):
    a, b = grid_runs
    for name in expected_seeds(TINY_GRID):
        for f in ("summary.tsv", "rep1.tsv", "rep2.tsv"):
            assert (a / "results" / name / f).read_bytes() == (b / "results" / name / f).read_bytes()


def dry_run_commands(tmp_path, *args, config=TINY_GRID):
    p = snakemake(tmp_path, "-n", "-p", "--cores", "1", *args, config=config)
    assert p.returncode == 0, p.stderr
    # The run commands: twopop-seed SEED mu s dom len burnin1 burnin2 speedup1 speedup2 out
    return sorted(re.findall(r"twopop-seed (\d+) (\S+ \S+ \S+) \S+ \S+ \S+ \S+ \S+ (\S+)",
                             p.stdout + p.stderr))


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


def test_equal_configs_give_equal_seeds():
    text = dict(TINY_GRID, s=["-1e-2", "-0.001"], dom="0.50", mu="1e-7", len="10000")
    assert grid.points(text) == grid.points(TINY_GRID)
    assert grid.seeds(text, grid.points(text)) == grid.seeds(TINY_GRID, grid.points(TINY_GRID))


def test_config_refused():
    for bad, message in [({"s": ["x"]}, "s: 'x' is not a number"), ({"len": 10.5}, "not an integer"),
                         ({"mu": "inf"}, "not finite"), ({"s": []}, "grid of s and dom is empty")]:
        with pytest.raises(ValueError, match=message):
            grid.points(dict(TINY_GRID, **bad))
    with pytest.raises(ValueError, match="replicates"):
        grid.seeds(dict(TINY_GRID, replicates=0), grid.points(TINY_GRID))
    with pytest.raises(ValueError, match="low 32 bits"):
        grid.check_unique({("a", 1): 5, ("b", 1): 6, ("b", 2): 5 + 2**40})


def test_bad_config_stops_before_any_job(tmp_path):
    p = snakemake(tmp_path, "-n", "--config", "s=[-0.01,x]")
    assert p.returncode != 0
    assert "bad config: config s: 'x' is not a number" in p.stdout + p.stderr


def test_failed_run_stops_the_workflow(tmp_path, bin_dir):
    # speedup1 0 is refused by twopop-seed with exit status 2.
    p = snakemake(tmp_path, "--cores", "2", "--config", f"bin_dir={bin_dir}",
                  config=dict(TINY_GRID, speedup1=0))
    assert p.returncode != 0
    assert "Error in rule run" in p.stderr
    assert not list(tmp_path.glob("results/*/summary.tsv"))
    assert not list(tmp_path.glob("results/*/rep*.tsv"))


def test_aggregate_refuses_bad_replicates(grid_runs, tmp_path):
    d = grid_runs[0] / "results" / "s-0.01_h0.5"
    (s1, s2), = [expected_seeds(TINY_GRID)["s-0.01_h0.5"]]
    cut = tmp_path / "cut.tsv"
    cut.write_text("".join(open(d / "rep2.tsv").readlines()[:-20]))
    cases = [
        ([d / "rep1.tsv", d / "rep1.tsv"], [s1, s1], "low 32 bits"),
        ([d / "rep1.tsv", d / "rep2.tsv"], [s1, s1 + 1], f"not the seed {s1 + 1}"),
        ([d / "rep1.tsv", cut], [s1, s2], "cut.tsv: histogram has 80 lines"),
    ]
    for tables, seeds, message in cases:
        out = tmp_path / "summary.tsv"
        p = subprocess.run(["/usr/bin/python3", AGGREGATE, "--out", str(out), "--seeds",
                            ",".join(map(str, seeds)), *map(str, tables)], capture_output=True, text=True)
        assert p.returncode == 1 and message in p.stderr, p.stderr
        assert not out.exists()
