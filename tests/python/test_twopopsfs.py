"""Mutations files, sample spectra, .fs files and Fst (tools/twopopsfs.py, tools/twopop-sfs)."""

import itertools
import json
import math
import os
import re
import subprocess
from fractions import Fraction

import matplotlib.image
import numpy as np
import pandas as pd
import pytest

import twopoptab
import twopopsfs
from conftest import ROOT, SCHEDULE

SFS_TOOL = os.path.join(ROOT, "tools", "twopop-sfs")
AFTER = SCHEDULE["splitgen"] + 1   # a generation with two populations
BEFORE = SCHEDULE["splitgen"]      # the last generation of one population
HEADER = "gen\tcount0\tcount1\tsize0\tsize1\torigin\n"


def rows(gen, size0, size1, counts):
    return pd.DataFrame([(gen, c0, c1, size0, size1, gen - 1) for c0, c1 in counts],
                        columns=twopopsfs.MUTATION_COLUMNS).astype("int64")


def write(tmp_path, name, text):
    p = tmp_path / name
    p.write_text(text)
    return str(p)


def block(gen, size0, size1, counts):
    """The lines of one generation's rows."""
    return "".join(f"{gen}\t{c0}\t{c1}\t{size0}\t{size1}\t{gen - 1}\n" for c0, c1 in counts)


def end_mark(*blocks):
    """The end mark of a file of these blocks: the row count of each."""
    return "# end rows=" + ",".join(str(b.count("\n")) for b in blocks) + "\n"


def mutations_file(*blocks):
    return HEADER + "".join(blocks) + end_mark(*blocks)


def mutations_text(gen, size0, size1, counts):
    return mutations_file(block(gen, size0, size1, counts))


# Brute force: every sample of chromosomes, each equally likely. Chromosome
# k of a population carries the derived allele when k < its count.

def brute_joint_exact(size0, size1, counts, n0, n1, one_population=False):
    """Expected spectrum as Fractions, by enumerating every pair of samples."""
    total = {}
    for c0, c1 in counts:
        if one_population:
            # Two disjoint samples from the one population of size0.
            pairs = [(a, b) for a in itertools.combinations(range(size0), n0)
                     for b in itertools.combinations([k for k in range(size0) if k not in a], n1)]
            derived1 = c0
        else:
            pairs = list(itertools.product(itertools.combinations(range(size0), n0),
                                           itertools.combinations(range(size1), n1)))
            derived1 = c1
        for a, b in pairs:
            cell = (sum(k < c0 for k in a), sum(k < derived1 for k in b))
            total[cell] = total.get(cell, 0) + Fraction(1, len(pairs))
    sfs = np.zeros((n0 + 1, n1 + 1))
    for (i, j), v in total.items():
        sfs[i, j] = float(v)
    return sfs


def test_pmf_against_enumeration_of_every_sample():
    # Population of 6, samples of 3, every count from 0 (lost) to 6 (fixed).
    got = twopopsfs.hypergeom_pmf(range(7), 6, 3)
    for c in range(7):
        want = np.zeros(4)
        samples = list(itertools.combinations(range(6), 3))
        for a in samples:
            want[sum(k < c for k in a)] += 1 / len(samples)
        np.testing.assert_allclose(got[c], want, rtol=1e-13, atol=1e-15)


def test_pmf_of_large_populations_matches_exact_binomial_coefficients():
    size, n = 1_050_000, 60
    counts = [0, 1, 2, 59, 60, 61, 5000, 525_000, size - 61, size - 1, size]
    got = twopopsfs.hypergeom_pmf(counts, size, n)
    whole = math.comb(size, n)
    for c, row in zip(counts, got):
        want = [Fraction(math.comb(c, k) * math.comb(size - c, n - k), whole) for k in range(n + 1)]
        for k in range(n + 1):
            assert row[k] == pytest.approx(float(want[k]), rel=1e-11, abs=1e-300), (c, k)


@pytest.mark.parametrize("gen,size0,size1,n0,n1,counts", [
    (AFTER, 6, 5, 3, 2, [(0, 1), (1, 0), (2, 5), (6, 3), (3, 3)]),
    (AFTER, 6, 6, 3, 3, [(c0, c1) for c0 in range(7) for c1 in (0, 2, 6)]),
    # One population: counts and sizes alike in both columns.
    (BEFORE, 6, 6, 3, 2, [(c, c) for c in range(1, 7)]),
    (BEFORE, 6, 6, 3, 3, [(1, 1), (4, 4)]),
])
def test_joint_spectrum_against_enumeration(gen, size0, size1, n0, n1, counts):
    got = twopopsfs.sample_sfs(rows(gen, size0, size1, counts), n0, n1)
    want = brute_joint_exact(size0, size1, counts, n0, n1, one_population=gen <= BEFORE)
    assert got.shape == (n0 + 1, n1 + 1)
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-14)
    m0, m1 = twopopsfs.marginals(got)
    assert m0.sum() == pytest.approx(len(counts)) and m1.sum() == pytest.approx(len(counts))


def test_whole_population_as_sample_gives_the_counts_themselves():
    counts = [(0, 3), (4, 0), (2, 5), (1, 1), (2, 5)]
    got = twopopsfs.sample_sfs(rows(AFTER, 4, 5, counts), 4, 5)
    want = np.zeros((5, 6))
    for c0, c1 in counts:
        want[c0, c1] += 1
    np.testing.assert_allclose(got, want, atol=1e-15)


@pytest.mark.parametrize("gen,n0,n1,what", [
    (AFTER, 7, 2, "n0 = 7 is larger than population 0's size 6"),
    (AFTER, 2, 6, "n1 = 6 is larger than population 1's size 5"),
    (BEFORE, 4, 3, "n0 + n1 = 7 is larger than the population of 6"),
    (AFTER, 0, 2, "n0: 0 is not a positive integer"),
    (AFTER, 2, 1.5, "n1: 1.5 is not a positive integer"),
])
def test_refuses_samples_that_do_not_fit(gen, n0, n1, what):
    size1 = 5 if gen == AFTER else 6
    with pytest.raises(ValueError, match=re.escape(what)):
        twopopsfs.sample_sfs(rows(gen, 6, size1, [(1, 1)]), n0, n1)


def test_spectrum_of_one_generation_only():
    both = pd.concat([rows(AFTER, 6, 5, [(1, 1)]), rows(AFTER + 100, 6, 5, [(2, 2)])])
    with pytest.raises(ValueError, match="2 generations"):
        twopopsfs.sample_sfs(both, 2, 2)
    last = twopopsfs.generation(both)
    assert last["gen"].tolist() == [AFTER + 100]
    with pytest.raises(ValueError, match=f"generations present: {AFTER}, {AFTER + 100}"):
        twopopsfs.generation(both, 5)
    assert not twopopsfs.sample_sfs(rows(AFTER, 6, 5, []), 2, 3).any()


# .fs files

def test_fs_file_reads_back_identically(tmp_path):
    rng = np.random.default_rng(5)
    sfs = rng.exponential(size=(4, 3)) * 10.0 ** rng.integers(-12, 12, size=(4, 3))
    sfs[1, 2] = 0.0
    path = str(tmp_path / "a.fs")
    twopopsfs.write_fs(sfs, path, ["YRI", "CEU"], comments=["made by a test"])
    lines = open(path).read().split("\n")
    assert lines[0] == "# made by a test"
    assert lines[1] == '4 3 unfolded "YRI" "CEU"'
    assert lines[3] == "1 0 0 0 0 0 0 0 0 0 0 1" and lines[4] == ""
    back = twopopsfs.read_fs(path)
    assert np.array_equal(back.data, sfs) and back.data.shape == (4, 3)
    assert back.pop_ids == ["YRI", "CEU"] and back.folded is False
    want_mask = np.zeros((4, 3), dtype=bool)
    want_mask[0, 0] = want_mask[3, 2] = True
    assert np.array_equal(back.mask, want_mask)
    again = str(tmp_path / "b.fs")
    twopopsfs.write_fs(back.data, again, back.pop_ids, comments=["made by a test"])
    assert open(again, "rb").read() == open(path, "rb").read()


@pytest.mark.parametrize("ids,what", [
    (["a b", "c"], "without blanks"), (['a"', "c"], "quotes"), ([""], "1 population ids")])
def test_write_fs_refuses_bad_ids(tmp_path, ids, what):
    with pytest.raises(ValueError, match=what):
        twopopsfs.write_fs(np.zeros((2, 2)), str(tmp_path / "x.fs"), ids)


@pytest.mark.parametrize("text,what", [
    ("", "0 lines"),
    ('3 unfolded "p"\n1 2 3\n', "2 lines"),
    ('3 sideways "p"\n1 2 3\n1 0 1\n', "'folded' or 'unfolded'"),
    ('3 unfolded "p"\n1 2\n1 0 1\n', "2 values and 3 mask entries"),
    ('3 unfolded "p"\n1 x 3\n1 0 1\n', "unreadable values"),
])
def test_read_fs_refuses_broken_files(tmp_path, text, what):
    with pytest.raises(twopopsfs.TableError, match=what):
        twopopsfs.read_fs(write(tmp_path, "bad.fs", text))


# Mutations files

def test_read_mutations_types_and_comment_lines(tmp_path):
    text = "# twopop 1.1.0 engine=fast\n" + mutations_text(AFTER, 10, 8, [(3, 0), (10, 2)])
    muts = twopopsfs.read_mutations(write(tmp_path, "m.tsv", text))
    assert list(muts.columns) == twopopsfs.MUTATION_COLUMNS
    assert (muts.dtypes == "int64").all()
    assert muts["count0"].tolist() == [3, 10] and muts["size1"].tolist() == [8, 8]


