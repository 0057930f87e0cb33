"""--help of every tool: the help on standard output, exit status 0, and nothing
run, built, installed or written."""

import os
import stat
import subprocess

import pytest

from conftest import ROOT

# What a tool could start: each stand-in notes its name in $CALLS.
COMMANDS = ["cmake", "ctest", "make", "apt-get", "dpkg-query", "snakemake", "sbatch", "scancel",
            "scontrol", "sinfo", "munged", "mungekey", "slurmctld", "slurmd", "twopop",
            "twopop-seed", "Rscript"]
TOOLS = [
    (["bash", "dev/test"], "bash dev/test"),
    (["bash", "dev/setup"], "bash dev/setup --all"),
    (["bash", "dev/slurm-up"], "dev/slurm-up DIR"),
    (["bash", "dev/slurm-down"], "dev/slurm-down DIR"),
    (["bash", "dev/regen-golden"], "dev/regen-golden [build-dir [name ...]]"),
    (["/usr/bin/python3", "tools/twopop-plot"], "usage: twopop-plot"),
    (["/usr/bin/python3", "tools/twopop-sfs"], "usage: twopop-sfs"),
    (["/usr/bin/python3", "tools/twopop-grid"], "usage: twopop-grid"),
    (["/usr/bin/python3", "tools/twopop-linked"], "usage: twopop-linked"),
]


@pytest.mark.parametrize("tool,usage", TOOLS, ids=[t[0][1] for t in TOOLS])
def test_help_runs_nothing(tmp_path, tool, usage):
    stand_ins = tmp_path / "bin"
    stand_ins.mkdir()
    calls = tmp_path / "calls"
    for name in COMMANDS:
        (stand_ins / name).write_text(f'#!/bin/sh\necho {name} "$@" >> "$CALLS"\n')
        (stand_ins / name).chmod(stat.S_IRWXU)
    work = tmp_path / "work"
    work.mkdir()
    env = dict(os.environ, PATH=f"{stand_ins}:/usr/bin:/bin", CALLS=str(calls),
               TWOPOP_BIN_DIR=str(stand_ins))
    before = sorted(os.listdir(ROOT))
    p = subprocess.run([tool[0], os.path.join(ROOT, tool[1]), "--help"], cwd=work, env=env,
                       capture_output=True, text=True)
    assert (p.returncode, p.stderr) == (0, ""), p.stderr
    assert usage in p.stdout
    if usage.startswith("usage: "):
        # argparse's help: the usage, then the description, a whole sentence.
        description = " ".join(p.stdout.split("\n\n")[1].split())
        assert description.endswith("."), description
    assert not calls.exists(), calls.read_text()
    assert os.listdir(work) == [] and sorted(os.listdir(ROOT)) == before
