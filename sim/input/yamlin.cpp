// Reading the general model's YAML files: the typing of scalars, keys and
// types checked, one-line messages (sim/graph/yamlin.h).
#include "sim/input/yamlin.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace yamlin
{

void bad(const std::string &at, const std::string &what)
{
  throw err{at.empty() ? what : at + ": " + what};
}

std::string num(double x)
{
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0) {
    snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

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

int kind(const YAML::Node &n)
{
  if (n.IsSequence()) return tlist;
  if (n.IsMap()) return tmap;
  if (!n.IsScalar()) return tnull;
  if (n.Tag() != "?") return tstr;
  const std::string &s = n.Scalar();
  if (oneof(s, {"true", "True", "TRUE", "false", "False", "FALSE"})) return tbool;
  if (oneof(s, {"", "~", "null", "Null", "NULL"})) return tnull;
  if (infword(s) || nanword(s)) return tfloat;
  const char *p = s.c_str();
  if (*p == '+' || *p == '-') ++p;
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
    return "the number " + n.Scalar();
  case tstr:
    return "the string \"" + n.Scalar() + "\"";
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
      if (at.empty()) bad("", "unknown key '" + key + "' in " + whole);
      bad(at, "unknown key '" + key + "'");
    }
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      bad(at, "key '" + key + "' is given twice");
    seen.push_back(key);
  }
}

double getnum(const YAML::Node &n, const std::string &at, const std::string &field)
{
  if (n.IsScalar() && n.Scalar() == "Infinity") return INFINITY;
  int k = kind(n);
  if (k != tint && k != tfloat) bad(at, field + " must be a number, not " + describe(n));
  const std::string &s = n.Scalar();
  if (infword(s)) return s[0] == '-' ? -INFINITY : INFINITY;
  if (nanword(s)) bad(at, field + " is " + s + ", not a number");
  errno = 0;
  double x = strtod(s.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(x)) bad(at, field + " " + s + " is too large");
  return x;
}

std::string getstr(const YAML::Node &n, const std::string &at, const std::string &field)
{
  if (kind(n) != tstr) bad(at, field + " must be a string, not " + describe(n));
  return n.Scalar();
}

void needlist(const YAML::Node &n, const std::string &at, const std::string &field)
{
  if (!n.IsSequence()) bad(at, field + " must be a list, not " + describe(n));
}

std::string syntaxmsg(const YAML::Exception &e)
{
  return "line " + std::to_string(e.mark.line + 1) + ", column " +
         std::to_string(e.mark.column + 1) + ": " + e.msg;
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
