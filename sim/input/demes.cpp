// The Demes reader: YAML text -> a fully resolved, validated graph.
// yaml-cpp only tokenizes; the typing of scalars, the resolution of
// defaults and inherited values and every consistency rule are here.
#include "sim/input/demes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "sim/input/demesjson.h"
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
  if (m["pulse"]) d.pulse = readpulse(m["pulse"], "defaults: pulse");
  if (m["deme"]) {
    const YAML::Node n = m["deme"];
    needmap(n, "defaults: deme");
    checkkeys(n, "defaults: deme", {"description", "ancestors", "proportions", "start_time"});
    d.deme = readdemein(n, "defaults: deme");
  }
  return d;
}

// A Python identifier: a letter or '_', then letters, digits or '_'. Bytes
// of a UTF-8 sequence count as letters; the finer Unicode classes are not
// checked.
bool identifier(const std::string &s)
{
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = (unsigned char)s[i];
    bool letter = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

int findeme(const demesgraph &g, const std::string &name)
{
  for (size_t i = 0; i < g.demes.size(); ++i)
    if (g.demes[i].name == name) return (int)i;
  return -1;
}

double demend(const demesdeme &d) { return d.epochs.back().end_time; }

// The existence of a deme as the format writes it: (start_time, end_time].
std::string span(const demesdeme &d)
{
  return "(" + num(d.start_time) + ", " + num(demend(d)) + "]";
}

bool twice(const std::vector<std::string> &v, size_t i)
{
  return std::find(v.begin(), v.begin() + (long)i, v[i]) != v.begin() + (long)i;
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
      bad(eat, "size_function " + f + " is not constant, exponential or linear");
    if (std::isinf(start) && f != "constant")
      bad(eat, "size_function " + f + " in an epoch that starts at Infinity (it must be constant)");
    if (f == "constant" && s0 != s1)
      bad(eat, "size_function constant with start_size " + num(s0) + " and end_size " + num(s1));
    double self = e.selfing_rate.value_or(0), clone = e.cloning_rate.value_or(0);
    if (self + clone > 1 + tol)
      bad(eat, "selfing_rate " + num(self) + " and cloning_rate " + num(clone) + " sum above 1");
    d->epochs.push_back({*e.end_time, s0, s1, f, self, clone});
    ++k;
  }
}

void resolvedeme(const YAML::Node &m, size_t i, const YAML::Node &list, const defaultsin &def,
                 demesgraph *g)
{
  std::string at = "demes[" + std::to_string(i) + "]";
  needmap(m, at);
  const YAML::Node nm = m["name"];
  if (!nm) bad(at, "name must be given");
  demesdeme d;
  d.name = getstr(nm, at, "name");
  if (!identifier(d.name)) bad(at, "name \"" + d.name + "\" is not a valid identifier");
  at += " (" + d.name + ")";
  if (int j = findeme(*g, d.name); j >= 0)
    bad(at, "name " + d.name + " is already used by demes[" + std::to_string(j) + "]");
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
  for (size_t k = 0; k < d.ancestors.size(); ++k) {
    const std::string &a = d.ancestors[k];
    if (a == d.name) bad(at, "ancestors: " + a + " is its own ancestor");
    if (twice(d.ancestors, k)) bad(at, "ancestors: " + a + " is listed twice");
    int j = findeme(*g, a);
    if (j < 0) {
      for (size_t l = i + 1; l < list.size(); ++l)
        if (list[l].IsMap() && list[l]["name"] && list[l]["name"].IsScalar() &&
            list[l]["name"].Scalar() == a)
          bad(at, "ancestors: " + a + " must be listed before " + d.name + " (it is demes[" +
                      std::to_string(l) + "])");
      bad(at, "ancestors: " + a + " is not a deme");
    }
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
  if (n > 0 && std::fabs(sum - 1) > tol) bad(at, "proportions sum to " + num(sum) + ", not 1");

  if (in.start_time) {
    d.start_time = *in.start_time;
  } else if (n == 0) {
    d.start_time = INFINITY;
  } else if (n == 1 && demend(g->demes[anc[0]]) > 0) {
    d.start_time = demend(g->demes[anc[0]]);
  } else if (n == 1) {
    bad(at, "start_time must be given (ancestor " + d.ancestors[0] + " ends at time 0)");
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
                  " of ancestor " + a.name);
  }

  resolveepochs(m, at, def.epoch, &d);
  g->demes.push_back(d);
}

// A migration after symmetric ones are expanded, with where it was written.
struct migx {
  demesmigration m;
  std::string at;
};

