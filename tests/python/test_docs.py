"""The README and the pages of docs/ do not rot: every link to a file of the
tree leads to one that exists (and to a heading of it, for an anchor into a
page), and the README links every page of docs/."""

import glob
import os
import re

import pytest

from conftest import ROOT

PAGES = ["README.md"] + sorted(os.path.relpath(p, ROOT)
                               for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))

LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\n\n).)+?\1", re.S)
LIST_ITEM = re.compile(r"^\s*(?:[-*+]|\d+\.)\s")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines that Markdown renders as text; the lines of fenced blocks
    and of indented code blocks become blank. An indented block counts as
    code after a blank line unless a list item (or its indented
    continuation) came before the blank, where the same indentation
    continues the item."""
    out = []
    fence = None
    in_list = False
    code = False
    blank_before = True
    for line in text.split("\n"):
        stripped = line.lstrip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            out.append("")
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = stripped[:3]
            out.append("")
            continue
        if not stripped:
            blank_before = True
            out.append("")
            continue
        indent = len(line) - len(stripped)
        if indent >= 4 and (code or (blank_before and not in_list)):
            code = True
            blank_before = False
            out.append("")
            continue
        code = False
        if LIST_ITEM.match(line):
            in_list = True
        elif indent < 2:
            in_list = False
        blank_before = False
        out.append(line)
    return out


def links(text):
    """The targets of the inline links and images of the text, a link's text
    free to run over lines as it may in Markdown."""
    prose = CODE_SPAN.sub("`c`", "\n".join(prose_lines(text)))
    return [m.group(1) for m in LINK.finditer(prose)]


def slug(heading):
    """The anchor GitHub gives a heading: its text without markup, in lower
    case, every character but letters, digits, '_', '-' and blanks dropped,
    blanks as '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading).replace("`", "")
    return re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")


def anchors(text):
    """Every heading's anchor; a repeated one gets -1, -2, ... as on GitHub."""
    seen = {}
    out = set()
    for line in prose_lines(text):
        m = HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        out.add(base if n == 0 else f"{base}-{n}")
    return out


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        return f.read()


def targets(page):
    """(link, file it leads to or None for an outside address, anchor)."""
    for link in links(read(page)):
        if re.match(r"^[a-z][a-z0-9+.-]*:", link):
            yield link, None, None
            continue
        path, _, anchor = link.partition("#")
        where = os.path.normpath(os.path.join(ROOT, os.path.dirname(page), path)) if path \
            else os.path.join(ROOT, page)
        yield link, where, anchor


# Headings and their anchors as GitHub renders them (worked out by hand from
# its rule: lower case, punctuation dropped, blanks as hyphens).
SLUGS = [
    ("The locus: independent sites", "the-locus-independent-sites"),
    ("The exact engine's paths", "the-exact-engines-paths"),
    ("Demographies (Demes graphs)", "demographies-demes-graphs"),
    ("The `dfe` folder, and `--dfe`", "the-dfe-folder-and---dfe"),
    ("Time and the steps", "time-and-the-steps"),
]


@pytest.mark.parametrize("heading,anchor", SLUGS)
def test_slug_is_githubs(heading, anchor):
    assert slug(heading) == anchor


def test_links_leave_out_code():
    text = "\n".join([
        "A [page](docs/a.md) and ![a figure](docs/f.png \"title\"), `[not](code.md)`.",
        "",
        "    [indented](code.md)",
        "    x[i](y)",
        "",
        "```",
        "[fenced](code.md)",
        "```",
        "- an item with [a link](b.md) and [one over",
        "  two lines](d.md), `code over",
        "  two lines [x](code.md)`",
        "",
        "    its [continuation](c.md#part)",
        "",
        "After the list, [an address](https://example.org) and [a heading](#here).",
    ])
    assert links(text) == ["docs/a.md", "docs/f.png", "b.md", "d.md", "c.md#part",
                           "https://example.org", "#here"]


@pytest.mark.parametrize("page", PAGES)
def test_every_link_into_the_tree_exists(page):
    bad = []
    for link, where, anchor in targets(page):
        if where is None:
            continue
        if os.path.isabs(link) or os.path.relpath(where, ROOT).startswith(".."):
            bad.append(f"{link}: outside the tree, or not relative")
        elif not os.path.exists(where):
            bad.append(f"{link}: no such file")
        elif anchor and where.endswith(".md"):
            with open(where, encoding="utf-8") as f:
                if anchor not in anchors(f.read()):
                    bad.append(f"{link}: no heading #{anchor} in {os.path.relpath(where, ROOT)}")
    assert not bad, f"{page}: " + "; ".join(bad)


def test_readme_links_every_page():
    linked = {os.path.relpath(where, ROOT) for _, where, _ in targets("README.md") if where}
    pages = [p for p in PAGES if p.startswith("docs" + os.sep)]
    assert pages, "no pages in docs/"
    assert [p for p in pages if p not in linked] == []