# Complete files: the end mark counts the rows of each block in file order; a
# block of no rows (a generation with nothing left to follow) leaves no line.
ONE, TWO = block(AFTER, 10, 8, [(3, 0)]), block(AFTER + 100, 10, 8, [(1, 1), (2, 2)])
COMPLETE = [
    ("no block", HEADER + "# end rows=\n", []),
    ("an empty block", HEADER + "# end rows=0\n", []),
    ("two blocks", mutations_file(ONE, TWO), [1, 2]),
    ("empty blocks between", HEADER + ONE + TWO + "# end rows=0,1,0,2,0\n", [1, 2]),
]


@pytest.mark.parametrize("case,text,blocks", COMPLETE, ids=[c[0] for c in COMPLETE])
def test_read_mutations_of_complete_files(tmp_path, case, text, blocks):
    muts = twopopsfs.read_mutations(write(tmp_path, "m.tsv", text))
    assert list(muts.columns) == twopopsfs.MUTATION_COLUMNS and (muts.dtypes == "int64").all()
    assert muts.groupby("gen", sort=False).size().tolist() == blocks


# A file without its end mark, or with fewer or other rows than the mark
# counts, is one that a run stopped writing (or that was cut).
NO_MARK = "no end mark; the run that wrote it did not finish"
INCOMPLETE = [
    ("header only", HEADER, NO_MARK),
    ("no mark", HEADER + ONE + TWO, NO_MARK),
    ("cut in a row", (HEADER + ONE + TWO)[:-3], NO_MARK),
    ("cut in the mark", mutations_file(ONE, TWO)[:-2], NO_MARK),
    ("mark without its newline", mutations_file(ONE, TWO)[:-1], NO_MARK),
    ("mark not last", HEADER + ONE + end_mark(ONE) + TWO, NO_MARK),
    ("a row short", HEADER + ONE + TWO.split("\n")[0] + "\n" + end_mark(ONE, TWO),
     "its end mark counts 3 rows in blocks of 1, 2, but it holds 2 in blocks of 1, 1"),
    ("a block missing", HEADER + ONE + end_mark(ONE, TWO),
     "its end mark counts 3 rows in blocks of 1, 2, but it holds 1 in blocks of 1"),
    ("rows beyond the mark's", HEADER + ONE + TWO + "# end rows=1\n",
     "its end mark counts 1 rows in blocks of 1, but it holds 3 in blocks of 1, 2"),
]


@pytest.mark.parametrize("case,text,what", INCOMPLETE, ids=[c[0] for c in INCOMPLETE])
def test_read_mutations_refuses_incomplete_files(tmp_path, case, text, what):
    path = write(tmp_path, "m.tsv", "# twopop 1.1.0 engine=fast\n" + text)
    with pytest.raises(twopopsfs.IncompleteError) as e:
        twopopsfs.read_mutations(path)
    assert str(e.value) == f"{path} is incomplete: {what}"
    assert isinstance(e.value, twopopsfs.TableError) and e.value.path == path


def broken_rows(*lines):
    """A file whose rows after a good one are these lines, with an end mark that counts them."""
    good = block(AFTER, 10, 8, [(3, 0), (10, 2)])
    rows = good + "".join(line + "\n" for line in lines)
    return HEADER + rows + f"# end rows={rows.count(chr(10))}\n"


BROKEN = [
    ("", "empty file"),
    (broken_rows("5\t1\t1"), "line 4: 3 fields, expected 6"),
    (broken_rows(f"{AFTER}\t1\tx\t10\t8\t1"), "line 4: not six integers"),
    (broken_rows(f"{AFTER}\t11\t1\t10\t8\t1"), "line 4: a count outside"),
    (broken_rows(f"{AFTER}\t1\t1\t10\t8\t{AFTER + 1}"), "origin after the generation"),
    (broken_rows(f"{AFTER}\t1\t1\t10\t9\t1"), f"generation {AFTER}: rows with different"),
    (HEADER + "# end rows=1,x\n", "line 2: the end mark '# end rows=1,x' is not"),
    ("replicates\t2\nseeds\t1\t2\n", "a summary of replicates, not a mutations file"),
    ('3 unfolded "p"\n1 2 3\n1 0 1\n', "a spectrum (.fs file), not a mutations file"),
    ("gen\tcount0\tsize0\n", "not a twopop mutations file: line 1 is not the header"),
]


@pytest.mark.parametrize("text,what", BROKEN)
def test_read_mutations_refuses_broken_files(tmp_path, text, what):
    with pytest.raises(twopopsfs.TableError, match=re.escape(what)):
        twopopsfs.read_mutations(write(tmp_path, "bad.tsv", text))


def test_read_mutations_refuses_a_table(quick_table):
    with pytest.raises(twopopsfs.TableError, match=re.escape(
            "a table of the built-in model, not a mutations file (twopop --mutations writes "
            "those): use twopop.tab.read_table")):
        twopopsfs.read_mutations(quick_table)


# Fst

def test_fst_is_zero_for_identical_populations():
    assert twopopsfs.fst_hudson(rows(AFTER, 10, 20, [(1, 2), (5, 10), (9, 18)])) == 0
    one = rows(BEFORE, 10, 10, [(1, 1), (7, 7)])
    assert twopopsfs.fst_hudson(one) == 0
    # Disjoint samples of one population: the sample estimate is unbiased there.
    assert twopopsfs.fst_hudson_sfs(twopopsfs.sample_sfs(one, 4, 3)) == pytest.approx(0, abs=1e-14)


def test_fst_of_a_hand_made_two_mutation_case():
    # Sizes 4 and 4: frequencies (1/2, 0) and (1/4, 3/4).
    # Populations: sum (p0 - p1)^2 = 1/4 + 1/4; sum p0 q1 + p1 q0 = 1/2 + 10/16;
    # Fst = (1/2) / (9/8) = 4/9.
    muts = rows(AFTER, 4, 4, [(2, 0), (1, 3)])
    assert twopopsfs.fst_hudson(muts) == pytest.approx(4 / 9, rel=1e-15)
    # Samples of the whole populations: numerators 1/4 - (1/4)/3 = 1/6 and
    # 1/4 - (3/16)/3 - (3/16)/3 = 1/8, the same denominators: (7/24) / (9/8) = 7/27.
    sfs = twopopsfs.sample_sfs(muts, 4, 4)
    assert twopopsfs.fst_hudson_sfs(sfs) == pytest.approx(7 / 27, rel=1e-13)


def test_sample_fst_of_the_expected_spectrum():
    # For samples drawn without replacement, the expected numerator of the
    # sample estimate is (p0 - p1)^2 - p0 q0/(N0 - 1) - p1 q1/(N1 - 1) and the
    # expected denominator p0 q1 + p1 q0, so on the expected spectrum the
    # ratio of averages is known exactly from the population frequencies.
    size0, size1 = 30000, 2000
    rng = np.random.default_rng(3)
    c0 = rng.integers(0, size0 + 1, 300)
    c1 = rng.integers(0, size1 + 1, 300)
    muts = rows(AFTER, size0, size1, zip(c0, c1))
    p0, p1 = c0 / size0, c1 / size1
    num = np.sum((p0 - p1) ** 2 - p0 * (1 - p0) / (size0 - 1) - p1 * (1 - p1) / (size1 - 1))
    den = np.sum(p0 * (1 - p1) + p1 * (1 - p0))
    for n0, n1 in ((2, 2), (20, 7), (100, 100)):
        sfs = twopopsfs.sample_sfs(muts, n0, n1)
        assert twopopsfs.fst_hudson_sfs(sfs) == pytest.approx(num / den, rel=1e-10)


def test_fst_without_mutations_is_nan():
    assert math.isnan(twopopsfs.fst_hudson(rows(AFTER, 4, 4, [])))
    assert math.isnan(twopopsfs.fst_hudson_sfs(np.zeros((3, 3))))
    with pytest.raises(ValueError, match="at least 2"):
        twopopsfs.fst_hudson_sfs(np.zeros((2, 3)))


# The command-line tool

@pytest.fixture
def sfs_tool(schedule_bin_dir):
    """Runs tools/twopop-sfs with these arguments, on the stand-in's schedule."""
    env = dict(os.environ, TWOPOP_BIN_DIR=schedule_bin_dir)
    return lambda *args: subprocess.run(["/usr/bin/python3", SFS_TOOL, *map(str, args)],
                                        capture_output=True, text=True, env=env)


def test_tool_writes_the_spectrum_and_the_picture(tmp_path, sfs_tool):
    counts = [(c0, c1) for c0 in range(0, 101, 7) for c1 in range(0, 81, 9)][1:]
    src = write(tmp_path, "m.tsv", mutations_text(AFTER, 100, 80, counts))
    out, png = str(tmp_path / "s.fs"), str(tmp_path / "s.png")
    p = sfs_tool("--png", png, "--pop-ids", "A,B", src, 12, 9, out)
    assert p.returncode == 0, p.stderr
    assert p.stderr == ""
    assert f"generation {AFTER}: {len(counts)} mutations" in p.stdout
    fs = twopopsfs.read_fs(out)
    assert fs.pop_ids == ["A", "B"]
    want = twopopsfs.sample_sfs(rows(AFTER, 100, 80, counts), 12, 9)
    assert np.array_equal(fs.data, want)
    img = matplotlib.image.imread(png)
    assert img.shape[:2] == (650, 1300)
    for rgb in ((31, 119, 180), (255, 127, 14)):   # both marginal spectra are drawn
        assert np.any(np.all(np.abs(img[:, :, :3] * 255 - rgb) < 3, axis=2))


