"""The grid of the workflow: its cells (every combination of the values of
the config's grid keys), their folders and the seeds of their replicates, and
the checks of the config before any run."""

import difflib
import functools
import hashlib
import itertools
import math
import os
import re
import shlex
import subprocess
import sys

SRC = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SRC, "tools"))
from twopop import sfs as twopopsfs  # noqa: E402
from twopop import tab as twopoptab  # noqa: E402

# Arguments of twopop after the options, in order, with their types.
ARGS = [("mu", float), ("s", float), ("dom", float), ("len", int),
        ("burnin1", int), ("burnin2", int), ("speedup1", int), ("speedup2", int)]
# The files a cell may run with: a Demes graph (--demes) and a DFE (--dfe),
# each a path or the name of a file of its folder of models/, and a
# recombination map (--recombination-map), a path.
MODEL_KEYS = ("demes", "dfe", "recombination_map")
MODEL_FOLDERS = {"demes": os.path.join(SRC, "models"), "dfe": os.path.join(SRC, "models", "dfe")}
MODEL_OPTIONS = {"demes": "--demes", "dfe": "--dfe", "recombination_map": "--recombination-map"}
# How a cell's folder name calls each model file before its tag.
MODEL_PREFIXES = {"demes": "demes", "dfe": "dfe", "recombination_map": "recmap"}
# The linked model's rate per gap between adjacent bases and generation
# (--recombination), a probability: null for the independent sites.
RATE_KEY = "recombination"
RATE_MAX = 0.5
# Every grid key, in the order of the cells' product.
GRID_KEYS = MODEL_KEYS + (RATE_KEY,) + tuple(k for k, _ in ARGS)
SFS_KEYS = ("sfs", "sfs_at", "sfs_classes")
# Samples of individuals in every run (twopop --sample), at times ago, and
# whether each replicate keeps its VCF.
SAMPLE_KEYS = ("sample", "sample_at", "vcf")
# Per-run resources asked of a cluster scheduler: they reach sbatch's command
# line, so only positive integers pass.
RESOURCE_KEYS = ("run_runtime_min", "run_mem_mb")
# Every key the config may hold; any other is a typing error.
KEYS = set(GRID_KEYS) | {"engine", "replicates", "master_seed", "bin_dir", "build_dir",
                         *SFS_KEYS, *SAMPLE_KEYS, *RESOURCE_KEYS}
# A burn-in shorter than this many times the ancestral size (in chromosomes)
# leaves the diversity at generation 0 short of its equilibrium.
BURNIN_SIZES = 4


CONFIG_FILE = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..",
                                            "config.yaml"))


def defaults(path=CONFIG_FILE):
    """The workflow's config.yaml: every key with its default value.
    ValueError with one line naming the file and where YAML stopped reading
    it (a tab in the indentation named as one)."""
    twopoptab.require("yaml")
    import yaml
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        return yaml.safe_load(text)
    except yaml.YAMLError as e:
        raise ValueError(yaml_problem(path, text, e)) from None


def yaml_problem(path, text, error):
    """The one line of a YAML file that YAML cannot read: where, and what."""
    mark = getattr(error, "problem_mark", None)
    if mark is None:
        return f"{path}: not YAML: {' '.join(str(error).split())}"
    where = f"{path}: line {mark.line + 1}, column {mark.column + 1}"
    lines = text.split("\n")
    line = lines[mark.line] if mark.line < len(lines) else ""
    if line[mark.column:mark.column + 1] == "\t":
        if line[:mark.column].strip() == "":
            return f"{where}: a tab in the indentation, which YAML takes in spaces only"
        return f"{where}: a tab, where YAML takes spaces only"
    return f"{where}: {getattr(error, 'problem', None) or 'not YAML'}"


def check_keys(config):
    """Refuses keys the workflow does not know (a misspelt key would be ignored)."""
    for key in sorted(config):
        if key not in KEYS:
            near = difflib.get_close_matches(key, KEYS, n=1)
            raise ValueError(f"config: unknown key {key!r}"
                             + (f" (did you mean {near[0]!r}?)" if near else ""))


def shown(value):
    """A config value as a message shows it; YAML reads yes and no as truth values."""
    if isinstance(value, bool):
        return f"{value!r} (YAML's {'yes/true' if value else 'no/false'})"
    return repr(value)