void resolvemigrations(const YAML::Node &list, const migin &def, demesgraph *g)
{
  std::vector<migx> all;
  size_t i = 0;
  for (const YAML::Node &n : list) {
    std::string at = "migrations[" + std::to_string(i++) + "]";
    migin in = readmig(n, at);
    fill(in.rate, def.rate);
    fill(in.source, def.source);
    fill(in.dest, def.dest);
    fill(in.demes, def.demes);
    fill(in.start_time, def.start_time);
    fill(in.end_time, def.end_time);
    if (!in.rate) bad(at, "rate must be given");
    migmode(in, at);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (in.demes) {
      // Symmetric: both directions of every pair, in the order of the list.
      const std::vector<std::string> &v = *in.demes;
      for (size_t k = 0; k < v.size(); ++k) {
        if (twice(v, k)) bad(at, "demes: " + v[k] + " is listed twice");
        if (findeme(*g, v[k]) < 0) bad(at, "demes: " + v[k] + " is not a deme");
      }
      for (size_t a = 0; a < v.size(); ++a)
        for (size_t b = a + 1; b < v.size(); ++b) {
          pairs.push_back({v[a], v[b]});
          pairs.push_back({v[b], v[a]});
        }
    } else {
      if (!in.source) bad(at, "source must be given (or demes, for symmetric migration)");
      if (!in.dest) bad(at, "dest must be given (or demes, for symmetric migration)");
      pairs.push_back({*in.source, *in.dest});
    }
    for (const auto &[source, dest] : pairs) {
      std::string mat = in.demes ? at + " (" + source + " to " + dest + ")" : at;
      int s = findeme(*g, source), d = findeme(*g, dest);
      if (s < 0) bad(mat, "source " + source + " is not a deme");
      if (d < 0) bad(mat, "dest " + dest + " is not a deme");
      if (s == d) bad(mat, "source and dest are both " + source);
      // Both demes exist over (lo, hi]; times left out are its ends.
      const demesdeme &a = g->demes[s], &b = g->demes[d];
      double hi = std::min(a.start_time, b.start_time);
      double lo = std::max(demend(a), demend(b));
      if (lo >= hi)
        bad(mat, source + " " + span(a) + " and " + dest + " " + span(b) +
                     " never exist at the same time");
      double start = in.start_time.value_or(hi), end = in.end_time.value_or(lo);
      // The deme that starts last bounds start_time, the one that ends first end_time.
      const demesdeme &startlast = a.start_time <= b.start_time ? a : b;
      const demesdeme &endfirst = demend(a) >= demend(b) ? a : b;
      if (start > hi)
        bad(mat, "start_time " + num(start) + " is above the start_time " + num(hi) + " of " +
                     startlast.name);
      if (end < lo)
        bad(mat,
            "end_time " + num(end) + " is below the end_time " + num(lo) + " of " + endfirst.name);
      if (!(start > end))
        bad(mat, "start_time " + num(start) + " is not above end_time " + num(end));
      all.push_back({{source, dest, start, end, *in.rate}, mat});
    }
  }

  // One migration at a time per source and dest.
  for (size_t j = 0; j < all.size(); ++j)
    for (size_t k = 0; k < j; ++k) {
      const demesmigration &x = all[k].m, &y = all[j].m;
      if (x.source == y.source && x.dest == y.dest &&
          std::max(x.end_time, y.end_time) < std::min(x.start_time, y.start_time))
        bad(all[j].at, x.source + " to " + x.dest + " overlaps " + all[k].at + " in time");
    }

  // Rates into a deme sum to at most 1 at any time. The sum is constant
  // between the migrations' times, so it is checked at each of them: at t
  // the migrations over (end_time, start_time] that hold t.
  for (const migx &x : all)
    for (double t : {x.m.start_time, x.m.end_time}) {
      double sum = 0;
      std::string which;
      for (const migx &y : all)
        if (y.m.dest == x.m.dest && y.m.end_time < t && t <= y.m.start_time) {
          sum += y.m.rate;
          which += (which.empty() ? "" : ", ") + y.at;
        }
      if (sum > 1 + tol)
        bad("migrations", "rates into " + x.m.dest + " sum to " + num(sum) + " at time " + num(t) +
                              " (" + which + ")");
    }

  for (const migx &x : all)
    g->migrations.push_back(x.m);
}

void resolvepulses(const YAML::Node &list, const pulsein &def, demesgraph *g)
{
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
    demespulse p{*in.sources, *in.dest, *in.time, *in.proportions};
    if (p.sources.empty()) bad(at, "sources must list at least one deme");
    int d = findeme(*g, p.dest);
    if (d < 0) bad(at, "dest " + p.dest + " is not a deme");
    const demesdeme &dest = g->demes[d];
    double t = p.time;
    // The dest receives over [start_time, end_time), the sources give over
    // (start_time, end_time]: a pulse at a deme's start comes from its ancestors.
    if (!(demend(dest) < t && t <= dest.start_time))
      bad(at, "time " + num(t) + " is outside [" + num(dest.start_time) + ", " + num(demend(dest)) +
                  "), when dest " + dest.name + " can receive a pulse");
    for (size_t k = 0; k < p.sources.size(); ++k) {
      const std::string &s = p.sources[k];
      if (twice(p.sources, k)) bad(at, "sources: " + s + " is listed twice");
      if (s == p.dest) bad(at, "sources: " + s + " is also the dest");
      int j = findeme(*g, s);
      if (j < 0) bad(at, "sources: " + s + " is not a deme");
      const demesdeme &src = g->demes[j];
      if (!(demend(src) <= t && t < src.start_time))
        bad(at, "time " + num(t) + " is outside the existence " + span(src) + " of source " + s);
    }
    if (p.proportions.size() != p.sources.size())
      bad(at, "proportions has " + std::to_string(p.proportions.size()) + " values for " +
                  std::to_string(p.sources.size()) + " sources");
    double sum = 0;
    for (double x : p.proportions)
      sum += x;
    if (sum > 1 + tol) bad(at, "proportions sum to " + num(sum) + ", above 1");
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
    if (!gt) bad("", "generation_time must be given with time_units " + g->time_units);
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
  size_t i = 0;
  for (const YAML::Node &m : demes)
    resolvedeme(m, i++, demes, def, g);

  if (const YAML::Node migs = doc["migrations"]) {
    needlist(migs, "", "migrations");
    resolvemigrations(migs, def.migration, g);
  }
  if (const YAML::Node pulses = doc["pulses"]) {
    needlist(pulses, "", "pulses");
    resolvepulses(pulses, def.pulse, g);
  }
}

} // namespace

std::string demesnum(double x) { return num(x); }

bool demesparse(const std::string &text, demesgraph *g, std::string *err)
{
  return yamlin::parse(text, g, err, resolve);
}

bool demesload(const char *path, demesgraph *g, std::string *err)
{
  return yamlin::load(path, g, err, resolve);
}
