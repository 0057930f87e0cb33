"""The SLURM profile: accepted by snakemake, and driving a stand-in sbatch."""

import os
import runpy
import stat

import pytest

import twopoptab
from conftest import ROOT, TINY_GRID, snakemake

PROFILE = os.path.join(ROOT, "workflow", "profiles", "slurm")

# Stand-ins for the SLURM commands: sbatch starts the job script in the
# background and keeps its exit status under the job id; sacct reports the job
# running until that status is there.
FAKE = {
    "sbatch": """#!/bin/sh
echo "$*" >> "$FAKE_SLURM/calls"
id=$$
out=/dev/null
for a in "$@"; do
  case "$a" in --output=*) out=$(echo "${a#--output=}" | sed "s/%j/$id/");; esac
  script=$a
done
(sh "$script" > "$out" 2>&1 < /dev/null; echo $? > "$FAKE_SLURM/$id.new"
 mv "$FAKE_SLURM/$id.new" "$FAKE_SLURM/$id") > /dev/null 2>&1 &
echo "$id"
""",
    "sacct": """#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = -j ] && id=$2; shift; done
if [ ! -e "$FAKE_SLURM/$id" ]; then echo RUNNING
elif [ "$(cat "$FAKE_SLURM/$id")" = 0 ]; then echo COMPLETED
else echo FAILED; fi
""",
    "scancel": "#!/bin/sh\n",
}


def test_dry_run_accepts_profile(tmp_path):
    p = snakemake(tmp_path, "-n", "--profile", PROFILE)
    assert p.returncode == 0, p.stderr
    jobs = dict(line.split()[:2] for line in p.stdout.splitlines()
                if line.split()[:1] in (["run"], ["aggregate"], ["plot"], ["build"]))
    assert jobs == {"build": "1", "run": "4", "aggregate": "2", "plot": "2"}


def test_runs_through_sbatch(tmp_path):
    bindir = tmp_path / "fakebin"
    bindir.mkdir()
    for name, text in FAKE.items():
        (bindir / name).write_text(text)
        (bindir / name).chmod(stat.S_IRWXU)
    env = dict(os.environ, PATH=f"{bindir}:{os.environ['PATH']}", FAKE_SLURM=str(tmp_path))
    work = tmp_path / "work"
    p = snakemake(work, "--profile", PROFILE, "--max-status-checks-per-second", "10", env=env)
    assert p.returncode == 0, p.stderr[-3000:]
    calls = (tmp_path / "calls").read_text().splitlines()
    # Only the runs are submitted, each with the resources of the config.
    assert len(calls) == 4
    for call in calls:
        assert call.startswith("--parsable --job-name=twopop-run-")
        assert "--cpus-per-task=1 --time=60 --mem=1000M --output=logs/slurm/run-%j.out" in call
    assert len(os.listdir(work / "logs" / "slurm")) == 4
    for summary in work.glob("results/*/summary.tsv"):
        assert twopoptab.read_summary(summary).replicates == TINY_GRID["replicates"]
    assert len(list(work.glob("results/*/summary.png"))) == 2


def load_verdict():
    return runpy.run_path(os.path.join(PROFILE, "status.py"))["verdict"]


@pytest.mark.parametrize("state,verdict", [
    ("COMPLETED", "success"), ("PENDING", "running"), ("RUNNING", "running"),
    ("COMPLETING", "running"), ("", "running"), ("FAILED", "failed"), ("TIMEOUT", "failed"),
    ("OUT_OF_MEMORY", "failed"), ("CANCELLED by 1000", "failed"), ("NODE_FAIL", "failed"),
])
def test_status_verdicts(state, verdict):
    assert load_verdict()(state) == verdict