def integer(value, key, positive=False):
    """A config value that must be an integer (a YAML or --config number, or
    its text), as an int. true and false (YAML's yes and no) are not numbers."""
    what = "a positive integer" if positive else "an integer"
    n = None
    if isinstance(value, int) and not isinstance(value, bool):
        n = value
    elif isinstance(value, str) and re.fullmatch(r"\s*[-+]?\d+\s*", value):
        n = int(value)
    elif isinstance(value, (float, str)):
        try:
            x = float(value)
        except ValueError:
            x = math.nan
        if math.isfinite(x) and x == int(x):
            n = int(x)
    if n is None or (positive and n < 1):
        raise ValueError(f"config {key}: {shown(value)} is not {what}")
    return n


def canonical(value, kind, key):
    """One config value as the text passed to twopop and hashed into the seed,
    the same whether it came from YAML as a number or from --config as text."""
    if kind is int:
        return str(integer(value, key))
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise ValueError(f"config {key}: {shown(value)} is not a number")
    try:
        x = float(value)
    except ValueError:
        raise ValueError(f"config {key}: {value!r} is not a number") from None
    if not math.isfinite(x):
        raise ValueError(f"config {key}: {value!r} is not finite")
    return repr(x)


def as_list(value):
    return list(value) if isinstance(value, (list, tuple)) else [value]


def grid_values(config, key):
    """The values of a grid key: a value or a list of values, each as its
    canonical text (a model's file as its absolute path, None for none; no
    model key or recombination is none)."""
    value = config.get(key) if key in MODEL_KEYS + (RATE_KEY,) else config[key]
    if isinstance(value, dict):
        what = "a model's file or name" if key in MODEL_KEYS else "a number"
        raise ValueError(f"config {key}: {value!r} is not {what} or a list of "
                         + ("them" if key in MODEL_KEYS else "numbers"))
    values = as_list(value)
    if not values:
        raise ValueError(f"config {key}: [] is an empty list, which leaves the grid no cell")
    if key in MODEL_KEYS:
        return list(dict.fromkeys(model_file(x, key) for x in values))
    if key == RATE_KEY:
        return list(dict.fromkeys(rate(x) for x in values))
    kind = dict(ARGS)[key]
    return list(dict.fromkeys(canonical(x, kind, key) for x in values))


def rate(value):
    """A recombination value as twopop's text, None for none (null): a
    probability per gap between adjacent bases and generation, in [0, 0.5]."""
    if value is None:
        return None
    text = canonical(value, float, RATE_KEY)
    if not 0 <= float(text) <= RATE_MAX:
        raise ValueError(f"config {RATE_KEY}: {value!r} is outside [0, {RATE_MAX}] (a "
                         f"probability per gap between adjacent bases and generation)")
    return text


def linked(p):
    """Whether a cell runs the linked model: a recombination rate or map."""
    return bool(p.get(RATE_KEY) or p.get("recombination_map"))


def linkage(config):
    """Refuses (ValueError) recombination with recombination_map, and either
    with the exact engine, which runs the built-in model only."""
    rates = [r for r in grid_values(config, RATE_KEY) if r is not None]
    maps = [m for m in grid_values(config, "recombination_map") if m is not None]
    if rates and maps:
        raise ValueError(f"config recombination_map: and {RATE_KEY}: give one or the other "
                         f"(a map of rates, or one rate for the whole locus)")
    if (rates or maps) and engine(config) == "exact":
        key = RATE_KEY if rates else "recombination_map"
        raise ValueError(f"config engine: exact runs the built-in model only, not the linked "
                         f"model of {key}: give engine: fast")


def model_names(key):
    """The names of the models of a model key's folder (their files' stems)."""
    folder = MODEL_FOLDERS[key]
    return sorted(f[:-len(".yaml")] for f in os.listdir(folder) if f.endswith(".yaml"))


def model_file(value, key):
    """The absolute path of a model key's value, None for none (null): the
    file itself when such a path exists (from the working directory), else
    (demes and dfe) the name, or the name and .yaml, in its folder of
    models/."""
    if value is None:
        return None
    folder = MODEL_FOLDERS.get(key)
    if not isinstance(value, str) or not value:
        raise ValueError(f"config {key}: {shown(value)} is not a file's path"
                         + (" or a model's name" if folder else ""))
    tried = [value] + ([os.path.join(folder, value), os.path.join(folder, value + ".yaml")]
                       if folder else [])
    for path in tried:
        if os.path.isfile(path):
            return os.path.abspath(path)
    if not folder:
        raise ValueError(f"config {key}: {value!r} is not a file")
    raise ValueError(f"config {key}: {value!r} is neither a file nor a model of "
                     f"{os.path.relpath(folder, SRC)}/ (its models: {', '.join(model_names(key))})")


