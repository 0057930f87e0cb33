"""The table reader and the replicate summaries, on real twopop output."""

import math
import os
import re
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

import twopopsfs
import twopoptab
from conftest import EMPTY, NO_ROW, OVERFLOW, QUICK, ROOT, SCHEDULE, fake_twopop


def expected_generations(burnin1, speedup2):
    # Rows every negative multiple of 5000, every multiple of 100 from 0; the
    # quick runs end in steps of speedup2 that never land on 5921.
    gens = [g for g in range(-burnin1, 0) if g % 5000 == 0] + list(range(0, 5921, 100))
    return gens + ([5921] if 5921 % speedup2 == 0 else [])


def check_types(rows, hist):
    assert list(rows.columns) == twopoptab.COLUMNS
    for c in twopoptab.COLUMNS:
        want = "int64" if c in twopoptab.INT_COLUMNS else "float64"
        assert rows[c].dtype == want, c
    assert list(hist.columns) == ["lower", "upper", "pop0", "pop1"]
    assert (hist.dtypes == "float64").all()
    assert np.allclose(hist["lower"], np.arange(100) / 100)
    assert np.allclose(hist["upper"], np.arange(1, 101) / 100)


def test_normal_run(quick_table):
    rows, hist = twopoptab.read_table(quick_table)
    check_types(rows, hist)
    assert rows["absolute_gen"].tolist() == expected_generations(5000, 5)
    assert (rows["gen_in_past"] == rows["absolute_gen"] - 5921).all()
    first = rows.iloc[0]
    assert (first["speedup1"], first["speedup2"], first["burnin1"], first["burnin2"]) == (50, 5, -5000, -2000)
    assert (first["locus_length_in_bp"], first["mu"], first["s"], first["h"]) == (10000, 10.0, -0.01, 0.5)
    assert rows["seed"].nunique() == 1
    assert not rows.isna().any().any()
    assert (rows["segmuts"] <= rows["totmuts"]).all() and (rows["pi0"] > 0).all()
    # Proportions of each population's segregating mutations.
    assert hist["pop0"].sum() == pytest.approx(1, abs=1e-3)
    assert hist["pop1"].sum() == pytest.approx(1, abs=1e-3)


def test_schedule_is_the_simulators(bin_dir, quick_table):
    # Asked of the real program (twopop --version --verbose): the README's
    # schedule, which the table's end and the split show too.
    twopoptab.use_twopop(os.path.join(bin_dir, "twopop"))
    sched = twopoptab.schedule()
    assert sched == SCHEDULE
    rows, _ = twopoptab.read_table(quick_table)
    assert (rows["enddate"] == sched["lastgen"]).all()
    before = rows[rows["absolute_gen"] <= sched["splitgen"]]
    after = rows[(rows["absolute_gen"] > sched["splitgen"])
                 & (rows["absolute_gen"] < sched["refoundgen"])]
    assert (before["pop1"] == before["pop0"]).all() and not after.empty
    assert (after["pop1"] < after["pop0"]).all()


# Where the tools find twopop: $TWOPOP_BIN_DIR, else build/ of their source
# tree, else PATH. Each stand-in prints its own lastgen, to tell which answered.
LOCATIONS = [
    ({"env", "build", "path"}, "env"),
    ({"build", "path"}, "build"),
    ({"path"}, "path"),
    (set(), None),
]


@pytest.mark.parametrize("present,asked", LOCATIONS)
def test_schedule_asks_the_twopop_it_finds(tmp_path, present, asked):
    # A copy of the reader without the simulator's sources beside it.
    tools = tmp_path / "tree" / "tools"
    tools.mkdir(parents=True)
    shutil.copytree(os.path.join(ROOT, "tools", "twopop"), tools / "twopop")
    shutil.copy(os.path.join(ROOT, "tools", "twopoptab.py"), tools)
    folders = {"env": tmp_path / "env", "build": tmp_path / "tree" / "build",
               "path": tmp_path / "path"}
    log = tmp_path / "calls"
    for k, (name, folder) in enumerate(folders.items()):
        if name in present:
            fake_twopop(folder, dict(SCHEDULE, lastgen=k + 1), log=log)
    env = dict(os.environ, PYTHONPATH=str(tools), PATH=f"{folders['path']}:/usr/bin:/bin")
    env.pop("TWOPOP_BIN_DIR", None)
    if "env" in present:
        env["TWOPOP_BIN_DIR"] = str(folders["env"])
    # Imported and a table's generations worked out: twopop is asked once, when
    # the schedule is first needed.
    p = subprocess.run(["/usr/bin/python3", "-c", """
import os, twopoptab
assert not os.path.exists(os.environ["LOG"])
print(twopoptab.last_generation(0, 0, 1, 1), twopoptab.schedule()["lastgen"])
"""], env=dict(env, LOG=str(log)), capture_output=True, text=True)
    if asked is None:
        assert p.returncode != 0 and not log.exists()
        assert p.stderr.splitlines()[-1] == (
            "twopop.tab.ProgramError: twopop not found: build it into build/ of the source tree, "
            "set TWOPOP_BIN_DIR to the folder that holds it, or put it on PATH")
        return
    assert p.returncode == 0, p.stderr
    lastgen = list(folders).index(asked) + 1
    assert p.stdout.split() == [str(lastgen)] * 2
    assert log.read_text() == "--version --verbose\n"


@pytest.mark.parametrize("case,message", [
    ("no schedule", "does not print the schedule (lastgen, splitgen, refoundgen, growthgen "
                    "missing): a twopop older than these tools"),
    ("empty folder", "TWOPOP_BIN_DIR is {d}, which holds no program twopop"),
])
def test_schedule_refuses_a_twopop_that_cannot_tell(tmp_path, monkeypatch, case, message):
    d = tmp_path / "bin"
    d.mkdir()
    if case == "no schedule":
        # A twopop older than these tools prints the version line only.
        fake_twopop(d, schedule=None)
    monkeypatch.setattr(twopoptab, "_program", None)
    monkeypatch.setattr(twopoptab, "_schedule", None)
    monkeypatch.setenv("TWOPOP_BIN_DIR", str(d))
    with pytest.raises(twopoptab.ProgramError, match=re.escape(message.format(d=d))):
        twopoptab.schedule()


