"""The workflow's checks of its config before any run: the config alone, then
with twopop's own rules, its schedule and sizes; each refusal one line."""

import os
import re
import shutil

import pytest
import yaml

import grid
from conftest import ROOT, TINY_GRID, snakemake

def test_sample_spectra_config_refused():
    for bad, message in [([0, 3], "n0 = 0 is not a positive integer"),
                         ([4, 2.5], "n1 = 2.5 is not a positive integer"),
                         ([4], "not a pair"), ("x", "not a pair")]:
        with pytest.raises(ValueError, match=re.escape(message)):
            grid.sfs(dict(TINY_GRID, sfs=bad))
    with pytest.raises(ValueError, match="at least 2 replicates"):
        grid.sfs(dict(TINY_GRID, sfs=[4, 4], replicates=1))
    assert grid.sfs(TINY_GRID) is None and grid.sfs(dict(TINY_GRID, sfs=None)) is None


def test_sample_config_refused():
    for bad, message in [({"sample": [3, 2]}, "not a mapping {deme: n, ...}"),
                         ({"sample": {"pop0": 0}}, "n of pop0 = 0 is not a positive integer"),
                         ({"sample_at": [10]}, "sample_at: without sample"),
                         ({"vcf": True}, "vcf: without sample"),
                         ({"sample": {"pop0": 2}, "vcf": "maybe"}, "'maybe' is not true or false")]:
        assert any(message in line for line in grid.problems({**grid.defaults(), **TINY_GRID,
                                                              **bad})), (bad, message)


# Each bad value: one line naming its key (YAML reads yes and true as True).
REFUSED = [
    ({"s": ["x"]}, ["config s: 'x' is not a number"]),
    ({"s": {"a": 1}}, ["config s: {'a': 1} is not a number or a list of numbers"]),
    ({"s": True}, ["config s: True (YAML's yes/true) is not a number"]),
    ({"len": 10.5}, ["config len: 10.5 is not an integer"]),
    ({"len": True}, ["config len: True (YAML's yes/true) is not an integer"]),
    ({"mu": "inf"}, ["config mu: 'inf' is not finite"]),
    ({"s": []}, ["config s: [] is an empty list, which leaves the grid no cell"]),
    ({"lenght": 1000}, ["config: unknown key 'lenght' (did you mean 'len'?)"]),
    ({"engine": "fast/../x"}, ["config engine: 'fast/../x' is not an engine's name"]),
    ({"replicates": 0}, ["config replicates: 0 is not a positive integer"]),
    ({"replicates": True}, ["config replicates: True (YAML's yes/true) is not a positive integer"]),
    ({"replicates": 2.7}, ["config replicates: 2.7 is not a positive integer"]),
    ({"master_seed": None}, ["config master_seed: None is not an integer"]),
    ({"master_seed": 1.5}, ["config master_seed: 1.5 is not an integer"]),
    ({"sfs": {"n0": 2}}, ["config sfs: {'n0': 2} names demes, but cells run the built-in "
                          "model, whose sample is a pair [n0, n1]"]),
    ({"sfs": [2, False]}, ["config sfs: n1 = False (YAML's no/false) is not a positive integer"]),
    ({"run_mem_mb": "$(touch x)", "run_runtime_min": "60; rm x"},
     ["config run_runtime_min: '60; rm x' is not a positive integer",
      "config run_mem_mb: '$(touch x)' is not a positive integer"]),
    ({"run_mem_mb": 0, "run_runtime_min": 1.5},
     ["config run_runtime_min: 1.5 is not a positive integer",
      "config run_mem_mb: 0 is not a positive integer"]),
    ({"build_dir": ["a"]}, ["config build_dir: ['a'] is not a folder's path"]),
    ({"len": "x", "dom": None}, ["config dom: None is not a number", "config len: 'x' is not an integer"]),
]


@pytest.mark.parametrize("bad,lines", REFUSED)
def test_config_refused(bad, lines):
    assert grid.problems({**grid.defaults(), **TINY_GRID, **bad}) == lines


# Where YAML stops reading the workflow's config.yaml: one line naming the
# file, the line and the column, a tab as a tab.
YAML_PROBLEMS = [
    ("s:\n\t- -0.01\n", "line 2, column 1: a tab in the indentation, which YAML takes in "
                        "spaces only"),
    ("s:\n  - -0.01\n\t- -0.001\n", "line 3, column 1: a tab in the indentation, which YAML "
                                   "takes in spaces only"),
    ("s:\t-0.01\n", "line 1, column 3: a tab, where YAML takes spaces only"),
    ("s: [-0.01\n", "line 2, column 1: expected ',' or ']', but got '<stream end>'"),
]


@pytest.mark.parametrize("text,said", YAML_PROBLEMS)
def test_unreadable_defaults_are_one_line(tmp_path, text, said):
    path = tmp_path / "config.yaml"
    path.write_text(text)
    with pytest.raises(ValueError) as e:
        grid.defaults(str(path))
    assert str(e.value) == f"{path}: {said}"