@functools.lru_cache(maxsize=None)
def digest(path):
    """The first 8 hex digits of the SHA-256 of a file's bytes: a file edited
    in any way gets another folder, and so never reuses old results."""
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:8]


# A model's file name goes into a cell's folder name cut to this many
# characters (its digest keeps the cells of different files apart), so that
# two models' names and the arguments stay within the NAME_MAX bytes a file's
# name may have.
STEM_MAX = 32
NAME_MAX = 255


def stem(path):
    """A model file's name without its folder and .yaml, in the characters of
    a folder's name (any other one as "-"), cut to STEM_MAX characters."""
    name = os.path.basename(path)
    name = name[:-len(".yaml")] if name.endswith(".yaml") else name
    return (re.sub(r"[^A-Za-z0-9.+-]", "-", name.replace("_", "-")) or "-")[:STEM_MAX]


def tag(path):
    """A model file as a cell's folder and seeds name it: stem and digest."""
    return f"{stem(path)}-{digest(path)}"


def engine(config):
    """The engine's name; twopop itself says whether it knows it."""
    name = config.get("engine", "exact")
    if not isinstance(name, str) or not re.fullmatch(r"[a-z0-9]+", name):
        raise ValueError(f"config engine: {name!r} is not an engine's name")
    return name


def replicates(config):
    return integer(config["replicates"], "replicates", positive=True)


def master_seed(config):
    return integer(config["master_seed"], "master_seed")


def resources(config):
    """{key: positive int} of the resources asked of a cluster scheduler."""
    return {k: integer(config[k], k, positive=True) for k in RESOURCE_KEYS}


def directories(config):
    """(bin_dir, build_dir): folder paths, bin_dir empty or null when the
    workflow builds twopop itself into build_dir."""
    bin_dir = config.get("bin_dir") or ""
    build_dir = config.get("build_dir")
    if not isinstance(bin_dir, str):
        raise ValueError(f"config bin_dir: {bin_dir!r} is not a folder's path")
    if not isinstance(build_dir, str) or not build_dir:
        raise ValueError(f"config build_dir: {build_dir!r} is not a folder's path")
    return bin_dir, build_dir


def deme_sizes(value, key):
    """A mapping {deme: n, ...} of config key as a list of (deme, n), each n
    a positive integer."""
    out = []
    for deme, n in value.items():
        if isinstance(deme, str) and n is None and ":" in deme:
            # YAML reads {AFR:20} as the one key 'AFR:20' without a value.
            name, _, size = deme.partition(":")
            raise ValueError(f"config {key}: {deme!r} is not a deme's name: YAML needs a "
                             f"space after the colon, {{{name}: {size.strip()}}}")
        if not isinstance(deme, str) or not re.fullmatch(twopoptab.DEME_NAME, deme):
            raise ValueError(f"config {key}: {shown(deme)} is not a deme's name")
        try:
            out.append((deme, integer(n, deme, positive=True)))
        except ValueError:
            raise ValueError(f"config {key}: n of {deme} = {shown(n)} is not a positive "
                             f"integer") from None
    return out


def sfs(config):
    """The sample of the spectra: (n0, n1) of the built-in model's two
    populations for a pair [n0, n1], a list of (deme, n) for a mapping
    {deme: n, ...} of graph runs, or None when the config asks for none (no
    key, or null)."""
    value = config.get("sfs")
    if value is None:
        return None
    if isinstance(value, dict):
        if not value:
            raise ValueError("config sfs: {} names no deme to sample")
        sizes = deme_sizes(value, "sfs")
    elif isinstance(value, (list, tuple)) and len(value) == 2:
        sizes = []
        for k, n in zip(("n0", "n1"), value):
            try:
                sizes.append(integer(n, k, positive=True))
            except ValueError:
                raise ValueError(f"config sfs: {k} = {shown(n)} is not a positive integer") \
                    from None
        sizes = tuple(sizes)
    else:
        raise ValueError(f"config sfs: {value!r} is not a pair [n0, n1] of sample sizes nor a "
                         f"mapping {{deme: n, ...}}")
    if replicates(config) < 2:
        raise ValueError("config sfs: the mean spectrum's standard errors need at least 2 "
                         "replicates")
    return sizes


