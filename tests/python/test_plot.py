"""tools/twopop-plot on real tables and on a summary."""

import importlib.machinery
import importlib.util
import os
import subprocess

import matplotlib.image
import numpy as np
import pytest

import twopoptab
from conftest import EMPTY, NO_ROW, QUICK, ROOT

PLOT = os.path.join(ROOT, "tools", "twopop-plot")
BLUE, ORANGE = (31, 119, 180), (255, 127, 14)   # the two populations' colours


@pytest.fixture
def plot(schedule_bin_dir):
    """Runs tools/twopop-plot on a table, with the stand-in's schedule."""
    env = dict(os.environ, TWOPOP_BIN_DIR=schedule_bin_dir)
    return lambda src, out, *extra: subprocess.run(
        ["/usr/bin/python3", PLOT, *extra, src, out], capture_output=True, text=True, env=env)


def has_colour(img, rgb):
    return bool(np.any(np.all(np.abs(img[:, :, :3] * 255 - rgb) < 3, axis=2)))


@pytest.fixture(scope="module")
def summary_file(run, tmp_path_factory):
    tables = [twopoptab.read_table(run(QUICK, seed=seed)) for seed in (21, 22, 23)]
    path = str(tmp_path_factory.mktemp("summary") / "summary.tsv")
    twopoptab.write_summary(twopoptab.summarize(tables), path)
    return path


@pytest.mark.parametrize("source,extra", [
    ("quick", []), ("quick", ["--from", "-5000"]), ("summary", []), ("empty", []), ("no row", [])])
def test_png_of_expected_size(run, quick_table, summary_file, tmp_path, plot, source, extra):
    src = {"quick": lambda: quick_table, "summary": lambda: summary_file,
           "empty": lambda: run(EMPTY), "no row": lambda: run(NO_ROW)}[source]()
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


def test_refuses_a_truncated_table(quick_table, tmp_path, plot):
    src = tmp_path / "cut.tsv"
    src.write_text("".join(open(quick_table).readlines()[:10]))
    out = tmp_path / "plot.png"
    p = plot(str(src), str(out))
    assert p.returncode == 1
    assert "cut.tsv" in p.stderr and "truncated" in p.stderr
    assert not out.exists()


@pytest.mark.parametrize("suffix,magic", [(".pdf", b"%PDF-"), (".svg", b"<?xml")])
def test_pdf_and_svg_are_what_they_say(summary_file, tmp_path, plot, suffix, magic):
    out = tmp_path / ("plot" + suffix)
    p = plot(summary_file, str(out))
    assert p.returncode == 0, p.stderr
    data = out.read_bytes()
    assert data.startswith(magic)
    if suffix == ".svg":
        assert b"<svg" in data[:1000] and data.rstrip().endswith(b"</svg>")
    else:
        assert data.rstrip().endswith(b"%%EOF")


def test_refuses_an_unknown_format(quick_table, tmp_path, plot):
    p = plot(quick_table, str(tmp_path / "plot.jpg"))
    assert p.returncode == 2 and "plot.jpg" in p.stderr and ".png, .pdf or .svg" in p.stderr
    assert not (tmp_path / "plot.jpg").exists()


def tool_module(path):
    """A tool's program loaded as a module, to call its functions."""
    name = os.path.basename(path).replace("-", "_")
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def plot_module():
    return tool_module(PLOT)


