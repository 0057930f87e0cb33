// The Demes reader: YAML text -> a fully resolved, validated graph.
// yaml-cpp only tokenizes; the typing of scalars, the resolution of
// defaults and inherited values and every consistency rule are here.
#include "sim/input/demes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "sim/input/demesjson.h"
#include "sim/input/xid.h"
#include "sim/input/yamlin.h"

namespace
{

using namespace yamlin;

// Proportions must sum to 1 and rates into a deme to at most 1, within this.
const double tol = 1e-9;

// The ranges a number may take, by what it is.
enum { rsize, rrate, rprop, rstart, rend, rtime, rgen };

void checkrange(double x, int range, const std::string &at, const std::string &field)
{
  std::string v = field + " " + num(x);
  // Only a deme's or a migration's start_time may be infinite.
  if (std::isinf(x) && !(range == rstart && x > 0)) bad(at, v + " is not finite");
  switch (range) {
  case rrate:
    if (x < 0 || x > 1) bad(at, v + " is not between 0 and 1");
    break;
  case rend:
    if (x < 0) bad(at, v + " is below 0");
    break;
  case rprop:
    if (x > 1) bad(at, v + " is above 1");
    [[fallthrough]];
  default:
    if (x <= 0) bad(at, v + " is not above 0");
  }
}

std::optional<double> optnum(const YAML::Node &m, const char *key, int range, const std::string &at)
{
  const YAML::Node n = m[key];
  if (!n) return std::nullopt;
  double x = getnum(n, at, key);
  checkrange(x, range, at, key);
  return x;
}

std::optional<std::string> optstr(const YAML::Node &m, const char *key, const std::string &at)
{
  const YAML::Node n = m[key];
  if (!n) return std::nullopt;
  return getstr(n, at, key);
}

std::optional<std::vector<std::string>> optstrs(const YAML::Node &m, const char *key,
                                                const std::string &at)
{
  const YAML::Node n = m[key];
  if (!n) return std::nullopt;
  needlist(n, at, key);
  std::vector<std::string> v;
  for (const YAML::Node &e : n)
    v.push_back(getstr(e, at, key + ("[" + std::to_string(v.size()) + "]")));
  return v;
}

std::optional<std::vector<double>> optnums(const YAML::Node &m, const char *key, int range,
                                           const std::string &at)
{
  const YAML::Node n = m[key];
  if (!n) return std::nullopt;
  needlist(n, at, key);
  std::vector<double> v;
  for (const YAML::Node &e : n) {
    std::string field = key + ("[" + std::to_string(v.size()) + "]");
    double x = getnum(e, at, field);
    checkrange(x, range, at, field);
    v.push_back(x);
  }
  return v;
}

template <class T> void fill(std::optional<T> &a, const std::optional<T> &b)
{
  if (!a) a = b;
}

// The fields as written (in an entry or in a defaults section), each checked
// for its type and range; resolution fills in what is missing.
struct epochin {
  std::optional<double> end_time, start_size, end_size, selfing_rate, cloning_rate;
  std::optional<std::string> size_function;
};

struct demein {
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> ancestors;
  std::optional<std::vector<double>> proportions;
  std::optional<double> start_time;
};

struct migin {
  std::optional<std::string> source, dest;
  std::optional<std::vector<std::string>> demes;
  std::optional<double> start_time, end_time, rate;
};

struct pulsein {
  std::optional<std::vector<std::string>> sources;
  std::optional<std::string> dest;
  std::optional<double> time;
  std::optional<std::vector<double>> proportions;
};

epochin readepoch(const YAML::Node &m, const std::string &at)
{
  needmap(m, at);
  checkkeys(
      m, at,
      {"end_time", "start_size", "end_size", "size_function", "cloning_rate", "selfing_rate"});
  epochin e;
  e.end_time = optnum(m, "end_time", rend, at);
  e.start_size = optnum(m, "start_size", rsize, at);
  e.end_size = optnum(m, "end_size", rsize, at);
  e.size_function = optstr(m, "size_function", at);
  e.cloning_rate = optnum(m, "cloning_rate", rrate, at);
  e.selfing_rate = optnum(m, "selfing_rate", rrate, at);
  return e;
}

void fillepoch(epochin &e, const epochin &d)
{
  fill(e.end_time, d.end_time);
  fill(e.start_size, d.start_size);
  fill(e.end_size, d.end_size);
  fill(e.size_function, d.size_function);
  fill(e.cloning_rate, d.cloning_rate);
  fill(e.selfing_rate, d.selfing_rate);
}

// The deme fields that a defaults section may also give.
demein readdemein(const YAML::Node &m, const std::string &at)
{
  demein d;
  d.description = optstr(m, "description", at);
  d.ancestors = optstrs(m, "ancestors", at);
  d.proportions = optnums(m, "proportions", rprop, at);
  d.start_time = optnum(m, "start_time", rstart, at);
  return d;
}

// Symmetric (demes) and asymmetric (source, dest) migration do not mix.
void migmode(const migin &g, const std::string &at)
{
  if (g.demes && (g.source || g.dest))
    bad(at, "demes (symmetric migration) cannot be given with source or dest");
}

migin readmig(const YAML::Node &m, const std::string &at)
{
  needmap(m, at);
  checkkeys(m, at, {"source", "dest", "demes", "start_time", "end_time", "rate"});
  migin g;
  g.source = optstr(m, "source", at);
  g.dest = optstr(m, "dest", at);
  g.demes = optstrs(m, "demes", at);
  g.start_time = optnum(m, "start_time", rstart, at);
  g.end_time = optnum(m, "end_time", rend, at);
  g.rate = optnum(m, "rate", rrate, at);
  if (g.demes && g.demes->size() < 2) bad(at, "demes must list at least two demes");
  return g;
}

pulsein readpulse(const YAML::Node &m, const std::string &at)
{
  needmap(m, at);
  checkkeys(m, at, {"sources", "dest", "time", "proportions"});
  pulsein p;
  p.sources = optstrs(m, "sources", at);
  p.dest = optstr(m, "dest", at);
  p.time = optnum(m, "time", rtime, at);
  p.proportions = optnums(m, "proportions", rprop, at);
  return p;
}

// What can be checked of a pulse's lists alone, in a pulse or in the
// defaults before any pulse uses them.
void pulselists(const pulsein &p, const std::string &at)
{
  if (p.sources) {
    if (p.sources->empty()) bad(at, "sources must list at least one deme");
    std::unordered_set<std::string> seen;
    for (const std::string &s : *p.sources)
      if (!seen.insert(s).second) bad(at, "sources: " + clip(s) + " is listed twice");
  }
  if (p.proportions) {
    if (p.proportions->empty()) bad(at, "proportions must list at least one value");
    double sum = 0;
    for (double x : *p.proportions)
      sum += x;
    if (sum > 1 + tol) bad(at, "proportions sum to " + sumtext(sum) + ", above 1");
  }
}

struct defaultsin {
  epochin epoch;
  demein deme;
  migin migration;
  pulsein pulse;
};

defaultsin readdefaults(const YAML::Node &doc)
{
  defaultsin d;
  const YAML::Node m = doc["defaults"];
  if (!m) return d;
  needmap(m, "defaults");
  checkkeys(m, "defaults", {"epoch", "migration", "pulse", "deme"});
  if (m["epoch"]) d.epoch = readepoch(m["epoch"], "defaults: epoch");
  if (m["migration"]) {
    d.migration = readmig(m["migration"], "defaults: migration");
    migmode(d.migration, "defaults: migration");
  }
  if (m["pulse"]) {
    d.pulse = readpulse(m["pulse"], "defaults: pulse");
    pulselists(d.pulse, "defaults: pulse");
  }
  if (m["deme"]) {
    const YAML::Node n = m["deme"];
    needmap(n, "defaults: deme");
    checkkeys(n, "defaults: deme", {"description", "ancestors", "proportions", "start_time"});
    d.deme = readdemein(n, "defaults: deme");
  }
  return d;
}

// Whether the code point c is in one of the ranges of a table of xid.h.
template <size_t N> bool intable(const unsigned (&t)[N][2], long c)
{
  size_t lo = 0, hi = N; // the ranges before lo start at or below c
  while (lo < hi) {
    size_t m = (lo + hi) / 2;
    if ((long)t[m][0] <= c)
      lo = m + 1;
    else
      hi = m;
  }
  return lo > 0 && c <= (long)t[lo - 1][1];
}

// A Python identifier, as str.isidentifier() decides: UTF-8 text of an
// XID_Start character or '_', then XID_Continue characters.
bool identifier(const std::string &s)
{
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    bool first = i == 0;
    long c = utf8next(s, &i);
    if (c < 0 || !(first ? intable(xidstart, c) : intable(xidcont, c))) return false;
  }
  return true;
}