def test_tool_picks_the_generation(tmp_path, sfs_tool):
    src = write(tmp_path, "m.tsv", mutations_file(ONE, TWO))
    out = str(tmp_path / "s.fs")
    assert sfs_tool("--gen", AFTER, src, 2, 2, out).returncode == 0
    assert twopopsfs.read_fs(out).data.sum() == pytest.approx(1)
    assert sfs_tool(src, 2, 2, out).returncode == 0
    assert twopopsfs.read_fs(out).data.sum() == pytest.approx(2)


@pytest.mark.parametrize("args,what", [
    (["missing.tsv", 2, 2], "missing.tsv: No such file or directory"),
    (["table", 2, 2], "a table of the built-in model, not a mutations file"),
    (["muts", 0, 2], "argument n0: '0' is not a positive integer"),
    (["muts", -3, 2], "argument n0: '-3' is not a positive integer"),
    (["muts", 2, "2.5"], "argument n1: '2.5' is not a positive integer"),
    (["muts", "x", 2], "argument n0: 'x' is not a positive integer"),
    (["muts", 11, 2], "n0 = 11 is larger than population 0's size 10"),
    # Refused by the sizes before a spectrum of 10^16 cells is allocated.
    (["muts", 10**8, 10**8], "n0 = 100000000 is larger than population 0's size 10"),
    # Within sizes of 10^5, but 8 bytes times 20001^2 cells is 3.2 GB.
    (["big", 20000, 20000], "samples of 20000 and 20000: the spectrum of 20001 x 20001 = "
                            "400040001 cells and its projections would hold"),
    (["big", 20000, 20000], "above the limit of 100000000"),
    (["--gen", 17, "muts", 2, 2], "no mutations of generation 17"),
    (["--pop-ids", "A", "muts", 2, 2], "not two ids"),
    (["incomplete", 2, 2], "cut.tsv is incomplete: no end mark"),
])
def test_tool_bad_input_is_one_line(tmp_path, quick_table, sfs_tool, args, what):
    src = write(tmp_path, "m.tsv", mutations_text(AFTER, 10, 8, [(3, 0)]))
    files = {"table": quick_table, "muts": src,
             "big": write(tmp_path, "big.tsv", mutations_text(AFTER, 10**5, 10**5, [(3, 0)])),
             "incomplete": write(tmp_path, "cut.tsv", HEADER + block(AFTER, 10, 8, [(3, 0)]))}
    out = tmp_path / "s.fs"
    args = [files.get(a, a) for a in args]
    if "missing.tsv" in args:
        args[args.index("missing.tsv")] = str(tmp_path / "missing.tsv")
    p = sfs_tool(*args, out)
    assert p.returncode == 2
    assert what in p.stderr and p.stderr.count("\n") == 1, p.stderr
    assert p.stderr.startswith("twopop-sfs: ")
    assert not out.exists()


def test_spectrum_too_large_for_its_projections():
    # A spectrum of 10^6 + 1 by 2 cells, but each of the 200 distinct counts of
    # population 0 has a projection of 10^6 + 1 values: 2 x 10^8 in all.
    rows_ = rows(AFTER, 2 * 10**6, 10, [(c, 1) for c in range(1, 201)])
    with pytest.raises(ValueError, match=r"samples of 1000000 and 1: the spectrum of 1000001 x 2 "
                                         r"= 2000002 cells and its projections would hold "
                                         r"2\d{8} values"):
        twopopsfs.sample_sfs(rows_, 10**6, 1)


# twopop-sfs writes neither output over its input, nor the picture over the
# spectrum: by the same name, a symbolic link or a hard link.
SAME_FILE = [
    ("m.tsv", None, "cannot write the spectrum to {d}/m.tsv: it is the mutations file too"),
    ("./m.tsv", None, "cannot write the spectrum to {d}/./m.tsv: it is the mutations file too"),
    ("symlink", None, "cannot write the spectrum to {d}/symlink: it is the mutations file too"),
    ("hardlink", None, "cannot write the spectrum to {d}/hardlink: it is the mutations file too"),
    ("s.fs", "hardlink", "cannot write the picture to {d}/hardlink: it is the mutations file too"),
    ("s.fs", "s.fs", "cannot write the picture to {d}/s.fs: it is the spectrum too"),
]


@pytest.mark.parametrize("output,png,what", SAME_FILE)
def test_tool_refuses_to_write_over_its_input(tmp_path, sfs_tool, output, png, what):
    text = mutations_text(AFTER, 10, 8, [(3, 0)])
    src = write(tmp_path, "m.tsv", text)
    os.symlink(src, tmp_path / "symlink")
    os.link(src, tmp_path / "hardlink")
    p = sfs_tool(*(["--png", tmp_path / png] if png else []), src, 2, 2, f"{tmp_path}/{output}")
    assert (p.returncode, p.stderr) == (2, f"twopop-sfs: {what.format(d=tmp_path)}\n")
    assert open(src).read() == text and not (tmp_path / "s.fs").exists()


# Real runs

# Speed-up 50 until 5799, then 11 to 5921: rows at -5000, every 100 from 0
# to 5800, and 5921.
ENDS_AT_5921 = ["1e-7", "-0.001", "0.5", "10000", "5000", "-5800", "50", "11"]