def test_empty_table_gives_nan(run):
    rows, hist = twopoptab.read_table(run(EMPTY))
    check_types(rows, hist)
    assert len(rows) == 60
    assert rows["mean0"].isna().all() and rows["mean1"].isna().all()
    assert (rows["pi0"] == 0).all() and (rows["segmuts"] == 0).all()
    assert hist[["pop0", "pop1"]].isna().all().all()


def test_no_rows(run):
    rows, hist = twopoptab.read_table(run(NO_ROW))
    check_types(rows, hist)
    assert rows.empty


def write(tmp_path, name, text):
    p = tmp_path / name
    p.write_bytes(text if isinstance(text, bytes) else text.encode())
    return str(p)


def cut_row(lines):
    # The second row cut after its tenth field.
    return lines[:2] + ["\t".join(lines[2].split("\t")[:10])]


TRUNCATIONS = [
    ("rows only", lambda lines: lines[:5], "no frequency histogram"),
    ("row with too few fields", cut_row, "10 fields, expected 27"),
    ("half the histogram", lambda lines: lines[:-50], "histogram has 50 lines"),
    ("histogram header only", lambda lines: lines[:-100], "histogram has 0 lines"),
    ("histogram line cut", lambda lines: lines[:-1] + [lines[-1][:-2]], "no newline"),
    ("histogram line short", lambda lines: lines[:-1] + ["0.99\t1.00\t0.00000"], "3 fields"),
]


@pytest.mark.parametrize("case,cut,message", TRUNCATIONS, ids=[t[0] for t in TRUNCATIONS])
def test_truncated_file(quick_table, tmp_path, case, cut, message):
    with open(quick_table) as f:
        lines = f.read().split("\n")[:-1]
    kept = cut(lines)
    text = "\n".join(kept) + ("" if case == "histogram line cut" else "\n")
    path = write(tmp_path, "cut.tsv", text)
    with pytest.raises(twopoptab.TableError, match=message) as e:
        twopoptab.read_table(path)
    assert path in str(e.value)


def test_run_stopped_by_fatal_error(run):
    path = run(OVERFLOW, check=False)
    with open(path) as f:
        assert f.readline().startswith("seed\t")
    with pytest.raises(twopoptab.TableError, match="truncated: no frequency histogram"):
        twopoptab.read_table(path)


FOREIGN = [
    ("empty", "", "empty file"),
    ("comma separated", ",".join(twopoptab.COLUMNS) + "\n", "unexpected header"),
    ("renamed column", "\t".join(twopoptab.COLUMNS).replace("recburd11", "recburd1") + "\n",
     "unexpected header"),
    ("summary", "replicates\t2\nseeds\t1\t2\n", "a summary of replicates, not a table of the "
                                                 "built-in model: use twopop.tab.read_summary"),
    ("binary", b"\x89PNG\r\n\x1a\n\x00\x00", "not an ASCII text file"),
]


@pytest.mark.parametrize("case,text,message", FOREIGN, ids=[f[0] for f in FOREIGN])
def test_foreign_file(tmp_path, case, text, message):
    path = write(tmp_path, "foreign.tsv", text)
    with pytest.raises(twopoptab.TableError, match=message) as e:
        twopoptab.read_table(path)
    assert path in str(e.value)


@pytest.fixture(scope="module")
def two_replicates(run):
    return [twopoptab.read_table(run(QUICK, seed=seed)) for seed in (11, 12)]


def test_summary_mean_and_standard_error(two_replicates, tmp_path):
    a, b = two_replicates
    s = twopoptab.summarize([a, b])
    assert s.seeds == [11, 12] and s.replicates == 2
    assert s.rows["absolute_gen"].tolist() == a.rows["absolute_gen"].tolist()
    for c in ("pi0", "theta1", "addburd1", "recburd11", "segmuts"):
        x, y = a.rows[c].to_numpy(float), b.rows[c].to_numpy(float)
        assert np.allclose(s.rows[f"{c}_mean"], (x + y) / 2), c
        # With two values the standard error is half their distance.
        assert np.allclose(s.rows[f"{c}_se"], np.abs(x - y) / 2), c
    assert np.allclose(s.hist["pop1_mean"], (a.hist["pop1"] + b.hist["pop1"]) / 2)

    path = str(tmp_path / "summary.tsv")
    twopoptab.write_summary(s, path)
    assert twopoptab.is_summary(path) and not twopoptab.is_summary(
        os.path.join(os.path.dirname(__file__), "conftest.py"))
    back = twopoptab.read_summary(path)
    assert back.seeds == [11, 12]
    pd.testing.assert_frame_equal(back.rows, s.rows, check_dtype=False, rtol=1e-9)
    pd.testing.assert_frame_equal(back.hist, s.hist, check_dtype=False, rtol=1e-9)


def test_summary_skips_nan_cells(two_replicates):
    a, b = two_replicates
    b = twopoptab.Table(b.rows.assign(mean0=math.nan), b.hist.assign(pop0=math.nan))
    s = twopoptab.summarize([a, b])
    assert np.allclose(s.rows["mean0_mean"], a.rows["mean0"])
    assert s.rows["mean0_se"].isna().all()
    # Each mean has its own count of the replicates it is taken over.
    assert (s.rows["mean0_n"] == 1).all() and (s.rows["mean1_n"] == 2).all()
    assert "n" not in s.rows.columns
    assert np.allclose(s.hist["pop0_mean"], a.hist["pop0"], equal_nan=True)
    assert (s.hist["pop0_n"] == a.hist["pop0"].notna()).all()