def test_a_tab_in_the_defaults_stops_the_workflow(tmp_path):
    # A copy of the workflow whose config.yaml has a tab: one line, no traceback.
    tree = tmp_path / "tree"
    for part in ("tools", "models", "workflow"):
        shutil.copytree(os.path.join(ROOT, part), tree / part)
    config = tree / "workflow" / "config.yaml"
    config.write_text(config.read_text().replace("\nmu: 1.5e-8", "\n\tmu: 1.5e-8"))
    p = snakemake(tmp_path / "work", "-n", snakefile=str(tree / "workflow" / "Snakefile"))
    out = p.stdout + p.stderr   # a dry run's error goes to standard output
    assert p.returncode != 0 and "Traceback" not in out
    said = [line for line in out.splitlines() if line.startswith("bad config: ")]
    assert len(said) == 1 and re.fullmatch(
        rf"bad config: {re.escape(str(config))}: line \d+, column 1: a tab in the indentation, "
        rf"which YAML takes in spaces only", said[0]), out


def test_config_accepted():
    # Numbers as YAML or --config give them, text included.
    ok = dict({**grid.defaults(), **TINY_GRID}, len="10000", replicates="3", master_seed=-5, run_mem_mb=2000.0,
              sfs=["4", 6], bin_dir=None)
    assert grid.problems(ok) == [] and grid.resources(ok) == {"run_runtime_min": 60,
                                                              "run_mem_mb": 2000}
    with pytest.raises(ValueError, match="low 32 bits"):
        grid.check_unique({("a", 1): 5, ("b", 1): 6, ("b", 2): 5 + 2**40})


@pytest.mark.parametrize("bad,lines", [
    ({"s": "[-0.01,x]"}, ["config s: 'x' is not a number"]),
    ({"master_seed": "null"}, ["config master_seed: None is not an integer"]),
    ({"sfs": "{n0: 2}"}, ["config sfs: {'n0': 2} names demes, but cells run the built-in "
                          "model, whose sample is a pair [n0, n1]"]),
    ({"s": "{a: 1}"}, ["config s: {'a': 1} is not a number or a list of numbers"]),
    ({"s": "yes"}, ["config s: True (YAML's yes/true) is not a number"]),
    ({"replicates": "2.7"}, ["config replicates: 2.7 is not a positive integer"]),
    # YAML reads {AFR:20, EUR:20} as the keys 'AFR:20' and 'EUR:20' without values.
    ({"sfs": "{AFR:20, EUR:20}"}, ["config sfs: 'AFR:20' is not a deme's name: YAML needs a "
                                   "space after the colon, {AFR: 20}"]),
])
def test_bad_config_stops_before_any_job(tmp_path, bad, lines):
    # Values as YAML reads them from a config file (snakemake's own merge with
    # the defaults failed on a mapping, with a traceback).
    config = dict(TINY_GRID, **{k: yaml.safe_load(v) for k, v in bad.items()})
    p = snakemake(tmp_path, "-n", config=config)
    assert p.returncode != 0
    said = [line for line in (p.stdout + p.stderr).splitlines() if line.startswith("bad config")]
    assert said == [f"bad config: {line}" for line in lines], p.stderr
    assert "Traceback" not in p.stderr and "TypeError" not in p.stderr


BAD_CONFIGS = [
    ({"len": -5}, "twopop: len: -5 is below 0"),
    ({"mu": -1e-8}, "twopop: mu: -1e-08 is below 0"),
    ({"speedup1": 0}, "twopop: speedup1: 0 is below 1"),
    # 1 + 50 * -0.05 < 0: a negative fitness, for the second parameter set only.
    ({"s": [-0.01, -0.05]}, "twopop: s: -0.05 with dom 0.5 at speedup1 50 makes a genotype "
                            "fitness negative; a smaller speed-up is needed"),
    ({"engine": "slow"}, "twopop: --engine: slow is neither exact nor fast"),
]


def refused(p, config, changes, message):
    """The refusals in snakemake's output are those of twopop --check."""
    lines = [line for line in p.stderr.splitlines() if line.startswith("bad config: ")]
    want = [name for name in grid.points(config) if "s" not in changes or "s-0.05" in name]
    return lines == [f"bad config: parameter set {name}: {message}" for name in want]


@pytest.mark.parametrize("changes,message", BAD_CONFIGS)
def test_bad_parameter_set_stops_before_any_job(tmp_path, bin_dir, changes, message):
    config = dict(TINY_GRID, bin_dir=bin_dir, **changes)
    p = snakemake(tmp_path, "--cores", "2", config=config)
    assert p.returncode != 0 and refused(p, config, changes, message), p.stderr
    # No job has started: no table, no folder for one.
    assert not (tmp_path / "results").exists() and not (tmp_path / "logs").exists()


def test_first_build_checks_before_any_run(tmp_path):
    # No binary yet: the build checks the grid with the one it has made.
    changes, message = BAD_CONFIGS[3]
    config = dict(TINY_GRID, **changes)
    p = snakemake(tmp_path, "--cores", "4", config=config)
    assert p.returncode != 0 and "Error in rule build" in p.stderr
    assert refused(p, config, changes, message), p.stderr
    assert not (tmp_path / "results").exists()