def twopop(bin_dir, out, args, *options):
    p = subprocess.run([os.path.join(bin_dir, "twopop"), *options, *args, str(out)],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return str(out)


@pytest.fixture(scope="module")
def run_with_mutations(bin_dir, tmp_path_factory):
    d = tmp_path_factory.mktemp("mutations")
    muts = str(d / "m.tsv")
    table = twopop(bin_dir, d / "t.tsv", ENDS_AT_5921, "--seed", "17", "--mutations", muts,
                   "--mutations-at", "0,3800,4000,5000,5800")
    return twopoptab.read_table(table), twopopsfs.read_mutations(muts)


@pytest.mark.parametrize("gen,speedup,sizes", [
    # The README's schedule: 28948 chromosomes until 3879; from 3880
    # population 1 has 3722 (divided by 20 and rounded: 1447.4 -> 1447 and
    # 186.1 -> 186); refounded at 2064 at 4999.
    (3879, 1, (28948, 28948)), (3880, 1, (28948, 3722)), (4000, 20, (1447, 186)),
    (4999, 1, (28948, 2064)),
])
def test_sizes_asked_of_twopop(bin_dir, gen, speedup, sizes):
    twopoptab.use_twopop(os.path.join(bin_dir, "twopop"))
    assert twopopsfs.sizes_at(gen, speedup) == sizes


def test_rows_are_the_state_the_table_describes(run_with_mutations):
    (rows, hist), muts = run_with_mutations
    assert sorted(muts["gen"].unique()) == [0, 3800, 4000, 5000, 5800, 5921]
    assert muts["gen"].is_monotonic_increasing
    length = rows["locus_length_in_bp"].iloc[0]
    for gen, block in muts.groupby("gen"):
        row = rows[rows["absolute_gen"] == gen].iloc[0]
        assert len(block) == row["segmuts"], gen
        assert (block["origin"] <= gen).all()
        if gen <= BEFORE:
            assert (block["count0"] == block["count1"]).all() and \
                (block["size0"] == block["size1"]).all()
        # pi and the mean frequency of the table, from the rows and their sizes.
        for j in "01":
            c = block[f"count{j}"].to_numpy(dtype=float)
            n = block[f"size{j}"].to_numpy(dtype=float)
            seg = (c > 0) & (c < n)
            pi = np.sum(2 * c * (n - c) / (n * (n - 1))) / length
            assert pi == pytest.approx(row[f"pi{j}"], abs=1e-9), (gen, j)
            assert np.mean(c[seg] / n[seg]) == pytest.approx(row[f"mean{j}"], abs=1e-9)


def test_last_rows_agree_with_the_final_histogram(run_with_mutations):
    (rows, hist), muts = run_with_mutations
    last = muts[muts["gen"] == 5921]
    assert len(last) == rows["segmuts"].iloc[-1]
    for j in "01":
        c, n = last[f"count{j}"].to_numpy(), last[f"size{j}"].to_numpy()
        seg = (c > 0) & (c < n)
        bins = np.floor(c[seg] * 100.0 / n[seg]).astype(int)
        share = np.bincount(bins, minlength=100) / seg.sum()
        np.testing.assert_allclose(share, hist[f"pop{j}"], atol=5e-6)


def test_spectrum_of_a_real_run_reads_back(run_with_mutations, tmp_path):
    (rows, hist), muts = run_with_mutations
    last = twopopsfs.generation(muts)
    sfs = twopopsfs.sample_sfs(last, 20, 16)
    assert sfs.sum() == pytest.approx(len(last))
    path = str(tmp_path / "last.fs")
    twopopsfs.write_fs(sfs, path, ["pop0", "pop1"])
    assert np.array_equal(twopopsfs.read_fs(path).data, sfs)
    # The populations have drifted apart since the split.
    assert 0 < twopopsfs.fst_hudson(last) < 1
    assert twopopsfs.fst_hudson(twopopsfs.generation(muts, 3800)) == 0


def test_neutral_sample_spectrum_is_proportional_to_1_over_k(bin_dir, tmp_path):
    # A constant size of 289 chromosomes (speed-up 100 throughout) for 2900
    # steps, about ten times the size, before the sample at generation 3800;
    # theta = 2 * 289 * (1000 * 3.5e-7 * 100) = 20 per step. The expected
    # spectrum of a sample of n is theta/k, k = 1 .. n-1; each replicate's
    # exact projection is one draw of it, and the test compares their mean
    # with the best fit c/k within z standard errors.
    n, reps, z = 12, 40, 4.0
    args = ["3.5e-7", "0", "0.5", "1000", "286200", "0", "100", "100"]
    spectra = []
    for r in range(reps):
        muts = str(tmp_path / f"m{r}.tsv")
        twopop(bin_dir, tmp_path / f"t{r}.tsv", args, "--seed", str(1000 + r), "--mutations",
               muts, "--mutations-at", "3800")
        rows = twopopsfs.generation(twopopsfs.read_mutations(muts), 3800)
        assert rows["size0"].iloc[0] == 289
        spectra.append(twopopsfs.marginals(twopopsfs.sample_sfs(rows, n, 1))[0][1:n])
    spectra = np.array(spectra)
    mean = spectra.mean(axis=0)
    se = spectra.std(axis=0, ddof=1) / np.sqrt(reps)
    k = np.arange(1, n)

    def worst(shape):
        c = np.sum(mean * shape / se ** 2) / np.sum(shape ** 2 / se ** 2)   # weighted fit
        return np.max(np.abs(mean - c * shape) / se)

    assert worst(1.0 / k) < z, (mean, se)
    # The replicates are enough to tell 1/k from a slightly flatter or steeper shape.
    assert worst(1.0 / k ** 0.8) > z and worst(1.0 / k ** 1.2) > z


# Mutations files of graph runs: a pair of columns per deme, with s and h
# after a DFE; the hand-written files of tests/fixtures.

FIXTURES = os.path.join(ROOT, "tests", "fixtures")
THREE = os.path.join(FIXTURES, "muts_three_demes.tsv")
DFE = os.path.join(FIXTURES, "muts_two_demes_dfe.tsv")
GRAPH_LINE = "# twopop 1.2.0 engine=fast boost=1.74.0 pcg=0.98.1 revision=4f3c2a1\n"


def graph_rows(gen, sizes, counts, s=None):
    """Rows of one generation of a graph run: sizes {deme: size}, counts one
    tuple per mutation in the order of the demes, s one per mutation or None."""
    names = list(sizes)
    data = {"gen": [gen] * len(counts), "origin": [gen - 1] * len(counts)}
    if s is not None:
        data.update(s=[float(x) for x in s], h=[0.5] * len(counts))
    for k, d in enumerate(names):
        data[f"count_{d}"] = [c[k] for c in counts]
        data[f"size_{d}"] = [sizes[d]] * len(counts)
    muts = pd.DataFrame(data)
    return muts.astype({c: "float64" if c in ("s", "h") else "int64" for c in muts.columns})


def brute_graph(sizes, counts, ns):
    """Expected spectrum by enumerating every combination of samples of the
    demes (n of each, without replacement), each equally likely."""
    sfs = np.zeros(tuple(n + 1 for n in ns))
    for row in counts:
        samples = list(itertools.product(*(itertools.combinations(range(z), n)
                                           for z, n in zip(sizes, ns))))
        for pick in samples:
            cell = tuple(sum(k < c for k in a) for a, c in zip(pick, row))
            sfs[cell] += 1 / len(samples)
    return sfs


def test_read_graph_mutations_of_three_demes():
    muts = twopopsfs.read_mutations(THREE)
    assert list(muts.columns) == ["gen", "origin", "count_ANC", "size_ANC", "count_AFR",
                                  "size_AFR", "count_EUR", "size_EUR"]
    assert (muts.dtypes == "int64").all()
    assert twopopsfs.demes(muts) == ["ANC", "AFR", "EUR"]
    assert muts.attrs["demes"] == "models/three.yaml" and muts.attrs["engine"] == "fast"
    # Blocks of 2, 0 and 3 rows; AFR and EUR not alive at 100, ANC no more at 200.
    assert muts.groupby("gen", sort=False).size().tolist() == [2, 3]
    first = twopopsfs.generation(muts, 100)
    assert (first[["count_AFR", "size_AFR", "count_EUR", "size_EUR"]] == 0).all().all()
    last = twopopsfs.generation(muts)
    assert last["count_EUR"].tolist() == [2, 0, 1] and (last["size_EUR"] == 6).all()
    assert last.attrs == muts.attrs


def test_read_graph_mutations_with_s_and_h():
    muts = twopopsfs.read_mutations(DFE)
    assert list(muts.columns) == ["gen", "origin", "s", "h", "count_AFR", "size_AFR",
                                  "count_EUR", "size_EUR"]
    assert muts[["s", "h"]].dtypes.tolist() == ["float64"] * 2
    assert muts["s"].tolist() == [0, -0.0001, -0.02, 0.0015]
    assert muts["h"].tolist() == [0.5, 0.5, 0.25, 0.5]
    assert twopopsfs.demes(muts) == ["AFR", "EUR"]
    assert twopopsfs.mutation_classes(muts).tolist() == [
        "neutral", "del_1e-04_1e-03", "del_1e-02_1e-01", "beneficial"]
    assert twopopsfs.demes(rows(AFTER, 4, 4, [(1, 1)])) is None


GRAPH_TEXT = open(DFE).read()
GRAPH_LINES = GRAPH_TEXT.split("\n")[:-1]   # the comment, the header, 4 rows, the end mark
GRAPH_HEADER = GRAPH_LINES[1]


def graph_file(*lines, header=GRAPH_HEADER, mark=None):
    """A graph run's file of these rows, with the end mark that counts them
    (one block) unless mark is given."""
    mark = f"# end rows={len(lines)}" if mark is None else mark
    return "\n".join([GRAPH_LINES[0], header, *lines, mark]) + "\n"


GRAPH_INCOMPLETE = [
    ("no mark", "\n".join(GRAPH_LINES[:-1]) + "\n", NO_MARK),
    ("cut in a row", "\n".join(GRAPH_LINES[:-1])[:-4], NO_MARK),
    ("cut in the mark", GRAPH_TEXT[:-3], NO_MARK),
    ("header only", "\n".join(GRAPH_LINES[:2]) + "\n", NO_MARK),
    ("a row short", graph_file(*GRAPH_LINES[2:5], mark="# end rows=4"),
     "its end mark counts 4 rows in blocks of 4, but it holds 3 in blocks of 3"),
]


@pytest.mark.parametrize("case,text,what", GRAPH_INCOMPLETE, ids=[c[0] for c in GRAPH_INCOMPLETE])
def test_read_graph_mutations_refuses_incomplete_files(tmp_path, case, text, what):
    path = write(tmp_path, "m.tsv", text)
    with pytest.raises(twopopsfs.IncompleteError) as e:
        twopopsfs.read_mutations(path)
    assert str(e.value) == f"{path} is incomplete: {what}"


ROW3 = "300\t250\t0\t0.5\t1\t4\t0\t2"   # a good row, line 3 of graph_file(ROW3, ...)
NOT_A_GRAPH_HEADER = "line 2: not the header of a graph run's mutations"
GRAPH_BROKEN = [
    (graph_file(ROW3, header="gen\torigin\ts\th"), NOT_A_GRAPH_HEADER),
    (graph_file(ROW3, header="gen\torigin\tcount_A\tsize_B"), NOT_A_GRAPH_HEADER),
    (graph_file(ROW3, header="gen\torigin\tcount_A\tsize_A\tcount_B"), NOT_A_GRAPH_HEADER),
    (graph_file(ROW3, header="gen\torigin\th\ts\tcount_A\tsize_A"), NOT_A_GRAPH_HEADER),
    (graph_file(ROW3, header="gen\torigin\tcount_1A\tsize_1A"), NOT_A_GRAPH_HEADER),
    (graph_file(ROW3, header="gen\torigin\ts\th\tcount_A\tsize_A\tcount_A\tsize_A"),
     "line 2: deme A has two pairs of columns"),
    (graph_file(ROW3, "300\t250\t0\t0.5\t1\t4\t0"), "line 4: 7 fields, expected 8"),
    (graph_file(ROW3, "300\t250\tnan\t0.5\t1\t4\t0\t2"), "line 4: s: not a finite number"),
    (graph_file(ROW3, "300\t250\t0\t-inf\t1\t4\t0\t2"), "line 4: h: not a finite number"),
    (graph_file(ROW3, "300\t250\t0\t0.5\t1.0\t4\t0\t2"), "line 4: count_AFR: not an integer"),
    (graph_file(ROW3, "300\t250\t0\t0.5\t5\t4\t0\t2"), "line 4: a count outside 0..size"),
    (graph_file(ROW3, "300\t250\t0\t0.5\t1\t4\t1\t0"), "line 4: a count outside 0..size"),
    (graph_file(ROW3, "300\t301\t0\t0.5\t1\t4\t0\t2"), "origin after the generation"),
    (graph_file(ROW3, "300\t250\t0\t0.5\t1\t4\t0\t3"),
     "generation 300: rows with different population sizes"),
    (open(os.path.join(FIXTURES, "long_two_demes.tsv")).read(),
     "a long table, not a mutations file"),
]


def test_read_graph_mutations_takes_a_deme_name_beyond_ascii(tmp_path):
    muts = twopopsfs.read_mutations(write(tmp_path, "m.tsv", GRAPH_TEXT.replace("EUR", "Yorùbá")))
    assert twopopsfs.demes(muts) == ["AFR", "Yorùbá"]


# A linked run's mutations file: each mutation's position after its origin,
# the rows of each generation in position order (ties allowed).
LINKED = os.path.join(FIXTURES, "muts_linked_dfe.tsv")
LINKED_LINES = open(LINKED).read().split("\n")[:-1]


def without_effects(lines):
    """A linked file's lines without its s and h columns (the fourth and fifth)."""
    return [line if line.startswith("#") else
            "\t".join(f for k, f in enumerate(line.split("\t")) if k not in (3, 4))
            for line in lines]


def test_read_linked_mutations(tmp_path):
    muts = twopopsfs.read_mutations(LINKED)
    assert list(muts.columns) == ["gen", "origin", "pos", "s", "h", "count_AFR", "size_AFR",
                                  "count_EUR", "size_EUR"]
    assert muts["pos"].dtype == "int64" and muts["pos"].tolist() == [7, 50, 7, 7, 99]
    assert twopopsfs.demes(muts) == ["AFR", "EUR"]
    assert twopopsfs.mutation_classes(muts).tolist() == [
        "neutral", "del_1e-02_1e-01", "neutral", "del_1e-04_1e-03", "beneficial"]
    # The line's 9.9999999999999995e-07 (%.17g) is the double 1e-6 itself.
    assert float(muts.attrs["recombination"]) == 1e-6
    plain = twopopsfs.read_mutations(write(tmp_path, "m.tsv",
                                           "\n".join(without_effects(LINKED_LINES)) + "\n"))
    assert list(plain.columns) == ["gen", "origin", "pos", "count_AFR", "size_AFR", "count_EUR",
                                   "size_EUR"]
    assert (plain.dtypes == "int64").all() and plain["pos"].tolist() == [7, 50, 7, 7, 99]


def test_spectrum_of_linked_rows_by_hand(tmp_path, sfs_tool):
    # Generation 300's one neutral row, 1 copy of 4 in AFR and 1 of 2 in EUR,
    # samples of 2 and 1: each sample carries it with probability 1/2, on its
    # own, so each of the four cells has 1/4.
    last = twopopsfs.generation(twopopsfs.read_mutations(LINKED))
    want = [[0.25, 0.25], [0.25, 0.25], [0.0, 0.0]]
    got = twopopsfs.sample_sfs(last, {"AFR": 2, "EUR": 1}, select="neutral")
    assert np.allclose(got, want, rtol=0, atol=1e-15)
    out = tmp_path / "n.fs"
    p = sfs_tool("--demes", "AFR,EUR", "--class", "neutral", LINKED, 2, 1, out)
    assert p.returncode == 0, p.stderr
    assert np.allclose(twopopsfs.read_fs(out).data, want, rtol=0, atol=1e-15)
    # Its sidecar says the sites were linked, and at which rate.
    assert json.load(open(tmp_path / "n.json"))["recombination"] == {"rate": 1e-6}


def linked_file(*changes, header=None):
    """The linked fixture's lines with (line number, field index, value)
    changes, or another header."""
    lines = [line.split("\t") for line in LINKED_LINES]
    for line, field, value in changes:
        lines[line - 1][field] = value
    if header is not None:
        lines[1] = header.split("\t")
    return "\n".join("\t".join(f) for f in lines) + "\n"


LINKED_BROKEN = [
    (linked_file(header="gen\torigin\ts\th\tpos\tcount_AFR\tsize_AFR\tcount_EUR\tsize_EUR"),
     NOT_A_GRAPH_HEADER),
    (linked_file(header="gen\torigin\tpos\tpos\ts\th\tcount_AFR\tsize_AFR"),
     NOT_A_GRAPH_HEADER),
    (linked_file((3, 2, "7.5")), "line 3: pos: not an integer"),
    (linked_file((3, 2, "-1")), "line 3: pos: -1 is below 0"),
    # Out of order within generation 300; a new generation starts afresh.
    (linked_file((6, 2, "6")), "line 6: pos: 6 is below the row before's 7: rows out of order"),
]


@pytest.mark.parametrize("text,what", GRAPH_BROKEN + LINKED_BROKEN)
def test_read_graph_mutations_refuses_broken_files(tmp_path, text, what):
    path = write(tmp_path, "bad.tsv", text)
    with pytest.raises(twopopsfs.TableError) as e:
        twopopsfs.read_mutations(path)
    assert str(e.value).startswith(f"{path}: ") and what in str(e.value)


# Classes of s: an |s| on an edge is in the class above it; the doubles next
# to each edge on either side show the comparison is exact.
DEFAULT_NAMES = twopoptab.class_names()
CLASS_CASES = [(0.0, "neutral"), (-0.0, "neutral"), (5e-324, "beneficial"), (1e-4, "beneficial"),
               (2.0, "beneficial"), (-5e-324, "del_0_1e-04"), (-1.0, "del_1e-01_inf"),
               (-1e300, "del_1e-01_inf")]
for k, edge in enumerate(twopoptab.DEFAULT_CLASS_EDGES):
    below, above = DEFAULT_NAMES[k + 1], DEFAULT_NAMES[k + 2]
    CLASS_CASES += [(-np.nextafter(edge, 0), below), (-edge, above),
                    (-np.nextafter(edge, 1), above)]


def test_classes_at_and_around_each_edge():
    s, want = zip(*CLASS_CASES)
    assert twopopsfs.classify(s).tolist() == list(want)
    # Other edges, and none.
    assert twopopsfs.classify([-2.4e-3, -2.5e-3, -0.05, -0.01], (2.5e-3, 0.05)).tolist() == [
        "del_0_2.5e-03", "del_2.5e-03_5e-02", "del_5e-02_inf", "del_2.5e-03_5e-02"]
    assert twopopsfs.classify([-1e-9, -1, 0], ()).tolist() == ["del_0_inf", "del_0_inf",
                                                               "neutral"]


def test_classes_follow_the_files_edges(tmp_path):
    text = GRAPH_TEXT.replace("classes=1e-04,1e-03,1e-02,1e-01", "classes=2.5e-03,5e-02")
    muts = twopopsfs.read_mutations(write(tmp_path, "m.tsv", text))
    assert twopopsfs.mutation_classes(muts).tolist() == [
        "neutral", "del_0_2.5e-03", "del_2.5e-03_5e-02", "beneficial"]
    # Without classes= on the line, the default edges.
    muts = twopopsfs.read_mutations(write(tmp_path, "m.tsv", text.replace(" classes=2.5e-03,5e-02",
                                                                          "")))
    assert twopopsfs.mutation_classes(muts).tolist()[1] == "del_1e-04_1e-03"


# Spectra of graph runs' rows

def test_spectrum_of_one_deme_by_hand():
    # One mutation, 1 copy among 4 chromosomes, a sample of 2: C(3,2)/C(4,2) = 1/2
    # without it, 1 * 3 / 6 = 1/2 with it.
    got = twopopsfs.sample_sfs(graph_rows(10, {"A": 4}, [(1,)]), {"A": 2})
    assert got.tolist() == [0.5, 0.5, 0.0]


def test_spectrum_of_three_demes_by_hand():
    # Counts 2 of 4, 1 of 3, 0 of 5; samples 2, 1, 1. A: 0, 1, 2 copies with
    # probabilities C(2,2)/6 = 1/6, 2*2/6 = 2/3, 1/6; B: 2/3 none, 1/3 one; C: none.
    muts = graph_rows(10, {"A": 4, "B": 3, "C": 5}, [(2, 1, 0)])
    got = twopopsfs.sample_sfs(muts, [("A", 2), ("B", 1), ("C", 1)])
    want = np.zeros((3, 2, 2))
    for i, pa in enumerate([1 / 6, 2 / 3, 1 / 6]):
        for j, pb in enumerate([2 / 3, 1 / 3]):
            want[i, j, 0] = pa * pb
    np.testing.assert_allclose(got, want, rtol=1e-14, atol=1e-16)
    # In the order given: the same spectrum with its axes permuted.
    swapped = twopopsfs.sample_sfs(muts, {"C": 1, "A": 2, "B": 1})
    np.testing.assert_allclose(swapped, want.transpose(2, 0, 1), rtol=1e-14, atol=1e-16)


@pytest.mark.parametrize("sizes,ns,counts", [
    ((5, 4), (2, 3), [(0, 1), (5, 4), (2, 2), (1, 0), (2, 2)]),
    ((4, 3, 5), (2, 2, 3), [(1, 0, 5), (4, 3, 0), (2, 1, 3), (0, 2, 2)]),
    ((3, 2, 2, 3), (1, 2, 1, 2), [(1, 1, 2, 0), (3, 0, 1, 2)]),
])
def test_graph_spectrum_against_enumeration(sizes, ns, counts):
    names = [f"d{k}" for k in range(len(sizes))]
    muts = graph_rows(10, dict(zip(names, sizes)), counts)
    got = twopopsfs.sample_sfs(muts, list(zip(names, ns)))
    np.testing.assert_allclose(got, brute_graph(sizes, counts, ns), rtol=1e-12, atol=1e-14)
    # A subset of the demes: the spectrum of the others summed out.
    part = twopopsfs.sample_sfs(muts, list(zip(names, ns))[:-1])
    np.testing.assert_allclose(part, got.sum(axis=-1), rtol=1e-12, atol=1e-14)
    assert [m.sum() for m in twopopsfs.marginals(got)] == pytest.approx([len(counts)] * len(ns))


def test_two_demes_agree_with_the_built_in_populations():
    # The same counts as a built-in run's rows after the split (checked by
    # enumeration above) and as a graph run's rows of two demes.
    rng = np.random.default_rng(8)
    counts = list(zip(rng.integers(0, 301, 400), rng.integers(0, 41, 400)))
    built = twopopsfs.sample_sfs(rows(AFTER, 300, 40, counts), 25, 12)
    graph = twopopsfs.sample_sfs(graph_rows(AFTER, {"A": 300, "B": 40}, counts),
                                 {"A": 25, "B": 12})
    np.testing.assert_allclose(graph, built, rtol=1e-12, atol=1e-15)


def test_spectrum_of_one_class():
    muts = twopopsfs.read_mutations(DFE)
    # The neutral mutation: 1 of AFR's 4 (1/2 none, 1/2 one in a sample of 2),
    # none of EUR's 2.
    neutral = twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1}, select="neutral")
    assert neutral.tolist() == [[0.5, 0.0], [0.5, 0.0], [0.0, 0.0]]
    # A class without mutations is all zeros; the classes add up to the whole.
    assert not twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1}, select="del_0_1e-04").any()
    whole = twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1})
    parts = sum(twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1}, select=c)
                for c in twopoptab.class_names())
    np.testing.assert_allclose(parts, whole, rtol=1e-14)
    # selected: every class but neutral, the three other mutations. In AFR's
    # sample of 2: 2 of 4 gives 0, 1, 2 copies with 1/6, 4/6, 1/6, 4 of 4
    # gives 2, 0 of 4 gives 0; in EUR's of 1: 1 of 2 gives 0 or 1 with 1/2
    # each, 2 of 2 gives 1. The outer products add up to these rows.
    selected = twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1}, select="selected")
    np.testing.assert_allclose(selected, [[7 / 12, 7 / 12], [1 / 3, 1 / 3], [1 / 12, 13 / 12]],
                               rtol=1e-14)
    np.testing.assert_allclose(selected + neutral, whole, rtol=1e-14)
    # A list of classes: neutral's and the beneficial mutation's (0 of 4, 1 of 2).
    both = twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1}, select="neutral,beneficial")
    np.testing.assert_allclose(both, [[1, 0.5], [0.5, 0], [0, 0]], rtol=1e-14)
    # A mask selects as a class does.
    mask = (muts["s"] == 0).to_numpy()
    np.testing.assert_array_equal(twopopsfs.sample_sfs(muts, {"AFR": 2, "EUR": 1}, select=mask),
                                  neutral)
    # A mask also selects the built-in model's rows.
    built = rows(AFTER, 4, 4, [(1, 0), (4, 4)])
    assert twopopsfs.sample_sfs(built, 2, 1, select=np.array([True, False])).tolist() == \
        [[0.5, 0.0], [0.5, 0.0], [0.0, 0.0]]