def test_summary_refuses_repeated_seed(run, two_replicates):
    a, _ = two_replicates
    # The generator uses the low 32 bits: 11 + 2**32 is the same run as 11.
    same_low = twopoptab.read_table(run(QUICK, seed=11 + 2**32))
    for tables in ([a, a], [a, same_low]):
        with pytest.raises(twopoptab.TableError, match="low 32 bits"):
            twopoptab.summarize(tables, names=["x.tsv", "y.tsv"])


def test_summary_refuses_mismatches(run, two_replicates):
    a, b = two_replicates
    other = twopoptab.read_table(run(QUICK[:4] + ["10000"] + QUICK[5:], seed=13))
    cases = [
        (dict(tables=[a, b], seeds=[11, 99]), "not the seed 99"),
        (dict(tables=[a, other]), "generations differ"),
        (dict(tables=[a, twopoptab.Table(b.rows.assign(s=-0.02), b.hist)]), "column s differs"),
    ]
    for kwargs, message in cases:
        with pytest.raises(twopoptab.TableError, match=message):
            twopoptab.summarize(**kwargs)


# The generations of the rows, worked out from the loop's steps: -burnin1, every
# speedup1 generations up to the first one at least -burnin2 - 1, then every
# speedup2; rows at visited negative multiples of 5000, multiples of 100 from 0, 5921.
VISITS = [
    # Steps of 50 from -5000 reach -2000 (the switch), then steps of 5 end at 5920.
    ((5000, 2000, 50, 5), [-5000] + list(range(0, 5901, 100)), 5920),
    # Odd generations up to the switch at -1 miss -10000 and -5000; then every one.
    ((10001, 0, 2, 1), list(range(0, 5901, 100)) + [5921], 5921),
    # Steps of 3 from -10001 hit -5000 but not -10000 or 0, and switch at 1; steps of
    # 7 from 1 hit the multiples of 100 that are 1 more than a multiple of 7.
    ((10001, 0, 3, 7), [-5000] + list(range(400, 5901, 700)), 5916),
    ((0, 0, 1, 1), list(range(0, 5901, 100)) + [5921], 5921),
    # The switch comes at the start: steps of 3 from -20000.
    ((20000, 30000, 7, 3), [-20000, -5000] + list(range(100, 5901, 300)), 5920),
    # One step, at 5910: no scheduled generation.
    ((-5910, 0, 100, 100), [], 5910),
]


@pytest.mark.parametrize("args,rows,last", VISITS, ids=[str(v[0]) for v in VISITS])
def test_row_generations(run, args, rows, last):
    assert twopoptab.row_generations(*args) == rows
    assert twopoptab.last_generation(*args) == last
    b1, b2, x1, x2 = map(str, args)
    table = twopoptab.read_table(run(["0", "0", "0.5", "1000", b1, b2, x1, x2], seed=1))
    assert table.rows["absolute_gen"].tolist() == rows


FAST_LINE = "# twopop 1.1.0 engine=fast boost=1.81.0 pcg=0.98 revision=57c1643\n"


def fast_copy(path, tmp_path, name="fast.tsv"):
    """The table as the fast engine would label it: its comment line first."""
    with open(path) as f:
        return write(tmp_path, name, FAST_LINE + f.read())


def test_engine_line(run, quick_table, tmp_path):
    exact = twopoptab.read_table(quick_table)
    assert exact.engine == "exact" and exact.about == {}
    real = twopoptab.read_table(run(["--engine", "fast"] + QUICK, seed=5))
    assert real.engine == "fast" and set(real.about) == {"version", "engine", "boost", "pcg",
                                                        "revision"}
    assert real.rows["absolute_gen"].tolist() == exact.rows["absolute_gen"].tolist()
    fast = twopoptab.read_table(fast_copy(quick_table, tmp_path))
    assert fast.engine == "fast"
    assert fast.about == {"version": "1.1.0", "engine": "fast", "boost": "1.81.0",
                          "pcg": "0.98", "revision": "57c1643"}
    pd.testing.assert_frame_equal(fast.rows, exact.rows)
    pd.testing.assert_frame_equal(fast.hist, exact.hist)
    # Line numbers in messages count the comment line.
    with open(quick_table) as f:
        lines = f.read().split("\n")
    lines[3] = "\t".join(lines[3].split("\t")[:10])
    cut = write(tmp_path, "cut.tsv", FAST_LINE + "\n".join(lines))
    with pytest.raises(twopoptab.TableError, match="line 5: 10 fields"):
        twopoptab.read_table(cut)


def test_summary_keeps_engines_apart(run, tmp_path):
    tables = [run(QUICK, seed=seed) for seed in (31, 32)]
    fast = [twopoptab.read_table(fast_copy(p, tmp_path, f"fast{k}.tsv"))
            for k, p in enumerate(tables)]
    exact = [twopoptab.read_table(p) for p in tables]
    with pytest.raises(twopoptab.TableError, match="x.tsv: made by the fast engine, but "
                                                   "w.tsv by the exact engine"):
        twopoptab.summarize([exact[0], fast[1]], names=["w.tsv", "x.tsv"])
    with pytest.raises(twopoptab.TableError, match="not by the exact engine"):
        twopoptab.summarize(fast, engine="exact")
    s = twopoptab.summarize(fast, engine="fast")
    path = str(tmp_path / "summary.tsv")
    twopoptab.write_summary(s, path)
    assert s.engine == "fast" and twopoptab.read_summary(path).engine == "fast"
    twopoptab.write_summary(twopoptab.summarize(exact), path)
    assert twopoptab.read_summary(path).engine == "exact"


@pytest.fixture(scope="module")
def bare_python(tmp_path_factory):
    """A Python like a venv or a pyenv one: Debian's interpreter without Debian's
    packages (numpy, pandas, matplotlib) on its path."""
    env = tmp_path_factory.mktemp("bare")
    (env / "bin").mkdir()
    (env / "pyvenv.cfg").write_text("home = /usr/bin\ninclude-system-site-packages = false\n")
    os.symlink("/usr/bin/python3", env / "bin" / "python3")
    return str(env / "bin" / "python3")