# 4 x 28948, four times the README's ancestral size in chromosomes.
SHORT = "burnin1 {} is below 4 x 28948 = 115792 generations"
WARNINGS = [
    ({}, [SHORT.format(5000), "generation 5921 is never visited: the run ends at generation "
                              "5920, its last row is that of 5900"]),
    # Steps of 50 from -5001 miss -5000 and reach the switch at -2001; steps of 5
    # from there end in 4 or 9 and miss every multiple of 100.
    ({"burnin1": 5001}, [SHORT.format(5001), "the run visits only 0 of its 1 burn-in rows",
                         "the run visits only 0 of its 60 rows of multiples of 100 from 0 on",
                         "the run ends at generation 5919, with no row"]),
    ({"speedup2": 1}, [SHORT.format(5000)]),
    # Steps of 8 from -115784 (or -115792) reach -115000, every multiple of
    # 5000 after it and the switch at -2000; then steps of 1.
    ({"burnin1": 115784, "speedup1": 8, "speedup2": 1}, [SHORT.format(115784)]),
    ({"burnin1": 115792, "speedup1": 8, "speedup2": 1}, []),
]


@pytest.mark.parametrize("changes,messages", WARNINGS)
def test_warnings(changes, messages):
    config = dict(TINY_GRID, s=[-0.01], **changes)
    (name,) = grid.points(config)
    lines = grid.warnings(grid.points(config), 28948)
    assert len(lines) == len(messages)
    for line, message in zip(lines, messages):
        assert message in line
        assert line.startswith("burnin1 ") if message.startswith("burnin1") else \
            line.startswith(name + ": ")


@pytest.mark.parametrize("changes", [WARNINGS[1][0], WARNINGS[-1][0]])
def test_warnings_shown_before_the_plan(tmp_path, bin_dir, changes):
    # Asked of the real twopop (its schedule and ancestral size); the plan goes on.
    config = dict(TINY_GRID, s=[-0.01], bin_dir=bin_dir, **changes)
    p = snakemake(tmp_path, "-n", config=config)
    assert p.returncode == 0, p.stderr
    shown = [line for line in p.stderr.splitlines() if line.startswith("warning: ")]
    assert shown == ["warning: " + line for line in grid.warnings(grid.points(config), 28948)]


# The last generation a run visits and the speed-up of its step, worked out
# from the steps (see test_row_generations); the stand-in sizes there are 10
# and 10: before the split one population takes both samples.
LAST_SIZES = [
    ({}, [4, 6], (5920, 5), []),
    ({}, [11, 6], (5920, 5), ["n0 = 11 is larger than population 0's size 10 at generation "
                              "5920, the last generation the runs visit, at speed-up 5"]),
    # The switch never comes (-burnin2 - 1 = 5999): steps of 50 end at 5900.
    ({"burnin2": -6000}, [6, 11], (5900, 50), ["n1 = 11 is larger than population 1's size 10 "
                                               "at generation 5900"]),
    # Steps of 4000 from -5000: -1000, then 3000, before the split.
    ({"speedup1": 4000, "speedup2": 4000}, [6, 4], (3000, 4000), []),
    ({"speedup1": 4000, "speedup2": 4000}, [6, 5], (3000, 4000),
     ["n0 + n1 = 11 is larger than the population of 10 (generation 3000"]),
    ({"burnin1": -6000}, [100, 100], None, []),   # no step, no mutation
    ({}, None, None, []),                         # no spectrum asked for
]


@pytest.mark.parametrize("changes,sample,asked,messages", LAST_SIZES)
def test_sample_checked_against_the_last_sizes(changes, sample, asked, messages):
    config = dict(TINY_GRID, sfs=sample, **changes)
    calls = []

    def sizes_at(gen, speedup, linked=False):
        calls.append((gen, speedup))
        return 10, 10

    lines = grid.sample_refusals(config, grid.points(config), sizes_at)
    assert calls == ([asked] if asked else [])
    assert len(lines) == len(messages)
    for line, message in zip(lines, messages):
        assert line.startswith("config sfs: ") and message in line


def test_sample_larger_than_the_last_population_stops_before_any_job(tmp_path, bin_dir):
    # At speed-up 5 population 0 is below 200000 at the end (about 900000
    # chromosomes at 5921, divided by 5); asked of the real twopop.
    config = dict(TINY_GRID, sfs=[200000, 2], bin_dir=bin_dir)
    p = snakemake(tmp_path, "--cores", "2", config=config)
    assert p.returncode != 0
    lines = [line for line in p.stderr.splitlines() if line.startswith("bad config: ")]
    assert len(lines) == 1 and re.fullmatch(
        r"bad config: config sfs: n0 = 200000 is larger than population 0's size \d+ at "
        r"generation 5920, the last generation the runs visit, at speed-up 5 \(the sizes are "
        r"divided by it\)", lines[0]), p.stderr
    assert not (tmp_path / "results").exists()
