// Reading the general model's YAML files: the typing of scalars, keys and
// types checked, one-line messages (sim/input/yamlin.h).
#include "sim/input/yamlin.h"

#include <dirent.h>
#include <sys/stat.h>
#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/quote.h"

namespace yamlin
{

// Ends the reading by throwing err. at is the place in the document that the message starts with;
// an empty at leaves the message without a prefix.
void bad(const std::string &at, const std::string &what)
{
  throw err{at.empty() ? what : at + ": " + what};
}

// Decodes the character at *i, which must be below s.size(), and moves *i past it. On a malformed
// sequence it returns -1 with *i just one byte on, so a caller's loop always advances and can
// report that byte alone. For example, c3 a9 gives 3 << 6 | 0x29 = 0xe9.
long utf8next(const std::string &s, size_t *i)
{
  const unsigned char *p = (const unsigned char *)s.data();
  size_t n = s.size(), k = *i;
  unsigned c = p[k++];
  *i = k;
  if (c < 0x80) return c;
  // The length of the sequence and the smallest value it may encode.
  int more;
  unsigned long v, lo;
  // 0x80 to 0xbf only continue a sequence, and 0xc0 and 0xc1 could only start an overlong one, so
  // no branch takes them as a first byte.
  if (c >= 0xc2 && c <= 0xdf) {
    more = 1, v = c & 0x1f, lo = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    more = 2, v = c & 0x0f, lo = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    more = 3, v = c & 0x07, lo = 0x10000;
  } else {
    return -1;
  }
  for (int j = 0; j < more; ++j, ++k) {
    if (k >= n || (p[k] & 0xc0) != 0x80) return -1;
    v = v << 6 | (p[k] & 0x3f);
  }
  // lo refuses overlong forms: e0 80 af decodes to 0x2f, below 0x800. Surrogates and values above
  // 0x10ffff are not characters either.
  if (v < lo || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return -1;
  *i = k;
  return (long)v;
}

void needutf8(const std::string &s, const std::string &at, const std::string &field)
{
  for (size_t i = 0; i < s.size();) {
    size_t b = i;
    if (utf8next(s, &i) < 0) {
      char buf[64];
      snprintf(buf, sizeof buf, " is not UTF-8 text (byte 0x%02x at byte %zu)", (unsigned char)s[b],
               b + 1);
      bad(at, field + buf);
    }
  }
}

// Makes s fit a one-line message: control characters and bytes that are not UTF-8 become escapes,
// other characters are copied whole, and a shortened text ends with its full size in bytes.
std::string clip(const std::string &s)
{
  size_t n = s.size(), end = quotecut(s.data(), n);
  std::string o;
  for (size_t i = 0; i < end;) {
    size_t b = i;
    long c = utf8next(s, &i);
    // Stepping back to b + 1 writes the cut character's remaining bytes as \x escapes one by one,
    // and nothing past end is shown.
    if (i > end) c = -1, i = b + 1; // a character cut at the end
    char buf[24];
    if (c < 0) {
      snprintf(buf, sizeof buf, "\\x%02x", (unsigned char)s[b]);
    } else if (c == '\n' || c == '\t' || c == '\r') {
      snprintf(buf, sizeof buf, "\\%c", c == '\n' ? 'n' : c == '\t' ? 't' : 'r');
    } else if (c < 0x20 || c == 0x7f) {
      snprintf(buf, sizeof buf, "\\x%02lx", c);
    } else if (c >= 0x80 && c <= 0x9f) {
      snprintf(buf, sizeof buf, "\\u%04lx", c);
    } else {
      o.append(s, b, i - b);
      continue;
    }
    o += buf;
  }
  if (end < n) o += "... (" + std::to_string(n) + " bytes)";
  return o;
}

// Twelve significant digits hide the rounding of a sum: 0.1 + 0.2 prints as 0.3.
std::string sumtext(double x)
{
  char buf[32];
  snprintf(buf, sizeof buf, "%.12g", x);
  return buf;
}

std::string num(double x)
{
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Below 2^53 a whole number is written out in full, 100000 rather than to_chars' shorter 1e+05.
  // Other values get the shortest text that reads back as the same double.
  if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0) {
    snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Moves p past a run of digits and tells whether there was one.
static bool digits(const char *&p)
{
  const char *q = p;
  while (*p >= '0' && *p <= '9')
    ++p;
  return p > q;
}

bool oneof(const std::string &s, std::initializer_list<const char *> words)
{
  for (const char *w : words)
    if (s == w) return true;
  return false;
}

bool infword(const std::string &s)
{
  size_t i = s[0] == '+' || s[0] == '-';
  return oneof(s.substr(i), {".inf", ".Inf", ".INF"});
}

bool nanword(const std::string &s) { return oneof(s, {".nan", ".NaN", ".NAN"}); }

// The type of a node by its spelling, which getnum, getstr and describe all go by, so that a
// message names the same type that the check saw.
int kind(const YAML::Node &n)
{
  if (n.IsSequence()) return tlist;
  if (n.IsMap()) return tmap;
  if (!n.IsScalar()) return tnull;
  // yaml-cpp gives a plain scalar the tag "?". A quoted or explicitly tagged one has another, so
  // "12" in quotes is a string.
  if (n.Tag() != "?") return tstr;
  const std::string &s = n.Scalar();
  if (oneof(s, {"true", "True", "TRUE", "false", "False", "FALSE"})) return tbool;
  if (oneof(s, {"", "~", "null", "Null", "NULL"})) return tnull;
  if (infword(s) || nanword(s)) return tfloat;
  const char *p = s.c_str();
  if (*p == '+' || *p == '-') ++p;
  // The number's form is an optional sign, digits with an optional point, and an optional
  // exponent. 5 is an integer; 5., .5 and 1e5 are floats; a lone point, 1e and 0x10 are strings.
  bool whole = digits(p);
  if (whole && !*p) return tint;
  bool frac = false;
  if (*p == '.') {
    ++p;
    frac = digits(p);
  }
  if (!whole && !frac) return tstr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!digits(p)) return tstr;
  }
  return *p ? tstr : tfloat;
}

std::string describe(const YAML::Node &n)
{
  switch (kind(n)) {
  case tnull:
    return "null";
  case tbool:
    return "the boolean " + n.Scalar();
  case tint:
  case tfloat:
    return "the number " + clip(n.Scalar());
  case tstr:
    return "the string \"" + clip(n.Scalar()) + "\"";
  case tlist:
    return "a list";
  default:
    return "a mapping";
  }
}

void needmap(const YAML::Node &n, const std::string &at)
{
  if (!n.IsMap()) throw err{at + " must be a mapping, not " + describe(n)};
}

// Every key of the mapping m is one of known, and none is given twice.
void checkkeys(const YAML::Node &m, const std::string &at,
               std::initializer_list<const char *> known, const char *whole)
{
  std::vector<std::string> seen;
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (!it->first.IsScalar()) bad(at, "a key is " + describe(it->first) + ", not a name");
    const std::string &key = it->first.Scalar();
    if (!oneof(key, known)) {
      if (at.empty()) bad("", "unknown key '" + clip(key) + "' in " + whole);
      bad(at, "unknown key '" + clip(key) + "'");
    }
    // The key needs no clip here: it has just been found among the known names.
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      bad(at, "key '" + key + "' is given twice");
    seen.push_back(key);
  }
}