TOOLS = {"twopop-plot": lambda table, out: ["tools/twopop-plot", table, out],
         "aggregate": lambda table, out: ["workflow/scripts/aggregate.py", "--seeds", "1",
                                          "--out", out, table]}


@pytest.mark.parametrize("tool", TOOLS)
def test_tools_name_a_missing_module(bare_python, quick_table, tmp_path, tool):
    out = tmp_path / "out.png"
    script, *args = TOOLS[tool](quick_table, str(out))
    p = subprocess.run([bare_python, os.path.join(ROOT, script), *args],
                       capture_output=True, text=True)
    assert p.returncode != 0 and not out.exists()
    lines = p.stderr.splitlines()
    assert len(lines) == 1, p.stderr
    assert bare_python in lines[0] and "no module numpy" in lines[0]
    assert "/usr/bin/python3" in lines[0] and "python3-numpy" in lines[0]


def test_import_names_a_missing_module(bare_python):
    p = subprocess.run([bare_python, "-c", "import twopoptab"], capture_output=True, text=True,
                       env=dict(os.environ, PYTHONPATH=os.path.join(ROOT, "tools")))
    assert p.returncode != 0
    assert p.stderr.splitlines()[-1] == (
        f"ImportError: {bare_python} has no module numpy: run the tools with Debian's "
        f"/usr/bin/python3 (bash dev/setup --all installs python3-numpy)")


# Long tables of graph runs: the hand-written files of tests/fixtures.

FIXTURES = os.path.join(ROOT, "tests", "fixtures")
TWO_DEMES = os.path.join(FIXTURES, "long_two_demes.tsv")
THREE_DEMES = os.path.join(FIXTURES, "long_three_demes_dfe.tsv")


def long_row(t, gen, deme, other, cls, stat):
    hit = t[(t["gen"] == gen) & (t["deme"] == deme) & (t["other"] == other)
            & (t["class"] == cls) & (t["stat"] == stat)]
    assert len(hit) == 1
    return hit["value"].iloc[0]


def test_long_table_of_two_demes():
    t = twopoptab.read_long(TWO_DEMES)
    assert list(t.columns) == twopoptab.LONG_COLUMNS
    assert t.dtypes.astype(str).tolist() == ["int64"] * 3 + ["object"] * 4 + ["float64"]
    # The file's 29 lines less two comment lines, the header and the end mark.
    assert len(t) == 25
    # 2^53 + 1, which a double would read as 2^53.
    assert (t["seed"] == 2**53 + 1).all()
    assert t["gen"].tolist() == [100] * 14 + [200] * 11
    assert set(t.loc[t["gen"] == 200, "time_ago"]) == {0}
    assert t.attrs == {"version": "1.2.0", "engine": "fast", "boost": "1.74.0", "pcg": "0.98.1",
                       "revision": "4f3c2a1", "demes": "models/two.yaml",
                       "digest": "0123456789abcdef"}
    assert twopoptab.class_edges(t.attrs) == twopoptab.DEFAULT_CLASS_EDGES
    assert long_row(t, 100, "AFR", ".", "all", "theta") == 0.0009011720001
    # An ordered pair: each order its own row.
    assert long_row(t, 200, "AFR", "EUR", "all", "addburd") == -1.5e-06
    assert long_row(t, 200, "EUR", "AFR", "all", "addburd") == 2.25e-06
    # -nan and nan are NaN, inf infinite; a counter above 2^31 exact.
    assert math.isnan(long_row(t, 100, "EUR", ".", "all", "mean"))
    assert math.isnan(long_row(t, 100, "AFR", "EUR", "all", "fst"))
    assert long_row(t, 200, "EUR", ".", "all", "mean") == math.inf
    assert long_row(t, 200, ".", ".", "all", "totmuts") == 12345678901
    # One call of pivot gives a deme's statistics by generation.
    wide = t[(t["deme"] == "AFR") & (t["other"] == ".")].pivot(index="gen", columns="stat",
                                                               values="value")
    assert wide.loc[200, "size"] == 2100 and wide.loc[100, "homs"] == 35


def test_long_table_of_three_demes_with_classes():
    t = twopoptab.read_long(THREE_DEMES)
    assert len(t) == 18 and (t["seed"] == -42).all()
    # The line's my%20models/three%09demes%C3%A9%2550.yaml: a blank, a tab,
    # the two bytes of an e acute in UTF-8 and a per cent sign.
    assert t.attrs["demes"] == "my models/three\tdemes\u00e9%50.yaml"
    assert t.attrs["dfe"] == "models/dfe/gamma_kim2017.yaml"
    assert t.attrs["digest"] == "fedcba9876543210"
    assert twopoptab.class_edges(t.attrs) == (1e-4, 1e-3, 1e-2, 1e-1)
    assert list(dict.fromkeys(t["deme"])) == ["YRI", "CEU", "CHB", "."]
    assert long_row(t, 5000, "YRI", ".", "del_1e-04_1e-03", "segmuts") == 60
    assert long_row(t, 5000, "CEU", "CHB", "del_1e-02_1e-01", "recburd") == 3.5e-07
    assert long_row(t, 5000, ".", ".", "all", "clamped") == 2
    assert long_row(t, 5920, "CHB", "YRI", "all", "dxy") == 0.001


@pytest.mark.parametrize("edges,names", [
    # Shortest scientific notation, two digits of exponent at least, as C's %.*e prints.
    (twopoptab.DEFAULT_CLASS_EDGES,
     ["neutral", "del_0_1e-04", "del_1e-04_1e-03", "del_1e-03_1e-02", "del_1e-02_1e-01",
      "del_1e-01_inf", "beneficial"]),
    ((2.5e-3, 0.05), ["neutral", "del_0_2.5e-03", "del_2.5e-03_5e-02", "del_5e-02_inf",
                      "beneficial"]),
    ((), ["neutral", "del_0_inf", "beneficial"]),
    ((1.25e-100, 3e5), ["neutral", "del_0_1.25e-100", "del_1.25e-100_3e+05", "del_3e+05_inf",
                        "beneficial"]),
])
def test_class_names(edges, names):
    assert twopoptab.class_names(edges) == names