GRAPH_MUTS = graph_rows(AFTER, {"A": 6, "B": 0, "C": 5}, [(1, 0, 2)])
SPECTRUM_REFUSALS = [
    (GRAPH_MUTS, ({"A": 7},), {}, "n of A = 7 is larger than A's size 6 at generation"),
    (GRAPH_MUTS, ({"B": 1},), {}, "n of B = 1 is larger than B's size 0 at generation 3880 "
                                  "(not alive then)"),
    (GRAPH_MUTS, ({"A": 0},), {}, "n of A: 0 is not a positive integer"),
    (GRAPH_MUTS, ({"D": 1},), {}, "no deme 'D' in the file (its demes: A, B, C)"),
    (GRAPH_MUTS, ([("A", 1), ("A", 2)],), {}, "deme A is sampled twice"),
    (GRAPH_MUTS, ({},), {}, "no deme to sample"),
    (GRAPH_MUTS, (2, 2), {}, "a graph run's rows (demes A, B, C): give a sample size per deme"),
    (GRAPH_MUTS, ({"A": 2},), {"select": "neutral"}, "no s column"),
    (graph_rows(AFTER, {"A": 6}, [(1,)], s=[0]), ({"A": 2},), {"select": "del_1e-4_1e-3"},
     "no class 'del_1e-4_1e-3': the classes are neutral, del_0_1e-04"),
    (graph_rows(AFTER, {"A": 6}, [(1,)], s=[0]), ({"A": 2},), {"select": "neutral,lethal"},
     "no class 'lethal': the classes are neutral, del_0_1e-04, del_1e-04_1e-03, "
     "del_1e-03_1e-02, del_1e-02_1e-01, del_1e-01_inf, beneficial, and selected (every class "
     "but neutral)"),
    (GRAPH_MUTS, ({"A": 2},), {"select": [1]}, "select: not a boolean mask of the 1 rows"),
    (GRAPH_MUTS, ({"A": 2},), {"select": np.array([True, False])}, "not a boolean mask"),
    (rows(AFTER, 6, 5, [(1, 1)]), ({"pop0": 2},), {}, "a built-in run's rows: give the two"),
    (rows(AFTER, 6, 5, [(1, 1)]), (2, 2), {"select": "neutral"}, "no s column"),
    # 8 bytes times 10^4 cubed: refused before anything is allocated.
    (graph_rows(AFTER, {"A": 10**6, "B": 10**6, "C": 10**6}, [(1, 1, 1)]),
     ({"A": 10**4 - 1, "B": 10**4 - 1, "C": 10**4 - 1},), {},
     "samples of 9999 of A, 9999 of B, 9999 of C: the spectrum of 10000 x 10000 x 10000 = "
     "1000000000000 cells"),
]