// The graph as it is resolved, with its demes by name.
struct resolving {
  demesgraph *g;
  std::unordered_map<std::string, int> index;
  // The deme of this name, or -1.
  int find(const std::string &name) const
  {
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
  }
};

double demend(const demesdeme &d) { return d.epochs.back().end_time; }

// The existence of a deme as the format writes it: (start_time, end_time].
std::string span(const demesdeme &d)
{
  return "(" + num(d.start_time) + ", " + num(demend(d)) + "]";
}

void resolveepochs(const YAML::Node &m, const std::string &at, const epochin &topdef, demesdeme *d)
{
  // Deme-level defaults win over the top-level ones, field by field.
  epochin def;
  if (m["defaults"]) {
    const YAML::Node n = m["defaults"];
    needmap(n, at + ": defaults");
    checkkeys(n, at + ": defaults", {"epoch"});
    if (n["epoch"]) def = readepoch(n["epoch"], at + ": defaults: epoch");
  }
  fillepoch(def, topdef);

  // Without epochs, one epoch of defaults alone.
  // (A yaml-cpp node assigns through its reference: so constructed, not assigned.)
  const YAML::Node list = m["epochs"] ? m["epochs"] : YAML::Load("[{}]");
  needlist(list, at, "epochs");
  if (list.size() == 0) bad(at, "epochs is empty: a deme must have at least one epoch");
  size_t count = list.size(), k = 0;
  for (const YAML::Node &n : list) {
    std::string eat = at + ": epochs[" + std::to_string(k) + "]";
    epochin e = readepoch(n, eat);
    fillepoch(e, def);
    double start = k == 0 ? d->start_time : d->epochs.back().end_time;
    if (!e.end_time) {
      if (k + 1 < count) bad(eat, "end_time must be given (only the last epoch ends at 0)");
      e.end_time = 0;
    }
    if (!(*e.end_time < start))
      bad(eat, "end_time " + num(*e.end_time) + " is not below start_time " + num(start));
    // Sizes: a first epoch takes either size for both; a later one starts
    // at the size the previous one ended with.
    if (k == 0) {
      if (!e.start_size && !e.end_size) bad(eat, "start_size or end_size must be given");
      fill(e.start_size, e.end_size);
    } else {
      fill(e.start_size, std::optional<double>(d->epochs.back().end_size));
    }
    fill(e.end_size, e.start_size);
    double s0 = *e.start_size, s1 = *e.end_size;
    if (std::isinf(start) && s0 != s1)
      bad(eat, "start_size " + num(s0) + " and end_size " + num(s1) +
                   " differ in an epoch that starts at Infinity");
    fill(e.size_function, std::optional<std::string>(s0 == s1 ? "constant" : "exponential"));
    const std::string &f = *e.size_function;
    if (!oneof(f, {"constant", "exponential", "linear"}))
      bad(eat, "size_function " + clip(f) + " is not constant, exponential or linear");
    if (std::isinf(start) && f != "constant")
      bad(eat, "size_function " + f + " in an epoch that starts at Infinity (it must be constant)");
    if (f == "constant" && s0 != s1)
      bad(eat, "size_function constant with start_size " + num(s0) + " and end_size " + num(s1));
    // Each rate is in [0, 1]; their sum is not bounded (the model refuses
    // either above 0, in sim/demog).
    d->epochs.push_back(
        {*e.end_time, s0, s1, f, e.selfing_rate.value_or(0), e.cloning_rate.value_or(0)});
    ++k;
  }
}

