"""Reads twopop output tables and the replicate summaries made from them.

read_table(path) gives the statistics rows, the final frequency histogram and
the engine of one run of the built-in model; read_long(path) the long table of
a run of a Demes graph (one row per value: seed gen time_ago deme other class
stat value), is_long(path) tells the two apart; summarize(tables) and write_summary/read_summary handle
the mean, standard error and count over replicates of one parameter set;
row_generations and last_generation tell which generations a run visits, on
the schedule that the twopop program prints (schedule(), find_twopop()).
"""

import csv
import dataclasses
import importlib
import io
import itertools
import math
import os
import re
import shutil
import subprocess
import sys
from typing import NamedTuple


def missing_module(name):
    """The one line a tool prints when its Python lacks a module it needs."""
    top = (name or "?").split(".")[0]
    return (f"{sys.executable} has no module {top}: run the tools with Debian's "
            f"/usr/bin/python3 (bash dev/setup --all installs python3-{top.lower()})")


def require(*names):
    """Imports the named modules, or raises ImportError with missing_module's line."""
    for name in names:
        try:
            importlib.import_module(name)
        except ImportError as e:
            raise ImportError(missing_module(e.name or name), name=e.name) from None


try:
    import numpy as np
    import pandas as pd
except ImportError as e:
    raise ImportError(missing_module(e.name), name=e.name) from None

COLUMNS = (
    "seed absolute_gen gen_in_past speedup1 speedup2 burnin1 burnin2 enddate "
    "locus_length_in_bp mu s h totmuts fixmuts segmuts pop0 pop1 pi0 pi1 theta0 "
    "theta1 mean0 mean1 recburd0 recburd11 addburd0 addburd1"
).split()
INT_COLUMNS = COLUMNS[0:9] + COLUMNS[12:17]
# Columns that are the same in every row of every replicate of one parameter set.
PARAM_COLUMNS = ["speedup1", "speedup2", "burnin1", "burnin2", "enddate",
                 "locus_length_in_bp", "mu", "s", "h"]
# Columns that vary between replicates: summarized as mean, standard error and count.
STAT_COLUMNS = COLUMNS[12:]
HIST_COLUMNS = ["lower", "upper", "pop0", "pop1"]
HIST_BINS = 100
SUMMARY_MARK = "replicates"


class ProgramError(Exception):
    """twopop cannot be found or run, or does not print what a tool asks of it."""


# The program set with use_twopop, and the schedule it printed (read once).
_program = None
_schedule = None
SCHEDULE_NAMES = ("lastgen", "splitgen", "refoundgen", "growthgen")


def use_twopop(path):
    """Makes the tools ask this twopop (the workflow's own binary) for the schedule."""
    global _program, _schedule
    _program, _schedule = os.path.abspath(path), None


def find_twopop():
    """The twopop that the tools ask: the one given to use_twopop, else
    $TWOPOP_BIN_DIR/twopop when that variable is set, else build/twopop of the
    source tree that holds these tools, else twopop on PATH."""
    if _program:
        return _program
    where = os.environ.get("TWOPOP_BIN_DIR")
    if where:
        path = os.path.join(where, "twopop")
        if not os.access(path, os.X_OK):
            raise ProgramError(f"TWOPOP_BIN_DIR is {where}, which holds no program twopop: "
                               f"set it to the folder of a built twopop")
        return path
    path = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "build", "twopop")
    if os.access(path, os.X_OK):
        return os.path.normpath(path)
    found = shutil.which("twopop")
    if found:
        return found
    raise ProgramError("twopop not found: build it into build/ of the source tree, set "
                       "TWOPOP_BIN_DIR to the folder that holds it, or put it on PATH")


def schedule():
    """The schedule's boundaries as twopop prints them (twopop --version
    --verbose, asked once): lastgen, the last generation; splitgen, population
    1 separates after it; refoundgen, population 1 refounded; growthgen, fast
    growth of both."""
    global _schedule
    if _schedule is None:
        program = find_twopop()
        try:
            r = subprocess.run([program, "--version", "--verbose"], capture_output=True,
                               text=True, timeout=60)
        except (OSError, subprocess.SubprocessError) as e:
            raise ProgramError(f"{program} --version --verbose: {e}") from None
        found = {}
        for line in r.stdout.splitlines()[1:]:
            name, tab, value = line.partition("\t")
            if tab and re.fullmatch(r"-?\d+", value):
                found[name] = int(value)
        missing = [n for n in SCHEDULE_NAMES if n not in found]
        if r.returncode != 0 or missing:
            raise ProgramError(f"{program} --version --verbose does not print the schedule "
                               f"({', '.join(missing or SCHEDULE_NAMES)} missing): a twopop "
                               f"older than these tools; rebuild it")
        _schedule = {n: found[n] for n in SCHEDULE_NAMES}
    return _schedule


# Rows are written at visited negative multiples of BURNIN_ROWS, at visited
# multiples of ROWS from 0 on, and at lastgen.
BURNIN_ROWS = 5000
ROWS = 100


class TableError(ValueError):
    """A file that is not a complete twopop table or summary."""

    def __init__(self, path, what):
        super().__init__(f"{path}: {what}")
        self.path = path


class IncompleteError(TableError):
    """A long table or a mutations file that lacks its end mark or the rows
    the mark counts: the run that wrote it did not finish."""

    def __init__(self, path, what):
        ValueError.__init__(self, f"{path} is incomplete: {what}")
        self.path = path


# The last line of a complete long table or mutations file: the number of
# rows written (of a mutations file, of each block in order).
END_MARK = "# end rows="


def _end_mark(path, lines, first):
    """The text after END_MARK on the last line of a file's lines (its text
    split at newlines, first the header's index), or IncompleteError when
    the file does not end with a whole mark line: a file cut anywhere, even
    inside the mark, has none."""
    if lines[-1] != "" or len(lines) < first + 3 or not lines[-2].startswith(END_MARK):
        raise IncompleteError(path, "no end mark; the run that wrote it did not finish")
    return lines[-2][len(END_MARK):]


