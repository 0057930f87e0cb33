"""The table reader and the replicate summaries, on real twopop output."""

import math
import os

import numpy as np
import pandas as pd
import pytest

import twopoptab
from conftest import EMPTY, NO_STEP, OVERFLOW, QUICK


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


def test_schedule_is_the_simulators(quick_table):
    # Read from the simulator's header: the table's end and the split show it.
    rows, _ = twopoptab.read_table(quick_table)
    sched = twopoptab.SCHEDULE
    assert set(sched) == {"lastgen", "splitgen", "refoundgen", "growthgen"}
    assert (rows["enddate"] == sched["lastgen"]).all()
    before = rows[rows["absolute_gen"] <= sched["splitgen"]]
    after = rows[(rows["absolute_gen"] > sched["splitgen"])
                 & (rows["absolute_gen"] < sched["refoundgen"])]
    assert (before["pop1"] == before["pop0"]).all() and not after.empty
    assert (after["pop1"] < after["pop0"]).all()


def test_empty_table_gives_nan(run):
    rows, hist = twopoptab.read_table(run(EMPTY))
    check_types(rows, hist)
    assert len(rows) == 60
    assert rows["mean0"].isna().all() and rows["mean1"].isna().all()
    assert (rows["pi0"] == 0).all() and (rows["segmuts"] == 0).all()
    assert hist[["pop0", "pop1"]].isna().all().all()


def test_no_rows(run):
    rows, hist = twopoptab.read_table(run(NO_STEP))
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
    ("summary", "replicates\t2\nseeds\t1\t2\n", "unexpected header"),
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