void resolvedeme(const YAML::Node &m, size_t i, const YAML::Node &list, const defaultsin &def,
                 resolving &r)
{
  demesgraph *g = r.g;
  std::string at = "demes[" + std::to_string(i) + "]";
  needmap(m, at);
  const YAML::Node nm = m["name"];
  if (!nm) bad(at, "name must be given");
  demesdeme d;
  d.name = getstr(nm, at, "name");
  if (!identifier(d.name)) bad(at, "name \"" + clip(d.name) + "\" is not a valid identifier");
  std::string name = clip(d.name);
  at += " (" + name + ")";
  if (int j = r.find(d.name); j >= 0)
    bad(at, "name " + name + " is already used by demes[" + std::to_string(j) + "]");
  checkkeys(
      m, at,
      {"name", "description", "ancestors", "proportions", "start_time", "epochs", "defaults"});

  demein in = readdemein(m, at);
  fill(in.description, def.deme.description);
  fill(in.ancestors, def.deme.ancestors);
  fill(in.proportions, def.deme.proportions);
  fill(in.start_time, def.deme.start_time);
  d.description = in.description.value_or("");
  d.ancestors = in.ancestors.value_or(std::vector<std::string>());

  // Ancestors: resolved before this deme, so listed before it.
  std::vector<int> anc;
  std::unordered_set<int> seen;
  for (const std::string &a : d.ancestors) {
    std::string an = clip(a);
    if (a == d.name) bad(at, "ancestors: " + an + " is its own ancestor");
    int j = r.find(a);
    if (j < 0) {
      for (size_t l = i + 1; l < list.size(); ++l)
        if (list[l].IsMap() && list[l]["name"] && list[l]["name"].IsScalar() &&
            list[l]["name"].Scalar() == a)
          bad(at, "ancestors: " + an + " must be listed before " + name + " (it is demes[" +
                      std::to_string(l) + "])");
      bad(at, "ancestors: " + an + " is not a deme");
    }
    if (!seen.insert(j).second) bad(at, "ancestors: " + an + " is listed twice");
    anc.push_back(j);
  }

  size_t n = anc.size();
  if (in.proportions) {
    d.proportions = *in.proportions;
  } else if (n <= 1) {
    d.proportions.assign(n, 1.0);
  } else {
    bad(at, "proportions must be given for " + std::to_string(n) + " ancestors");
  }
  if (d.proportions.size() != n)
    bad(at, "proportions has " + std::to_string(d.proportions.size()) + " values for " +
                std::to_string(n) + " ancestors");
  double sum = 0;
  for (double p : d.proportions)
    sum += p;
  if (n > 0 && std::fabs(sum - 1) > tol) bad(at, "proportions sum to " + sumtext(sum) + ", not 1");

  if (in.start_time) {
    d.start_time = *in.start_time;
  } else if (n == 0) {
    d.start_time = INFINITY;
  } else if (n == 1 && demend(g->demes[anc[0]]) > 0) {
    d.start_time = demend(g->demes[anc[0]]);
  } else if (n == 1) {
    bad(at, "start_time must be given (ancestor " + clip(d.ancestors[0]) + " ends at time 0)");
  } else {
    bad(at, "start_time must be given for " + std::to_string(n) + " ancestors");
  }
  if (n > 0 && std::isinf(d.start_time))
    bad(at,
        "start_time Infinity with ancestors (only a deme without ancestors starts at Infinity)");
  if (n == 0 && !std::isinf(d.start_time))
    bad(at, "start_time " + num(d.start_time) + " without ancestors (it must be Infinity)");
  for (size_t k = 0; k < n; ++k) {
    const demesdeme &a = g->demes[anc[k]];
    if (!(demend(a) <= d.start_time && d.start_time < a.start_time))
      bad(at, "start_time " + num(d.start_time) + " is outside the existence " + span(a) +
                  " of ancestor " + clip(a.name));
  }

  resolveepochs(m, at, def.epoch, &d);
  r.index.emplace(d.name, (int)g->demes.size());
  g->demes.push_back(d);
}

