"""The grid of parameter sets of the workflow and the seeds of its replicates."""

import difflib
import hashlib
import math
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "tools"))
import twopoptab  # noqa: E402

# Arguments of twopop after the options, in order, with their types.
ARGS = [("mu", float), ("s", float), ("dom", float), ("len", int),
        ("burnin1", int), ("burnin2", int), ("speedup1", int), ("speedup2", int)]
GRID_KEYS = ("s", "dom")
# Every key the config may hold; any other is a typing error.
KEYS = {k for k, _ in ARGS} | {"engine", "replicates", "master_seed", "bin_dir", "build_dir",
                               "run_runtime_min", "run_mem_mb", "sfs"}


def check_keys(config):
    """Refuses keys the workflow does not know (a misspelt key would be ignored)."""
    for key in sorted(config):
        if key not in KEYS:
            near = difflib.get_close_matches(key, KEYS, n=1)
            raise ValueError(f"config: unknown key {key!r}"
                             + (f" (did you mean {near[0]!r}?)" if near else ""))


def canonical(value, kind, key):
    """One config value as the text passed to twopop and hashed into the seed,
    the same whether it came from YAML as a number or from --config as text."""
    try:
        x = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"config {key}: {value!r} is not a number") from None
    if not math.isfinite(x):
        raise ValueError(f"config {key}: {value!r} is not finite")
    if kind is int:
        if x != int(x):
            raise ValueError(f"config {key}: {value!r} is not an integer")
        return str(int(x))
    return repr(x)


def as_list(value):
    return list(value) if isinstance(value, (list, tuple)) else [value]


def engine(config):
    """The engine's name; twopop itself says whether it knows it."""
    name = str(config.get("engine", "exact"))
    if not re.fullmatch(r"[a-z0-9]+", name):
        raise ValueError(f"config engine: {name!r} is not an engine's name")
    return name


def sfs(config):
    """The sample sizes (n0, n1) of the joint spectrum, or None when the config
    asks for none (no key, or null)."""
    value = config.get("sfs")
    if value is None:
        return None
    if not isinstance(value, (list, tuple)) or len(value) != 2:
        raise ValueError(f"config sfs: {value!r} is not a pair [n0, n1] of sample sizes")
    sizes = []
    for k, n in zip(("n0", "n1"), value):
        try:
            x = float(n)
        except (TypeError, ValueError):
            x = math.nan
        if isinstance(n, bool) or not math.isfinite(x) or x != int(x) or x < 1:
            raise ValueError(f"config sfs: {k} = {n!r} is not a positive integer")
        sizes.append(int(x))
    if int(config["replicates"]) < 2:
        raise ValueError("config sfs: the mean spectrum's standard errors need at least 2 "
                         "replicates")
    return tuple(sizes)


def folder(p, engine_name):
    """A parameter set's folder name: the engine and every argument, e.g.
    exact_mu1.5e-08_s-0.001_h0.5_len100000_burnin100000_5000_speedup20_1."""
    return (f"{engine_name}_mu{p['mu']}_s{p['s']}_h{p['dom']}_len{p['len']}"
            f"_burnin{p['burnin1']}_{p['burnin2']}_speedup{p['speedup1']}_{p['speedup2']}")


def points(config):
    """Parameter sets: {folder name: {arg: text}} for every combination of s and dom."""
    check_keys(config)
    name = engine(config)
    fixed = {k: canonical(config[k], t, k) for k, t in ARGS if k not in GRID_KEYS}
    out = {}
    for s in as_list(config["s"]):
        for dom in as_list(config["dom"]):
            p = dict(fixed, s=canonical(s, float, "s"), dom=canonical(dom, float, "dom"))
            out[folder(p, name)] = p
    if not out:
        raise ValueError("config: the grid of s and dom is empty")
    return out


def arg_list(p):
    return [p[k] for k, _ in ARGS]


def arg_line(p):
    return " ".join(arg_list(p))


def derive_seed(master, p, rep):
    """A seed below 2^31 from the master seed, the arguments and the replicate
    number (SHA-256). The generator uses only the low 32 bits of a seed, and a
    value this small stays exact in R, awk or a spreadsheet."""
    key = f"{int(master)}|{arg_line(p)}|{int(rep)}".encode()
    return int.from_bytes(hashlib.sha256(key).digest()[:8], "big") & (2**31 - 1)


