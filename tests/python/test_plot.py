"""tools/twopop-plot on real tables and on a summary."""

import os
import subprocess

import matplotlib.image
import numpy as np
import pytest

import twopoptab
from conftest import EMPTY, NO_STEP, QUICK, ROOT

PLOT = os.path.join(ROOT, "tools", "twopop-plot")
BLUE, ORANGE = (31, 119, 180), (255, 127, 14)   # the two populations' colours


def plot(src, out, *extra):
    return subprocess.run(["/usr/bin/python3", PLOT, *extra, src, out],
                          capture_output=True, text=True)


def has_colour(img, rgb):
    return bool(np.any(np.all(np.abs(img[:, :, :3] * 255 - rgb) < 3, axis=2)))


@pytest.fixture(scope="module")
def summary_file(run, tmp_path_factory):
    tables = [twopoptab.read_table(run(QUICK, seed=seed)) for seed in (21, 22, 23)]
    path = str(tmp_path_factory.mktemp("summary") / "summary.tsv")
    twopoptab.write_summary(twopoptab.summarize(tables), path)
    return path


@pytest.mark.parametrize("source,extra", [
    ("quick", []), ("quick", ["--from", "-5000"]), ("summary", []), ("empty", []), ("no step", [])])
def test_png_of_expected_size(run, quick_table, summary_file, tmp_path, source, extra):
    src = {"quick": lambda: quick_table, "summary": lambda: summary_file,
           "empty": lambda: run(EMPTY), "no step": lambda: run(NO_STEP)}[source]()
    out = str(tmp_path / "plot.png")
    p = plot(src, out, *extra)
    assert p.returncode == 0, p.stderr
    with open(out, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    img = matplotlib.image.imread(out)
    assert img.shape[:2] == (1200, 1200)
    if source in ("quick", "summary"):
        # Both populations' curves are drawn.
        assert has_colour(img, BLUE) and has_colour(img, ORANGE)


def test_refuses_a_truncated_table(quick_table, tmp_path):
    src = tmp_path / "cut.tsv"
    src.write_text("".join(open(quick_table).readlines()[:10]))
    out = tmp_path / "plot.png"
    p = plot(str(src), str(out))
    assert p.returncode == 1
    assert "cut.tsv" in p.stderr and "truncated" in p.stderr
    assert not out.exists()