// A migration after symmetric ones are expanded, with where it was written:
// migrations[i], and for a symmetric one the pair.
struct migx {
  int source, dest;
  double start, end, rate;
  int i;
  bool sym;
};

std::string migat(const demesgraph &g, const migx &x)
{
  std::string at = "migrations[" + std::to_string(x.i) + "]";
  if (x.sym) at += " (" + clip(g.demes[x.source].name) + " to " + clip(g.demes[x.dest].name) + ")";
  return at;
}

// One migration at a time per source and dest: the migrations of a pair
// sorted by start_time, latest first, overlap where one starts above the
// smallest end_time of those before it.
void checkoverlaps(const demesgraph &g, const std::vector<migx> &all)
{
  std::vector<size_t> o(all.size());
  for (size_t k = 0; k < o.size(); ++k)
    o[k] = k;
  std::sort(o.begin(), o.end(), [&](size_t a, size_t b) {
    const migx &x = all[a], &y = all[b];
    if (x.source != y.source) return x.source < y.source;
    if (x.dest != y.dest) return x.dest < y.dest;
    if (x.start != y.start) return x.start > y.start;
    return a < b;
  });
  // The pair to report: the one whose later migration comes first in the file.
  size_t later = SIZE_MAX, earlier = 0;
  size_t lo = 0; // index in o of the smallest end_time of the pair so far
  for (size_t k = 0; k < o.size(); ++k) {
    const migx &x = all[o[k]];
    if (k == 0 || x.source != all[o[k - 1]].source || x.dest != all[o[k - 1]].dest) {
      lo = k;
      continue;
    }
    if (x.start > all[o[lo]].end) {
      size_t a = std::max(o[k], o[lo]), b = std::min(o[k], o[lo]);
      if (a < later) later = a, earlier = b;
    }
    if (x.end < all[o[lo]].end) lo = k;
  }
  if (later == SIZE_MAX) return;
  const migx &x = all[later];
  bad(migat(g, x), clip(g.demes[x.source].name) + " to " + clip(g.demes[x.dest].name) +
                       " overlaps " + migat(g, all[earlier]) + " in time");
}