def check_unique(seeds):
    """seeds: {(point, rep): seed}. Raises ValueError if two share their low 32 bits."""
    seen = {}
    for job, seed in seeds.items():
        low = seed & 0xFFFFFFFF
        if low in seen:
            raise ValueError(f"replicates {seen[low]} and {job} get seeds {seeds[seen[low]]} "
                             f"and {seed}, the same in their low 32 bits: change master_seed")
        seen[low] = job


def seeds(config, grid):
    n = int(config["replicates"])
    if n < 1:
        raise ValueError(f"config replicates: {n} is below 1")
    out = {(name, rep): derive_seed(config["master_seed"], p, rep)
           for name, p in grid.items() for rep in range(1, n + 1)}
    check_unique(out)
    return out


def warnings(grid):
    """Lines that warn of parameter sets whose tables miss scheduled rows."""
    out = []
    for name, p in grid.items():
        b1, b2, x1, x2 = (int(p[k]) for k in ("burnin1", "burnin2", "speedup1", "speedup2"))
        if x1 < 1 or x2 < 1:
            continue  # refused by twopop's own check
        rows = twopoptab.row_generations(b1, b2, x1, x2)
        wanted = twopoptab.scheduled_generations(b1)
        lastgen = twopoptab.SCHEDULE["lastgen"]
        for what, part in [(f"burn-in rows (multiples of {twopoptab.BURNIN_ROWS} below 0)",
                            lambda g: g < 0),
                           (f"rows of multiples of {twopoptab.ROWS} from 0 on",
                            lambda g: g >= 0 and g % twopoptab.ROWS == 0)]:
            n, got = sum(map(part, wanted)), sum(map(part, rows))
            if got < n:
                out.append(f"{name}: the run visits only {got} of its {n} {what}: its steps "
                           f"are {x1} generations from {-b1}, then {x2} from the switch")
        last = twopoptab.last_generation(b1, b2, x1, x2)
        if last is not None and last != lastgen:
            out.append(f"{name}: generation {lastgen} is never visited: the run ends at "
                       f"generation {last}, "
                       + (f"its last row is that of {rows[-1]}" if rows else "with no row"))
    return out


def refusals(twopop, config):
    """twopop --check on every parameter set of the config: a line for each one
    that twopop's own argument rules refuse."""
    out = []
    name_of_engine = engine(config)
    for name, p in points(config).items():
        # twopop --check tries no output file; the null device stands in for it.
        r = subprocess.run([twopop, "--check", "--engine", name_of_engine, *arg_list(p),
                            os.devnull], capture_output=True, text=True)
        if r.returncode != 0:
            said = (r.stderr or r.stdout).strip() or f"exit status {r.returncode}"
            out.append(f"parameter set {name}: {said}")
    return out


def table(name, rep):
    """Where a replicate's table goes, from the working directory."""
    return f"results/{name}/rep{rep}.tsv"


def mutations(name, rep):
    """Where a replicate's mutations file goes (written when the config has sfs)."""
    return f"results/{name}/rep{rep}.muts.tsv"


def run_command(twopop, engine_name, name, p, seed, rep, with_mutations=False):
    """The command that writes a replicate's table (and its mutations file),
    under names that mark them incomplete until the run has ended well (the
    workflow then renames them)."""
    args = [twopop, "--engine", engine_name, "--seed", str(seed)]
    if with_mutations:
        args += ["--mutations", mutations(name, rep) + ".incomplete"]
    return shlex.join(args + arg_list(p) + [table(name, rep) + ".incomplete"])


def provenance(config, name, twopop, version, workdir):
    """What provenance.yaml holds for a parameter set."""
    grid = points(config)
    seeds_of = seeds(config, grid)
    engine_name = engine(config)
    with_mutations = sfs(config) is not None
    return {
        "parameter_set": name,
        "engine": engine_name,
        "twopop_version": version,
        "master_seed": config["master_seed"],
        "workdir": workdir,
        "config": {k: config[k] for k in sorted(config)},
        "replicates": [{"replicate": r, "seed": seeds_of[(name, r)], "table": table(name, r),
                        "command": run_command(twopop, engine_name, name, grid[name],
                                               seeds_of[(name, r)], r, with_mutations)}
                       for r in range(1, int(config["replicates"]) + 1)],
    }
