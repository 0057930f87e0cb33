"""tools/twopop-linked: a workflow's linked cells against the cell of
independent sites, on hand-written results folders."""

import io
import math
import os
import subprocess

import matplotlib.image
import pandas as pd
import pytest

from conftest import ROOT

TOOL = os.path.join(ROOT, "tools", "twopop-linked")
LINE = ("# twopop 1.2.0 engine=fast boost=1.74.0 pcg=0.98.1 revision=4f3c2a1 demes=models/two.yaml "
        "digest=0123456789abcdef dfe=models/dfe/gamma_kim2017.yaml classes=1e-04,1e-03,1e-02,1e-01")
CELL = "fast_demes-two-01234567_dfe-gamma-kim2017-89abcdef{}_mu1e-08_s0.0_hgamma-kim2017_len1000" \
       "_burnin100_0_speedup1_1_seed1"


def table(pi, load, rate=None, gen=200):
    """A long table of two generations (the first all zeros): at gen, the
    neutral target 0.3, AFR's neutral pi and its load of class all and of
    del_1e-02_1e-01 (twice as much as all's half), EUR's the same times 2."""
    line = LINE + (f" recombination={rate}" if rate else "")
    rows = []
    for g, f in ((100, 0.0), (gen, 1.0)):
        key = f"5\t{g}\t{gen - g}"
        rows.append(f"{key}\t.\t.\tneutral\ttarget\t0.3")
        for deme, k in (("AFR", 1), ("EUR", 2)):
            rows += [f"{key}\t{deme}\t.\tneutral\tpi\t{f * k * pi:.10g}",
                     f"{key}\t{deme}\t.\tall\tload\t{f * k * load:.10g}",
                     f"{key}\t{deme}\t.\tdel_1e-02_1e-01\tload\t{f * k * load / 2:.10g}"]
    return "\n".join([line, "seed\tgen\ttime_ago\tdeme\tother\tclass\tstat\tvalue", *rows,
                      f"# end rows={len(rows)}"]) + "\n"


def results(tmp_path, cells):
    """A results folder of cells {name part: [table text, ...]}."""
    d = tmp_path / "results"
    for part, texts in cells.items():
        (d / CELL.format(part)).mkdir(parents=True)
        for k, text in enumerate(texts, 1):
            (d / CELL.format(part) / f"rep{k}.tsv").write_text(text)
    (d / "grid.tsv").write_text("not a cell\n")
    return d


def run(*args):
    return subprocess.run(["/usr/bin/python3", TOOL, *map(str, args)], capture_output=True,
                          text=True)


def test_ratios_by_hand(tmp_path):
    # Independent sites: neutral pi 3e-4 and 3.6e-4 of a target of 0.3, so
    # 1e-3 and 1.2e-3 per site: mean 1.1e-3, standard error
    # sqrt((1e-4^2 + 1e-4^2) / 1) / sqrt(2) = 1e-4. Linked at 1e-8: 5e-4 and
    # 7e-4 per site, mean 6e-4, se 1e-4; the ratio 6/11, its se
    # 6/11 sqrt((1/6)^2 + (1/11)^2). Loads 0.02 and 0.04 against 0.03 and
    # 0.03: ratio 1, se sqrt((0.01/0.03)^2) = 1/3 (the linked load's se is 0).
    d = results(tmp_path, {"": [table(3e-4, 0.02), table(3.6e-4, 0.04)],
                           "_rec1e-08": [table(1.5e-4, 0.03, "1e-08"),
                                         table(2.1e-4, 0.03, "1e-08")]})
    out = tmp_path / "t.tsv"
    p = run("--table", out, d, tmp_path / "f.png")
    assert p.returncode == 0, p.stderr
    assert p.stdout == out.read_text()
    t = pd.read_csv(out, sep="\t").set_index(["stat", "deme", "class", "recombination"])
    u = t.loc[("pi_neutral", "AFR", "neutral", "independent sites")]
    assert u["replicates"] == 2 and u["mean"] == pytest.approx(1.1e-3, rel=1e-9)
    assert u["se"] == pytest.approx(1e-4, rel=1e-9) and math.isnan(u["ratio"])
    r = t.loc[("pi_neutral", "AFR", "neutral", "R = 1e-08")]
    assert r["mean"] == pytest.approx(6e-4, rel=1e-9)
    assert r["ratio"] == pytest.approx(6 / 11, rel=1e-9)
    assert r["ratio_se"] == pytest.approx(6 / 11 * math.hypot(1 / 6, 1 / 11), rel=1e-9)
    # EUR's values are AFR's twice: the same ratios.
    assert t.loc[("pi_neutral", "EUR", "neutral", "R = 1e-08"), "ratio"] == pytest.approx(6 / 11,
                                                                                          rel=1e-9)
    load = t.loc[("load", "AFR", "all", "R = 1e-08")]
    assert load["ratio"] == pytest.approx(1, rel=1e-9)
    assert load["ratio_se"] == pytest.approx(1 / 3, rel=1e-9)
    assert t.loc[("load", "AFR", "del_1e-02_1e-01", "R = 1e-08"), "ratio"] == pytest.approx(1)
    # Two rows of panels (the bars; the ratios of each deme), 2 columns of 5.2 x 8.4 inches.
    assert matplotlib.image.imread(tmp_path / "f.png").shape[:2] == (840, 1040)


def test_the_generation_asked(tmp_path):
    # At generation 100 every value is 0: the ratios are undefined, not 0.
    d = results(tmp_path, {"": [table(3e-4, 0.02)] * 2,
                           "_rec1e-08": [table(1.5e-4, 0.03, "1e-08")] * 2})
    p = run("--gen", 100, d, tmp_path / "f.png")
    assert p.returncode == 0, p.stderr
    t = pd.read_csv(io.StringIO(p.stdout), sep="\t")
    assert (t["mean"] == 0).all() and t["ratio"].isna().all()


@pytest.mark.parametrize("cells,output,what", [
    ({}, "f.png", "no cell folder with replicate tables"),
    ({"_rec1e-08": [table(1, 1, "1e-08")]}, "f.png",
     "needs one cell of independent sites (no _rec in its name) and linked cells beside it, "
     "has 0 and 1"),
    ({"": [table(1, 1)]}, "f.png", "has 1 and 0"),
    ({"": [table(1, 1)], "_rec1e-08": [table(1, 1, "1e-08")], "x": [table(1, 1)]}, "f.png",
     "its cells differ in more than their recombination (2 models"),
    ({"": [table(1, 1)], "_rec1e-08": [table(1, 1, "1e-08")]}, "f.jpg",
     "f.jpg: the name must end in .png, .pdf or .svg"),
])
def test_refusals_are_one_line(tmp_path, cells, output, what):
    d = results(tmp_path, cells) if cells else tmp_path
    p = run(d, tmp_path / output)
    assert p.returncode == 2 and p.stderr.count("\n") == 1 and what in p.stderr, p.stderr
    assert not (tmp_path / output).exists()