double getnum(const YAML::Node &n, const std::string &at, const std::string &field)
{
  // kind takes this word for a string, so it is accepted before the type check; num writes
  // infinity the same way.
  if (n.IsScalar() && n.Scalar() == "Infinity") return INFINITY;
  int k = kind(n);
  if (k != tint && k != tfloat) bad(at, field + " must be a number, not " + describe(n));
  const std::string &s = n.Scalar();
  if (infword(s)) return s[0] == '-' ? -INFINITY : INFINITY;
  if (nanword(s)) bad(at, field + " is " + s + ", not a number");
  errno = 0;
  double x = strtod(s.c_str(), nullptr);
  // strtod may also set ERANGE for a number too close to 0. Only overflow is refused: 1e400 fails,
  // while 1e-400 is read as 0 or a tiny value.
  if (errno == ERANGE && std::isinf(x)) bad(at, field + " " + clip(s) + " is too large");
  return x;
}

std::string getstr(const YAML::Node &n, const std::string &at, const std::string &field)
{
  // A plain 12, true or null is refused here; it has to be quoted to count as a string.
  if (kind(n) != tstr) bad(at, field + " must be a string, not " + describe(n));
  needutf8(n.Scalar(), at, field);
  return n.Scalar();
}

void needlist(const YAML::Node &n, const std::string &at, const std::string &field)
{
  if (!n.IsSequence()) bad(at, field + " must be a list, not " + describe(n));
}