// Rates into a deme sum to at most 1 at any time. The sum is constant
// between the migrations' times, so it is checked at each of them: at t the
// migrations over (end_time, start_time] that hold t. Deme by deme, the
// times from the oldest: a running sum (compensated, as it adds and takes
// away) finds where the sum may be above 1, and the sum in the order of the
// file decides and is reported.
void checkrates(const demesgraph &g, const std::vector<migx> &all)
{
  std::vector<std::vector<size_t>> into(g.demes.size());
  for (size_t k = 0; k < all.size(); ++k)
    into[all[k].dest].push_back(k);
  for (const std::vector<size_t> &v : into) {
    std::vector<size_t> bystart = v, byend = v;
    std::sort(bystart.begin(), bystart.end(),
              [&](size_t a, size_t b) { return all[a].start > all[b].start; });
    std::sort(byend.begin(), byend.end(),
              [&](size_t a, size_t b) { return all[a].end > all[b].end; });
    std::vector<double> times;
    for (size_t k : v) {
      times.push_back(all[k].start);
      times.push_back(all[k].end);
    }
    std::sort(times.begin(), times.end(), std::greater<double>());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    runsum sum;
    size_t si = 0, ei = 0;
    for (double t : times) {
      for (; si < bystart.size() && all[bystart[si]].start >= t; ++si)
        sum.add(all[bystart[si]].rate);
      for (; ei < byend.size() && all[byend[ei]].end >= t; ++ei)
        sum.add(-all[byend[ei]].rate);
      if (!(sum.value() > 1 + tol / 2)) continue;
      double exact = 0;
      std::vector<size_t> which;
      for (size_t k : v)
        if (all[k].end < t && t <= all[k].start) {
          exact += all[k].rate;
          which.push_back(k);
        }
      if (exact <= 1 + tol) continue;
      std::string list;
      for (size_t j = 0; j < which.size() && j < 4; ++j)
        list += (j ? ", " : "") + migat(g, all[which[j]]);
      if (which.size() > 4) list += " and " + std::to_string(which.size() - 4) + " more";
      bad("migrations", "rates into " + clip(g.demes[all[v[0]].dest].name) + " sum to " +
                            sumtext(exact) + " at time " + num(t) + " (" + list + ")");
    }
  }
}