def sfs_at(config):
    """The generations of the spectra besides each cell's last one (sfs_at:
    a generation or a list of them), ascending; [] without the key."""
    value = config.get("sfs_at")
    if value is None:
        return []
    if isinstance(value, dict):
        raise ValueError(f"config sfs_at: {value!r} is not a generation or a list of them")
    gens = sorted({integer(g, "sfs_at") for g in as_list(value)})
    if gens and config.get("sfs") is None:
        raise ValueError("config sfs_at: without sfs there is no sample to take a spectrum of")
    return gens


# The statistics of the samples in the long table, and the summaries' of the
# individuals (ind_<stat>_mean, ind_<stat>_var).
SAMPLE_STATS = {"sample_n", "sample_segsites", "sample_pi", "sample_thetaw", "tajimasd",
                "singletons", "sample_dxy", "sample_fst"}


def is_sample_stat(stat):
    return stat in SAMPLE_STATS or stat.startswith("ind_")


def truth(config, key):
    """A true or false config value (YAML's, or --config's words); null is false."""
    value = config.get(key, False)
    if value is None:
        return False
    # From --config the words come as text; in a file YAML reads them.
    words = {"true": True, "yes": True, "false": False, "no": False}
    if isinstance(value, str) and value.lower() in words:
        value = words[value.lower()]
    if not isinstance(value, bool):
        raise ValueError(f"config {key}: {shown(value)} is not true or false")
    return value


def sample(config):
    """The individuals every run samples from each deme, a list of (deme, n)
    from sample: {deme: n, ...} (the built-in model's demes pop0 and pop1),
    or None without the key. twopop --check then refuses a deme that is not
    a cell's, not alive or too small, in its own words."""
    value = config.get("sample")
    if value is None:
        return None
    if not isinstance(value, dict) or not value:
        raise ValueError(f"config sample: {value!r} is not a mapping {{deme: n, ...}} of the "
                         f"individuals sampled from each deme")
    return deme_sizes(value, "sample")


def sample_at(config):
    """The times ago of further samples (sample_at: a time or a list of them,
    in each cell's model's time units), as twopop's text; [] without it."""
    value = config.get("sample_at")
    if value is None:
        return []
    if isinstance(value, dict):
        raise ValueError(f"config sample_at: {value!r} is not a time or a list of them")
    times = [canonical(x, float, "sample_at") for x in as_list(value)]
    if times and config.get("sample") is None:
        raise ValueError("config sample_at: without sample there is no sample to take")
    return times


def keep_vcf(config):
    """Whether each replicate keeps its sample's VCF (vcf: true)."""
    value = truth(config, "vcf")
    if value and config.get("sample") is None:
        raise ValueError("config vcf: without sample there is no sample to write")
    return value


def sfs_classes(config):
    """Whether each DFE cell also gets the spectrum of every class of s."""
    value = truth(config, "sfs_classes")
    if value and config.get("sfs") is None:
        raise ValueError("config sfs_classes: without sfs there is no sample to take a "
                         "spectrum of")
    return value


def dominance_label(p):
    """A cell's h as its labels show it: dom, or the DFE's stem where the DFE
    gives each mutation its h (twopop leaves dom unused then)."""
    return stem(p["dfe"]) if p.get("dfe") else p["dom"]


def folder(p, engine_name, master):
    """A cell's folder name: everything its tables follow from (the engine,
    the Demes graph, the DFE and the recombination map by their tags, the
    recombination rate, every argument, the DFE's stem for h where it gives
    h, and the master seed of the replicates' seeds), e.g.
    exact_mu1.5e-08_s-0.001_h0.5_len100000_burnin120000_5000_speedup20_1_seed1
    or fast_demes-ooa-1a2b3c4d_dfe-gamma-kim2017-5e6f7a8b_rec1e-08_mu..._s0.0_hgamma-kim2017_...
    _seed1.
    A name beyond NAME_MAX bytes is refused (ValueError)."""
    models = "".join(f"_{MODEL_PREFIXES[k]}-{tag(p[k])}" for k in MODEL_KEYS if p.get(k))
    if p.get(RATE_KEY):
        models += f"_rec{p[RATE_KEY]}"
    name = (f"{engine_name}{models}_mu{p['mu']}_s{p['s']}_h{dominance_label(p)}_len{p['len']}"
            f"_burnin{p['burnin1']}_{p['burnin2']}_speedup{p['speedup1']}_{p['speedup2']}"
            f"_seed{master}")
    if len(name.encode()) > NAME_MAX:
        raise ValueError(f"config: a cell's folder name would be {len(name.encode())} bytes, "
                         f"above the {NAME_MAX} of a file's name: {name[:48]}...; write its "
                         f"values shorter")
    return name