@pytest.mark.parametrize("args,label,switch", [
    # Steps of 5 from the switch at -2000 end at 5920.
    (QUICK, "the run ends at 5920", "speed-up 50 → 5 (-2000)"),
    # -5000 is at least -burnin2 - 1 = -5001: the switch comes at the start.
    (QUICK[:4] + ["5000", "5000", "10", "1"], "5921: present", "speed-up 10 → 1 (-5000)"),
    # Steps of 5 from -4079 reach 5921; equal speed-ups have no switch to mark.
    (["0", "0", "0.5", "1000", "4079", "2000", "5", "5"], "5921: present", None),
])
def test_axis_and_marks_tell_the_run(run, args, label, switch):
    module = plot_module()
    r = module.Run(twopoptab.read_table(run(args, seed=3)).rows)
    assert label in r.xlabel() and (label == "5921: present") == ("present" in r.xlabel())
    labels = [m[1] for m in r.marks()]
    assert labels[:1] == ([switch] if switch else ["split of pop 1 (3880)"])
    assert "refounding of pop 1 (4999)" in labels and "fast growth of both (5714)" in labels


def labels_in_view(axis):
    """The tick labels an axis shows within its limits."""
    axis.figure.canvas.draw()
    low, high = sorted(axis.get_view_interval())
    return [t.get_text() for t, v in zip(axis.get_majorticklabels(), axis.get_majorticklocs())
            if low <= v <= high and t.get_text()]


@pytest.mark.parametrize("low,high,labels", [
    # Within one decade, no power of ten inside: 5e-4, 1e-3 and 2e-3.
    (3e-4, 2.5e-3, ["5e-4", "1e-3", "2e-3"]),
    (1.1e-5, 9e-5, ["2e-5", "5e-5"]),
    (1e-6, 1e-5, ["1e-6", "2e-6", "5e-6", "1e-5"]),
])
def test_log_axis_has_several_labels(low, high, labels):
    import matplotlib.pyplot as plt
    module = plot_module()
    fig, ax = plt.subplots()
    ax.set_yscale("log")
    ax.set_ylim(low, high)
    module.log_ticks(ax.yaxis, lambda v: f"{v:.0e}".replace("e-0", "e-"))
    assert labels_in_view(ax.yaxis) == labels
    plt.close(fig)


def test_theta_and_histogram_axes(quick_table):
    module = plot_module()
    fig = module.figure(quick_table, 0)
    theta, hist = fig.axes[1], fig.axes[4]
    assert theta.get_title() == "Watterson's θ (log scale)" and theta.get_yscale() == "log"
    assert len(labels_in_view(theta.yaxis)) >= 3
    # Frequencies on a log axis; the first bin, 0 to 0.01, drawn from 0.005.
    assert hist.get_xscale() == "log" and hist.get_xlim() == pytest.approx((0.005, 1))
    for stairs in hist.patches:
        assert stairs.get_data().edges[:2] == pytest.approx([0.005, 0.01])
    assert len(hist.patches) == 2
    assert "0.01" in labels_in_view(hist.xaxis) and "0.1" in labels_in_view(hist.xaxis)


@pytest.mark.parametrize("start,refused", [(5900, False), (5901, True), (100000, True)])
def test_from_past_the_last_row_is_refused(quick_table, tmp_path, plot, start, refused):
    # The quick table's last row is that of generation 5900.
    out = tmp_path / "plot.png"
    p = plot(quick_table, str(out), "--from", str(start))
    if not refused:
        assert p.returncode == 0 and out.exists()
        return
    assert p.returncode == 2 and not out.exists()
    assert p.stderr == (f"twopop-plot: --from {start}: {quick_table} has no row from there on "
                        f"(its last row is that of generation 5900)\n")


# Long tables and summaries, .fs files, and a workflow's grid.
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
GRID = os.path.join(ROOT, "tools", "twopop-grid")
SFS = os.path.join(ROOT, "tools", "twopop-sfs")


def tool(path, *args):
    return subprocess.run(["/usr/bin/python3", path, *map(str, args)], capture_output=True,
                          text=True)


def shape(path):
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    return matplotlib.image.imread(str(path)).shape[:2]


@pytest.mark.parametrize("name", ["long_two_demes.tsv", "summary_long_two_demes.tsv"])
def test_long_table_and_summary(tmp_path, plot, name):
    # 12 x 10 inches at 100 dots per inch; AFR, the first deme, in the first colour.
    out = tmp_path / "long.png"
    p = plot(os.path.join(FIXTURES, name), str(out), "--from", "100")
    assert p.returncode == 0, p.stderr
    assert shape(out) == (1000, 1200) and has_colour(matplotlib.image.imread(str(out)), BLUE)