void resolvemigrations(const YAML::Node &list, const migin &def, resolving &r)
{
  demesgraph *g = r.g;
  std::vector<migx> all;
  int i = 0;
  for (const YAML::Node &n : list) {
    std::string at = "migrations[" + std::to_string(i) + "]";
    migin in = readmig(n, at);
    fill(in.rate, def.rate);
    fill(in.source, def.source);
    fill(in.dest, def.dest);
    fill(in.demes, def.demes);
    fill(in.start_time, def.start_time);
    fill(in.end_time, def.end_time);
    if (!in.rate) bad(at, "rate must be given");
    migmode(in, at);
    std::vector<std::pair<int, int>> pairs;
    if (in.demes) {
      // Symmetric: both directions of every pair, in the order of the list.
      std::vector<int> v;
      std::unordered_set<int> seen;
      for (const std::string &name : *in.demes) {
        int j = r.find(name);
        if (j < 0) bad(at, "demes: " + clip(name) + " is not a deme");
        if (!seen.insert(j).second) bad(at, "demes: " + clip(name) + " is listed twice");
        v.push_back(j);
      }
      for (size_t a = 0; a < v.size(); ++a)
        for (size_t b = a + 1; b < v.size(); ++b) {
          pairs.push_back({v[a], v[b]});
          pairs.push_back({v[b], v[a]});
        }
    } else {
      if (!in.source) bad(at, "source must be given (or demes, for symmetric migration)");
      if (!in.dest) bad(at, "dest must be given (or demes, for symmetric migration)");
      int s = r.find(*in.source), d = r.find(*in.dest);
      if (s < 0) bad(at, "source " + clip(*in.source) + " is not a deme");
      if (d < 0) bad(at, "dest " + clip(*in.dest) + " is not a deme");
      if (s == d) bad(at, "source and dest are both " + clip(*in.source));
      pairs.push_back({s, d});
    }
    for (const auto &[s, d] : pairs) {
      migx x{s, d, 0, 0, *in.rate, i, (bool)in.demes};
      // Both demes exist over (lo, hi]; times left out are its ends.
      const demesdeme &a = g->demes[s], &b = g->demes[d];
      double hi = std::min(a.start_time, b.start_time);
      double lo = std::max(demend(a), demend(b));
      if (lo >= hi)
        bad(migat(*g, x), clip(a.name) + " " + span(a) + " and " + clip(b.name) + " " + span(b) +
                              " never exist at the same time");
      x.start = in.start_time.value_or(hi);
      x.end = in.end_time.value_or(lo);
      // The deme that starts last bounds start_time, the one that ends first end_time.
      const demesdeme &startlast = a.start_time <= b.start_time ? a : b;
      const demesdeme &endfirst = demend(a) >= demend(b) ? a : b;
      if (x.start > hi)
        bad(migat(*g, x), "start_time " + num(x.start) + " is above the start_time " + num(hi) +
                              " of " + clip(startlast.name));
      if (x.end < lo)
        bad(migat(*g, x), "end_time " + num(x.end) + " is below the end_time " + num(lo) + " of " +
                              clip(endfirst.name));
      if (!(x.start > x.end))
        bad(migat(*g, x), "start_time " + num(x.start) + " is not above end_time " + num(x.end));
      all.push_back(x);
    }
    ++i;
  }
  checkoverlaps(*g, all);
  checkrates(*g, all);
  for (const migx &x : all)
    g->migrations.push_back(
        {g->demes[x.source].name, g->demes[x.dest].name, x.start, x.end, x.rate});
}