def points(config):
    """The cells: {folder name: {key: text}} for every combination of the
    grid keys' values; the models' keys hold the files' absolute paths or
    None."""
    check_keys(config)
    name = engine(config)
    master = master_seed(config)
    values = [grid_values(config, k) for k in GRID_KEYS]
    out = {}
    for combo in itertools.product(*values):
        p = dict(zip(GRID_KEYS, combo))
        if p["dfe"]:
            # A DFE gives each mutation its h, and twopop leaves dom unused:
            # its cells take the first value of dom, so that a list of them
            # does not run the same cell again.
            p["dom"] = values[GRID_KEYS.index("dom")][0]
        out[folder(p, name, master)] = p
    return out


def is_long(p):
    """Whether a cell's runs write long tables: those of a graph, a DFE or
    the linked model."""
    return bool(p.get("demes") or p.get("dfe") or linked(p))


def arg_list(p):
    return [p[k] for k, _ in ARGS]


def arg_line(p):
    return " ".join(arg_list(p))


def derive_seed(master, p, rep):
    """A seed below 2^31 from the master seed, the arguments, the models' tags,
    the recombination rate and the replicate number (SHA-256). The generator
    uses only the low 32 bits of a seed, and a value this small stays exact
    in R, awk or a spreadsheet."""
    models = "".join(f"|{k}={tag(p[k])}" for k in MODEL_KEYS if p.get(k))
    if p.get(RATE_KEY):
        models += f"|{RATE_KEY}={p[RATE_KEY]}"
    key = f"{int(master)}|{arg_line(p)}|{int(rep)}{models}".encode()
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
    n = replicates(config)
    out = {(name, rep): derive_seed(master_seed(config), p, rep)
           for name, p in grid.items() for rep in range(1, n + 1)}
    check_unique(out)
    return out


def sample_fits(config, grid):
    """Refuses (ValueError) a sample of the wrong form for the cells: a pair
    for the built-in model, a mapping of demes for graphs; and sfs_classes
    where no cell has a DFE."""
    sample = sfs(config)
    if sample is None:
        return
    graphs = [p for p in grid.values() if p["demes"]]
    builtin = [p for p in grid.values() if not p["demes"]]
    if isinstance(sample, tuple) and graphs:
        raise ValueError(f"config sfs: {config['sfs']!r} is a pair [n0, n1] of the built-in "
                         f"model's populations, but cells run Demes graphs: name their demes, "
                         f"{{deme: n, ...}}")
    if isinstance(sample, list) and builtin:
        raise ValueError(f"config sfs: {config['sfs']!r} names demes, but cells run the built-in "
                         f"model, whose sample is a pair [n0, n1]")
    if sfs_classes(config) and not any(p["dfe"] for p in grid.values()):
        raise ValueError("config sfs_classes: no cell has a DFE (dfe), so no mutation has a "
                         "class of s")


def problems(config):
    """Every line that refuses the config, one for each key at fault, from the
    config alone (twopop's own rules come after, in check)."""
    rules = [check_keys, *[lambda c, k=k: grid_values(c, k) for k in GRID_KEYS],
             engine, replicates, master_seed, directories,
             *[lambda c, k=k: integer(c[k], k, positive=True) for k in RESOURCE_KEYS]]
    out = []
    for rule in rules:
        try:
            rule(config)
        except KeyError as e:
            out.append(f"config: no value for {e.args[0]}")
        except ValueError as e:
            out.append(str(e))
    # What follows from several keys, when each is right.
    if not out:
        for rule in (linkage, sfs, sfs_at, sfs_classes, sample, sample_at, keep_vcf,
                     lambda c: sample_fits(c, points(c)),
                     lambda c: seeds(c, points(c))):
            try:
                rule(config)
            except ValueError as e:
                out.append(str(e))
    # A key at fault in several of the checks that read it is said once.
    return list(dict.fromkeys(out))


