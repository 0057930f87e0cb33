#!/usr/bin/python3
"""Tells snakemake the state of a SLURM job: prints running, success or failed.

Called with the job id that sbatch --parsable printed (maybe "id;cluster")."""

import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "REQUEUED", "RESIZING",
           "SUSPENDED", "STAGE_OUT", "SIGNALING", "REQUEUE_HOLD", "REQUEUE_FED"}


def state(jobid):
    """The job's state from sacct, or from scontrol while sacct does not know it yet."""
    try:
        out = subprocess.run(["sacct", "-X", "-n", "-P", "-j", jobid, "-o", "State"],
                             capture_output=True, text=True, timeout=60).stdout
        if out.strip():
            return out.split()[0]
        out = subprocess.run(["scontrol", "show", "job", jobid],
                             capture_output=True, text=True, timeout=60).stdout
        for field in out.split():
            if field.startswith("JobState="):
                return field.split("=", 1)[1]
    except (OSError, subprocess.TimeoutExpired):
        pass
    # Unknown for now (a slow accounting database): ask again later.
    return "PENDING"


def verdict(s):
    # sacct prints e.g. "CANCELLED by 123"; the first word is the state.
    s = s.split()[0].rstrip("+") if s.strip() else "PENDING"
    if s == "COMPLETED":
        return "success"
    return "running" if s in RUNNING else "failed"


if __name__ == "__main__":
    print(verdict(state(sys.argv[1].split(";")[0])))
