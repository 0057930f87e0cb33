#!/usr/bin/python3
"""Tells snakemake the state of a SLURM job: prints running, success or failed.

Called from the workflow's working folder with the job id that sbatch --parsable printed
(maybe "id;cluster"). A job that neither sacct nor scontrol knows is reported running while
it may only be late to appear, and failed after LOOKUPS look-ups in a row that did not find
it: a cluster without accounting forgets a finished job after its MinJobAge, and then
nothing can tell how it ended. Each failed verdict says why on standard error and in
logs/slurm/status.log; the count of look-ups per job is kept in .snakemake/slurm-status/."""

import glob
import os
import re
import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "REQUEUED", "RESIZING",
           "SUSPENDED", "STAGE_OUT", "SIGNALING", "REQUEUE_HOLD", "REQUEUE_FED"}
LOOKUPS = 10
COUNTS = os.path.join(".snakemake", "slurm-status")
LOG = os.path.join("logs", "slurm", "status.log")


def ask(cmd):
    """(stdout, what went wrong or None) of one SLURM command."""
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "", f"{cmd[0]}: {e}"
    err = " ".join(p.stderr.split())
    return p.stdout, (f"{cmd[0]}: {err or 'exit status %d' % p.returncode}"
                      if p.returncode else None)


def state(jobid):
    """(the job's state, None), from sacct or else from scontrol; (None, why) when neither
    knows the job."""
    out, sacct_err = ask(["sacct", "-X", "-n", "-P", "-j", jobid, "-o", "State"])
    if out.strip():
        return out.strip().splitlines()[0], None
    out, scontrol_err = ask(["scontrol", "show", "job", jobid])
    for field in out.split():
        if field.startswith("JobState="):
            return field.split("=", 1)[1], None
    return None, "; ".join(e for e in (sacct_err, scontrol_err) if e) or "no answer"


def verdict(s):
    # sacct prints e.g. "CANCELLED by 123"; the first word is the state.
    s = s.split()[0].rstrip("+") if s.strip() else "PENDING"
    if s == "COMPLETED":
        return "success"
    return "running" if s in RUNNING else "failed"


def job_log(jobid):
    """The job's own output file as the profile names it, or None."""
    found = glob.glob(os.path.join("logs", "slurm", f"*-{glob.escape(jobid)}.out"))
    return found[0] if found else None


def report(jobid, text):
    log = job_log(jobid)
    line = f"status.py: job {jobid}{f' ({log})' if log else ''}: {text}"
    try:
        os.makedirs(os.path.dirname(LOG), exist_ok=True)
        with open(LOG, "a") as f:
            f.write(f"{time.strftime('%Y-%m-%d %H:%M:%S')} {line}\n")
    except OSError as e:
        line += f" (cannot write {LOG}: {e})"
    # Snakemake's standard error may be gone (its terminal closed): the verdict still counts.
    try:
        print(line, file=sys.stderr, flush=True)
    except OSError:
        pass


def status(jobid):
    """The verdict for snakemake, counting the look-ups that did not find the job."""
    counts = os.path.join(COUNTS, re.sub(r"[^\w.-]", "_", jobid))
    s, why = state(jobid)
    if s is not None:
        if os.path.exists(counts):
            os.remove(counts)
        v = verdict(s)
        if v == "failed":
            report(jobid, f"ended {s.split()[0]}")
        return v
    try:
        with open(counts) as f:
            missed = int(f.read()) + 1
    except (OSError, ValueError):
        missed = 1
    if missed < LOOKUPS:
        os.makedirs(COUNTS, exist_ok=True)
        with open(counts + ".new", "w") as f:
            f.write(f"{missed}\n")
        os.replace(counts + ".new", counts)
        return "running"
    if os.path.exists(counts):
        os.remove(counts)
    report(jobid, f"not found by {LOOKUPS} look-ups in a row ({why}); reported failed, since "
           "how it ended is unknown (without accounting SLURM forgets a finished job)")
    return "failed"


if __name__ == "__main__":
    print(status(sys.argv[1].split(";")[0]))