# The keys of a comment line that hold a file's path, written with every
# byte but letters, digits and -._~/+,:@ as %XX, so that a blank, a tab or
# a % in a name keeps the line one word per key.
PATH_KEYS = ("demes", "dfe", "recombination_map")
PLAIN_PATH_BYTES = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                             b"-._~/+,:@")


def escape_path(path):
    """A path as a comment line writes it (PATH_KEYS)."""
    return "".join(chr(b) if b in PLAIN_PATH_BYTES else f"%{b:02X}" for b in os.fsencode(path))


def unescape_path(text):
    """A path of a comment line as it was given, its %XX undone (the bytes
    as Python names files: UTF-8, any other byte kept by surrogateescape)."""
    raw = re.sub(rb"%([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]),
                 text.encode("utf-8", "surrogateescape"))
    return os.fsdecode(raw)


def _pairs(words):
    """{key: value} of a comment line's key=value words, its paths unescaped."""
    about = {}
    for word in words:
        key, eq, value = word.partition("=")
        if eq:
            about[key] = unescape_path(value) if key in PATH_KEYS else value
    return about


@dataclasses.dataclass(frozen=True)
class Table:
    """One run: its statistics rows, its final histogram, the engine that made it
    and the key=value pairs of its comment line (with "version"; empty for the
    exact engine, whose tables have none). Unpacks as rows, hist."""
    rows: "pd.DataFrame"
    hist: "pd.DataFrame"
    engine: str = "exact"
    about: dict = dataclasses.field(default_factory=dict)

    def __iter__(self):
        return iter((self.rows, self.hist))


class Summary(NamedTuple):
    seeds: list
    rows: "pd.DataFrame"  # absolute_gen, gen_in_past, PARAM_COLUMNS, <stat>_mean, _se, _n
    hist: "pd.DataFrame"  # lower, upper, pop0_mean, pop0_se, pop0_n, pop1_mean, ...
    engine: str = "exact"
    # Per-replicate values written in the head, in the order of the seeds:
    # {"fst_hudson": [...], "fst_hudson_sample": [...]} when the workflow
    # made sample spectra; empty otherwise.
    extra: dict = {}

    @property
    def replicates(self):
        return len(self.seeds)