@pytest.mark.parametrize("text,edges", [
    ("1e-04,1e-03,1e-02,1e-01", (1e-4, 1e-3, 1e-2, 1e-1)), ("0.0025,5e-2", (2.5e-3, 0.05)),
    ("", ()), (None, twopoptab.DEFAULT_CLASS_EDGES),
    ("1e-03,1e-04", None), ("0,1e-03", None), ("1e-03,,1e-02", None), ("inf", None),
    ("-1e-03", None), ("x", None), ("1e-03,1e-03", None),
])
def test_class_edges(text, edges):
    about = {} if text is None else {"classes": text}
    if edges is None:
        with pytest.raises(ValueError, match="classes="):
            twopoptab.class_edges(about)
    else:
        assert twopoptab.class_edges(about) == edges


def test_long_table_takes_a_deme_name_beyond_ascii(tmp_path):
    text = open(TWO_DEMES, encoding="utf-8").read().replace("EUR", "Yorùbá")
    t = twopoptab.read_long(write(tmp_path, "utf8.tsv", text))
    assert "Yorùbá" in set(t["deme"]) and "Yorùbá" in set(t["other"])


LONG_TEXT = open(TWO_DEMES).read()
LONG_LINES = LONG_TEXT.split("\n")[:-1]
ROW = LONG_LINES[3]   # 9007199254740993 100 100 AFR . all size 2000, line 4


def long_with(row, at=4):
    """The two-deme table with line at (1-based) replaced by row."""
    lines = list(LONG_LINES)
    lines[at - 1] = row
    return "\n".join(lines) + "\n"


def cells(**changes):
    fields = dict(zip(twopoptab.LONG_COLUMNS, ROW.split("\t")))
    fields.update(changes)
    return "\t".join(fields.values())


BROKEN_LONG = [
    ("empty", "", "empty file"),
    # A run that did not finish: the end mark is missing, cut or counts other rows.
    ("no end mark", "\n".join(LONG_LINES[:-1]) + "\n",
     "is incomplete: no end mark; the run that wrote it did not finish"),
    ("cut in the end mark", LONG_TEXT[:-3], "is incomplete: no end mark"),
    ("cut in the last row", "\n".join(LONG_LINES[:-1])[:-4], "is incomplete: no end mark"),
    ("no newline at the end", LONG_TEXT[:-1], "is incomplete: no end mark"),
    ("a row less than the mark counts", "\n".join(LONG_LINES[:-2] + LONG_LINES[-1:]) + "\n",
     "is incomplete: its end mark counts 25 rows, but it holds 24"),
    ("a row more", long_with(ROW, at=len(LONG_LINES)) + LONG_LINES[-1] + "\n",
     "is incomplete: its end mark counts 25 rows, but it holds 26"),
    ("a mark that is no count", LONG_TEXT.replace("# end rows=25", "# end rows=2x5"),
     "line 29: the end mark '# end rows=2x5' is not '# end rows=' and the number of rows"),
    ("a row cut short", long_with("\t".join(ROW.split("\t")[:5])), "line 4: 5 fields, expected 8"),
    ("a blank line", long_with(""), "line 4: 1 fields, expected 8"),
    ("an empty value", long_with(cells(value="")), "line 4: value: not a number"),
    ("a comma", long_with(cells(value="0,5")), "line 4: value: not a number"),
    ("underscores", long_with(cells(value="1_000")), "line 4: value: not a number"),
    ("hexadecimal", long_with(cells(value="0x10")), "line 4: value: not a number"),
    ("a fractional generation", long_with(cells(gen="100.5")), "line 4: gen: not an integer"),
    ("a seed beyond 64 bits", long_with(cells(seed="9223372036854775808")),
     "line 4: seed: 9223372036854775808 is beyond 64 bits"),
    ("a deme's name with a digit first", long_with(cells(deme="1AFR")),
     "line 4: deme: not a deme's name"),
    ("a run's row with a deme", long_with(cells(deme=".", other="EUR")),
     "line 4: other: a run's statistic (deme '.') with another deme"),
    ("a class in other notation", long_with(cells(**{"class": "del_1e-4_1e-3"})),
     "line 4: class: not one of the classes all, neutral, del_0_1e-04"),
    ("a statistic's name with a blank", long_with(cells(stat="seg muts")),
     "line 4: stat: not a statistic's name"),
    ("an earlier generation", long_with(cells(gen="99"), at=5),
     "line 5: generation 99 after generation 100: rows out of order"),
    ("no comment line", "\n".join(LONG_LINES[2:]) + "\n",
     "the first line is not '# twopop <version> ...'"),
    ("a foreign header", LONG_TEXT.replace("time_ago", "ago"),
     "not a long table: line 3 is not the header"),
    ("bad edges", LONG_TEXT.replace("digest=", "classes=1e-02,1e-03 digest="),
     "line 1: classes=1e-02,1e-03: the edges are not positive"),
    ("a summary", "replicates\t2\nseeds\t1\t2\n", "a summary of replicates, not a long table"),
    ("a mutations file", open(os.path.join(FIXTURES, "muts_three_demes.tsv")).read(),
     "a mutations file, not a long table: use twopop.sfs.read_mutations"),
    ("binary", b"\x89PNG\r\n\x1a\n\xff\x00", "not a UTF-8 text file"),
]