// yaml-cpp counts lines and columns from 0, the messages from 1.
static std::string lineat(long line, long column)
{
  return "line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1);
}

// The column of a tab in the leading blanks of line l of the text (from
// 0), or -1.
static long indenttab(const std::string &text, long l)
{
  size_t b = 0;
  for (long k = 0; k < l; ++k) {
    b = text.find('\n', b);
    if (b == std::string::npos) return -1;
    ++b;
  }
  for (size_t i = b; i < text.size() && (text[i] == ' ' || text[i] == '\t'); ++i)
    if (text[i] == '\t') return (long)(i - b);
  return -1;
}

std::string syntaxmsg(const YAML::Exception &e, const std::string &text)
{
  // yaml-cpp reports a tab that indents a line as whatever it then cannot
  // read, on that line or the next.
  for (long l : {(long)e.mark.line, (long)e.mark.line - 1}) {
    // For an error on the first line, the line before it is -1 and is passed over.
    long c = l >= 0 ? indenttab(text, l) : -1;
    if (c >= 0) return lineat(l, c) + ": a tab in the indentation (YAML indents with spaces only)";
  }
  // clipped: yaml-cpp quotes the character it could not read, a newline too.
  return lineat(e.mark.line, e.mark.column) + ": " + clip(e.msg);
}

namespace
{

// The events of a document's parse, counted as the nodes would be built
// with every alias expanded: the depth, the aliases and the expanded size
// (a node counts 1, a scalar also its bytes).
struct scan : YAML::EventHandler {
  // A list or mapping still being read; its size and height grow as its children end. anchor is 0
  // when it has none.
  struct frame {
    YAML::anchor_t anchor;
    long size;
    int height;
  };
  struct anchored {
    std::string name;
    long size = 0;
    int height = 0;
    bool open = false;
  };
  std::vector<frame> stack;
  std::vector<anchored> anchors; // by yaml-cpp's anchor number
  std::string pending;           // the name of the anchor of the next node
  // added sums the sizes of the nodes that aliases stand for, over the whole document.
  long aliases = 0, added = 0;

  [[noreturn]] static void refuse(const YAML::Mark &m, const std::string &what)
  {
    throw err{lineat(m.line, m.column) + ": " + what};
  }
  // The reference holds only until the next call, which may resize the vector.
  anchored &named(YAML::anchor_t a)
  {
    if (a >= anchors.size()) anchors.resize(a + 1);
    return anchors[a];
  }
  // A whole node of this size and height at the current depth.
  void node(long size, int height)
  {
    // The document's root has no parent to add to.
    if (stack.empty()) return;
    stack.back().size += size;
    stack.back().height = std::max(stack.back().height, height + 1);
  }
  void leaf(YAML::anchor_t a, long size)
  {
    if (a) named(a) = {pending, size, 1, false};
    node(size, 1);
  }
  void open(const YAML::Mark &m, YAML::anchor_t a)
  {
    // Throwing from the event stops yaml-cpp's own descent at this depth too.
    if ((int)stack.size() + 1 > maxdepth)
      refuse(m, "nesting deeper than " + std::to_string(maxdepth) + " levels");
    // The anchor stays open until close, so an alias met meanwhile must lie inside the node it
    // names.
    if (a) named(a) = {pending, 0, 0, true};
    stack.push_back({a, 1, 1});
  }
  // Records the finished size and height for later aliases, then adds them to the parent. The list
  // [1, 22] has size 1 + 2 + 3 = 6 and height 2.
  void close()
  {
    frame f = stack.back();
    stack.pop_back();
    if (f.anchor) {
      anchored &x = named(f.anchor);
      x.size = f.size;
      x.height = f.height;
      x.open = false;
    }
    node(f.size, f.height);
  }

