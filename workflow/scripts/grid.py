"""The grid of parameter sets of the workflow and the seeds of its replicates."""

import hashlib
import math

# Arguments of twopop-seed after the seed, in order, with their types.
ARGS = [("mu", float), ("s", float), ("dom", float), ("len", int),
        ("burnin1", int), ("burnin2", int), ("speedup1", int), ("speedup2", int)]
GRID_KEYS = ("s", "dom")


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


def points(config):
    """Parameter sets: {name: {arg: text}} for every combination of s and dom."""
    fixed = {k: canonical(config[k], t, k) for k, t in ARGS if k not in GRID_KEYS}
    out = {}
    for s in as_list(config["s"]):
        for dom in as_list(config["dom"]):
            p = dict(fixed, s=canonical(s, float, "s"), dom=canonical(dom, float, "dom"))
            out[f"s{p['s']}_h{p['dom']}"] = p
    if not out:
        raise ValueError("config: the grid of s and dom is empty")
    return out


def arg_line(p):
    return " ".join(p[k] for k, _ in ARGS)


def derive_seed(master, p, rep):
    """A seed below 2^31 from the master seed, the arguments and the replicate
    number (SHA-256). The exact engine uses only the low 32 bits, and a seed this
    small survives a spreadsheet, R or awk unchanged."""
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