@pytest.mark.parametrize("case,text,message", BROKEN_LONG, ids=[b[0] for b in BROKEN_LONG])
def test_long_table_refusals(tmp_path, case, text, message):
    path = write(tmp_path, "bad.tsv", text)
    with pytest.raises(twopoptab.TableError) as e:
        twopoptab.read_long(path)
    incomplete = message.startswith("is incomplete")
    assert isinstance(e.value, twopoptab.IncompleteError) == incomplete
    assert str(e.value).startswith(f"{path} " if incomplete else f"{path}: ")
    assert message in str(e.value)


def test_long_table_classes_follow_its_comment_line(tmp_path):
    # With edges 2.5e-03 and 5e-02 the default edges' names are no classes.
    text = open(THREE_DEMES).read().replace("1e-04,1e-03,1e-02,1e-01", "2.5e-03,5e-02")
    with pytest.raises(twopoptab.TableError, match="line 6: class: not one of the classes all, "
                                                   "neutral, del_0_2.5e-03, del_2.5e-03_5e-02"):
        twopoptab.read_long(write(tmp_path, "edges.tsv", text))
    # The largest 64-bit seed is read.
    edge = long_with(cells(seed=str(2**63 - 1)))
    assert twopoptab.read_long(write(tmp_path, "seed.tsv", edge))["seed"].iloc[0] == 2**63 - 1


def test_built_in_and_long_tables_are_told_apart(quick_table):
    assert twopoptab.is_long(TWO_DEMES) and not twopoptab.is_long(quick_table)
    with pytest.raises(twopoptab.TableError, match="a long table, not a table of the built-in "
                                                   "model: use twopop.tab.read_long"):
        twopoptab.read_table(TWO_DEMES)
    with pytest.raises(twopoptab.TableError, match="a table of the built-in model, not a long "
                                                   "table: use twopop.tab.read_table"):
        twopoptab.read_long(quick_table)


# Long summaries: a cell's replicates in the long form.
SUMMARY_LONG = os.path.join(FIXTURES, "summary_long_two_demes.tsv")


def test_long_summary_of_replicates_by_hand(tmp_path):
    # Two replicates of the two-deme fixture: the second's values are the
    # first's plus 2 (its NaN and inf as they are); the mean is the first
    # value plus 1, the standard error sqrt(((-1)^2 + 1^2) / 1) / sqrt(2) = 1.
    one = twopoptab.read_long(TWO_DEMES)
    two = one.copy()
    two["value"] = two["value"] + 2
    two["seed"] = 5
    two.attrs = dict(one.attrs)
    s = twopoptab.summarize_long([one, two], seeds=[9007199254740993, 5])
    assert list(s.columns) == twopoptab.LONG_SUMMARY_COLUMNS and len(s) == len(one)
    assert (s[twopoptab.LONG_KEYS].to_numpy() == one[twopoptab.LONG_KEYS].to_numpy()).all()
    finite = np.isfinite(one["value"]).to_numpy()
    assert s["mean"][finite].to_numpy() == pytest.approx(one["value"][finite] + 1, rel=1e-12)
    assert s["se"][finite].to_numpy() == pytest.approx(1, rel=1e-12)
    assert (s["n"][finite] == 2).all()
    # A NaN is left out (n 0, mean NaN); inf + inf is inf, its spread NaN.
    nan = s[(s["stat"] == "fst") & (s["gen"] == 100)].iloc[0]
    assert nan["n"] == 0 and math.isnan(nan["mean"]) and math.isnan(nan["se"])
    inf = s[(s["stat"] == "mean") & (s["gen"] == 200)].iloc[0]
    assert inf["mean"] == math.inf and inf["n"] == 2
    assert s.attrs["replicates"] == "2" and s.attrs["seeds"] == "9007199254740993,5"
    assert s.attrs["engine"] == "fast" and s.attrs["digest"] == "0123456789abcdef"
    # Written and read back: the same frame, every value within 10 digits.
    path = str(tmp_path / "summary.tsv")
    twopoptab.write_long_summary(s, path)
    back = twopoptab.read_long_summary(path)
    assert back.attrs == s.attrs and twopoptab.is_long_summary(path)
    assert back[twopoptab.LONG_KEYS + ["n"]].equals(s[twopoptab.LONG_KEYS + ["n"]])
    for c in ("mean", "se"):
        np.testing.assert_allclose(back[c], s[c], rtol=5e-10)


def test_long_summary_refuses_other_cells(tmp_path):
    one = twopoptab.read_long(TWO_DEMES)
    other = one.copy()
    other.attrs = dict(one.attrs, digest="fedcba9876543210")
    with pytest.raises(twopoptab.TableError, match="its digest is fedcba9876543210, but that of "
                                                   "replicate 1 is 0123456789abcdef"):
        twopoptab.summarize_long([one, other], seeds=[9007199254740993, 9007199254740993])
    with pytest.raises(twopoptab.TableError, match="repeats the seed"):
        twopoptab.summarize_long([one, one])
    with pytest.raises(twopoptab.TableError, match="not the seed 4 it was run with"):
        twopoptab.summarize_long([one], seeds=[4])
    with pytest.raises(twopoptab.TableError, match="made by the fast engine, not by the exact"):
        twopoptab.summarize_long([one], engine="exact")
    # A linked replicate among unlinked ones, or at another rate.
    linked = one.copy()
    linked.attrs = dict(one.attrs, recombination="1e-08")
    with pytest.raises(twopoptab.TableError, match="its recombination is 1e-08, but that of "
                                                   "replicate 1 is None"):
        twopoptab.summarize_long([one, linked], seeds=[9007199254740993, 9007199254740993])


def test_linked_long_table_names_its_map(tmp_path):
    # The line's maps/hot%20spots%25%C3%A9.txt: a blank, a per cent sign and
    # the two bytes of an e acute; the summary writes it escaped again.
    t = twopoptab.read_long(os.path.join(FIXTURES, "long_linked_map.tsv"))
    assert t.attrs["recombination_map"] == "maps/hot spots%\u00e9.txt"
    assert t.attrs["demes"] == "builtin" and len(t) == 5
    path = str(tmp_path / "summary.tsv")
    twopoptab.write_long_summary(twopoptab.summarize_long([t]), path)
    first = open(path, encoding="utf-8").readline()
    assert " recombination_map=maps/hot%20spots%25%C3%A9.txt" in first
    back = twopoptab.read_long_summary(path)
    assert back.attrs["recombination_map"] == t.attrs["recombination_map"]