@pytest.mark.parametrize("muts,args,kwargs,what", SPECTRUM_REFUSALS)
def test_graph_spectrum_refusals(muts, args, kwargs, what):
    with pytest.raises(ValueError) as e:
        twopopsfs.sample_sfs(muts, *args, **kwargs)
    assert what in str(e.value)


def test_fst_of_a_pair_of_demes():
    # The hand-made case of the built-in populations (Fst 4/9), in demes A and
    # C of three, with B between them.
    muts = graph_rows(AFTER, {"A": 4, "B": 3, "C": 4}, [(2, 3, 0), (1, 0, 3)])
    assert twopopsfs.fst_hudson(muts, ("A", "C")) == pytest.approx(4 / 9, rel=1e-15)
    assert twopopsfs.fst_hudson(muts, ("C", "A")) == pytest.approx(4 / 9, rel=1e-15)
    # The sample estimate of the whole populations (7/27), from the spectrum
    # of three samples by the axes of the pair.
    sfs = twopopsfs.sample_sfs(muts, {"A": 4, "B": 2, "C": 4})
    assert twopopsfs.fst_hudson_sfs(sfs, (0, 2)) == pytest.approx(7 / 27, rel=1e-13)
    assert twopopsfs.fst_hudson_sfs(sfs, (2, 0)) == pytest.approx(7 / 27, rel=1e-13)
    two = graph_rows(AFTER, {"A": 4, "C": 4}, [(2, 0), (1, 3)])
    assert twopopsfs.fst_hudson(two) == pytest.approx(4 / 9, rel=1e-15)
    for bad, what in [(None, "name the pair of demes"), (("A", "A"), "not two demes"),
                      (("A", "D"), "no deme 'D'")]:
        with pytest.raises(ValueError, match=re.escape(what)):
            twopopsfs.fst_hudson(muts, bad)
    dead = graph_rows(AFTER, {"A": 4, "B": 0}, [(2, 0)])
    with pytest.raises(ValueError, match="deme B has no chromosomes at generation 3880"):
        twopopsfs.fst_hudson(dead, ("A", "B"))
    with pytest.raises(ValueError, match="not two axes"):
        twopopsfs.fst_hudson_sfs(sfs, (1, 3))


def test_fs_file_of_three_demes_reads_back(tmp_path):
    sfs = twopopsfs.sample_sfs(graph_rows(10, {"A": 4, "B": 3, "C": 5}, [(2, 1, 0), (4, 3, 5)]),
                               [("A", 2), ("B", 1), ("C", 1)])
    path = str(tmp_path / "three.fs")
    twopopsfs.write_fs(sfs, path, ["A", "B", "C"])
    lines = open(path).read().split("\n")
    assert lines[0] == '3 2 2 unfolded "A" "B" "C"'
    # Row-major: the mutation present in all of every sample is the last value.
    assert lines[1].split()[-1] == "1.0" and lines[2] == "1 " + "0 " * 10 + "1"
    back = twopopsfs.read_fs(path)
    assert back.pop_ids == ["A", "B", "C"] and np.array_equal(back.data, sfs)


# twopop-sfs on graph runs' files

def test_tool_samples_the_demes_named(tmp_path, sfs_tool):
    out = str(tmp_path / "s.fs")
    p = sfs_tool("--demes", "EUR,AFR", THREE, 3, 2, out)
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith("generation 200: 3 mutations; Hudson's Fst EUR-AFR ")
    fs = twopopsfs.read_fs(out)
    assert fs.pop_ids == ["EUR", "AFR"]
    last = twopopsfs.generation(twopopsfs.read_mutations(THREE))
    assert np.array_equal(fs.data, twopopsfs.sample_sfs(last, {"EUR": 3, "AFR": 2}))
    # One class: the neutral mutation alone, its spectrum worked out above.
    p = sfs_tool("--demes", "AFR,EUR", "--class", "neutral", "--pop-ids", "a,e", DFE, 2, 1, out)
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith("generation 300: 1 mutations of class neutral")
    fs = twopopsfs.read_fs(out)
    assert fs.pop_ids == ["a", "e"] and fs.data.tolist() == [[0.5, 0], [0.5, 0], [0, 0]]
    # Every class but neutral, as the workflow's selected.fs counts them (the
    # spectrum worked out in test_spectrum_of_one_class), and two classes.
    p = sfs_tool("--demes", "AFR,EUR", "--class", "selected", DFE, 2, 1, out)
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith("generation 300: 3 mutations of every class but neutral; ")
    np.testing.assert_allclose(twopopsfs.read_fs(out).data,
                               [[7 / 12, 7 / 12], [1 / 3, 1 / 3], [1 / 12, 13 / 12]], rtol=1e-14)
    assert "# expected sample spectrum of every class but neutral from " in open(out).read()
    p = sfs_tool("--demes", "AFR,EUR", "--class", "neutral,beneficial", DFE, 2, 1, out)
    assert p.stdout.startswith("generation 300: 2 mutations of classes neutral, beneficial; ")
    # One deme sampled (at generation 100 only ANC is alive): no pair, no Fst.
    p = sfs_tool("--gen", 100, "--demes", "ANC", THREE, 2, out)
    assert p.returncode == 0 and p.stdout == "generation 100: 2 mutations\n"


