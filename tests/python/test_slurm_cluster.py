"""The workflow's SLURM profile on a real one-node SLURM cluster started by dev/slurm-up:
a grid to its summaries, a job over its time limit, an interrupted and resumed workflow, and
a job that the controller has forgotten. Skipped when no cluster can start here (not root,
no packages), unless TWOPOP_REQUIRE_SLURM=1 makes that a failure (as in CI)."""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile

import pytest

import twopoptab
from conftest import ROOT, TINY_GRID, holding_twopop, snakemake_command, wait_until

PROFILE = os.path.join(ROOT, "workflow", "profiles", "slurm")
DEV = os.path.join(ROOT, "dev")
PR_SET_PDEATHSIG = 1
MIN_JOB_AGE = 300



@pytest.fixture(scope="session")
def cluster(tmp_path_factory):
    """The environment for SLURM's commands and the workflow. The cluster is stopped at the
    end, or by its watcher as soon as this process is gone (killed by a timeout)."""
    # munged's socket path must stay short: a folder under /tmp, not the build tree.
    d = tempfile.mkdtemp(prefix="twopop-slurm-")
    # Finished jobs are known for SLURM's default 300 s, so that however late the
    # workflow polls a job it is found; only test_forgotten_job_gets_a_verdict
    # has the controller forget its job sooner.
    p = subprocess.run(["bash", os.path.join(DEV, "slurm-up"), d, "--watch", str(os.getpid()),
                        "--min-job-age", str(MIN_JOB_AGE)], capture_output=True, text=True)
    if p.returncode != 0:
        shutil.rmtree(d, ignore_errors=True)
        lines = p.stderr.splitlines() or ["slurm-up: no message"]
        why = next((line for line in lines if line.startswith("slurm-up:")), lines[-1])
        if os.environ.get("TWOPOP_REQUIRE_SLURM") == "1":
            pytest.fail(f"no SLURM cluster, and TWOPOP_REQUIRE_SLURM=1: {why}\n{p.stderr}")
        pytest.skip(f"no SLURM cluster: {why}")
    # CI=true: snakemake polls its cluster jobs every second instead of every ten.
    env = dict(os.environ, SLURM_CONF=os.path.join(d, "etc", "slurm.conf"), CI="true")
    try:
        yield env
    finally:
        subprocess.run(["bash", os.path.join(DEV, "slurm-down"), d])
        shutil.copytree(os.path.join(d, "log"), tmp_path_factory.getbasetemp() / "slurm-log",
                        dirs_exist_ok=True)
        shutil.rmtree(d, ignore_errors=True)


def die_with_parent():
    # A workflow left by a killed test run is killed too (the cluster's watcher then
    # cancels its jobs).
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def launch(env, bin_dir, work, config, *args):
    """The workflow on the cluster, running in work, in a process group of its own, with the
    binaries of bin_dir unless config names its own; its output goes to work/snakemake.out
    and work/snakemake.err."""
    cmd = snakemake_command(work, "--profile", PROFILE, *args,
                            config=dict({"bin_dir": bin_dir}, **config))
    with open(work / "snakemake.out", "w") as out, open(work / "snakemake.err", "w") as err:
        p = subprocess.Popen(cmd, env=env, stdout=out, stderr=err, start_new_session=True,
                             preexec_fn=die_with_parent)
    p.work = work
    return p


def interrupt(p):
    """Interrupts a workflow that still runs, as Ctrl-C does (it cancels its jobs)."""
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGCONT)
        p.send_signal(signal.SIGINT)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


@pytest.fixture
def start(cluster, bin_dir, tmp_path):
    """start(config, *args) -> the workflow launched in tmp_path; interrupted at the end if it
    still runs."""
    started = []

    def _start(config, *args):
        started.append(launch(cluster, bin_dir, tmp_path, config, *args))
        return started[-1]
    yield _start
    for p in started:
        interrupt(p)


@pytest.fixture(scope="module", autouse=True)
def over_time(cluster, bin_dir, tmp_path_factory):
    """(process, folder) of a workflow whose one run never ends by itself (a stand-in that
    waits for its signal) and is allowed a minute (SLURM's least). SLURM ends it only 60 to
    90 s after it starts, so it is launched before the other tests and runs beside them."""
    work = tmp_path_factory.mktemp("over_time")
    held = holding_twopop(str(work / "held"), os.path.join(bin_dir, "twopop"))
    p = launch(cluster, held, work, dict(TINY_GRID, s=[-0.001], replicates=1, run_runtime_min=1))
    yield p, work
    interrupt(p)


def finish(p):
    """(exit status, stderr) of a started workflow, once it has ended."""
    p.wait()
    return p.returncode, (p.work / "snakemake.err").read_text()


def min_job_age(env, seconds):
    """Sets how long the controller knows a finished job (MinJobAge), at once."""
    conf = env["SLURM_CONF"]
    with open(conf) as f:
        lines = [f"MinJobAge={seconds}" if line.startswith("MinJobAge=") else line
                 for line in f.read().splitlines()]
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["scontrol", "reconfigure"], env=env, check=True, capture_output=True)