def run_shape(p):
    """burnin1, burnin2, speedup1, speedup2 of a cell, as ints."""
    return tuple(int(p[k]) for k in ("burnin1", "burnin2", "speedup1", "speedup2"))


@functools.lru_cache(maxsize=None)
def graph_of(path):
    """(last generation, demes' names) of a Demes file, from twopop --resolve."""
    resolved = twopopsfs.resolve_graph(path)
    return twopopsfs.graph_lastgen(resolved), tuple(d["name"] for d in resolved["demes"])


def lastgen_of(p):
    """A cell's last generation: its graph's, or the built-in schedule's."""
    return graph_of(p["demes"])[0] if p["demes"] else twopoptab.schedule()["lastgen"]


def model_label(p):
    """How messages name a cell's demography: its graph's file name, or the
    built-in model."""
    return os.path.basename(p["demes"]) if p["demes"] else "the built-in model"


def warnings(grid, ancestral):
    """Lines that warn of cells whose tables miss scheduled rows, and of a
    burn-in shorter than BURNIN_SIZES times the ancestral size in chromosomes:
    a number, or ancestral(p) a cell's (the built-in population's before the
    split, a graph's roots' before generation 1)."""
    out = []
    size = ancestral if callable(ancestral) else lambda p: ancestral
    short = sorted({(run_shape(p)[0], size(p), model_label(p)) for p in grid.values()})
    for b1, size, label in short:
        if b1 < BURNIN_SIZES * size:
            of = "" if label == "the built-in model" else f" of {label}"
            out.append(f"burnin1 {b1} is below {BURNIN_SIZES} x {size} = "
                       f"{BURNIN_SIZES * size} generations, {BURNIN_SIZES} times the "
                       f"ancestral size{of} in chromosomes: the diversity at generation 0 is "
                       f"still short of its equilibrium")
    for name, p in grid.items():
        b1, b2, x1, x2 = run_shape(p)
        if x1 < 1 or x2 < 1:
            continue  # refused by twopop's own check
        lastgen = lastgen_of(p)
        rows = twopoptab.row_generations(b1, b2, x1, x2, lastgen)
        wanted = twopoptab.scheduled_generations(b1, lastgen)
        for what, part in [(f"burn-in rows (multiples of {twopoptab.BURNIN_ROWS} below 0)",
                            lambda g: g < 0),
                           (f"rows of multiples of {twopoptab.ROWS} from 0 on",
                            lambda g: g >= 0 and g % twopoptab.ROWS == 0)]:
            n, got = sum(map(part, wanted)), sum(map(part, rows))
            if got < n:
                out.append(f"{name}: the run visits only {got} of its {n} {what}: its steps "
                           f"are {x1} generations from {-b1}, then {x2} from the switch")
        last = twopoptab.last_generation(b1, b2, x1, x2, lastgen)
        if last is not None and last != lastgen:
            out.append(f"{name}: generation {lastgen} is never visited: the run ends at "
                       f"generation {last}, "
                       + (f"its last row is that of {rows[-1]}" if rows else "with no row"))
    return out


LAST = "the last generation the runs visit"


def spectrum_generations(config, p):
    """The generations of a cell's spectra, as (generation, what) pairs: its
    runs' last one (None when no step runs), what LAST, then each of sfs_at."""
    shape = run_shape(p)
    last = twopoptab.last_generation(*shape, lastgen_of(p))
    return [(last, LAST)] + [(g, "a generation of sfs_at") for g in sfs_at(config) if g != last]