@pytest.mark.parametrize("classes,target", [
    # gamma_kim2017: 30 % neutral (s = 0), 70 % from a gamma of s < 0.
    ("neutral", 0.3), ("selected", 0.7), ("neutral,selected", 1.0),
    # A class named twice, or named beside selected that counts it already,
    # is one share.
    ("neutral,neutral", 0.3), ("selected,del_1e-04_1e-03,neutral", 1.0),
])
def test_tool_sidecar_target_of_classes(tmp_path, sfs_tool, classes, target):
    dfe = os.path.join(ROOT, "models", "dfe", "gamma_kim2017.yaml")
    src = write(tmp_path, "m.tsv", open(DFE).read().replace("dfe=models/", f"dfe={ROOT}/models/"))
    p = sfs_tool("--demes", "AFR,EUR", "--class", classes, src, 2, 1, tmp_path / "s.fs")
    assert p.returncode == 0, p.stderr
    side = json.load(open(tmp_path / "s.json"))
    assert side["dfe"]["path"] == dfe
    assert side["class"] == classes and side["target"] == pytest.approx(target, rel=1e-12)


@pytest.mark.parametrize("args,what", [
    (["--demes", "AFR,EUR", "dfe", 2], "1 sample sizes, expected 2: one per deme of --demes"),
    (["--demes", "AFR,AFR", "dfe", 2, 2], "--demes: AFR,AFR names a deme twice"),
    (["--demes", "AFR,EUR", "dfe", 2, 0], "argument n of EUR: '0' is not a positive integer"),
    (["--demes", "AFR,EUR", "--pop-ids", "a", "dfe", 2, 2], "'a' is not two ids"),
    (["--demes", "ANC,AFR,EUR", "--png", "x.png", "three", 2, 2, 2],
     "--png draws a spectrum of two samples, not of 3"),
    (["--demes", "AFR,EUR", "builtin", 2, 2], "a built-in run's file (populations 0 and 1): "
                                              "--demes is for a graph run's file"),
    (["three", 2, 2], "a graph run's file (demes ANC, AFR, EUR): name the sampled demes "
                      "with --demes"),
    (["--demes", "AFR,ASN", "three", 2, 2], "no deme 'ASN' in the file"),
    (["--demes", "ANC,EUR", "three", 1, 2], "n of ANC = 1 is larger than ANC's size 0 at "
                                            "generation 200 (not alive then)"),
    (["--demes", "AFR,EUR", "--class", "neutral", "three", 2, 2], "no s column"),
    (["--class", "neutral", "builtin", 2, 2], "no s column"),
    (["--demes", "AFR,EUR", "--class", "lethal", "dfe", 2, 2], "no class 'lethal'"),
    (["--demes", "AFR,EUR", "cut", 2, 2], "cut.tsv is incomplete: no end mark"),
])
def test_tool_graph_refusals_are_one_line(tmp_path, sfs_tool, args, what):
    files = {"three": THREE, "dfe": DFE,
             "builtin": write(tmp_path, "m.tsv", mutations_text(AFTER, 10, 8, [(3, 0)])),
             "cut": write(tmp_path, "cut.tsv", GRAPH_TEXT[:-12])}
    out = tmp_path / "s.fs"
    p = sfs_tool(*[files.get(a, a) for a in args], out)
    assert p.returncode == 2
    assert p.stderr.startswith("twopop-sfs: ") and p.stderr.count("\n") == 1, p.stderr
    assert what in p.stderr, p.stderr
    assert not out.exists()


# Realised samples: each mutation's copies drawn without replacement.

def test_draws_that_have_one_outcome():
    # A sample of the whole population holds every copy; a lost mutation
    # none; before the split the two samples of the one population of 10
    # take all of its chromosomes between them.
    rng = twopopsfs.sample_rng(5, 0)
    g = graph_rows(200, {"A": 4, "B": 6}, [(0, 6), (2, 3), (4, 0)])
    counts, ns = twopopsfs.draw_sample(g, {"A": 4}, rng=rng)
    assert ns == (4,) and counts[:, 0].tolist() == [0, 2, 4]
    one = rows(BEFORE, 10, 10, [(3, 3), (10, 10), (0, 0)] * 50)
    counts, ns = twopopsfs.draw_sample(one, 4, 6, rng=rng)
    assert ns == (4, 6) and (counts.sum(axis=1) == one["count0"]).all()
    assert len(set(counts[::3, 0])) > 1   # the three copies fall either way
    # Every mutation lands in one cell of the spectrum: the lost one and the
    # one fixed in both samples in the corners, which the mask leaves out.
    sfs = twopopsfs.counts_sfs(counts, ns)
    assert sfs.sum() == 150 and sfs[0, 0] == sfs[4, 6] == 50
    assert twopopsfs.segregating(sfs) == 50


def test_draws_repeat_from_the_seed_and_generation():
    g = graph_rows(200, {"A": 40, "B": 60}, [(k % 40, k % 60) for k in range(500)])
    draw = lambda seed, gen: twopopsfs.draw_sample(  # noqa: E731
        g, {"A": 10, "B": 5}, rng=twopopsfs.sample_rng(seed, gen))[0]
    assert (draw(11, 200) == draw(11, 200)).all()
    assert (draw(11, 200) != draw(12, 200)).any() and (draw(11, 200) != draw(11, 300)).any()


@pytest.mark.parametrize("limit", [twopopsfs.HYPERGEOM_LIMIT, 10])
def test_draws_follow_the_hypergeometric(monkeypatch, limit):
    # 40000 mutations of 30 copies in 100, samples of 10, by numpy's sampler
    # and by the chromosome-by-chromosome draws used for populations beyond
    # it (a limit of 10 takes that path): the counts' frequencies against the
    # exact probabilities, a chi-square on the 8 cells of expected count
    # above 5 (0 to 7, with 8 to 10 pooled into 7's), 7 degrees of freedom;
    # 40 is beyond its 1 - 1e-6 quantile (about 35.5).
    monkeypatch.setattr(twopopsfs, "HYPERGEOM_LIMIT", limit)
    g = graph_rows(300, {"A": 100}, [(30,)] * 40000)
    counts, _ = twopopsfs.draw_sample(g, {"A": 10}, rng=twopopsfs.sample_rng(3, 300))
    seen = np.bincount(counts[:, 0], minlength=11).astype(float)
    p = twopopsfs.hypergeom_pmf([30], 100, 10)[0]
    seen[7] += seen[8:].sum()
    want = 40000 * np.append(p[:7], p[7:].sum())
    chi2 = float(np.sum((seen[:8] - want) ** 2 / want))
    assert chi2 < 40, chi2


def test_draws_refuse_what_the_spectrum_refuses():
    g = graph_rows(200, {"A": 4, "B": 0}, [(1, 0)])
    for sizes, what in [({"A": 5}, "n of A = 5 is larger than A's size 4"),
                        ({"B": 1}, "(not alive then)"), ({"C": 1}, "no deme 'C'")]:
        with pytest.raises(ValueError, match=re.escape(what)):
            twopopsfs.draw_sample(g, sizes, rng=twopopsfs.sample_rng(1, 1))
    with pytest.raises(ValueError, match="n0 = 11 is larger"):
        twopopsfs.draw_sample(rows(AFTER, 10, 10, [(1, 1)]), 11, 2,
                              rng=twopopsfs.sample_rng(1, 1))


# A graph's last generation and sizes, asked of twopop.

def test_last_generation_of_each_model_is_the_programs(bin_dir):
    # twopop names a graph's last generation when refusing a run that starts
    # after it: the program's own word, against the resolved graph's times.
    twopop = os.path.join(bin_dir, "twopop")
    models = sorted(glob_models())
    assert len(models) >= 4
    for path in models:
        p = subprocess.run([twopop, "--check", "--demes", path, "0", "0", "0.5", "0",
                            "-2000000000", "0", "1", "1", os.devnull],
                           capture_output=True, text=True)
        said = re.search(r"after the last generation, (-?\d+)", p.stderr)
        assert said, p.stderr
        assert twopopsfs.graph_lastgen(twopopsfs.resolve_graph(path, twopop)) \
            == int(said.group(1)), path


def glob_models():
    import glob
    return glob.glob(os.path.join(ROOT, "models", "*.yaml")) + \
        glob.glob(os.path.join(ROOT, "tests", "demes", "*.yaml"))


