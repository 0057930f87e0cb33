#include "sim/demog/demog.h"

#include <algorithm>
#include <unordered_map>

#include "sim/input/yamlin.h"

namespace
{

// A time beyond this many generations is refused: generations are 32-bit.
const double maxgens = 1e9;

// Rates into a deme may sum to 1 within this, as the graph's own rule says.
const double tol = 1e-9;

struct demogerr {
  std::string msg;
};

[[noreturn]] void bad(const std::string &msg) { throw demogerr{msg}; }

using yamlin::num;

// The graph's demes by name.
using demeindex = std::unordered_map<std::string, int>;

int indexof(const demeindex &idx, const std::string &name)
{
  auto it = idx.find(name);
  if (it == idx.end()) bad("no deme " + name); // the resolved graph names only its demes
  return it->second;
}

std::string at(const demesgraph &g, size_t i)
{
  return "demes[" + std::to_string(i) + "] (" + g.demes[i].name + ")";
}

// Graph times in whole generations, and what the model needs of them.
struct gentimes {
  double gt;
  // A time in generations, rounded halves away from zero; infinity stays.
  double gens(double t, const std::string &where) const
  {
    if (std::isinf(t)) return t;
    double v = std::round(t / gt);
    if (!(v <= maxgens))
      bad(where + ": time " + num(t) + " is " + num(v) +
          " generations ago, beyond the 1e9 generations a run can follow");
    return v;
  }
};

// Chromosomes of a size in individuals, the nearest integer, halves up.
int chromosomes(double size, const std::string &where)
{
  if (!(2.0 * size <= (double)maxchrom))
    bad(where + ": size " + num(size) + " is above the " + std::to_string(maxchrom / 2) +
        " individuals a deme can hold (counts are 32-bit)");
  return (int)floor(2.0 * size + 0.5);
}

// Deme i's epochs and life in generations; start and end in generations ago.
void buildepochs(const demesgraph &g, size_t i, const gentimes &tm, int x, demog *d)
{
  const demesdeme &dm = g.demes[i];
  double prev = tm.gens(dm.start_time, at(g, i));
  for (size_t k = 0; k < dm.epochs.size(); ++k) {
    const demesepoch &e = dm.epochs[k];
    std::string where = at(g, i) + ": epochs[" + std::to_string(k) + "]";
    if (e.selfing_rate != 0 || e.cloning_rate != 0)
      bad(where + ": selfing_rate " + num(e.selfing_rate) + " and cloning_rate " +
          num(e.cloning_rate) + ": the model has random union of gametes only (both must be 0)");
    double end = tm.gens(e.end_time, where);
    chromosomes(e.start_size, where);
    chromosomes(e.end_size, where);
    if (prev == end) continue; // no generation of its own
    demogepoch de{};
    de.first = std::isinf(prev) ? INT_MIN : x - (int)prev + 1;
    de.src = (int)k;
    de.a = e.start_size;
    de.b = e.end_size;
    de.len = std::isinf(prev) ? 0 : (int)(prev - end);
    if (e.size_function == "constant" || e.start_size == e.end_size) {
      de.law = lawconst;
      de.size = chromosomes(e.start_size, where);
    } else if (e.size_function == "exponential") {
      de.law = lawexp;
      de.r = log(e.end_size / e.start_size);
      // A ratio beyond the doubles (sizes far below 1 individual): the
      // difference of the logarithms, which is finite.
      if (!std::isfinite(de.r)) de.r = log(e.end_size) - log(e.start_size);
    } else {
      de.law = lawlinear;
    }
    d->eps.push_back(de);
    prev = end;
  }
}

void buildpulses(const demesgraph &g, const demeindex &idx, const gentimes &tm, int x,
                 const std::vector<double> &start, const std::vector<double> &end, demog *d)
{
  for (const demespulse &p : g.pulses) {
    std::string where = "the pulse into " + p.dest + " at time " + num(p.time);
    double t = tm.gens(p.time, where);
    int dest = indexof(idx, p.dest);
    // Its parents live t ago and its offspring t - 1 ago, in dest.
    if (!(end[(size_t)dest] < t))
      bad(where + ": time and dest " + p.dest + "'s end_time round to one generation, " + num(t) +
          " ago, after which " + p.dest + " has no offspring");
    demogpulse dp{x - (int)t + 1, dest, (int)d->psrc.size(), (int)p.sources.size()};
    for (size_t k = 0; k < p.sources.size(); ++k) {
      int s = indexof(idx, p.sources[k]);
      if (!(t < start[(size_t)s]))
        bad(where + ": time and source " + p.sources[k] +
            "'s start_time round to one generation, " + num(t) + " ago, when " + p.sources[k] +
            " does not live yet");
      d->psrc.push_back(s);
      d->pprop.push_back(p.proportions[k]);
    }
    d->pulses.push_back(dp);
  }
}

void buildmigrations(const demesgraph &g, const demeindex &idx, const gentimes &tm, int x, demog *d)
{
  for (const demesmigration &m : g.migrations) {
    std::string where = "the migration from " + m.source + " into " + m.dest;
    double s = tm.gens(m.start_time, where), e = tm.gens(m.end_time, where);
    if (!(s > e) || m.rate == 0) continue; // no generation of its own
    demogmig dm{indexof(idx, m.dest), indexof(idx, m.source), 0, 0, m.rate};
    // Parents s - 1 to e ago: the steps of x - s + 2 to x - e + 1, while
    // dest lives.
    dm.first = std::isinf(s) ? INT_MIN : x - (int)s + 2;
    dm.last = std::min(x - (int)e + 1, d->last[(size_t)dm.dest]);
    if (dm.first <= dm.last) d->migs.push_back(dm);
  }
}

void build(const demesgraph &g, demog *d)
{
  gentimes tm{g.generation_time};
  d->units = g.time_units;
  d->gentime = g.generation_time;
  size_t k = g.demes.size();
  // x: the oldest finite deme start, epoch end, migration start or pulse
  // time; y: the smallest epoch end time.
  double x = -INFINITY, y = INFINITY;
  std::vector<double> start(k), end(k);
  for (size_t i = 0; i < k; ++i) {
    const demesdeme &dm = g.demes[i];
    start[i] = tm.gens(dm.start_time, at(g, i));
    for (size_t e = 0; e < dm.epochs.size(); ++e)
      x = std::max(
          x, tm.gens(dm.epochs[e].end_time, at(g, i) + ": epochs[" + std::to_string(e) + "]"));
    if (!std::isinf(start[i])) x = std::max(x, start[i]);
    end[i] = tm.gens(dm.epochs.back().end_time, at(g, i));
    y = std::min(y, end[i]);
  }
  for (const demesmigration &m : g.migrations)
    if (!std::isinf(m.start_time)) x = std::max(x, tm.gens(m.start_time, "a migration"));
  for (const demespulse &p : g.pulses)
    x = std::max(x, tm.gens(p.time, "a pulse"));
  d->x = (int)x;
  d->lastgen = (int)(x - y);
  d->k = (int)k;
  demeindex idx;
  for (size_t i = 0; i < k; ++i)
    idx.emplace(g.demes[i].name, (int)i);

  for (size_t i = 0; i < k; ++i) {
    const demesdeme &dm = g.demes[i];
    if (!(start[i] > end[i]))
      bad(at(g, i) + ": start_time " + num(dm.start_time) + " and end_time " +
          num(dm.epochs.back().end_time) + " round to one generation, " + num(end[i]) +
          " ago: the deme would live no generation");
    d->names.push_back(dm.name);
    d->born.push_back(std::isinf(start[i]) ? INT_MIN : d->x - (int)start[i] + 1);
    d->last.push_back(d->x - (int)end[i]);
    d->anc0.push_back((int)d->ancdeme.size());
    for (size_t a = 0; a < dm.ancestors.size(); ++a) {
      int j = indexof(idx, dm.ancestors[a]);
      // The first generation's parents live start ago, in the ancestors.
      if (!(start[i] < start[(size_t)j]))
        bad(at(g, i) + ": start_time " + num(dm.start_time) + " and ancestor " + dm.ancestors[a] +
            "'s start_time round to one generation, " + num(start[i]) + " ago, when " +
            dm.ancestors[a] + " does not live yet");
      d->ancdeme.push_back(j);
      d->ancprop.push_back(dm.proportions[a]);
    }
    d->ep0.push_back((int)d->eps.size());
    buildepochs(g, i, tm, d->x, d);
  }
  d->anc0.push_back((int)d->ancdeme.size());
  d->ep0.push_back((int)d->eps.size());
  buildpulses(g, idx, tm, d->x, start, end, d);
  buildmigrations(g, idx, tm, d->x, d);
}

std::string atgen(const demog &d, int64_t gen, int speed)
{
  return "generation " + std::to_string(gen) + " (" + std::to_string((int64_t)d.x - gen) +
         " generations ago) at speed-up " + std::to_string(speed);
}

// The sizes of deme i: a size law is monotone over its epoch, so its
// smallest value over the visited steps of a run is at the first or the
// last of them.
bool sizesfit(const demog &d, int i, const visitrun *r, int nr, int unit, std::string *err)
{
  for (int e = d.ep0[(size_t)i]; e < d.ep0[(size_t)i + 1]; ++e) {
    const demogepoch &ep = d.eps[(size_t)e];
    int64_t lo = std::max(ep.first, d.born[(size_t)i]);
    int64_t hi = e + 1 < d.ep0[(size_t)i + 1] ? d.eps[(size_t)e + 1].first - 1 : INT64_MAX;
    hi = std::min(hi, (int64_t)d.last[(size_t)i]);
    for (int k = 0; k < nr; ++k)
      for (int64_t g : {visitfrom(r[k], lo), visitto(r[k], hi)}) {
        if (g < lo || g > hi) continue;
        int c = demogsize(ep, (int)g);
        if (demogscaled(c, unit * r[k].speed) < 1) {
          *err = "demes[" + std::to_string(i) + "] (" + d.names[(size_t)i] + "): epochs[" +
                 std::to_string(ep.src) + "]: " + std::to_string(c) + " chromosomes at " +
                 atgen(d, g, r[k].speed) + (unit == 2 ? " round to 0 individuals" : " round to 0");
          return false;
        }
      }
  }
  return true;
}

// The fastest speed-up of the steps visited in [lo, hi], and in *gen the
// first step of it there; 0 when no step is visited there.
int fastest(const visitrun *r, int nr, int64_t lo, int64_t hi, int64_t *gen)
{
  int speed = 0;
  for (int k = 0; k < nr; ++k)
    if (int64_t g = visitfrom(r[k], lo); g <= hi && r[k].speed > speed) {
      speed = r[k].speed;
      *gen = g;
    }
  return speed;
}

// The migration rates into a deme change only at its migrations' first
// and past their last steps: deme by deme, between two such generations the
// sum of the rates (a running sum, compensated as it adds and takes away,
// then summed in the graph's order where it may be too large) is checked at
// the fastest speed-up of the steps visited there.
bool ratesfit(const demog &d, const visitrun *r, int nr, std::string *err)
{
  std::vector<std::vector<size_t>> into((size_t)d.k);
  for (size_t m = 0; m < d.migs.size(); ++m)
    into[(size_t)d.migs[m].dest].push_back(m);
  for (int dest = 0; dest < d.k; ++dest) {
    const std::vector<size_t> &v = into[(size_t)dest];
    // (generation, migration): its rate starts there, or ends just before.
    std::vector<std::pair<int64_t, size_t>> starts, ends;
    for (size_t m : v) {
      starts.push_back({d.migs[m].first, m});
      ends.push_back({(int64_t)d.migs[m].last + 1, m});
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    yamlin::runsum sum;
    // Every start comes before its end: while an end is left, a migration
    // acts from lo on.
    size_t si = 0, ei = 0;
    while (ei < ends.size()) {
      int64_t lo = si < starts.size() ? std::min(starts[si].first, ends[ei].first) : ends[ei].first;
      for (; si < starts.size() && starts[si].first == lo; ++si)
        sum.add(d.migs[starts[si].second].rate);
      for (; ei < ends.size() && ends[ei].first == lo; ++ei)
        sum.add(-d.migs[ends[ei].second].rate);
      if (ei == ends.size()) break;
      int64_t hi = std::min(si < starts.size() ? starts[si].first : INT64_MAX, ends[ei].first) - 1;
      int64_t gen = 0;
      int speed = fastest(r, nr, lo, hi, &gen);
      if (!speed || !(sum.value() * speed > 1 + tol / 2)) continue;
      double exact = 0;
      for (size_t m : v)
        if (d.migs[m].first <= lo && lo <= d.migs[m].last) exact += d.migs[m].rate;
      if (exact * speed > 1 + tol) {
        *err = "migrations into " + d.names[(size_t)dest] + ": rates summing to " +
               yamlin::sumtext(exact) + " times the speed-up exceed 1 at " + atgen(d, gen, speed) +
               "; a smaller speed-up is needed";
        return false;
      }
    }
  }
  return true;
}

} // namespace

int demogepochat(const demog &d, int i, int gen)
{
  int e = d.ep0[(size_t)i];
  while (e + 1 < d.ep0[(size_t)i + 1] && d.eps[(size_t)e + 1].first <= gen)
    ++e;
  return e;
}

bool demogbuild(const demesgraph &g, demog *d, std::string *err)
{
  *d = demog();
  try {
    build(g, d);
    return true;
  } catch (const demogerr &e) {
    *err = e.msg;
  }
  *d = demog();
  return false;
}

bool demogfits(const demog &d, const timing &t, std::string *err, int unit)
{
  visitrun r[2];
  int nr = visitruns(t, r);
  for (int i = 0; i < d.k; ++i)
    if (!sizesfit(d, i, r, nr, unit, err)) return false;
  return ratesfit(d, r, nr, err);
}

uint64_t fnv1a(const std::string &s)
{
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}