def sample_refusals(config, grid, sizes_at, graph_sizes_at=None):
    """Lines refusing the config's sample spectrum (sfs) where a sample is
    larger than its population, or a deme sampled is not in a cell's graph or
    not alive, at a generation of the spectra (a cell's last, and each of
    sfs_at, which the runs must visit), whose sizes are divided by the
    speed-up in force then. sizes_at(gen, speedup, linked=) gives the
    built-in model's (size0, size1); graph_sizes_at(path, gen, speedup,
    linked=) a graph's {deme: size}: the linked model's sizes are twice its
    individuals, which may be a chromosome fewer."""
    sample = sfs(config)
    if sample is None:
        return []
    out = []
    seen = set()
    for name, p in grid.items():
        shape = run_shape(p)
        lastgen = lastgen_of(p)
        visits = twopoptab.row_generations(*shape, lastgen)
        for gen, what in spectrum_generations(config, p):
            if gen is None:
                continue  # no step, no mutation: the spectrum is empty
            if what != LAST and gen not in visits:
                line = (f"config sfs_at: generation {gen} is not visited by the runs of {name} "
                        f"(their steps are {shape[2]} generations from {-shape[0]}, then "
                        f"{shape[3]} from the switch)")
                if line not in out:
                    out.append(line)
                continue
            speed = twopoptab.speedup_at(gen, *shape)
            key = (p["demes"], gen, speed, linked(p))
            if key in seen:
                continue
            seen.add(key)
            where = (f"{what}" + ("" if not p["demes"] else f" of {model_label(p)}")
                     + f", at speed-up {speed} (the sizes are divided by it)")
            if not p["demes"]:
                size0, size1 = sizes_at(gen, speed, linked=linked(p))
                try:
                    twopopsfs.check_sample(gen, size0, size1, *sample)
                except ValueError as e:
                    out.append(f"config sfs: {e}, {where}")
                continue
            names = graph_of(p["demes"])[1]
            sizes = graph_sizes_at(p["demes"], gen, speed, linked=linked(p))
            for deme, n in sample:
                if deme not in names:
                    out.append(f"config sfs: no deme {deme} in {model_label(p)} (its demes: "
                               f"{', '.join(names)})")
                elif not sizes.get(deme):
                    out.append(f"config sfs: deme {deme} of {model_label(p)} is not alive at "
                               f"generation {gen}, {what}")
                elif n > sizes[deme]:
                    out.append(f"config sfs: n of {deme} = {n} is larger than {deme}'s size "
                               f"{sizes[deme]} at generation {gen}, {where}")
    return list(dict.fromkeys(out))


def check_command(twopop, engine_name, p, config):
    """twopop --check with a cell's options and arguments."""
    gens = sfs_at(config)
    # Not tried either: a name that no file can have.
    at = ["--mutations", os.path.join(os.devnull, "mutations"),
          "--mutations-at", ",".join(map(str, gens))] if gens else []
    return [twopop, "--check", "--engine", engine_name, *model_options(p), *at,
            *sample_options(config, "check", p, 0), *arg_list(p), os.devnull]


def refusals(twopop, config):
    """twopop --check on every cell of the config: a line for each one that
    twopop's own rules refuse (the arguments, the graph, the DFE, the
    generations of --mutations-at), in twopop's own words."""
    out = []
    name_of_engine = engine(config)
    for name, p in points(config).items():
        # twopop --check tries no output file; the null device stands in for it.
        r = subprocess.run(check_command(twopop, name_of_engine, p, config), capture_output=True,
                           text=True)
        if r.returncode != 0:
            said = (r.stderr or r.stdout).strip() or f"exit status {r.returncode}"
            out.append(f"parameter set {name}: {said}")
    return out


@functools.lru_cache(maxsize=None)
def ancestral_size(demes):
    """The ancestral size in chromosomes of a demography: the built-in
    population's before the split (demes None), or the sum of a graph's roots
    (its living demes at generation 0, asked of twopop at speed-up 1)."""
    if not demes:
        return twopopsfs.sizes_at(twopoptab.schedule()["splitgen"], 1)[0]
    return sum(twopopsfs.graph_sizes_at(demes, 0, 1).values())


def check(twopop, config):
    """(warnings, refusals) of a config that problems() passes, with this
    twopop: its own rules on every cell, then, on each cell's demography and
    sizes, the rows the runs would miss, a short burn-in and a sample that
    does not fit."""
    refused = refusals(twopop, config)
    if refused:
        return [], refused
    twopoptab.use_twopop(twopop)
    grid = points(config)
    try:
        warned = warnings(grid, lambda p: ancestral_size(p["demes"]))
        return warned, sample_refusals(config, grid, twopopsfs.sizes_at, twopopsfs.graph_sizes_at)
    except (twopoptab.ProgramError, twopoptab.TableError) as e:
        return [], [str(e)]


def table(name, rep):
    """Where a replicate's table goes, from the working directory."""
    return f"results/{name}/rep{rep}.tsv"


def mutations(name, rep):
    """Where a replicate's mutations file goes (written when the config has sfs)."""
    return f"results/{name}/rep{rep}.muts.tsv"