def test_graph_sizes_are_those_a_run_writes(bin_dir, tmp_path):
    # A run of the out-of-Africa graph at speed-up 7 from generation -2001
    # ends at 5917 (not a multiple of 7 from the switch away from 5920); its
    # mutations file's last block holds the sizes of that step.
    twopop = os.path.join(bin_dir, "twopop")
    muts = tmp_path / "m.tsv"
    subprocess.run([twopop, "--demes", os.path.join(ROOT, "models", "ooa.yaml"), "--seed", "2",
                    "--mutations", str(muts), "1e-8", "0", "0.5", "1000", "5000", "2000", "50",
                    "7", str(tmp_path / "t.tsv")], check=True, capture_output=True)
    last = twopopsfs.generation(twopopsfs.read_mutations(muts))
    assert last["gen"].iloc[0] == 5917
    want = {d: int(last[f"size_{d}"].iloc[0]) for d in ("AFR", "EUR")}
    assert twopopsfs.graph_sizes_at(os.path.join(ROOT, "models", "ooa.yaml"), 5917, 7,
                                    twopop) == want
    # Before EUR's split (2040 ago, generation 3880) only AFR lives.
    assert twopopsfs.graph_sizes_at(os.path.join(ROOT, "models", "ooa.yaml"), 3000, 1,
                                    twopop) == {"AFR": 28948, "EUR": 0}


# A linked run of two small demes (100 and 50 individuals), B split from A
# 100 generations ago, each step at speed-up 1.
SMALL_SPLIT = os.path.join(ROOT, "tests", "demes", "small_split.yaml")


@pytest.mark.parametrize("kind", ["rate", "map"])
def test_a_linked_runs_files_read_back(bin_dir, tmp_path, sfs_tool, kind):
    # A map of two intervals, from a path with a blank and a % in it.
    recmap = write(tmp_path, "hot 5%.map", "0 4000 1e-3\n4000 10000 0\n")
    option = ["--recombination", "1e-3"] if kind == "rate" else ["--recombination-map", recmap]
    table, muts = str(tmp_path / "t.tsv"), str(tmp_path / "m.tsv")
    subprocess.run([os.path.join(bin_dir, "twopop"), "--seed", "3", *option, "--demes",
                    SMALL_SPLIT, "--mutations", muts, "--mutations-at", "0", "1e-5", "-0.01",
                    "0.5", "10000", "400", "0", "1", "1", table], check=True, capture_output=True)
    long, rows = twopoptab.read_long(table), twopopsfs.read_mutations(muts)
    for about in (long.attrs, rows.attrs):
        if kind == "rate":
            assert float(about["recombination"]) == 1e-3 and "recombination_map" not in about
        else:
            assert about["recombination_map"] == recmap and "recombination" not in about
    assert list(rows.columns[:3]) == ["gen", "origin", "pos"] and "s" not in rows.columns
    assert sorted(rows["gen"].unique()) == [0, 100]
    assert rows["pos"].between(0, 9999).all()
    # Each block is the state its generation's rows of the table describe:
    # a deme's segregating rows and pi = sum 2c(n - c) / (n (n - 1)) / len.
    for gen, block in rows.groupby("gen"):
        for deme in ("A", "B"):
            c = block[f"count_{deme}"].to_numpy(dtype=float)
            n = block[f"size_{deme}"].to_numpy(dtype=float)
            if deme == "B" and gen == 0:
                assert (n == 0).all()
                continue
            assert (n == (200 if deme == "A" else 100)).all()
            got = long[(long["gen"] == gen) & (long["deme"] == deme) & (long["other"] == ".")
                       & (long["class"] == "all")].set_index("stat")["value"]
            assert ((c > 0) & (c < n)).sum() == got["segmuts"], (gen, deme)
            pi = np.sum(2 * c * (n - c) / (n * (n - 1))) / 10000
            assert pi == pytest.approx(got["pi"], rel=1e-9), (gen, deme)
    p = sfs_tool("--demes", "A,B", muts, 10, 10, tmp_path / "s.fs")
    assert p.returncode == 0, p.stderr
    assert twopopsfs.read_fs(tmp_path / "s.fs").data.sum() == pytest.approx(
        (rows["gen"] == 100).sum())


# A DFE's share of new mutations in each class of s.

def dfe_file(tmp_path, types, classes=None):
    import yaml
    doc = {"mutation_types": [{"proportion": p, "distribution_type": k, "distribution_args": a,
                               "dominance_coeff": 0.5} for p, k, a in types]}
    if classes:
        doc["classes"] = classes
    path = tmp_path / "dfe.yaml"
    path.write_text(yaml.safe_dump(doc))
    return str(path)


def test_shares_of_the_classes_by_hand(tmp_path):
    e = math.exp
    # Classes of edges 0.001 and 0.01: neutral, del_0_1e-03, del_1e-03_1e-02,
    # del_1e-02_inf, beneficial.
    cases = [
        # A fixed s: all in its class; an s on an edge is in the class above.
        ([(0.25, "f", [0]), (0.75, "f", [-0.001])], [0.25, 0, 0.75, 0, 0]),
        # Exponential of mean -0.002 and the gamma of shape 1, the same:
        # P(a <= |s| < b) = e^(-a/0.002) - e^(-b/0.002).
        ([(1, "e", [-0.002])], [0, 1 - e(-0.5), e(-0.5) - e(-5), e(-5), 0]),
        ([(1, "g", [-0.002, 1])], [0, 1 - e(-0.5), e(-0.5) - e(-5), e(-5), 0]),
        # The gamma of shape 1/2 and scale 0.001 (mean 0.0005) is half the
        # scale times a chi-square of 1 degree: |s| = 0.0005 Z^2 of a standard
        # normal Z, so P(|s| < b) = P(|Z| < sqrt(b / 0.0005)) = erf(sqrt(b / 0.001)).
        ([(1, "g", [-0.0005, 0.5])], [0, math.erf(1), math.erf(10 ** 0.5) - math.erf(1),
                                      math.erfc(10 ** 0.5), 0]),
        # Uniform on [-0.02, 0.02): half beneficial, the other half by length.
        ([(1, "u", [-0.02, 0.02])], [0, 0.025, 0.225, 0.25, 0.5]),
        # A normal of mean 0: half each side.
        ([(1, "n", [0, 0.004])], [0, None, None, None, 0.5]),
        # Lognormal of median 0.001, negated: half below the edge 0.001.
        ([(1, "ln", [math.log(0.001), 1])], [0, 0.5, None, None, 0]),
        ([(1, "lp", [math.log(0.001), 1])], [0, 0, 0, 0, 1]),
    ]
    names = ["neutral", "del_0_1e-03", "del_1e-03_1e-02", "del_1e-02_inf", "beneficial"]
    for types, want in cases:
        got = twopopsfs.target_fractions(dfe_file(tmp_path, types, [0.001, 0.01]))
        assert list(got) == names + ["selected"]
        for name, w in zip(names, want):
            if w is not None:
                assert got[name] == pytest.approx(w, abs=1e-12), (types, name)
        assert sum(got[n] for n in names) == pytest.approx(1, abs=1e-12)
        assert got["selected"] == pytest.approx(1 - got["neutral"], abs=1e-12)


def test_shares_of_a_shipped_dfe():
    # gamma_kim2017: 30 % neutral, 70 % from a gamma; its default classes.
    got = twopopsfs.target_fractions(os.path.join(ROOT, "models", "dfe", "gamma_kim2017.yaml"))
    assert got["neutral"] == pytest.approx(0.3) and got["selected"] == pytest.approx(0.7)
    assert got["beneficial"] == 0


def test_folded_spectrum_by_hand():
    # Samples of 2 and 3 (n = 5, odd): an entry of more than 2 derived
    # copies in all joins its complement (i, j) -> (2 - i, 3 - j) and is
    # masked; the corners are masked; the unmasked total is kept.
    data = np.arange(12.0).reshape(3, 4)
    folded, mask = twopopsfs.fold_sfs(data)
    assert folded[0, 1] == 1 + 10 and folded[1, 1] == 5 + 6 and folded[2, 0] == 8 + 3
    assert mask.tolist() == [[True, False, False, True], [False, False, True, True],
                             [False, True, True, True]]
    assert folded[~mask].sum() == data.sum() - data[0, 0] - data[2, 3]
    # n even: an entry of exactly half is the mean of itself and its
    # complement, so the total stays.
    one = np.array([0.0, 4.0, 6.0, 3.0, 9.0])
    f1, m1 = twopopsfs.fold_sfs(one)
    assert f1.tolist() == [9.0, 7.0, 6.0, 0.0, 0.0] and m1.tolist() == [True, False, False,
                                                                           True, True]


def test_tool_folds_and_writes_its_sidecar(tmp_path, sfs_tool):
    counts = [(c0, c1) for c0 in range(0, 101, 7) for c1 in range(0, 81, 9)][1:]
    src = write(tmp_path, "m.tsv", mutations_text(AFTER, 100, 80, counts))
    out = str(tmp_path / "s.fs")
    p = sfs_tool("--fold", "--mu", "1e-8", "--len", "5000", src, 12, 9, out)
    assert p.returncode == 0, p.stderr
    fs = twopopsfs.read_fs(out)
    assert fs.folded and fs.data.shape == (13, 10)
    unfolded = twopopsfs.sample_sfs(twopopsfs.generation(twopopsfs.read_mutations(src)), 12, 9)
    assert np.allclose(fs.data, twopopsfs.fold_sfs(unfolded)[0])
    side = json.load(open(tmp_path / "s.json"))
    assert side["mu"] == 1e-8 and side["len"] == 5000 and side["target"] == 1.0
    assert side["sample_sizes"] == {"pop0": 12, "pop1": 9} and side["folded"] is True
    assert side["class"] == "all" and side["replicates"] == 1 and side["dfe"] is None
    assert side["recombination"] is None