def spectrum(tmp_path, name, shape, seed=1):
    data = np.random.default_rng(seed).poisson(5.0, size=shape).astype(float)
    path = tmp_path / name
    twopopsfs_module().write_fs(data, str(path), [f"p{k}" for k in range(len(shape))])
    return path


def twopopsfs_module():
    import twopopsfs
    return twopopsfs


@pytest.mark.parametrize("dims,size", [
    # 13 x 6.5 inches, and 3.2 inches of height a sample beyond two.
    ((7, 5), (650, 1300)), ((4, 3, 3), (960, 1300)), ((9,), (650, 1300))])
def test_fs_file_plotted(tmp_path, dims, size):
    out = tmp_path / "fs.png"
    p = tool(SFS, "--plot", spectrum(tmp_path, "a.fs", dims), out)
    assert p.returncode == 0, p.stderr
    assert shape(out) == size


def test_model_beside_a_sample(tmp_path):
    # 16 x 9 inches; the residuals' colour scale symmetric about 0.
    out = tmp_path / "res.png"
    model, data = spectrum(tmp_path, "m.fs", (7, 5), 1), spectrum(tmp_path, "d.fs", (7, 5), 2)
    p = tool(SFS, "--plot", model, data, out)
    assert p.returncode == 0, p.stderr
    assert shape(out) == (900, 1600)
    for bad, what in [((6, 5), "not the same samples"), ((7, 5, 2), "not the same samples")]:
        p = tool(SFS, "--plot", spectrum(tmp_path, "x.fs", bad), data, tmp_path / "bad.png")
        assert p.returncode == 2 and what in p.stderr and p.stderr.count("\n") == 1
    p = tool(SFS, "--plot", model, data, model)
    assert p.returncode == 2 and "must end in .png, .pdf or .svg" in p.stderr


def sfs_module():
    return tool_module(SFS)


@pytest.mark.parametrize("comment,label", [
    # The first comment lines of twopop-sfs's and the workflow's files.
    ("expected sample spectrum from m.tsv, generation 300, n0 = 2, n1 = 2",
     "expected number of mutations (log scale)"),
    ("mean expected joint spectrum over 3 replicates, samples of 4 chromosomes of pop0",
     "expected number of mutations (log scale)"),
    ("realised joint spectrum: one random sample per replicate", "number of mutations (log scale)"),
    ("standard error of the mean over 3 replicates", "standard error of the mean (log scale)"),
    (None, "number of mutations (log scale)"),
])
def test_colour_bar_says_expected_of_expected_spectra_only(tmp_path, comment, label):
    module = sfs_module()
    path = str(tmp_path / "a.fs")
    twopopsfs_module().write_fs(np.full((3, 3), 2.0), path, ["a", "b"],
                                comments=[comment] if comment else [])
    seen = []
    real = module.heat_map

    def keep(fig, ax, shown, ids, label, **kw):
        seen.append(label)
        return real(fig, ax, shown, ids, label, **kw)

    module.heat_map = keep
    assert module.main(["--plot", path, str(tmp_path / "a.png")]) == 0
    assert seen == [label]