  void OnDocumentStart(const YAML::Mark &) override {}
  void OnDocumentEnd() override {}
  void OnAnchor(const YAML::Mark &, const std::string &name) override { pending = name; }
  void OnNull(const YAML::Mark &, YAML::anchor_t a) override { leaf(a, 1); }
  void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t a,
                const std::string &value) override
  {
    leaf(a, 1 + (long)value.size());
  }
  void OnAlias(const YAML::Mark &m, YAML::anchor_t a) override
  {
    const anchored &x = named(a);
    std::string what = "alias *" + clip(x.name);
    if (x.open) refuse(m, what + " is inside the node it names (a cycle)");
    if (++aliases > maxaliases)
      refuse(m, what + ": more than " + std::to_string(maxaliases) + " aliases");
    if ((int)stack.size() + x.height > maxdepth)
      refuse(m, what + " nests deeper than " + std::to_string(maxdepth) + " levels");
    // x.size already includes the aliases inside the named node, so repeated doubling is counted
    // in full: with a = [1, 22] of size 6, b = [*a, *a] has 13 and [*b, *b] has 27, and added
    // reaches 6 + 6 + 13 + 13 = 38.
    added += x.size;
    if (added > maxexpand)
      refuse(m, what + ": the aliases expand the document by more than " +
                    std::to_string(maxexpand) + " nodes and bytes");
    node(x.size, x.height);
  }
  void OnSequenceStart(const YAML::Mark &m, const std::string &, YAML::anchor_t a,
                       YAML::EmitterStyle::value) override
  {
    open(m, a);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark &m, const std::string &, YAML::anchor_t a,
                  YAML::EmitterStyle::value) override
  {
    open(m, a);
  }
  void OnMapEnd() override { close(); }
};

} // namespace

// Parses the text twice. The first pass builds no nodes and throws err when a limit is passed, so
// it must come before YAML::Load builds the tree. Syntax errors leave as yaml-cpp's own
// exceptions, which syntaxmsg can word.
YAML::Node loaddoc(const std::string &text)
{
  std::istringstream in(text);
  YAML::Parser p(in);
  scan s;
  p.HandleNextDocument(s);
  return YAML::Load(text);
}

static std::string modelsdir()
{
  const char *env = getenv("TWOPOP_MODELS");
  return env && *env ? env : TWOPOP_MODELS_DIR;
}

// stat follows links, so a link to a model is found by its name, while modelnames uses lstat and
// leaves it out of the list.
static bool isfile(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The models of a folder, for a message: the names of its .yaml files that
// are not links, sorted.
static std::string modelnames(const std::string &dir)
{
  DIR *dp = opendir(dir.c_str());
  // The reason takes the place of the list in modelfind's message.
  if (!dp) return strerror(errno);
  std::vector<std::string> v;
  while (const dirent *e = readdir(dp)) {
    std::string f = e->d_name;
    struct stat st;
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".yaml") == 0 &&
        lstat((dir + "/" + f).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      v.push_back(f.substr(0, f.size() - 5));
  }
  closedir(dp);
  std::sort(v.begin(), v.end());
  std::string o;
  for (const std::string &n : v)
    o += (o.empty() ? "" : ", ") + n;
  return o.empty() ? "it holds none" : "it holds " + o;
}

bool modelfind(const char *name, const char *sub, const char *what, std::string *path,
               std::string *err)
{
  struct stat st;
  // An existing path wins over a model of the same name, and need not be a regular file.
  if (stat(name, &st) == 0) {
    *path = name;
    return true;
  }
  std::string dir = modelsdir() + (*sub ? "/" : "") + sub;
  // A name with a slash is tried only as a path; a bare one is tried in the folder as written,
  // then with .yaml added.
  if (*name && !strchr(name, '/'))
    for (const char *ext : {"", ".yaml"})
      if (isfile(dir + "/" + name + ext)) {
        *path = dir + "/" + name + ext;
        return true;
      }
  *err = clip(name) + ": no such file, nor " + what + " of " + dir + " (" + modelnames(dir) + ")";
  return false;
}

bool readtext(const char *path, std::string *text, std::string *msg)
{
  text->clear();
  FILE *f = fopen(path, "rb");
  int e = 0;
  if (!f) {
    e = errno;
  } else {
    char buf[65536];
    size_t n;
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart. errno
    // is saved before fclose, which may change it.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      text->append(buf, n);
    if (ferror(f)) e = errno;
    fclose(f);
  }
  if (!e) return true;
  *msg = std::string(path) + ": " + strerror(e);
  return false;
}

} // namespace yamlin