def long_summary(name, p):
    """A cell's summary in the long form: summary.tsv of a graph's or a DFE's
    cell, summary_long.tsv beside the built-in model's summary.tsv."""
    return f"results/{name}/" + ("summary.tsv" if is_long(p) else "summary_long.tsv")


def model_options(p):
    """twopop's options of a cell's models: its graph, DFE and recombination."""
    words = [opt for k in MODEL_KEYS if p.get(k) for opt in (MODEL_OPTIONS[k], p[k])]
    return words + (["--recombination", p[RATE_KEY]] if p.get(RATE_KEY) else [])


def incomplete(path):
    """The name a run writes path under until it has ended well: .incomplete
    after it, or before .vcf.gz (twopop writes BGZF for a name ending in .gz)."""
    if path.endswith(".vcf.gz"):
        return path[:-len(".vcf.gz")] + ".incomplete.vcf.gz"
    return path + ".incomplete"


def sample_files(config, name, p, rep):
    """{option: file} of a replicate's samples: its individuals table, the
    built-in model's sample statistics, and with vcf its VCF; {} without
    sample."""
    if sample(config) is None:
        return {}
    out = {"--individuals": f"results/{name}/rep{rep}.ind.tsv"}
    if not is_long(p):
        out["--sample-stats"] = f"results/{name}/rep{rep}.samples.tsv"
    if keep_vcf(config):
        out["--vcf"] = f"results/{name}/rep{rep}.vcf.gz"
    return out


def sample_options(config, name, p, rep):
    """twopop's options of a replicate's samples (the files under their
    incomplete names; for the check, names no file can have)."""
    s = sample(config)
    if s is None:
        return []
    words = ["--sample", ",".join(f"{d}={n}" for d, n in s)]
    if sample_at(config):
        words += ["--sample-at", ",".join(sample_at(config))]
    for opt, path in sample_files(config, name, p, rep).items():
        words += [opt, os.path.join(os.devnull, opt[2:]) if name == "check"
                  else incomplete(path)]
    return words


def run_command(twopop, engine_name, name, p, seed, rep, with_mutations=False, at=(),
                config=None):
    """The command that writes a replicate's table (and its mutations file,
    also at the generations at, and its samples' files), under names that
    mark them incomplete until the run has ended well (the workflow then
    renames them)."""
    args = [twopop, "--engine", engine_name, "--seed", str(seed), *model_options(p)]
    if with_mutations:
        args += ["--mutations", incomplete(mutations(name, rep))]
        if at:
            args += ["--mutations-at", ",".join(map(str, at))]
    if config is not None:
        args += sample_options(config, name, p, rep)
    return shlex.join(args + arg_list(p) + [incomplete(table(name, rep))])


def spectrum_files(config, with_dfe):
    """The spectra files of a cell (names in its folder): at its last
    generation, and with _gen<G> at each generation G of sfs_at, the mean
    expected spectrum, its standard errors and the realised one, with a DFE
    the realised neutral and selected ones, each with its JSON sidecar; then
    fst.tsv."""
    names = ["sfs", "sfs_se", "sfs_sample"] + (["neutral", "selected"] if with_dfe else [])
    ends = [""] + [f"_gen{g}" for g in sfs_at(config)]
    return [f"{n}{end}{ext}" for end in ends for n in names for ext in (".fs", ".json")] \
        + ["fst.tsv"]


def provenance(config, name, twopop, version, workdir):
    """What provenance.yaml holds for a cell."""
    grid = points(config)
    seeds_of = seeds(config, grid)
    engine_name = engine(config)
    with_mutations = sfs(config) is not None
    p = grid[name]
    models = {k: {"file": p[k], "sha256": _sha256(p[k])} for k in MODEL_KEYS if p[k]}
    return {
        "parameter_set": name,
        "engine": engine_name,
        "twopop_version": version,
        "master_seed": master_seed(config),
        "workdir": workdir,
        **models,
        "config": {k: config[k] for k in sorted(config)},
        "replicates": [{"replicate": r, "seed": seeds_of[(name, r)], "table": table(name, r),
                        "command": run_command(twopop, engine_name, name, p,
                                               seeds_of[(name, r)], r, with_mutations,
                                               sfs_at(config), config)}
                       for r in range(1, replicates(config) + 1)],
    }


def _sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()