def test_residuals_are_poisson_residuals(tmp_path):
    # A model of 4 in every cell, scaled by 2 (--scale) to 8; a sample of 12
    # in one cell and 8 elsewhere: residual (12 - 8) / sqrt(8) there, 0
    # elsewhere.
    module = sfs_module()
    fs = twopopsfs_module()
    fs.write_fs(np.full((3, 3), 4.0), str(tmp_path / "m.fs"), ["a", "b"])
    data = np.full((3, 3), 8.0)
    data[1, 2] = 12
    fs.write_fs(data, str(tmp_path / "d.fs"), ["a", "b"])
    seen = {}
    real = module.heat_map

    def keep(fig, ax, shown, ids, label, **kw):
        seen[label] = shown
        return real(fig, ax, shown, ids, label, **kw)

    module.heat_map = keep
    assert module.main(["--plot", "--scale", "2", str(tmp_path / "m.fs"), str(tmp_path / "d.fs"),
                        str(tmp_path / "r.png")]) == 0
    res = seen["(sample − model) / √model"]
    want = np.zeros((3, 3))
    want[1, 2] = 4 / np.sqrt(8)
    want[0, 0] = want[2, 2] = np.nan   # the masked corners
    np.testing.assert_allclose(res, want)


def test_grid_figure_of_a_table(tmp_path):
    # The fixture's two cells differ in mu: pi of AFR and of the deme NA in
    # a row, Fst of the pair in a second: 2 x 2 panels of 4.2 x 3.1 inches,
    # and 0.6 and 1.3 more: 900 x 750.
    out = tmp_path / "grid.png"
    p = tool(GRID, os.path.join(FIXTURES, "grid_two_cells.tsv"), out)
    assert p.returncode == 0, p.stderr
    assert shape(out) == (750, 900)
    p = tool(GRID, "--stats", "pi", os.path.join(FIXTURES, "grid_two_cells.tsv"), out)
    assert p.returncode == 0 and shape(out) == (440, 900)


@pytest.mark.parametrize("args,what", [
    (["--x", "lenght"], "--x lenght: not a parameter of the grid"),
    (["--x", "mu", "--by", "mu"], "--by mu: the same parameter as --x"),
    (["--stats", "load"], "--stats: no statistic load in"),
    (["--gen", "7"], "--gen 7: no row of generation 7"),
])
def test_grid_figure_refusals(tmp_path, args, what):
    out = tmp_path / "grid.png"
    p = tool(GRID, *args, os.path.join(FIXTURES, "grid_two_cells.tsv"), out)
    assert p.returncode == 2 and what in p.stderr and p.stderr.count("\n") == 1
    assert not out.exists()


def grid_module():
    return tool_module(GRID)


GRID_HEAD = ("cell engine demes dfe mu s dom len burnin1 burnin2 speedup1 speedup2 master_seed "
             "replicates gen time_ago deme other class pi_mean pi_se pi_n").split()


def test_grid_figure_shows_a_dfes_name_for_its_h(tmp_path):
    # Three cells: dom 0 and 0.5 without a DFE, and one whose DFE gives h
    # (its dom NA in the table): the DFE's name stands where its h would, on
    # the axis of dom and in the lines by dom.
    cells = [("a", ".", "0.0", "0.001"), ("b", ".", "0.5", "0.002"),
             ("c", "gamma_kim2017", "NA", "0.003")]
    path = tmp_path / "grid.tsv"
    path.write_text("\t".join(GRID_HEAD) + "\n" + "".join(
        "\t".join([c, "fast", ".", dfe, "1e-08", "0.0", dom, "1000", "100", "0", "10", "1", "1",
                   "2", "200", "0", "pop0", ".", "all", pi, "0.0001", "2"]) + "\n"
        for c, dfe, dom, pi in cells))
    module = grid_module()
    df = twopoptab.read_grid(path)
    ax = module.figure(df, ["pi"], None, None, None, None, str(path)).axes[0]
    assert ax.get_xlabel() == "dom"
    assert labels_in_view(ax.xaxis) == ["0.0", "0.5", "gamma_kim2017"]
    assert ax.get_legend_handles_labels()[1] == ["dfe=.", "dfe=gamma_kim2017"]
    ax = module.figure(df, ["pi"], "dfe", "dom", None, None, str(path)).axes[0]
    assert ax.get_legend_handles_labels()[1] == ["dom=0.0", "dom=0.5", "dom=gamma_kim2017"]