def queued(env, work):
    """{job id: state code} of the jobs in the queue that were submitted from work."""
    out = subprocess.run(["squeue", "-h", "-o", "%i|%t|%Z"], env=env, capture_output=True,
                         text=True, check=True).stdout
    rows = [line.split("|") for line in out.splitlines()]
    return {r[0]: r[1] for r in rows if os.path.realpath(r[2]) == os.path.realpath(work)}


def job_logs(work):
    """{job id: text} of the jobs' own logs, logs/slurm/run-<id>.out."""
    return {f.name[len("run-"):-len(".out")]: f.read_text()
            for f in (work / "logs" / "slurm").glob("run-*.out")}


def test_grid_to_summaries(start, cluster, tmp_path):
    status, err = finish(start(TINY_GRID))
    assert status == 0, err[-3000:]
    summaries = list(tmp_path.glob("results/*/summary.tsv"))
    assert len(summaries) == len(TINY_GRID["s"]) * len(TINY_GRID["dom"])
    for f in summaries:
        assert twopoptab.read_summary(f).replicates == TINY_GRID["replicates"]
    # Every run was a job of its own (its log is named by its SLURM job id), and none is left.
    assert len(job_logs(tmp_path)) == len(summaries) * TINY_GRID["replicates"]
    assert not queued(cluster, tmp_path)
    assert not (tmp_path / "logs" / "slurm" / "status.log").exists()


def started_runs(held, n, p):
    """The process ids of the held stand-in's first n runs, once n have started in the
    workflow p."""
    started = os.path.join(held, "started")
    return [int(f) for f in wait_until(f"{n} started run(s)", lambda: len(os.listdir(started))
                                       >= n and sorted(os.listdir(started)), p)]


def test_interrupt_cancels_jobs_and_resumes(start, cluster, bin_dir, tmp_path):
    # The runs wait for their signal, so Ctrl-C always finds them running.
    held = holding_twopop(str(tmp_path / "held"), os.path.join(bin_dir, "twopop"))
    config = dict(TINY_GRID, s=[-0.001], replicates=2, bin_dir=held)
    p = start(config)
    started_runs(held, 1, p)
    running = [j for j, s in queued(cluster, tmp_path).items() if s == "R"]
    assert running
    p.send_signal(signal.SIGINT)  # Ctrl-C
    status, err = finish(p)
    assert status != 0
    wait_until("an empty queue after the interrupt", lambda: not queued(cluster, tmp_path))
    logs = job_logs(tmp_path)
    for job in running:
        assert f"JOB {job} ON" in logs[job] and "CANCELLED" in logs[job], logs[job]
    assert not list(tmp_path.glob("results/*/summary.tsv"))

    os.remove(os.path.join(held, "hold"))
    p = start(config, "--rerun-incomplete")
    status, err = finish(p)
    assert status == 0, err[-3000:]
    [summary] = tmp_path.glob("results/*/summary.tsv")
    assert twopoptab.read_summary(summary).replicates == 2


def test_forgotten_job_gets_a_verdict(start, cluster, bin_dir, tmp_path, over_time):
    # The controller forgets finished jobs within seconds here: the workflow of
    # over_time, whose job ends by its time limit, is let finish first, so that
    # it is not the one whose job is forgotten.
    over_time[0].wait()
    held = holding_twopop(str(tmp_path / "held"), os.path.join(bin_dir, "twopop"))
    p = start(dict(TINY_GRID, s=[-0.001], replicates=1, bin_dir=held))
    [pid] = started_runs(held, 1, p)
    [job] = list(queued(cluster, tmp_path))
    # The workflow sleeps (a laptop's lid closed) while the job ends and the controller
    # forgets it: no accounting, so nothing can tell how the job ended.
    os.killpg(p.pid, signal.SIGSTOP)
    try:
        min_job_age(cluster, 2)
        os.kill(pid, signal.SIGUSR1)  # the run goes on as the real one, and ends
        wait_until("the controller forgetting the job", lambda: subprocess.run(
            ["scontrol", "show", "job", job], env=cluster, capture_output=True).returncode)
    finally:
        min_job_age(cluster, MIN_JOB_AGE)
        os.killpg(p.pid, signal.SIGCONT)
    status, err = finish(p)
    assert status != 0
    said = f"job {job} (logs/slurm/run-{job}.out): not found by 10 look-ups in a row"
    assert said in err
    assert said in (tmp_path / "logs" / "slurm" / "status.log").read_text()
    assert not os.listdir(tmp_path / ".snakemake" / "slurm-status")


def test_time_limit_fails_the_workflow(over_time, cluster):
    p, work = over_time
    status, err = finish(p)
    assert status != 0
    [(job, text)] = job_logs(work).items()
    assert "DUE TO TIME LIMIT" in text
    assert f"job {job} (logs/slurm/run-{job}.out): ended TIMEOUT" in err
    assert not queued(cluster, work)
