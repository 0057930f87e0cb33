"""Shared fixtures: the built binaries, a few real twopop tables, a
stand-in twopop that prints the schedule and one whose runs wait for a
signal."""

import os
import stat
import subprocess
import sys
import time

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "workflow", "scripts"))

import twopoptab  # noqa: E402

# The schedule as the README gives it: the ancestral population until 3879,
# population 1 split off from 3880, refounded at 4999, fast growth from 5714
# to the last generation, 5921.
SCHEDULE = {"lastgen": 5921, "splitgen": 3879, "refoundgen": 4999, "growthgen": 5714}


def fake_twopop(folder, schedule=SCHEDULE, log=None):
    """Writes folder/twopop, a stand-in that answers --version --verbose with
    the version line and schedule's lines (only the version line when
    schedule is None), appends its arguments to log if given, and refuses
    anything else. Returns its path."""
    os.makedirs(folder, exist_ok=True)
    lines = ["twopop 1.1.0 (stand-in)"] + [f"{k}\t{v}" for k, v in (schedule or {}).items()]
    text = "#!/bin/sh\n"
    if log:
        text += f'echo "$*" >> "{log}"\n'
    text += ('[ "$*" = "--version --verbose" ] || { echo "stand-in twopop: $*" >&2; exit 2; }\n'
             + "".join(f"echo '{line}'\n" for line in lines))
    path = os.path.join(folder, "twopop")
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)
    return path


@pytest.fixture(scope="session")
def schedule_bin_dir(tmp_path_factory):
    """A folder whose twopop only prints the schedule: TWOPOP_BIN_DIR of the
    tools that need nothing more of it (twopop-plot)."""
    d = str(tmp_path_factory.mktemp("schedule"))
    fake_twopop(d)
    return d


@pytest.fixture(autouse=True)
def schedule_from_stand_in(schedule_bin_dir):
    """The tools used in this process get the schedule from the stand-in;
    the real program's is compared with its tables in test_twopoptab."""
    twopoptab.use_twopop(os.path.join(schedule_bin_dir, "twopop"))

# A run that takes well under a second; one with mu 0 (an empty table, nan means);
# one whose only step, 5910, is not a scheduled generation (no rows); one stopped by
# an overflow.
QUICK = ["1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5"]
EMPTY = ["0", "0", "0.5", "1000", "0", "0", "100", "100"]
NO_ROW = ["0", "0", "0.5", "1000", "-5910", "0", "100", "100"]
OVERFLOW = ["5e-5", "0", "0.5", "10000", "5000", "0", "100", "100"]


@pytest.fixture(scope="session")
def bin_dir():
    d = os.path.abspath(os.environ.get("TWOPOP_BIN_DIR", os.path.join(ROOT, "build")))
    for name in ("twopop", "twopop-seed"):
        if not os.access(os.path.join(d, name), os.X_OK):
            pytest.fail(f"no {name} in {d}: build first, or set TWOPOP_BIN_DIR")
    return d


def wait_until(what, check, process=None):
    """check()'s first true value, asked every 0.1 s for as long as it takes:
    a test waits on an event, never on the clock (one that never comes is
    ended by the test's own time limit). Fails at once, naming what, when
    process (the workflow that brings the event) has ended first."""
    while True:
        value = check()
        if value:
            return value
        if process is not None and process.poll() is not None:
            pytest.fail(f"{what}: the workflow ended first (exit status {process.returncode})")
        time.sleep(0.1)


def holding_twopop(folder, real):
    """Writes folder/twopop, a stand-in for the real twopop at path real: every call that is
    not a run (--check, --version, ...) is the real program's. While folder/hold exists, a run
    (an outfile named *.incomplete, as the workflow's are) creates its table empty, leaves a
    file named by its process id in folder/started and waits for a signal: SIGUSR1 makes it
    the real run, any other ends it as it would end the real one. Without folder/hold, runs
    are the real program's. A test whose run must outlast a time limit or an interrupt uses
    it: such a run cannot end by itself, so the test waits for events (the started files, the
    signal) and never races the engines' speed or the clock. Returns the folder."""
    os.makedirs(os.path.join(folder, "started"), exist_ok=True)
    open(os.path.join(folder, "hold"), "w").close()
    text = f"""#!/usr/bin/python3
import os, signal, sys
real, folder = {real!r}, {folder!r}
if sys.argv[-1].endswith(".incomplete") and os.path.exists(os.path.join(folder, "hold")):
    # SIGUSR1 held until it is waited for, so that one sent as soon as the started file is
    # seen is not lost.
    signal.pthread_sigmask(signal.SIG_BLOCK, {{signal.SIGUSR1}})
    # Ended by a signal as the real program is, whatever its parent ignores.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)
    open(sys.argv[-1], "w").close()
    open(os.path.join(folder, "started", str(os.getpid())), "w").close()
    signal.sigwait({{signal.SIGUSR1}})
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {{signal.SIGUSR1}})
os.execv(real, [real] + sys.argv[1:])
"""
    path = os.path.join(folder, "twopop")
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)
    return folder


@pytest.fixture(scope="session")
def run(bin_dir, tmp_path_factory):
    """run(args, seed=None, check=True) -> path of the table written."""
    out_dir = tmp_path_factory.mktemp("runs")
    count = [0]

    def _run(args, seed=None, check=True):
        count[0] += 1
        out = str(out_dir / f"run{count[0]}.tsv")
        cmd = ([os.path.join(bin_dir, "twopop")] if seed is None
               else [os.path.join(bin_dir, "twopop-seed"), str(seed)])
        p = subprocess.run(cmd + list(args) + [out], capture_output=True, text=True)
        if check:
            assert p.returncode == 0, p.stderr
        return out
    return _run


@pytest.fixture(scope="session")
def quick_table(run):
    return run(QUICK)


# A grid of two parameter sets, two short replicates each.
TINY_GRID = {"s": [-0.01, -0.001], "dom": [0.5], "mu": 1e-7, "len": 10000, "burnin1": 5000,
             "burnin2": 2000, "speedup1": 50, "speedup2": 5, "replicates": 2, "master_seed": 7}
SNAKEFILE = os.path.join(ROOT, "workflow", "Snakefile")


def snakemake_command(workdir, *args, config=TINY_GRID, snakefile=SNAKEFILE):
    """The command that runs the workflow in workdir with config written as its --configfile."""
    import yaml
    os.makedirs(workdir, exist_ok=True)
    cfg = os.path.join(workdir, "grid.yaml")
    with open(cfg, "w") as f:
        yaml.safe_dump(config, f)
    return ["/usr/bin/snakemake", "-s", snakefile, "-d", str(workdir), "--configfile", cfg, *args]


def snakemake(workdir, *args, config=TINY_GRID, env=None, snakefile=SNAKEFILE):
    """Runs the workflow in workdir with config written as its --configfile."""
    return subprocess.run(snakemake_command(workdir, *args, config=config, snakefile=snakefile),
                          capture_output=True, text=True, env=env)