def switch_generation(burnin1, burnin2, speedup1):
    """The generation whose step switches the speed-up factor to speedup2: the
    first visited generation at least -burnin2 - 1."""
    start, at = -burnin1, -burnin2 - 1
    if start >= at:
        return start
    return start + -((start - at) // speedup1) * speedup1


def speedup_at(gen, burnin1, burnin2, speedup1, speedup2):
    """The speed-up of gen's step, which divides that step's sizes: speedup1 up
    to the switch's own step, speedup2 after it."""
    return speedup1 if gen <= switch_generation(burnin1, burnin2, speedup1) else speedup2


def _lastgen(lastgen):
    """The last generation given, or the built-in schedule's."""
    return schedule()["lastgen"] if lastgen is None else lastgen


def visited(gen, burnin1, burnin2, speedup1, speedup2, lastgen=None):
    """Whether the generation loop visits gen: -burnin1, every speedup1
    generations up to the switch, then every speedup2, up to lastgen (the
    built-in schedule's unless a graph's is given)."""
    start, switch = -burnin1, switch_generation(burnin1, burnin2, speedup1)
    if gen < start or gen > _lastgen(lastgen):
        return False
    if gen <= switch:
        return (gen - start) % speedup1 == 0
    return (gen - switch) % speedup2 == 0


def last_generation(burnin1, burnin2, speedup1, speedup2, lastgen=None):
    """The run's last visited generation (the histogram's), None if no step
    runs; lastgen is the built-in schedule's unless a graph's is given."""
    start, last = -burnin1, _lastgen(lastgen)
    if start > last:
        return None
    switch = switch_generation(burnin1, burnin2, speedup1)
    if switch > last:
        return start + (last - start) // speedup1 * speedup1
    return switch + (last - switch) // speedup2 * speedup2


def scheduled_generations(burnin1, lastgen=None):
    """The generations that get a row when visited, from -burnin1 on."""
    start, last = -burnin1, _lastgen(lastgen)
    gens = list(range(-(burnin1 // BURNIN_ROWS) * BURNIN_ROWS, 0, BURNIN_ROWS))
    gens += range(max(0, -(start // -ROWS) * ROWS), last + 1, ROWS)
    return [g for g in gens if g >= start] + ([last] if start <= last and last % ROWS else [])


def row_generations(burnin1, burnin2, speedup1, speedup2, lastgen=None):
    """The generations a run writes rows for: the scheduled ones it visits.
    Speed-ups must be at least 1."""
    last = _lastgen(lastgen)
    return [g for g in scheduled_generations(burnin1, last)
            if visited(g, burnin1, burnin2, speedup1, speedup2, last)]


def _read_text(path, encoding="ascii", what="a twopop table"):
    """The whole file as text. The built-in model's files are ASCII; a graph
    run's files are UTF-8, since a deme's name may hold letters beyond ASCII."""
    try:
        with open(path, encoding=encoding, newline="") as f:
            return f.read()
    except UnicodeDecodeError:
        kind = "an ASCII" if encoding == "ascii" else "a UTF-8"
        raise TableError(path, f"not {what}: not {kind} text file") from None


def _about(comments):
    """The version and key=value pairs of a "# twopop <version> key=value ..." line."""
    for line in comments:
        words = line[1:].split()
        if words[:1] == ["twopop"]:
            about = {"version": words[1]} if len(words) > 1 else {}
            about.update(_pairs(words[2:]))
            return about
    return {}


def _leading_comments(lines):
    """The number of lines that start with "#" before the header."""
    top = 0
    while top < len(lines) - 1 and lines[top].startswith("#"):
        top += 1
    return top


# The files of twopop, its tools and its workflow, by kind: how a refusal
# names each and the reader it needs. A reader given a file of another kind
# says which kind it is.
KINDS = {
    "table": ("a table of the built-in model", "twopop.tab.read_table"),
    "long": ("a long table", "twopop.tab.read_long"),
    "mutations": ("a mutations file", "twopop.sfs.read_mutations"),
    "summary": ("a summary of replicates", "twopop.tab.read_summary"),
    "long_summary": ("a long summary of replicates", "twopop.tab.read_long_summary"),
    "grid": ("a workflow's grid table", "twopop.tab.read_grid"),
    "spectrum": ("a spectrum (.fs file)", "twopop.sfs.read_fs"),
    "individuals": ("an individuals table", "twopop.tab.read_individuals"),
}
MUTATION_COLUMNS = ["gen", "count0", "count1", "size0", "size1", "origin"]
# A spectrum's first line after its comments: its dimensions, then folded or
# unfolded (and the quoted ids).
FS_HEAD = r"[0-9]+(?: [0-9]+)* (?:un)?folded(?: .*)?"


def file_kind(lines):
    """The kind of file (a key of KINDS) its lines show, or None: the
    summaries by their first line, the others by their header, the first
    line that is not a comment."""
    first = lines[0] if lines else ""
    if first.startswith(LONG_SUMMARY_MARK + " "):
        return "long_summary"
    if first.startswith(SUMMARY_MARK + "\t"):
        return "summary"
    header = next((line for line in lines if not line.startswith("#")), "")
    fields = header.split("\t")
    if fields[:2] == COLUMNS[:2]:
        return "table"
    if fields[:5] == ["seed", "gen", "time_ago", "deme", "individual"]:
        return "individuals"
    if fields[:3] == LONG_COLUMNS[:3]:
        return "long"
    if fields[:2] in (MUTATION_COLUMNS[:2], ["gen", "origin"]):
        return "mutations"
    if fields[0] == "cell" and all(k in fields for k in GRID_KEYS):
        return "grid"
    if re.fullmatch(FS_HEAD, header):
        return "spectrum"
    return None


def refuse_kind(path, lines, want):
    """Raises TableError naming the kind of the file whose lines these are
    when they show a kind other than want (a key of KINDS)."""
    kind = file_kind(lines)
    if kind is not None and kind != want:
        hint = " (twopop --mutations writes those)" if want == "mutations" else ""
        raise TableError(path, f"{KINDS[kind][0]}, not {KINDS[want][0]}{hint}: use "
                               f"{KINDS[kind][1]}")


def read_table(path):
    """Reads one twopop output file into Table(rows, hist, engine, about).

    Leading lines that start with "#" (the fast engine's line naming itself)
    are skipped; a table without one was made by the exact engine."""
    text = _read_text(path)
    if not text:
        raise TableError(path, "empty file")
    lines = text.split("\n")
    refuse_kind(path, lines, "table")
    top = _leading_comments(lines)
    about = _about(lines[:top])
    if lines[top] != "\t".join(COLUMNS):
        raise TableError(path, "not a twopop table: unexpected header line")
    if lines[-1] != "":
        raise TableError(path, f"truncated: line {len(lines)} has no newline at its end")
    lines.pop()

    hist_header = "\t".join(HIST_COLUMNS)
    records = []
    i = top + 1
    while i < len(lines) and lines[i] not in ("", hist_header):
        fields = lines[i].split("\t")
        if len(fields) != len(COLUMNS):
            raise TableError(path, f"line {i + 1}: {len(fields)} fields, expected {len(COLUMNS)}")
        try:
            records.append([int(x) if c in INT_COLUMNS else float(x)
                            for c, x in zip(COLUMNS, fields)])
        except ValueError as e:
            raise TableError(path, f"line {i + 1}: {e}") from None
        i += 1
    # An empty line, then the histogram header (a table without rows may lack the empty line).
    if i >= len(lines):
        raise TableError(path, "truncated: no frequency histogram after the rows")
    if lines[i] == "":
        i += 1
    if i >= len(lines) or lines[i] != hist_header:
        raise TableError(path, f"line {i + 1}: expected the histogram header "
                               f"'{' '.join(HIST_COLUMNS)}'")
    hist_lines = lines[i + 1:]
    if len(hist_lines) != HIST_BINS:
        raise TableError(path, f"histogram has {len(hist_lines)} lines, expected {HIST_BINS}"
                         + (" (truncated)" if len(hist_lines) < HIST_BINS else ""))
    bins = []
    for k, line in enumerate(hist_lines):
        fields = line.split("\t")
        try:
            if len(fields) != 4:
                raise ValueError(f"{len(fields)} fields, expected 4")
            bins.append([float(x) for x in fields])
        except ValueError as e:
            raise TableError(path, f"line {i + 2 + k}: {e}") from None

    rows = pd.DataFrame(records, columns=COLUMNS)
    rows = rows.astype({c: "int64" if c in INT_COLUMNS else "float64" for c in COLUMNS})
    hist = pd.DataFrame(bins, columns=HIST_COLUMNS, dtype="float64")
    return Table(rows, hist, about.get("engine", "exact"), about)


# The long table of a run of a Demes graph: one row per value, with its keys.
LONG_COLUMNS = ["seed", "gen", "time_ago", "deme", "other", "class", "stat", "value"]
LONG_HEADER = "\t".join(LONG_COLUMNS)
LONG_INT_COLUMNS = ["seed", "gen", "time_ago"]
# The edges of |s| between the classes of deleterious mutations when the
# comment line gives none.
DEFAULT_CLASS_EDGES = (1e-4, 1e-3, 1e-2, 1e-1)

# A deme's name as twopop takes it from a Demes file: a letter or "_", then
# letters, digits or "_", where any character beyond ASCII counts as a letter.
DEME_NAME = r"[A-Za-z_\u0080-\U0010ffff][0-9A-Za-z_\u0080-\U0010ffff]*"
STAT_NAME = r"[A-Za-z_][0-9A-Za-z_]*"
INTEGER = r"-?[0-9]+"
# A double as %.10g prints it (and the plain forms a reader would take), or
# the C library's spellings of infinity and not-a-number.
NUMBER = r"-?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?"
VALUE = NUMBER + r"|-?nan|-?inf"


def edge_text(x):
    """An edge of the classes of s as the class names write it: its shortest
    scientific notation with at least two digits of exponent, as C's "%.*e"
    prints it (1e-04, 2.5e-03)."""
    for digits in range(17):
        text = f"{x:.{digits}e}"
        if float(text) == x:
            return text
    return f"{x:.16e}"


def class_names(edges=DEFAULT_CLASS_EDGES):
    """The classes of s for these edges of |s|, in order: neutral (s = 0), one
    del_<lo>_<hi> per interval lo <= |s| < hi of s < 0 (from 0, to inf), and
    beneficial (s > 0)."""
    bounds = ["0"] + [edge_text(e) for e in edges] + ["inf"]
    return (["neutral"] + [f"del_{lo}_{hi}" for lo, hi in zip(bounds, bounds[1:])]
            + ["beneficial"])


def class_edges(about):
    """The edges of the classes of s given by a comment line's classes=
    (comma-separated, ascending, positive and finite; empty for none), or
    DEFAULT_CLASS_EDGES without one. ValueError when they are not edges."""
    text = about.get("classes")
    if text is None:
        return DEFAULT_CLASS_EDGES
    if text == "":
        return ()
    parts = text.split(",")
    if not all(re.fullmatch(NUMBER, p) for p in parts):
        raise ValueError(f"classes={text}: not a comma-separated list of numbers")
    edges = tuple(float(p) for p in parts)
    if not all(0 < e < math.inf for e in edges) or any(a >= b for a, b in zip(edges, edges[1:])):
        raise ValueError(f"classes={text}: the edges are not positive, finite and ascending")
    return edges


def _matches(column, pattern):
    """Which cells of a column of strings match pattern whole, as a boolean
    Series. Each distinct cell is matched once: all of them in one match of
    their lines joined by newlines (which no cell holds), else one by one."""
    codes, distinct = pd.factorize(column)
    if re.fullmatch(f"(?:{pattern})(?:\n(?:{pattern}))*", "\n".join(distinct)):
        return pd.Series(True, index=column.index)
    ok = np.array([re.fullmatch(pattern, x) is not None for x in distinct], dtype=bool)
    return pd.Series(ok[codes], index=column.index)


def _first_bad(path, line0, checks):
    """Raises TableError for the earliest row that fails one of checks, a list
    of (column, boolean Series of the rows that pass, what the cell should be)."""
    worst = None
    for column, ok, what in checks:
        bad = np.flatnonzero(~ok.to_numpy(dtype=bool))
        if len(bad) and (worst is None or bad[0] < worst[0]):
            worst = (bad[0], column, what)
    if worst is not None:
        k, column, what = worst
        raise TableError(path, f"line {line0 + k}: {column}: {what}")


def _cells(path, body, columns, line0):
    """The tab-separated lines of body (the file's lines from line0 on) as a
    frame of strings, one column each; a line of another number of fields
    (a row cut short, a blank line) raises TableError naming it."""
    want = len(columns) - 1
    for k, line in enumerate(body):
        if line.count("\t") != want:
            raise TableError(path, f"line {line0 + k}: {line.count(chr(9)) + 1} fields, "
                                   f"expected {len(columns)}")
    if not body:
        return pd.DataFrame({c: pd.Series([], dtype=object) for c in columns})
    cells = pd.read_csv(io.StringIO("\n".join(body)), sep="\t", header=None, names=columns,
                        dtype=str, keep_default_na=False, na_filter=False, quoting=csv.QUOTE_NONE,
                        skip_blank_lines=False)
    if len(cells) != len(body):
        raise TableError(path, "unreadable rows")
    return cells


def _integers(path, cells, column, line0):
    """A column of integer text as int64, refusing a cell beyond 64 bits."""
    try:
        return cells[column].astype("int64")
    except (OverflowError, ValueError):
        for k, x in enumerate(cells[column]):
            if not -2**63 <= int(x) < 2**63:
                raise TableError(path, f"line {line0 + k}: {column}: {x} is beyond 64 bits") \
                    from None
        raise


def _counted_rows(path, lines, top):
    """The rows of a file's lines after its header (at top), which its end
    mark, "# end rows=N", counts: IncompleteError without it or with another
    count, TableError for a mark that is not one."""
    mark = _end_mark(path, lines, top)
    if not re.fullmatch(r"[0-9]+", mark):
        raise TableError(path, f"line {len(lines) - 1}: the end mark '{lines[-2]}' is not "
                               f"'{END_MARK}' and the number of rows")
    body = lines[top + 1:-2]
    if int(mark) != len(body):
        raise IncompleteError(path, f"its end mark counts {int(mark)} rows, but it holds "
                                    f"{len(body)}")
    return body


def _classes(path, about):
    """The classes a file's class column may hold: all, then those of its
    first line's classes= (TableError naming line 1 when they are not
    edges)."""
    try:
        return ["all"] + class_names(class_edges(about))
    except ValueError as e:
        raise TableError(path, f"line 1: {e}") from None


def _marked_cells(path, kind, columns, what):
    """The first line's pairs, the classes they give, the cells (a frame of
    strings of columns) and the line number of the first row of a file of
    kind (a key of KINDS, what its text is called) that starts with a
    "# twopop <version> ..." line, has the header of columns after its
    comment lines and ends with its end mark: otherwise TableError
    (IncompleteError without the mark) naming what is wrong."""
    text = _read_text(path, "utf-8", what)
    if not text:
        raise TableError(path, "empty file")
    lines = text.split("\n")
    top, body = _marked_rows(path, lines, kind, columns)
    about = _about(lines[:1])
    classes = _classes(path, about)
    line0 = top + 2
    return about, classes, _cells(path, body, columns, line0), line0


def _marked_rows(path, lines, kind, columns):
    """The index of the header and the rows of a file of kind (a key of
    KINDS) with the first line, the header and the end mark of _marked_cells."""
    refuse_kind(path, lines, kind)
    what = "not " + KINDS[kind][0]
    top = _leading_comments(lines)
    if lines[top] != "\t".join(columns):
        raise TableError(path, f"{what}: line {top + 1} is not the header '{' '.join(columns)}'")
    if top == 0 or not lines[0].startswith("# twopop "):
        raise TableError(path, f"{what}: the first line is not '# twopop <version> ...'")
    return top, _counted_rows(path, lines, top)


def read_long(path):
    """Reads the long table of a run of a Demes graph into a DataFrame of
    LONG_COLUMNS: seed, gen and time_ago int64; deme, other, class and stat
    strings ("." for none); value float64 ("nan" and "-nan" as NaN).

    df.attrs holds the version and the key=value pairs of the first line,
    "# twopop <version> engine=... demes=... digest=... [dfe=... classes=...]
    [recombination=R | recombination_map=PATH]", as strings, the paths of
    demes=, dfe= and recombination_map= unescaped (class_edges(df.attrs)
    gives the classes' edges; float(df.attrs["recombination"]) a linked
    run's rate, written to 17 digits, as the very double it ran with).
    The file must start with that line, have the header after its comment
    lines and end with its end mark, "# end
    rows=N", N the rows after the header (IncompleteError without it, or
    with another count: the run did not finish); each cell must be of its
    kind (a class one of "all" and those of the line's classes, an integer
    within 64 bits) and the rows in the order of their generations. Any
    other file raises TableError naming it and what is wrong (a built-in
    table: "use read_table")."""
    about, classes, cells, line0 = _marked_cells(path, "long", LONG_COLUMNS, "a long table")
    name = "a deme's name or '.'"
    _first_bad(path, line0, [
        ("seed", _matches(cells["seed"], INTEGER), "not an integer"),
        ("gen", _matches(cells["gen"], INTEGER), "not an integer"),
        ("time_ago", _matches(cells["time_ago"], INTEGER), "not an integer"),
        ("deme", _matches(cells["deme"], rf"\.|{DEME_NAME}"), f"not {name}"),
        ("other", _matches(cells["other"], rf"\.|{DEME_NAME}"), f"not {name}"),
        ("other", (cells["deme"] != ".") | (cells["other"] == "."),
         "a run's statistic (deme '.') with another deme"),
        ("class", cells["class"].isin(classes),
         f"not one of the classes {', '.join(classes)}"),
        ("stat", _matches(cells["stat"], STAT_NAME), "not a statistic's name"),
        ("value", _matches(cells["value"], VALUE), "not a number, nan or inf"),
    ])
    table = pd.DataFrame({c: _integers(path, cells, c, line0) for c in LONG_INT_COLUMNS})
    for c in ("deme", "other", "class", "stat"):
        table[c] = cells[c]
    table["value"] = cells["value"].astype("float64")   # nan and -nan as NaN
    back = np.flatnonzero(np.diff(table["gen"].to_numpy()) < 0)
    if len(back):
        k = back[0] + 1
        raise TableError(path, f"line {line0 + k}: generation {table['gen'].iloc[k]} after "
                               f"generation {table['gen'].iloc[k - 1]}: rows out of order")
    table.attrs = about
    return table


IND_COLUMNS = ["seed", "gen", "time_ago", "deme", "individual", "class", "load", "masked",
               "hets", "homs"]
IND_HEADER = "\t".join(IND_COLUMNS)
IND_INT_COLUMNS = ["seed", "gen", "time_ago", "individual", "hets", "homs"]


def read_individuals(path):
    """Reads the individuals table of a run with --sample and --individuals
    into a DataFrame of IND_COLUMNS: one row per sampled individual and
    class, seed, gen, time_ago, individual, hets and homs int64, deme and
    class strings, load and masked float64. df.attrs holds the first
    line's version and key=value pairs, as read_long's. The file must start
    with that line, have its header, and end with its end mark, "# end
    rows=N" (IncompleteError without it, or with another count); any other
    file raises TableError naming it and what is wrong."""
    about, classes, cells, line0 = _marked_cells(path, "individuals", IND_COLUMNS, "an individuals table")
    checks = [(c, _matches(cells[c], INTEGER), "not an integer") for c in IND_INT_COLUMNS]
    checks += [("deme", _matches(cells["deme"], DEME_NAME), "not a deme's name"),
               ("class", cells["class"].isin(classes),
                f"not one of the classes {', '.join(classes)}")]
    checks += [(c, _matches(cells[c], VALUE), "not a number, nan or inf")
               for c in ("load", "masked")]
    _first_bad(path, line0, checks)
    table = pd.DataFrame({c: (_integers(path, cells, c, line0) if c in IND_INT_COLUMNS
                              else cells[c].astype("float64") if c in ("load", "masked")
                              else cells[c]) for c in IND_COLUMNS})
    table.attrs = about
    return table


def is_long(path):
    """Whether the file's header (after its comment lines) is a long table's."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line.startswith("#"):
                return line.rstrip("\n") == LONG_HEADER
    return False


def is_summary(path):
    with open(path, encoding="ascii", errors="replace") as f:
        return f.readline().split("\t")[0] == SUMMARY_MARK


def _mean_se(frames):
    """Mean and standard error across replicates, ignoring NaN cells.

    frames: a 3-d array replicates x rows x columns. Returns (mean, se, n)
    where n counts the replicates with a number in each cell."""
    n = np.sum(~np.isnan(frames), axis=0)
    with np.errstate(invalid="ignore", divide="ignore"):
        total = np.nansum(frames, axis=0)
        mean = np.where(n > 0, total / np.maximum(n, 1), np.nan)
        dev = np.nansum((frames - mean) ** 2, axis=0)
        se = np.where(n > 1, np.sqrt(dev / np.maximum(n - 1, 1) / np.maximum(n, 1)), np.nan)
    return mean, se, n


def summarize(tables, names=None, seeds=None, engine=None):
    """Mean, standard error and count per generation over replicate tables of
    one parameter set (NaN cells are left out of a cell's mean and count).

    seeds, when given, are the seeds the runs were started with; each table's
    seed column must match. engine, when given, is the engine every table must
    come from. Refuses (TableError) tables of different engines, replicates that
    share a seed (the generator uses the low 32 bits, so those are compared),
    that differ in their parameters or that do not visit the same generations."""
    if not tables:
        raise ValueError("no replicate tables to summarize")
    names = names or [f"replicate {k + 1}" for k in range(len(tables))]
    for name, t in zip(names, tables):
        if engine is not None and t.engine != engine:
            raise TableError(name, f"made by the {t.engine} engine, not by the {engine} engine")
        if t.engine != tables[0].engine:
            raise TableError(name, f"made by the {t.engine} engine, but {names[0]} by the "
                                   f"{tables[0].engine} engine: tables of different engines "
                                   f"are not summarized together")
    expected = seeds if seeds is not None else [None] * len(tables)
    if len(expected) != len(tables):
        raise ValueError(f"{len(expected)} seeds for {len(tables)} tables")
    seeds = []
    seen = {}
    for name, t, want in zip(names, tables, expected):
        got = set(int(x) for x in t.rows["seed"])
        if want is None:
            if len(got) != 1:
                raise TableError(name, "no single seed in its rows to identify the run")
            want = got.pop()
        elif got - {want}:
            raise TableError(name, f"seed column {sorted(got)} is not the seed {want} it was run with")
        seed = int(want)
        low = seed & 0xFFFFFFFF
        if low in seen:
            raise TableError(name, f"seed {seed} repeats the seed of {seen[low][0]} "
                                   f"({seen[low][1]}) in its low 32 bits: "
                                   f"the two replicates are the same run")
        seen[low] = (name, seed)
        seeds.append(seed)

    first = tables[0].rows
    for name, t in zip(names[1:], tables[1:]):
        if not t.rows["absolute_gen"].equals(first["absolute_gen"]):
            raise TableError(name, f"its generations differ from those of {names[0]}")
        for c in PARAM_COLUMNS:
            if not t.rows[c].equals(first[c]):
                raise TableError(name, f"column {c} differs from that of {names[0]}")

    out = first[["absolute_gen", "gen_in_past"] + PARAM_COLUMNS].copy()
    stack = np.stack([t.rows[STAT_COLUMNS].to_numpy(dtype="float64") for t in tables])
    mean, se, n = _mean_se(stack)
    for j, c in enumerate(STAT_COLUMNS):
        out[f"{c}_mean"] = mean[:, j]
        out[f"{c}_se"] = se[:, j]
        out[f"{c}_n"] = n[:, j]

    hstack = np.stack([t.hist[["pop0", "pop1"]].to_numpy(dtype="float64") for t in tables])
    hmean, hse, hn = _mean_se(hstack)
    hist = tables[0].hist[["lower", "upper"]].copy()
    for j, c in enumerate(["pop0", "pop1"]):
        hist[f"{c}_mean"] = hmean[:, j]
        hist[f"{c}_se"] = hse[:, j]
        hist[f"{c}_n"] = hn[:, j]
    return Summary(seeds, out, hist, tables[0].engine)


def _fmt(x):
    if isinstance(x, (int, np.integer)):
        return str(int(x))
    return "nan" if math.isnan(x) else f"{x:.10g}"


def _frame_text(df):
    lines = ["\t".join(df.columns)]
    for row in df.itertuples(index=False):
        lines.append("\t".join(_fmt(x) for x in row))
    return "\n".join(lines) + "\n"


def write_summary(summary, path):
    """Writes a summary: replicate count, seeds and engine, the rows, the
    histogram, as tab-separated blocks separated by empty lines."""
    text = (f"{SUMMARY_MARK}\t{summary.replicates}\n"
            + "seeds\t" + "\t".join(str(s) for s in summary.seeds) + "\n"
            + f"engine\t{summary.engine}\n"
            + "".join(f"{k}\t" + "\t".join(_fmt(float(x)) for x in v) + "\n"
                      for k, v in summary.extra.items())
            + "\n"
            + _frame_text(summary.rows) + "\n" + _frame_text(summary.hist))
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def read_summary(path):
    text = _read_text(path, what="a twopop summary")
    refuse_kind(path, text.split("\n"), "summary")
    blocks = text.rstrip("\n").split("\n\n")
    if not text.startswith(SUMMARY_MARK + "\t") or len(blocks) != 3:
        raise TableError(path, "not a twopop summary")
    head = [line.split("\t") for line in blocks[0].split("\n")]
    try:
        count = int(head[0][1])
        seeds = [int(x) for x in head[1][1:]] if head[1][0] == "seeds" else None
    except (IndexError, ValueError):
        seeds = None
    if seeds is None or len(seeds) != count:
        raise TableError(path, "summary head does not give the replicate count and seeds")
    more = dict((h[0], h[1:]) for h in head[2:])
    engine = more.pop("engine", ["exact"])
    if len(engine) != 1:
        raise TableError(path, "summary head: the engine line has no single engine")
    try:
        extra = {k: [float(x) for x in v] for k, v in more.items()}
    except ValueError:
        raise TableError(path, "summary head: a line of per-replicate values is not numbers") \
            from None
    if any(len(v) != count for v in extra.values()):
        raise TableError(path, "summary head: a line of per-replicate values does not have "
                               "one value per replicate")
    try:
        rows = pd.read_csv(io.StringIO(blocks[1]), sep="\t")
        hist = pd.read_csv(io.StringIO(blocks[2]), sep="\t")
    except (pd.errors.ParserError, pd.errors.EmptyDataError) as e:
        raise TableError(path, f"unreadable block: {e}") from None
    if len(hist) != HIST_BINS:
        raise TableError(path, f"histogram has {len(hist)} lines, expected {HIST_BINS}")
    return Summary(seeds, rows, hist, engine[0], extra)


# The summary of a cell's replicates in the long form: one row per value of
# the long tables (and per Fst of the sample spectra), its mean, standard
# error and count over the replicates, after a first line
# "# twopop-summary replicates=R engine=E seeds=S1,S2,... key=value ..."
# (with the replicates' own line's version, demes, digest, dfe, classes and a
# linked run's recombination or recombination_map).
LONG_SUMMARY_MARK = "# twopop-summary"
LONG_KEYS = ["gen", "time_ago", "deme", "other", "class", "stat"]
LONG_SUMMARY_COLUMNS = LONG_KEYS + ["mean", "se", "n"]
LONG_SUMMARY_HEADER = "\t".join(LONG_SUMMARY_COLUMNS)
# A table of the built-in model as long rows: column, deme, other, stat; the
# run's counters, each population's own statistics, then the ordered pairs
# (addburd0 is population 0's burden with population 1 as the other, as in
# a graph run's long table). segmuts counts the mutations still followed.
BUILTIN_DEMES = ("pop0", "pop1")
BUILTIN_LONG = ([(c, ".", ".", c) for c in ("totmuts", "fixmuts", "segmuts")]
                + [(f"{stat}{j}", f"pop{j}", ".", name) for j in "01"
                   for stat, name in (("pop", "size"), ("pi", "pi"), ("theta", "theta"),
                                      ("mean", "mean"))]
                + [("addburd0", "pop0", "pop1", "addburd"), ("recburd0", "pop0", "pop1", "recburd"),
                   ("addburd1", "pop1", "pop0", "addburd"), ("recburd11", "pop1", "pop0", "recburd")])


def long_of_table(table):
    """The rows of a built-in run's Table as a long table's frame (seed gen
    time_ago deme other class stat value): populations pop0 and pop1, the
    time ago from gen_in_past, every value of BUILTIN_LONG per generation."""
    rows = table.rows
    k = len(BUILTIN_LONG)
    n = len(rows)
    out = pd.DataFrame({
        "seed": np.repeat(rows["seed"].to_numpy(dtype="int64"), k),
        "gen": np.repeat(rows["absolute_gen"].to_numpy(dtype="int64"), k),
        "time_ago": np.repeat(-rows["gen_in_past"].to_numpy(dtype="int64"), k),
        "deme": np.tile([d for _, d, _, _ in BUILTIN_LONG], n),
        "other": np.tile([o for _, _, o, _ in BUILTIN_LONG], n),
        "class": "all",
        "stat": np.tile([s for _, _, _, s in BUILTIN_LONG], n),
        "value": rows[[c for c, _, _, _ in BUILTIN_LONG]].to_numpy(dtype="float64").ravel(),
    })
    out.attrs = dict(table.about)
    return out


def summarize_values(frame):
    """Mean, standard error and count over replicates of the values of a
    frame of LONG_KEYS, "replicate" and "value" (NaN values left out of a
    key's mean and count), one row per key in the order of their first
    appearance, the generations kept in order."""
    if frame.empty:
        return pd.DataFrame({**{c: pd.Series([], dtype="int64") for c in ("gen", "time_ago")},
                             **{c: pd.Series([], dtype=object) for c in LONG_KEYS[2:]},
                             "mean": pd.Series([], dtype="float64"),
                             "se": pd.Series([], dtype="float64"),
                             "n": pd.Series([], dtype="int64")})
    # Each key's values in a row of their own (NaN where a replicate has
    # none), for _mean_se, the wide summary's arithmetic.
    groups = frame.groupby(LONG_KEYS, sort=False)
    key = groups.ngroup().to_numpy()
    rank = groups.cumcount().to_numpy()
    values = np.full((rank.max() + 1, key.max() + 1), np.nan)
    values[rank, key] = frame["value"].to_numpy(dtype="float64")
    mean, se, n = (x[0] for x in _mean_se(values[:, None, :]))
    out = frame.drop_duplicates(LONG_KEYS)[LONG_KEYS].reset_index(drop=True)
    out["mean"], out["se"], out["n"] = mean, se, n
    out = out.sort_values("gen", kind="mergesort", ignore_index=True)
    return out[LONG_SUMMARY_COLUMNS].astype({"gen": "int64", "time_ago": "int64", "n": "int64"})


# The keys of a replicate's first line that every replicate of a cell shares.
SHARED_ABOUT = ("engine", "demes", "digest", "dfe", "classes", "recombination",
                "recombination_map")


def summarize_long(tables, names=None, seeds=None, engine=None):
    """The long summary of the long tables (read_long frames, or built-in
    tables through long_of_table) of the replicates of one cell: a frame of
    LONG_SUMMARY_COLUMNS whose attrs hold replicates, engine, seeds
    (comma-separated) and the first replicate's line (version, demes,
    digest, dfe, classes, recombination or recombination_map). Refuses
    (TableError) replicates of another engine, graph, digest, DFE or
    recombination than the first, and seeds as summarize does."""
    if not tables:
        raise ValueError("no replicate tables to summarize")
    names = names or [f"replicate {k + 1}" for k in range(len(tables))]
    expected = list(seeds) if seeds is not None else [None] * len(tables)
    if len(expected) != len(tables):
        raise ValueError(f"{len(expected)} seeds for {len(tables)} tables")
    first = tables[0].attrs
    got_seeds, seen, frames = [], {}, []
    for k, (name, t, want) in enumerate(zip(names, tables, expected)):
        about = dict(t.attrs)
        about.setdefault("engine", "exact")
        if engine is not None and about["engine"] != engine:
            raise TableError(name, f"made by the {about['engine']} engine, not by the {engine} "
                                   f"engine")
        for key in SHARED_ABOUT:
            if about.get(key) != dict(first, engine=first.get("engine", "exact")).get(key):
                raise TableError(name, f"its {key} is {about.get(key)}, but that of {names[0]} "
                                       f"is {first.get(key)}: not replicates of one cell")
        present = set(int(x) for x in t["seed"].unique())
        if want is None:
            if len(present) != 1:
                raise TableError(name, "no single seed in its rows to identify the run")
            want = present.pop()
        elif present - {int(want)}:
            raise TableError(name, f"seed column {sorted(present)} is not the seed {want} it "
                                   f"was run with")
        low = int(want) & 0xFFFFFFFF
        if low in seen:
            raise TableError(name, f"seed {want} repeats the seed of {seen[low]} in its low 32 "
                                   f"bits: the two replicates are the same run")
        seen[low] = name
        got_seeds.append(int(want))
        frames.append(t[LONG_KEYS + ["value"]].assign(replicate=k + 1))
    out = summarize_values(pd.concat(frames, ignore_index=True))
    out.attrs = {"replicates": str(len(tables)), "engine": first.get("engine", "exact"),
                 "seeds": ",".join(map(str, got_seeds)),
                 **{k: v for k, v in first.items() if k != "engine"}}
    return out


def write_long_summary(summary, path):
    """Writes a long summary: its first line (the attrs as key=value), the
    header, one row per key; numbers as twopop writes them (%.10g, nan)."""
    words = [f"{k}={escape_path(v) if k in PATH_KEYS else v}" for k, v in summary.attrs.items()]
    body = summary.copy()
    for c in ("mean", "se"):
        body[c] = [_fmt(float(x)) for x in body[c]]
    text = (" ".join([LONG_SUMMARY_MARK] + words) + "\n" + LONG_SUMMARY_HEADER + "\n"
            + body.to_csv(sep="\t", header=False, index=False, lineterminator="\n",
                          quoting=csv.QUOTE_NONE))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def is_long_summary(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.readline().startswith(LONG_SUMMARY_MARK + " ")


def read_long_summary(path):
    """Reads a long summary into a frame of LONG_SUMMARY_COLUMNS: gen,
    time_ago and n int64; deme, other, class and stat strings; mean and se
    float64 (nan as NaN). attrs holds its first line's key=value pairs as
    strings (replicates, engine, seeds, ...). A file that is not a whole
    long summary raises TableError naming the line."""
    text = _read_text(path, "utf-8", "a long summary")
    lines = text.split("\n")
    refuse_kind(path, lines, "long_summary")
    if not lines[0].startswith(LONG_SUMMARY_MARK + " "):
        raise TableError(path, f"not a long summary: the first line is not "
                               f"'{LONG_SUMMARY_MARK} replicates=...'")
    if len(lines) < 2 or lines[1] != LONG_SUMMARY_HEADER:
        raise TableError(path, f"not a long summary: line 2 is not the header "
                               f"'{' '.join(LONG_SUMMARY_COLUMNS)}'")
    if lines[-1] != "":
        raise TableError(path, f"truncated: line {len(lines)} has no newline at its end")
    about = _pairs(lines[0][len(LONG_SUMMARY_MARK):].split())
    classes = _classes(path, about)
    cells = _cells(path, lines[2:-1], LONG_SUMMARY_COLUMNS, 3)
    name = "a deme's name or '.'"
    _first_bad(path, 3, [
        ("gen", _matches(cells["gen"], INTEGER), "not an integer"),
        ("time_ago", _matches(cells["time_ago"], INTEGER), "not an integer"),
        ("deme", _matches(cells["deme"], rf"\.|{DEME_NAME}"), f"not {name}"),
        ("other", _matches(cells["other"], rf"\.|{DEME_NAME}"), f"not {name}"),
        ("class", cells["class"].isin(classes), f"not one of the classes {', '.join(classes)}"),
        ("stat", _matches(cells["stat"], STAT_NAME), "not a statistic's name"),
        ("mean", _matches(cells["mean"], VALUE), "not a number, nan or inf"),
        ("se", _matches(cells["se"], VALUE), "not a number, nan or inf"),
        ("n", _matches(cells["n"], r"[0-9]+"), "not a count"),
    ])
    out = pd.DataFrame({c: _integers(path, cells, c, 3) for c in ("gen", "time_ago")})
    for c in LONG_KEYS[2:]:
        out[c] = cells[c]
    for c in ("mean", "se"):
        out[c] = cells[c].astype("float64")
    out["n"] = _integers(path, cells, "n", 3)
    out.attrs = about
    return out


# The workflow's grid.tsv: a cell's parameters, the keys of a long summary's
# rows, then <stat>_mean, <stat>_se and <stat>_n of each statistic.
GRID_KEYS = ["gen", "time_ago", "deme", "other", "class"]
GRID_INT_COLUMNS = ["len", "burnin1", "burnin2", "speedup1", "speedup2", "master_seed",
                    "replicates", "gen", "time_ago"]


def read_grid(path):
    """Reads a workflow's grid.tsv into a frame: mu, s, dom and the means and
    standard errors float64, the integer arguments, gen, time_ago and the
    counts as pandas' nullable Int64, every other column (the cell, the
    models, the keys) as strings; NA as missing. TableError for a file
    without the grid's columns."""
    with open(path, encoding="utf-8", errors="replace") as f:
        head = list(itertools.islice(f, 64))
    refuse_kind(path, [line.rstrip("\n") for line in head], "grid")
    header = head[0].rstrip("\n").split("\t") if head else []
    if "cell" not in header or not all(k in header for k in GRID_KEYS):
        raise TableError(path, "not a workflow's grid.tsv: no cell, gen, deme, other and "
                               "class columns")
    kind = {}
    for c in header:
        if c in ("mu", "s", "dom") or c.endswith(("_mean", "_se")):
            kind[c] = "float64"
        elif c in GRID_INT_COLUMNS or c.endswith("_n"):
            kind[c] = "Int64"
        else:
            kind[c] = str
    missing = {c: ["NA"] for c, k in kind.items() if k != str}
    return pd.read_csv(path, sep="\t", dtype=kind, keep_default_na=False, na_values=missing,
                       quoting=csv.QUOTE_NONE)