void resolvepulses(const YAML::Node &list, const pulsein &def, resolving &r)
{
  demesgraph *g = r.g;
  size_t i = 0;
  for (const YAML::Node &n : list) {
    std::string at = "pulses[" + std::to_string(i++) + "]";
    pulsein in = readpulse(n, at);
    fill(in.sources, def.sources);
    fill(in.proportions, def.proportions);
    fill(in.dest, def.dest);
    fill(in.time, def.time);
    if (!in.sources) bad(at, "sources must be given");
    if (!in.proportions) bad(at, "proportions must be given");
    if (!in.dest) bad(at, "dest must be given");
    if (!in.time) bad(at, "time must be given");
    pulselists(in, at);
    demespulse p{*in.sources, *in.dest, *in.time, *in.proportions};
    int d = r.find(p.dest);
    if (d < 0) bad(at, "dest " + clip(p.dest) + " is not a deme");
    const demesdeme &dest = g->demes[d];
    double t = p.time;
    // The dest receives over [start_time, end_time), the sources give over
    // (start_time, end_time]: a pulse at a deme's start comes from its ancestors.
    if (!(demend(dest) < t && t <= dest.start_time))
      bad(at, "time " + num(t) + " is outside [" + num(dest.start_time) + ", " + num(demend(dest)) +
                  "), when dest " + clip(dest.name) + " can receive a pulse");
    for (const std::string &s : p.sources) {
      if (s == p.dest) bad(at, "sources: " + clip(s) + " is also the dest");
      int j = r.find(s);
      if (j < 0) bad(at, "sources: " + clip(s) + " is not a deme");
      const demesdeme &src = g->demes[j];
      if (!(demend(src) <= t && t < src.start_time))
        bad(at,
            "time " + num(t) + " is outside the existence " + span(src) + " of source " + clip(s));
    }
    if (p.proportions.size() != p.sources.size())
      bad(at, "proportions has " + std::to_string(p.proportions.size()) + " values for " +
                  std::to_string(p.sources.size()) + " sources");
    g->pulses.push_back(p);
  }
  // Oldest first; pulses at one time keep their order, which changes the result.
  std::stable_sort(g->pulses.begin(), g->pulses.end(),
                   [](const demespulse &a, const demespulse &b) { return a.time > b.time; });
}

void resolve(const YAML::Node &doc, demesgraph *g)
{
  needmap(doc, "the graph");
  checkkeys(doc, "",
            {"description", "doi", "time_units", "generation_time", "metadata", "defaults", "demes",
             "pulses", "migrations"},
            "the graph");

  if (!doc["time_units"]) bad("", "time_units must be given");
  g->time_units = getstr(doc["time_units"], "", "time_units");
  std::optional<double> gt = optnum(doc, "generation_time", rgen, "");
  if (g->time_units == "generations") {
    if (gt && *gt != 1)
      bad("", "generation_time " + num(*gt) + " is not 1 with time_units generations");
    g->generation_time = 1;
  } else {
    if (!gt) bad("", "generation_time must be given with time_units " + clip(g->time_units));
    g->generation_time = *gt;
  }

  g->metadata = "{}";
  if (const YAML::Node md = doc["metadata"]) {
    if (!md.IsMap()) bad("", "metadata must be a mapping, not " + describe(md));
    g->metadata.clear();
    jsonnode(&g->metadata, md, "metadata");
  }
  g->description = optstr(doc, "description", "").value_or("");
  g->doi = optstrs(doc, "doi", "").value_or(std::vector<std::string>());
  defaultsin def = readdefaults(doc);

  const YAML::Node demes = doc["demes"];
  if (!demes) bad("", "demes must be given");
  needlist(demes, "", "demes");
  if (demes.size() == 0) bad("", "demes is empty: a graph must have at least one deme");
  resolving r{g, {}};
  size_t i = 0;
  for (const YAML::Node &m : demes)
    resolvedeme(m, i++, demes, def, r);

  if (const YAML::Node migs = doc["migrations"]) {
    needlist(migs, "", "migrations");
    resolvemigrations(migs, def.migration, r);
  }
  if (const YAML::Node pulses = doc["pulses"]) {
    needlist(pulses, "", "pulses");
    resolvepulses(pulses, def.pulse, r);
  }
}

} // namespace

bool demesfind(const char *name, std::string *path, std::string *err)
{
  return yamlin::modelfind(name, "", "a graph", path, err);
}

bool demesparse(const std::string &text, demesgraph *g, std::string *err)
{
  return yamlin::parse(text, g, err, resolve);
}

bool demesload(const char *path, demesgraph *g, std::string *err)
{
  return yamlin::load(path, g, err, resolve);
}
