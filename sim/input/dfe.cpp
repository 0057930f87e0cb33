// The DFE file: YAML text -> a checked dfe (sim/input/dfe.h); the classes
// of s; the file of --dfe NAME.
#include "sim/input/dfe.h"

#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cfloat>
#include <charconv>

#include "lib/base/fatal.h"
#include "sim/input/yamlin.h"

namespace
{

using namespace yamlin;

// Proportions must sum to 1 within this.
const double tol = 1e-9;

// The bounds of a draw that the arguments must keep finite: this many
// standard deviations of a normal (n, lp, ln, and a gamma of large shape),
// this many means of an exponential (e, and the tail of a gamma). Beyond
// them a draw has a probability below e^-800.
const double zmax = 40, emax = 1000;

// The distribution codes of the file, in the order of the enum, with the
// arguments each takes.
struct distinfo {
  // Compared exactly and case-sensitively with distribution_type in readtype, so "LN" is no match
  // for "ln".
  const char *code;
  size_t nargs;
  const char *names;
};
// readtype stores the index of the matching row as t.dist, and checkargs indexes this table with
// it. A row out of step with the enum would send a type to another distribution's checks and
// formulas.
const distinfo dists[] = {{"f", 1, "s"},
                          {"g", 2, "mean, shape"},
                          {"e", 1, "mean"},
                          {"n", 2, "mean, sd"},
                          {"u", 2, "low, high"},
                          {"lp", 2, "meanlog, sdlog"},
                          {"ln", 2, "meanlog, sdlog"}};

YAML::Node need(const YAML::Node &m, const char *key, const std::string &at)
{
  // On a const node yaml-cpp gives an undefined node for a missing key, and that tests false. A
  // key written with a null value is defined, so it passes here and is left to the caller's
  // reader.
  const YAML::Node n = m[key];
  if (!n) bad(at, std::string(key) + " must be given");
  return n;
}

double getfinite(const YAML::Node &n, const std::string &at, const std::string &field)
{
  double x = getnum(n, at, field);
  if (std::isinf(x)) bad(at, field + " " + num(x) + " is not finite");
  return x;
}

std::vector<double> getfinites(const YAML::Node &n, const std::string &at, const std::string &field)
{
  needlist(n, at, field);
  std::vector<double> v;
  // The size of v before the append is the index of the element being read, so a bad third value
  // is reported as field[2].
  for (const YAML::Node &e : n)
    v.push_back(getfinite(e, at, field + "[" + std::to_string(v.size()) + "]"));
  return v;
}

void ascending(const std::vector<double> &v, const std::string &at, const std::string &field)
{
  // Strictly ascending: an equal neighbour is refused too, so 0.001, 0.001 fails at [1]. Lists of
  // no or one value pass.
  for (size_t i = 1; i < v.size(); ++i)
    if (!(v[i] > v[i - 1]))
      bad(at, field + "[" + std::to_string(i) + "] " + num(v[i]) + " is not above " + field + "[" +
                  std::to_string(i - 1) + "] " + num(v[i - 1]));
}

void checkargs(const dfetype &t, const std::string &at)
{
  const distinfo &di = dists[t.dist];
  const std::vector<double> &a = t.args;
  std::string f = std::string("distribution_args: ") + di.code + " ";
  // The count comes first because the checks below read a[0] and a[1] directly. They rely on bad
  // not returning.
  if (a.size() != di.nargs)
    bad(at, f + "takes " + std::to_string(di.nargs) + (di.nargs == 1 ? " value (" : " values (") +
                di.names + "), got " + std::to_string(a.size()));
  switch (t.dist) {
  // A gamma needs a positive shape and then, by falling through, a nonzero mean like the
  // exponential. The mean may be negative: its sign is the sign of s.
  case dfegamma:
    if (!(a[1] > 0)) bad(at, f + "shape " + num(a[1]) + " is not above 0");
    [[fallthrough]];
  case dfeexponential:
    if (a[0] == 0) bad(at, f + "mean is 0 (a type of s = 0 is f [0])");
    break;
  case dfenormal:
    if (a[1] < 0) bad(at, f + "sd " + num(a[1]) + " is below 0");
    // An sd of exactly 0 is accepted and means a point mass, which dfetargets handles apart. The
    // same goes for sdlog 0 and for low equal to high.
    break;
  case dfeuniform:
    if (a[0] > a[1]) bad(at, f + "low " + num(a[0]) + " is above high " + num(a[1]));
    break;
  case dfelogpos:
  case dfelogneg:
    if (a[1] < 0) bad(at, f + "sdlog " + num(a[1]) + " is below 0");
  }
  // The largest |s| a draw can reach, which must be a finite double.
  double top = 0;
  switch (t.dist) {
  case dfegamma:
    // The mean over the shape is the scale, multiplied by a far quantile of the unit-scale gamma.
    // For mean -0.01 and shape 0.25 that is 0.04 * (0.25 + 20 + 1000), about 40.8.
    top = std::fabs(a[0]) / a[1] * (a[1] + zmax * std::sqrt(a[1]) + emax);
    break;
  case dfeexponential:
    top = std::fabs(a[0]) * emax;
    break;
  case dfenormal:
    top = std::fabs(a[0]) + zmax * a[1];
    break;
  case dfeuniform:
    // Two finite bounds can still be too far apart: low -1e308 and high 1e308 differ by 2e308,
    // which overflows to infinity and is refused below.
    top = a[1] - a[0]; // the sampler forms low + (high - low) u
    break;
  case dfelogpos:
  case dfelogneg:
    // Compared as logarithms, since exp itself could overflow. log(DBL_MAX) is about 709.8, so
    // meanlog 0 passes with sdlog 17 (680) and fails with 18 (720). Just pass or fail matters
    // here, hence 0 or INFINITY.
    top = a[0] + zmax * a[1] < std::log(DBL_MAX) ? 0 : INFINITY;
  }
  // Negated so that a NaN from the arithmetic above, such as 0 times infinity, is refused as well
  // as an infinite bound.
  if (!(top <= DBL_MAX)) {
    std::string v;
    for (double x : a)
      v += (v.empty() ? "" : ", ") + num(x);
    bad(at, f + "[" + v + "] can draw an s beyond the largest double");
  }
}

// One h (dominance_coeff), or h by s (dominance_coeff_list with
// dominance_coeff_breaks).
void readdominance(const YAML::Node &m, const std::string &at, dfetype *t)
{
  const YAML::Node one = m["dominance_coeff"], list = m["dominance_coeff_list"],
                   breaks = m["dominance_coeff_breaks"];
  if (one && list) bad(at, "dominance_coeff and dominance_coeff_list are both given");
  if (one) {
    if (breaks)
      bad(at, "dominance_coeff_breaks goes with dominance_coeff_list, not dominance_coeff");
    // breaks stays empty, so h has one value more than breaks in this form as in the list form.
    t->h = {getfinite(one, at, "dominance_coeff")};
    return;
  }
  if (!list && breaks) bad(at, "dominance_coeff_breaks is given without dominance_coeff_list");
  if (!list)
    bad(at, "dominance_coeff must be given (or dominance_coeff_list with dominance_coeff_breaks)");
  if (!breaks) bad(at, "dominance_coeff_list is given without dominance_coeff_breaks");
  t->h = getfinites(list, at, "dominance_coeff_list");
  t->breaks = getfinites(breaks, at, "dominance_coeff_breaks");
  if (t->h.empty()) bad(at, "dominance_coeff_list is empty");
  // The breaks separate neighbouring h values: three h values need two breaks. One h value with an
  // empty breaks list is accepted.
  if (t->breaks.size() + 1 != t->h.size())
    bad(at, "dominance_coeff_breaks has " + std::to_string(t->breaks.size()) + " values for " +
                std::to_string(t->h.size()) + " h values (it needs one fewer)");
  ascending(t->breaks, at, "dominance_coeff_breaks");
}

dfetype readtype(const YAML::Node &m, const std::string &at)
{
  needmap(m, at);
  checkkeys(m, at,
            {"proportion", "distribution_type", "distribution_args", "dominance_coeff",
             "dominance_coeff_list", "dominance_coeff_breaks"});
  // Zeroed at the start; upto is left at that until resolve has seen the proportions of all types.
  dfetype t{};
  t.proportion = getfinite(need(m, "proportion", at), at, "proportion");
  if (t.proportion < 0) bad(at, "proportion " + num(t.proportion) + " is below 0");
  std::string code = getstr(need(m, "distribution_type", at), at, "distribution_type");
  t.dist = -1;
  for (size_t i = 0; i < std::size(dists); ++i)
    if (code == dists[i].code) t.dist = (int)i;
  if (t.dist < 0)
    bad(at, "distribution_type " + clip(code) + " is not one of f, g, e, n, u, lp, ln");
  t.args = getfinites(need(m, "distribution_args", at), at, "distribution_args");
  // Needs both t.dist and t.args in place, so it follows the code lookup and the reading of the
  // arguments.
  checkargs(t, at);
  readdominance(m, at, &t);
  return t;
}

// Handed to yamlin's parse and load by dfeparse and dfeload, so text and file input pass the same
// checks. The types are read first because their cumulative proportions need the whole list.
void resolve(const YAML::Node &doc, dfe *d)
{
  needmap(doc, "the DFE");
  checkkeys(doc, "", {"mutation_types", "classes", "id", "description", "citations"}, "the DFE");
  // What a catalogue's entry says of itself: checked for its type, unused.
  if (const YAML::Node n = doc["id"]) getstr(n, "", "id");
  if (const YAML::Node n = doc["description"]) getstr(n, "", "description");
  if (const YAML::Node n = doc["citations"]) {
    needlist(n, "", "citations");
    size_t i = 0;
    for (const YAML::Node &c : n) {
      std::string at = "citations[" + std::to_string(i++) + "]";
      // A citation may be a plain string or a mapping. Of a mapping just the keys are checked, not
      // the values.
      if (!c.IsMap()) {
        getstr(c, "", at);
        continue;
      }
      for (auto it = c.begin(); it != c.end(); ++it)
        getstr(it->first, at, "a key");
    }
  }
  const YAML::Node list = need(doc, "mutation_types", "");
  needlist(list, "", "mutation_types");
  if (list.size() == 0) bad("", "mutation_types is empty: a DFE needs at least one mutation type");
  for (const YAML::Node &n : list)
    d->types.push_back(readtype(n, "mutation_types[" + std::to_string(d->types.size()) + "]"));

  double sum = 0;
  // The last type with a proportion above 0. The sum check below guarantees that there is one.
  size_t last = 0;
  for (size_t k = 0; k < d->types.size(); ++k) {
    sum += d->types[k].proportion;
    if (d->types[k].proportion > 0) last = k;
  }
  if (std::fabs(sum - 1) > tol)
    bad("mutation_types", "proportions sum to " + sumtext(sum) + ", not 1");
  double upto = 0;
  for (size_t k = 0; k < d->types.size(); ++k) {
    upto += d->types[k].proportion;
    // upto is the running sum, set to exactly 1 from the last nonzero type on. Proportions 0.7,
    // 0.3, 0 give 0.7, 1, 1. Without this, a sum that rounds to just under 1 would leave a gap at
    // the top that belongs to no type, or would give it to a trailing type of proportion 0.
    d->types[k].upto = k < last ? upto : 1.0;
  }

  d->classes = dfedefaultclasses();
  if (const YAML::Node c = doc["classes"]) {
    // A given list replaces the defaults as a whole. An empty one is accepted and leaves a single
    // deleterious class.
    d->classes = getfinites(c, "", "classes");
    for (size_t i = 0; i < d->classes.size(); ++i)
      if (!(d->classes[i] > 0))
        bad("", "classes[" + std::to_string(i) + "] " + num(d->classes[i]) + " is not above 0");
    ascending(d->classes, "", "classes");
  }
}

// The shortest scientific notation of an edge: 1e-04, 2.5e-03.
std::string sci(double x)
{
  char buf[64];
  // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
  // The shortest form still reads back to the same double, so different edges get different names.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

} // namespace

bool dfeparse(const std::string &text, dfe *d, std::string *err)
{
  return yamlin::parse(text, d, err, resolve);
}

bool dfeload(const char *path, dfe *d, std::string *err)
{
  return yamlin::load(path, d, err, resolve);
}

bool dfefind(const char *name, std::string *path, std::string *err)
{
  return modelfind(name, "dfe", "a DFE", path, err);
}

int dfeclass(const dfe &d, double s)
{
  // With n edges, class 0 is neutral, 1 to n + 1 are deleterious by growing |s|, and n + 2 is
  // beneficial. An edge belongs to the class above it: for edges 0.001 and 0.01, s = -0.001 is
  // class 2, s = -0.02 is class 3 and any s > 0 is class 4.
  size_t n = d.classes.size();
  if (s > 0) return (int)n + 2;
  if (!(s < 0)) return 0;
  size_t i = 0;
  while (i < n && !(-s < d.classes[i]))
    ++i;
  return 1 + (int)i;
}

std::vector<std::string> dfeclassnames(const dfe &d)
{
  // The order must match the numbers dfeclass returns. Edges 0.001 and 0.01 give neutral,
  // del_0_1e-03, del_1e-03_1e-02, del_1e-02_inf, beneficial.
  std::vector<std::string> v = {"neutral"};
  std::string lo = "0";
  for (double e : d.classes) {
    v.push_back("del_" + lo + "_" + sci(e));
    lo = sci(e);
  }
  v.push_back("del_" + lo + "_inf");
  v.push_back("beneficial");
  return v;
}

std::string dfeedges(const dfe &d)
{
  std::string o;
  for (double e : d.classes)
    o += (o.empty() ? "" : ",") + sci(e);
  return o;
}

void dfebaddraw(size_t k, double s)
{
  fatalx("dfedraw: mutation_types[%zu] drew s = %g, not a finite number\n", k, s);
}

std::string dfenote(const std::string &path)
{
  size_t b = path.rfind('/');
  std::string base = path.substr(b == std::string::npos ? 0 : b + 1);
  // Just the last part of the path is compared, with or without .yaml, so the folder does not
  // matter. Other names give an empty note.
  if (base != "beneficial_rodrigues2024" && base != "beneficial_rodrigues2024.yaml") return "";
  return path + " is the DFE of Zhen et al. (2021), whose name is now gammapos_zhen2021 (that of "
                "Rodrigues et al. (2024) is posneg_rodrigues2024)";
}

// Whether a draw of type t can have s < 0, and s > 0.
static bool candel(const dfetype &t)
{
  const std::vector<double> &a = t.args;
  switch (t.dist) {
  case dfenormal:
    // With a spread above 0 a normal reaches both signs whatever its mean; with sd 0 the sign of
    // the mean decides.
    return a[1] > 0 || a[0] < 0;
  case dfelogpos:
    return false;
  case dfelogneg:
    return true;
  default: // f, g, e by the sign of s or the mean, u by low
    return a[0] < 0;
  }
}

static bool canben(const dfetype &t)
{
  const std::vector<double> &a = t.args;
  switch (t.dist) {
  case dfenormal:
    return a[1] > 0 || a[0] > 0;
  case dfeuniform:
    // A uniform is beneficial by its high end, where candel looks at the low end, so one that
    // spans 0 counts as both.
    return a[1] > 0;
  case dfelogpos:
    return true;
  case dfelogneg:
    return false;
  default:
    return a[0] > 0;
  }
}

std::string dfewarning(const dfe &d)
{
  bool del = false, ben = false;
  for (const dfetype &t : d.types)
    if (t.proportion > 0) {
      del = del || candel(t);
      ben = ben || canben(t);
    }
  // A DFE whose types are all neutral also gets no warning, since nothing in it is beneficial.
  if (del || !ben) return "";
  return "no mutation type draws s < 0: every selected mutation is beneficial (a deleterious "
         "type has a negative s or mean: is a minus sign missing?)";
}

namespace
{

// The shares of a type's s by class: neutral, the deleterious classes of
// |s| in [edge[i - 1], edge[i]) (edge[-1] 0, the last edge Infinity),
// beneficial. cdf(x) is P(0 < |s| < x and s < 0) for a finite x > 0, neg
// P(s < 0), pos P(s > 0).
template <class F>
void shares(const dfe &d, double neutral, double neg, double pos, F cdf, double w, double *out)
{
  size_t n = d.classes.size();
  // Shares are added, not assigned, because all types of the DFE accumulate into the same out.
  out[0] += w * neutral;
  double below = 0;
  for (size_t i = 0; i < n; ++i) {
    double c = cdf(d.classes[i]);
    out[1 + i] += w * (c - below);
    below = c;
  }
  // The open last class takes what is left of neg, so the deleterious shares of a type add up to w
  // * neg.
  out[1 + n] += w * (neg - below);
  out[2 + n] += w * pos;
}

// A point mass at s, classed as dfeclass classes it.
void point(const dfe &d, double s, double w, double *out) { out[dfeclass(d, s)] += w; }

} // namespace

std::vector<double> dfetargets(const dfe &d)
{
  namespace bm = boost::math;
  // One slot for each number dfeclass can return. The formulas below rely on the checks made in
  // reading: ascending edges, a positive shape and nonzero gamma and exponential means.
  std::vector<double> out(d.classes.size() + 3, 0.0);
  double *o = out.data();
  for (const dfetype &t : d.types) {
    const std::vector<double> &a = t.args;
    double w = t.proportion;
    if (w == 0) continue;
    switch (t.dist) {
    case dfefixed:
      point(d, a[0], w, o);
      break;
    case dfegamma:
    case dfeexponential: {
      // |s| of the gamma of |mean| (an exponential is the gamma of shape 1).
      double shape = t.dist == dfegamma ? a[1] : 1;
      // Boost takes shape and scale, and the mean is their product, so the scale is |mean| /
      // shape.
      bm::gamma_distribution<> g(shape, std::fabs(a[0]) / shape);
      if (a[0] > 0)
        out.back() += w;
      else
        shares(
            d, 0, 1, 0, [&](double x) { return bm::cdf(g, x); }, w, o);
      break;
    }
    case dfenormal: {
      // Boost's normal needs an sd above 0, so the point mass is taken out first.
      if (a[1] == 0) {
        point(d, a[0], w, o);
        break;
      }
      bm::normal_distribution<> nd(a[0], a[1]);
      double at0 = bm::cdf(nd, 0.0);
      // The upper tail comes from the complement, because 1 - at0 would lose a small beneficial
      // share to rounding. P(-x < s < 0) is the cdf at 0 less the cdf at -x.
      shares(
          d, 0, at0, bm::cdf(bm::complement(nd, 0.0)),
          [&](double x) { return at0 - bm::cdf(nd, -x); }, w, o);
      break;
    }
    case dfeuniform: {
      double lo = a[0], hi = a[1];
      // Equal bounds would divide by zero in within.
      if (lo == hi) {
        point(d, lo, w, o);
        break;
      }
      // The share of [lo, hi) in (-x, 0).
      auto within = [&](double l, double h) {
        // The overlap of the two intervals over the full width, 0 when they do not meet. For low
        // -0.03 and high 0.01, the deleterious share is 0.75, the beneficial 0.25, and the part
        // with |s| below 0.02 is 0.5.
        return std::max(0.0, std::min(h, hi) - std::max(l, lo)) / (hi - lo);
      };
      shares(
          d, 0, within(-INFINITY, 0), within(0, INFINITY), [&](double x) { return within(-x, 0); },
          w, o);
      break;
    }
    case dfelogpos:
      out.back() += w;
      break;
    default: {
      if (a[1] == 0) {
        point(d, -std::exp(a[0]), w, o);
        break;
      }
      // The lognormal describes |s|. Every draw is negative, so shares gets neg 1 and pos 0.
      bm::lognormal_distribution<> ln(a[0], a[1]);
      shares(
          d, 0, 1, 0, [&](double x) { return bm::cdf(ln, x); }, w, o);
    }
    }
  }
  return out;
}
