/*
 * Turns the text of a recombination map into an ordered list of intervals that covers the locus
 * from 0 to len without gap or overlap. recmapload reads the file and hands its text to
 * recmapparse, which runs parse over it line by line. Each interval is checked against the end of
 * the one before, so the input must already be in order. A broken rule is thrown as a maperr and
 * caught in recmapparse, which turns it into a false return, a message and an empty map.
 */
#include "sim/input/recmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sim/input/yamlin.h"

namespace
{

struct maperr {
  std::string msg;
};

[[noreturn]] void bad(size_t line, const std::string &what)
{
  throw maperr{"line " + std::to_string(line) + ": " + what};
}

// The fields of a line, split at tabs and blanks.
std::vector<std::string> fieldsof(const std::string &l)
{
  std::vector<std::string> f;
  size_t i = 0;
  while (i < l.size()) {
    // A carriage return counts as a blank, so lines ending in CRLF give the same fields as lines
    // ending in LF.
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t' || l[i] == '\r'))
      ++i;
    size_t j = i;
    while (j < l.size() && l[j] != ' ' && l[j] != '\t' && l[j] != '\r')
      ++j;
    if (j > i) f.push_back(l.substr(i, j - i));
    i = j;
  }
  return f;
}

// Whether f is a finite number in decimal or exponent form (1000, 1e6,
// 2.5e3, 1e-8), read into *v: a position (position checks that it is
// whole) or a rate.
bool readnum(const std::string &f, double *v)
{
  char *end;
  *v = strtod(f.c_str(), &end);
  // strtod must consume the whole field, so 12kb is refused; isfinite also refuses a number too
  // large for a double, such as 1e999.
  return end != f.c_str() && *end == '\0' && std::isfinite(*v) &&
         f.find_first_of("xXnN") == std::string::npos; // no hex, inf or nan
}

// A position: a whole number from 0 to INT_MAX.
int position(size_t line, const char *what, const std::string &f)
{
  double v;
  // 1e6 passes as 1000000 and 2.5 does not. The range checks below must come before the cast,
  // since converting a double outside int's range is undefined.
  if (!readnum(f, &v) || v != std::floor(v))
    bad(line, std::string(what) + " " + yamlin::clip(f) + " is not a whole number");
  if (v < 0) bad(line, std::string(what) + " " + yamlin::clip(f) + " is below 0");
  if (v > INT_MAX) bad(line, std::string(what) + " " + yamlin::clip(f) + " is beyond 2^31 - 1");
  return (int)v;
}

void parse(const std::string &text, int len, std::vector<recinterval> *map)
{
  map->clear();
  size_t line = 0, at = 0, width = 0;
  bool first = true;
  int64_t prev = 0;
  // With <=, a text ending in a newline gives one last empty line, which is skipped as blank; at
  // then passes the size and the loop ends.
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string l = text.substr(at, nl - at);
    at = nl + 1;
    ++line;
    size_t hash = l.find('#');
    if (hash != std::string::npos) l.resize(hash);
    std::vector<std::string> f = fieldsof(l);
    if (f.empty()) continue;
    double x;
    // A header: a first line whose start is not a number.
    if (first && !readnum(f[f.size() >= 3 ? f.size() - 3 : 0], &x)) {
      first = false;
      continue;
    }
    first = false;
    if (f.size() != 3 && f.size() != 4)
      bad(line, "has " + std::to_string(f.size()) +
                    " fields, not start end rate (or chrom start end rate)");
    if (width && f.size() != width)
      bad(line, "has " + std::to_string(f.size()) + " fields where the lines before have " +
                    std::to_string(width));
    width = f.size();
    size_t o = f.size() - 3;
    recinterval r;
    r.start = position(line, "start", f[o]);
    r.end = position(line, "end", f[o + 1]);
    if (!readnum(f[o + 2], &r.rate))
      bad(line, "rate " + yamlin::clip(f[o + 2]) + " is not a number");
    if (!(r.rate >= 0.0 && r.rate <= 0.5))
      bad(line, "rate " + yamlin::clip(f[o + 2]) +
                    " is outside [0, 0.5] (a probability per gap and generation)");
    if (r.end <= r.start)
      bad(line, "end " + std::to_string(r.end) + " is not above start " + std::to_string(r.start));
    // For len above 0 the first interval, which must start at 0, is always stored, so an empty map
    // means that none came before.
    if (map->empty() && r.start != 0)
      bad(line, "the map starts at " + std::to_string(r.start) + ", not at 0, the locus's start");
    if (!map->empty()) {
      if (r.start < prev)
        bad(line, "start " + std::to_string(r.start) + " is before the end of the interval " +
                      "before, " + std::to_string(prev) +
                      " (intervals overlap or are out of order)");
      if (r.start > prev)
        bad(line, "start " + std::to_string(r.start) + " leaves a gap after the interval before, " +
                      "which ends at " + std::to_string(prev));
    }
    // prev keeps the end as written, not cut at len, so intervals past the locus are still checked
    // for order. With len 1000, the intervals 0-600, 600-1500 and 1500-2000 store [0, 600) and
    // [600, 1000) and drop the third.
    prev = r.end;
    if (r.start < len) map->push_back({r.start, std::min(r.end, len), r.rate});
  }
  // A text without intervals ends here too, with prev still 0.
  if (prev < len)
    throw maperr{"the map ends at " + std::to_string(prev) + ", before the locus's end, len " +
                 std::to_string(len)};
}

} // namespace

bool recmapparse(const std::string &text, int len, std::vector<recinterval> *map,
                 std::string *err)
{
  try {
    parse(text, len, map);
    return true;
  } catch (const maperr &e) {
    *err = e.msg;
  }
  // parse may have stored intervals before it threw.
  map->clear();
  return false;
}

bool recmapload(const char *path, int len, std::vector<recinterval> *map, std::string *err)
{
  std::string text;
  // readtext has already put the path in its message, so only parse errors get the prefix below.
  if (!yamlin::readtext(path, &text, err)) return false;
  if (recmapparse(text, len, map, err)) return true;
  *err = std::string(path) + ": " + *err;
  return false;
}