def test_built_in_table_as_long_rows(quick_table):
    # Population 0's additive burden is the pair (pop0, pop1)'s, as a graph
    # run's long table has it; the time ago is 5921 - gen.
    table = twopoptab.read_table(quick_table)
    long = twopoptab.long_of_table(table)
    last = table.rows.iloc[-1]
    for column, deme, other, stat in [("addburd0", "pop0", "pop1", "addburd"),
                                      ("recburd11", "pop1", "pop0", "recburd"),
                                      ("pi1", "pop1", ".", "pi"), ("pop0", "pop0", ".", "size"),
                                      ("totmuts", ".", ".", "totmuts")]:
        row = long[(long["gen"] == last["absolute_gen"]) & (long["deme"] == deme)
                   & (long["other"] == other) & (long["stat"] == stat)]
        assert len(row) == 1 and row["value"].iloc[0] == last[column]
        assert row["time_ago"].iloc[0] == 5921 - last["absolute_gen"]
    assert len(long) == len(table.rows) * len(twopoptab.BUILTIN_LONG)


def test_long_summary_fixture():
    s = twopoptab.read_long_summary(SUMMARY_LONG)
    assert s.dtypes.to_dict() == {"gen": "int64", "time_ago": "int64", "deme": "object",
                                  "other": "object", "class": "object", "stat": "object",
                                  "mean": "float64", "se": "float64", "n": "int64"}
    assert s["stat"].tolist() == ["totmuts", "pi", "load", "fst", "segmuts", "fst_hudson"]
    assert s["mean"].iloc[1] == 0.00125 and math.isnan(s["se"].iloc[2]) and s["n"].iloc[3] == 0
    assert s.attrs["seeds"] == "11,12" and s.attrs["classes"] == "1e-03,1e-02"
    assert s.attrs["dfe"] == "models/dfe/gamma kim2017.yaml"   # gamma%20kim2017 on the line


def test_a_graph_runs_files_name_its_graph_as_given(bin_dir, tmp_path):
    # A real run of a graph whose path has a blank, a tab, a % and a letter
    # beyond ASCII: its long table and its mutations file name it as given.
    folder = tmp_path / "my models"
    folder.mkdir()
    graph = str(folder / "i m\t50%\u00e9.yaml")
    shutil.copy(os.path.join(ROOT, "models", "im.yaml"), graph)
    table, muts = str(tmp_path / "t.tsv"), str(tmp_path / "m.tsv")
    subprocess.run([os.path.join(bin_dir, "twopop"), "--seed", "1", "--demes", graph,
                    "--mutations", muts, "1e-8", "-0.001", "0.5", "1000", "1000", "0", "50", "50",
                    table], check=True, capture_output=True)
    assert twopoptab.read_long(table).attrs["demes"] == graph
    assert twopopsfs.read_mutations(muts).attrs["demes"] == graph


def test_long_summary_writes_the_paths_escaped(tmp_path):
    # The three-deme fixture's graph path (a blank, a tab, a byte beyond ASCII
    # and a %) goes into the summary's line as the table wrote it, and reads
    # back as it was.
    t = twopoptab.read_long(THREE_DEMES)
    path = str(tmp_path / "summary.tsv")
    twopoptab.write_long_summary(twopoptab.summarize_long([t]), path)
    first = open(path, encoding="utf-8").readline()
    assert " demes=my%20models/three%09demes%C3%A9%2550.yaml " in first
    assert twopoptab.read_long_summary(path).attrs["demes"] == t.attrs["demes"]


BROKEN_SUMMARY = [
    ("not a summary", open(TWO_DEMES).read(), "a long table, not a long summary of replicates"),
    ("another first line", "# twopop 1.2.0 engine=fast\n",
     "not a long summary: the first line is not"),
    ("no header", "# twopop-summary replicates=1\n", "line 2 is not the header"),
    ("a count with a point", "n\t2.0\n", "line 3: n: not a count"),
    ("a class of other edges", "class\tdel_1e-04_1e-03\n", "line 3: class: not one of the classes"),
    ("cut short", "cut", "truncated"),
]


@pytest.mark.parametrize("case,change,message", BROKEN_SUMMARY, ids=[b[0] for b in BROKEN_SUMMARY])
def test_long_summary_refusals(tmp_path, case, change, message):
    text = open(SUMMARY_LONG).read()
    lines = text.split("\n")
    if change == "cut":
        text = text[:-3]
    elif change.startswith(("#", "# ")) or "\t" not in change:
        text = change
    else:
        column, value = change.rstrip("\n").split("\t")
        fields = lines[2].split("\t")
        fields[twopoptab.LONG_SUMMARY_COLUMNS.index(column)] = value
        text = "\n".join(lines[:2] + ["\t".join(fields)] + lines[3:])
    path = write(tmp_path, "bad.tsv", text)
    with pytest.raises(twopoptab.TableError) as e:
        twopoptab.read_long_summary(path)
    assert message in str(e.value)


def test_grid_table_fixture():
    # A deme named NA stays a name; NA in a number's column is missing.
    g = twopoptab.read_grid(os.path.join(FIXTURES, "grid_two_cells.tsv"))
    assert g["deme"].tolist() == ["AFR", "NA", "AFR"] * 2 and g["other"].iloc[2] == "NA"
    assert g["mu"].tolist() == [1e-8] * 3 + [2e-8] * 3 and str(g["len"].dtype) == "Int64"
    assert g["pi_mean"].iloc[1] == 0.0005 and g["pi_se"].isna().iloc[1]
    assert g["fst_n"].isna().iloc[0] and g["fst_n"].iloc[2] == 2


# Every reader given a file of another kind names that kind and its reader:
# one file of each kind (a real built-in table, the fixtures, a summary's
# head and a spectrum by hand), each reader with its kind's name.
KIND_NAMES = {
    "table": ("a table of the built-in model", "twopop.tab.read_table"),
    "long": ("a long table", "twopop.tab.read_long"),
    "mutations": ("a mutations file", "twopop.sfs.read_mutations"),
    "summary": ("a summary of replicates", "twopop.tab.read_summary"),
    "long_summary": ("a long summary of replicates", "twopop.tab.read_long_summary"),
    "grid": ("a workflow's grid table", "twopop.tab.read_grid"),
    "spectrum": ("a spectrum (.fs file)", "twopop.sfs.read_fs"),
    "individuals": ("an individuals table", "twopop.tab.read_individuals"),
}
KIND_READERS = {"table": twopoptab.read_table, "long": twopoptab.read_long,
                "mutations": twopopsfs.read_mutations, "summary": twopoptab.read_summary,
                "long_summary": twopoptab.read_long_summary, "grid": twopoptab.read_grid,
                "spectrum": twopopsfs.read_fs, "individuals": twopoptab.read_individuals}


@pytest.fixture(scope="module")
def kind_files(quick_table, tmp_path_factory):
    d = tmp_path_factory.mktemp("kinds")
    return {"table": quick_table, "long": TWO_DEMES,
            "mutations": os.path.join(FIXTURES, "muts_three_demes.tsv"),
            "summary": write(d, "summary.tsv", "replicates\t2\nseeds\t11\t12\nengine\texact\n"),
            "long_summary": SUMMARY_LONG, "grid": os.path.join(FIXTURES, "grid_two_cells.tsv"),
            "spectrum": write(d, "a.fs", '# a spectrum\n2 2 unfolded "a" "b"\n0 1 2 3\n1 0 0 1\n'),
            "individuals": write(d, "ind.tsv", "# twopop 1.1.0 engine=fast\nseed\tgen\ttime_ago\tdeme\tindividual\tclass\tload\tmasked\thets\thoms\n1\t0\t0\tA\t1\tall\t0\t0\t0\t0\n# end rows=1\n")}


@pytest.mark.parametrize("want,kind", [(w, k) for w in KIND_NAMES for k in KIND_NAMES if w != k])
def test_a_reader_names_the_kind_it_refuses(kind_files, want, kind):
    path = kind_files[kind]
    with pytest.raises(twopoptab.TableError) as e:
        KIND_READERS[want](path)
    hint = " (twopop --mutations writes those)" if want == "mutations" else ""
    assert str(e.value) == (f"{path}: {KIND_NAMES[kind][0]}, not {KIND_NAMES[want][0]}{hint}: "
                            f"use {KIND_NAMES[kind][1]}")


# The samples' files of a run: the individuals table and the sample
# statistics in the long table (of the built-in model, a long table of its own).

def sampled_run(run, tmp_path, builtin):
    ind, stats = str(tmp_path / "ind.tsv"), str(tmp_path / "stats.tsv")
    model = (["--sample", "pop0=6,pop1=4", "--sample-at", "1001", "--sample-stats", stats,
              "1e-7", "-0.01", "0.5", "10000", "10000", "2000", "50", "5"] if builtin else
             ["--demes", os.path.join(ROOT, "tests", "demes", "three_demes.yaml"), "--dfe",
              "gamma_kim2017", "--sample", "A=6,B=4", "1e-6", "0", "0.5", "2000", "1000", "100",
              "10", "1"])
    out = run(["--seed", "3", "--individuals", ind] + model)
    return out, ind, stats if builtin else out


@pytest.mark.parametrize("builtin", [True, False])
def test_individuals_and_sample_statistics(run, tmp_path, builtin):
    out, ind, stats = sampled_run(run, tmp_path, builtin)
    t = twopoptab.read_individuals(ind)
    assert list(t.columns) == twopoptab.IND_COLUMNS
    assert t.dtypes.astype(str).tolist() == (["int64"] * 3 + ["object", "int64", "object"]
                                             + ["float64"] * 2 + ["int64"] * 2)
    classes = ["all"] + (twopoptab.class_names() if not builtin else [])
    gens = {4920, 5920} if builtin else {80}
    # One row per individual and class, individuals 1 to N of each deme.
    n = {"pop0": 6, "pop1": 4, "A": 6, "B": 4}
    for (gen, deme), g in t.groupby(["gen", "deme"]):
        assert gen in gens
        assert sorted(g["individual"].unique()) == list(range(1, n[deme] + 1))
        assert len(g) == n[deme] * len(classes)
    # The sample statistics read as any long table's rows, the sample's size
    # in chromosomes.
    long = twopoptab.read_long(stats)
    s = long[long["stat"] == "sample_n"].set_index(["gen", "deme"])["value"]
    assert {k: v for k, v in s.items()} == {(g, d): 2 * n[d] for g in gens
                                            for d in (("pop0", "pop1") if builtin else "AB")}
    assert set(long["stat"]) >= {"sample_pi", "sample_segsites", "sample_thetaw", "tajimasd",
                                 "singletons", "sample_dxy", "sample_fst"}


def test_individuals_table_refusals(run, tmp_path):
    _, ind, _ = sampled_run(run, tmp_path, False)
    text = open(ind).read()
    cut = tmp_path / "cut.tsv"
    cut.write_text(text[:text.rindex("# end rows=")])
    with pytest.raises(twopoptab.IncompleteError, match="incomplete"):
        twopoptab.read_individuals(str(cut))
    long = tmp_path / "long.tsv"
    long.write_text(text.replace("\tindividual\t", "\tother\t"))
    with pytest.raises(twopoptab.TableError, match="a long table, not an individuals table"):
        twopoptab.read_individuals(str(long))
