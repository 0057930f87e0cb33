// The DFE: the fast engine's draws of s against their exact distributions,
// the order of draws of a new mutation, the proportions of its types, h by
// s at the breaks, the file's rules refused with their location, valid
// files resolved, the classes of s at their edges, and the shipped models.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/uniform.hpp>

#include "lib/fast/draws.h"
#include "sim/input/dfe.h"
#include "sim/selection.h"
#include "testutil.h"

namespace
{

namespace bm = boost::math;

// The smallest and largest value drawn.
struct range {
  double lo, hi;
};

// Checks draws of a continuous value against its exact distribution: a
// chi-square over 100 cells of equal exact probability cut at the exact
// quantiles (the outermost cells are the tails, pooled to the same
// probability as the others), and, where the variance is finite
// (meantoo), the sample mean against the exact mean. Each fails by chance
// with probability about 1e-9, as the engine's count checks do.
template <class Dist, class F>
range checkdraws(const std::string &what, long ndraws, const Dist &exact, bool meantoo, F draw)
{
  const int cells = 100;
  std::vector<double> edge;
  for (int i = 1; i < cells; ++i)
    edge.push_back(bm::quantile(exact, (double)i / cells));
  std::vector<long> got(cells, 0);
  double sum = 0;
  range r = {INFINITY, -INFINITY};
  for (long i = 0; i < ndraws; ++i) {
    double x = draw();
    ++got[std::upper_bound(edge.begin(), edge.end(), x) - edge.begin()];
    sum += x;
    r.lo = std::min(r.lo, x);
    r.hi = std::max(r.hi, x);
  }
  double expect = (double)ndraws / cells, chi2 = 0;
  for (long g : got)
    chi2 += ((double)g - expect) * ((double)g - expect) / expect;
  double crit = bm::quantile(bm::complement(bm::chi_squared(cells - 1), 1e-9));
  EXPECT_LE(chi2, crit) << what << ": chi-square " << chi2 << " on " << cells - 1 << " df";
  if (meantoo) {
    double z =
        (sum / (double)ndraws - bm::mean(exact)) / std::sqrt(bm::variance(exact) / (double)ndraws);
    EXPECT_LE(std::fabs(z), 6.1) << what << ": mean " << sum / (double)ndraws << " for "
                                 << bm::mean(exact);
  }
  return r;
}

dfe ok(const std::string &text)
{
  dfe d;
  std::string err;
  EXPECT_TRUE(dfeparse(text, &d, &err)) << err << "\nin\n" << text;
  return d;
}

dfe model(const char *name)
{
  dfe d;
  std::string err, path = std::string(TWOPOP_MODELS_DIR) + "/dfe/" + name + ".yaml";
  EXPECT_TRUE(dfeload(path.c_str(), &d, &err)) << err;
  return d;
}

// A DFE of one type, for the draws through dfedraw.
std::string onetype(const std::string &code, const std::string &args)
{
  return "mutation_types:\n  - {proportion: 1, distribution_type: " + code +
         ", distribution_args: " + args + ", dominance_coeff: 0.5}\n";
}

} // namespace

TEST(fastdraws, EffectDrawsFollowTheirExactDistributions)
{
  // Boost's gamma takes three paths: shape below 1 (the DFEs' 0.186 and
  // 0.19), exactly 1, above 1. The lognormal of sdlog 4.58 has a variance
  // of e^42 times its squared mean: its mean is not checked.
  fastdraws d;
  d.seed(20270115);
  const long n = 1000000;
  range u = checkdraws("unit", n, bm::uniform_distribution<>(0, 1), true, [&] { return d.unit(); });
  EXPECT_GE(u.lo, 0.0);
  EXPECT_LT(u.hi, 1.0);
  struct {
    double shape, scale;
  } gammas[] = {{0.186, 0.01314833 / 0.186}, {0.19, 0.028 / 0.19}, {1, 0.01}, {2.5, 0.004}};
  for (const auto &g : gammas)
    checkdraws("gamma shape " + std::to_string(g.shape), n,
               bm::gamma_distribution<>(g.shape, g.scale), true,
               [&] { return d.gamma(g.shape, g.scale); });
  checkdraws("exponential mean 0.01", n, bm::exponential_distribution<>(100), true,
             [&] { return d.exponential(0.01); });
  checkdraws("normal -0.01, 0.005", n, bm::normal_distribution<>(-0.01, 0.005), true,
             [&] { return d.normal(-0.01, 0.005); });
  range v = checkdraws("uniform -0.1, -0.001", n, bm::uniform_distribution<>(-0.1, -0.001), true,
                       [&] { return d.uniform(-0.1, -0.001); });
  EXPECT_GE(v.lo, -0.1);
  EXPECT_LT(v.hi, -0.001);
  checkdraws("lognormal -1, 0.5", n, bm::lognormal_distribution<>(-1, 0.5), true,
             [&] { return d.lognormal(-1, 0.5); });
  checkdraws("lognormal -6.677, 4.58", n, bm::lognormal_distribution<>(-6.677, 4.58), false,
             [&] { return d.lognormal(-6.677, 4.58); });
}

TEST(fastdraws, AUniformOfOneValueIsThatValueWithoutADraw)
{
  fastdraws d, e;
  d.seed(5);
  e.seed(5);
  EXPECT_EQ(d.uniform(-0.01, -0.01), -0.01);
  EXPECT_EQ(d.unit(), e.unit()) << "the stream moved";
}

TEST(dfedraw, ReflectedTypesAreNegativeWithTheMirroredDistribution)
{
  // -s of g [-m, k] is a gamma of shape k and mean m (scale m / k), of
  // e [-m] an exponential of mean m, of ln [a, b] a lognormal: every s < 0.
  fastdraws fd;
  fd.seed(77);
  const long n = 1000000;
  auto negs = [&fd](const dfe &d) {
    return [&fd, &d] {
      double s, h;
      dfedraw(d, fd, &s, &h);
      return -s;
    };
  };
  dfe g = ok(onetype("g", "[-0.01314833, 0.186]"));
  dfe e = ok(onetype("e", "[-0.02]"));
  dfe l = ok(onetype("ln", "[-6.677, 4.58]"));
  EXPECT_GT(
      checkdraws("g", n, bm::gamma_distribution<>(0.186, 0.01314833 / 0.186), true, negs(g)).lo,
      0.0);
  EXPECT_GT(checkdraws("e", n, bm::exponential_distribution<>(50), true, negs(e)).lo, 0.0);
  EXPECT_GT(checkdraws("ln", n, bm::lognormal_distribution<>(-6.677, 4.58), false, negs(l)).lo,
            0.0);
}

// A scripted source of draws: unit() gives the listed uniforms in turn and
// fails when they run out; every sampler gives ret; each call is logged with
// its arguments.
struct scripted {
  std::vector<double> units;
  double ret = 0;
  size_t next = 0;
  std::vector<std::string> log;
  // The shortest text that reads back to x.
  static std::string g(double x)
  {
    char b[32];
    return std::string(b, std::to_chars(b, b + sizeof b, x).ptr);
  }
  double call(const std::string &what)
  {
    log.push_back(what);
    return ret;
  }
  double unit()
  {
    log.push_back("unit");
    if (next < units.size()) return units[next++];
    ADD_FAILURE() << "out of uniforms";
    return 0;
  }
  double gamma(double a, double b) { return call("gamma " + g(a) + " " + g(b)); }
  double exponential(double m) { return call("exponential " + g(m)); }
  double normal(double m, double sd) { return call("normal " + g(m) + " " + g(sd)); }
  double uniform(double lo, double hi) { return call("uniform " + g(lo) + " " + g(hi)); }
  double lognormal(double m, double sd) { return call("lognormal " + g(m) + " " + g(sd)); }
};

TEST(dfedraw, OneUniformChoosesTheTypeThenOneDrawOfItsOwn)
{
  // Cumulative proportions 0.125 (f), 0.25 (g), 0.25 (a type of
  // proportion 0), 0.375 (e), 0.5 (n), 0.625 (u), 0.75 (lp), 1 (ln), 1 (a
  // trailing type of proportion 0). A uniform equal to a cumulative
  // proportion belongs to the type after it; the types of proportion 0 are
  // never chosen. g [-0.03, 0.5] is a gamma of shape 0.5 and scale 0.06.
  dfe d = ok(R"(mutation_types:
  - {proportion: 0.125, distribution_type: f, distribution_args: [-0.001], dominance_coeff: 0.3}
  - {proportion: 0.125, distribution_type: g, distribution_args: [-0.03, 0.5], dominance_coeff: 0.5}
  - {proportion: 0, distribution_type: f, distribution_args: [-1], dominance_coeff: 0}
  - {proportion: 0.125, distribution_type: e, distribution_args: [-0.02], dominance_coeff: 0.5}
  - {proportion: 0.125, distribution_type: n, distribution_args: [-0.01, 0.002], dominance_coeff: 0.5}
  - {proportion: 0.125, distribution_type: u, distribution_args: [-0.1, -0.001], dominance_coeff: 0.5}
  - {proportion: 0.125, distribution_type: lp, distribution_args: [-5, 1], dominance_coeff: 0.5}
  - {proportion: 0.25, distribution_type: ln, distribution_args: [-5, 1],
     dominance_coeff_list: [0.1, 0.9], dominance_coeff_breaks: [-0.2]}
  - {proportion: 0, distribution_type: f, distribution_args: [-1], dominance_coeff: 0}
)");
  const double below1 = std::nextafter(1.0, 0.0);
  struct {
    double u, ret;
    const char *draw; // the call after unit(), or none
    double s, h;
  } rows[] = {
      {0, 0.25, nullptr, -0.001, 0.3},
      {std::nextafter(0.125, 0.0), 0.25, nullptr, -0.001, 0.3},
      {0.125, 0.25, "gamma 0.5 0.06", -0.25, 0.5},
      {0.25, 0.25, "exponential 0.02", -0.25, 0.5},
      {0.375, 0.25, "normal -0.01 0.002", 0.25, 0.5},
      {0.5, 0.25, "uniform -0.1 -0.001", 0.25, 0.5},
      {0.625, 0.25, "lognormal -5 1", 0.25, 0.5},
      {0.75, 0.25, "lognormal -5 1", -0.25, 0.1}, // -0.25 < -0.2
      {below1, 0.1, "lognormal -5 1", -0.1, 0.9}, // -0.1 >= -0.2
  };
  for (const auto &r : rows) {
    scripted sc;
    sc.units = {r.u};
    sc.ret = r.ret;
    double s = NAN, h = NAN;
    dfedraw(d, sc, &s, &h);
    std::vector<std::string> want = {"unit"};
    if (r.draw) want.push_back(r.draw);
    EXPECT_EQ(sc.log, want) << "u " << r.u;
    EXPECT_EQ(s, r.s) << "u " << r.u;
    EXPECT_EQ(h, r.h) << "u " << r.u;
  }
}

TEST(dfedraw, TypesComeInTheirProportions)
{
  // The types are told apart by s: 0 neutral, -1 lethal, 10^-3.949
  // beneficial, any other from the gamma. Each count against its binomial,
  // |z| <= 6.1: each fails by chance about once in 1e9.
  struct {
    const char *name;
    double s[2]; // the s of the first and the third type
  } models[] = {{"mixed_kyriazis2023", {0, -1}}, {"gammapos_zhen2021", {0, 1.1246049739669269e-4}}};
  fastdraws fd;
  fd.seed(4242);
  const long n = 4000000;
  for (const auto &m : models) {
    dfe d = model(m.name);
    ASSERT_EQ(d.types.size(), 3u);
    long count[3] = {0, 0, 0};
    bool hok = true;
    for (long i = 0; i < n; ++i) {
      double s, h;
      dfedraw(d, fd, &s, &h);
      int k = s == m.s[0] ? 0 : s == m.s[1] ? 2 : 1;
      ++count[k];
      hok = hok && (k == 1 || h == d.types[k].h[0]);
    }
    EXPECT_TRUE(hok) << m.name << ": a fixed type's h";
    for (int k = 0; k < 3; ++k) {
      double p = d.types[k].proportion;
      double z = ((double)count[k] - (double)n * p) / std::sqrt((double)n * p * (1 - p));
      EXPECT_LE(std::fabs(z), 6.1) << m.name << " type " << k << ": " << count[k] << " of " << n;
    }
  }
}

TEST(dfeh, HFallsWithSAtAndAroundEachBreak)
{
  // The gamma type of the mixed model: breaks -0.1, -0.01, -0.001 with h
  // 0, 0.05, 0.2, 0.45. An s on a break takes the h above it in s.
  dfe d = model("mixed_kyriazis2023");
  ASSERT_EQ(d.types.size(), 3u);
  const dfetype &g = d.types[1];
  auto below = [](double x) { return std::nextafter(x, -INFINITY); };
  struct {
    double s, h;
  } rows[] = {
      {-1, 0},        {-0.5, 0},       {below(-0.1), 0},
      {-0.1, 0.05},   {-0.05, 0.05},   {below(-0.01), 0.05},
      {-0.01, 0.2},   {-0.005, 0.2},   {below(-0.001), 0.2},
      {-0.001, 0.45}, {-0.0005, 0.45}, {-1e-12, 0.45},
      {0, 0.45},      {0.01, 0.45},
  };
  for (const auto &r : rows)
    EXPECT_EQ(dfeh(g, r.s), r.h) << "s " << r.s;
  // The neutral and the lethal types have one h each.
  EXPECT_EQ(dfeh(d.types[0], 0), 0.5);
  EXPECT_EQ(dfeh(d.types[2], -1), 0);
}

bool operator==(const dfetype &a, const dfetype &b)
{
  return a.proportion == b.proportion && a.upto == b.upto && a.dist == b.dist && a.args == b.args &&
         a.h == b.h && a.breaks == b.breaks;
}

void PrintTo(const dfetype &t, std::ostream *os)
{
  *os << "{p " << t.proportion << " upto " << t.upto << " dist " << t.dist << " args";
  for (double x : t.args)
    *os << " " << x;
  *os << " h";
  for (double x : t.h)
    *os << " " << x;
  *os << " breaks";
  for (double x : t.breaks)
    *os << " " << x;
  *os << "}";
}

TEST(dfeparse, ValidFilesResolveToTheirStructs)
{
  const std::vector<double> defaults = {1e-4, 1e-3, 1e-2, 1e-1};
  dfe a = ok(R"(mutation_types:
  - proportion: 0.3
    distribution_type: f
    distribution_args: [0]
    dominance_coeff: 0.5
  - proportion: 0.7
    distribution_type: g          # mean, shape
    distribution_args: [-0.01314833, 0.186]
    dominance_coeff: 0.5
)");
  EXPECT_EQ(a.types, (std::vector<dfetype>{{0.3, 0.3, dfefixed, {0}, {0.5}, {}},
                                           {0.7, 1, dfegamma, {-0.01314833, 0.186}, {0.5}, {}}}));
  EXPECT_EQ(a.classes, defaults);

  // Every code; integers, exponents and .5 as numbers; the last type of
  // positive proportion has upto exactly 1 though the proportions sum to
  // 1 + 5e-10 (within 1e-9), and so has the type of proportion 0 after it.
  dfe b = ok(R"(mutation_types:
  - {proportion: 0.125, distribution_type: e, distribution_args: [1e-3], dominance_coeff: 1}
  - {proportion: 0, distribution_type: n, distribution_args: [0, 0], dominance_coeff: -0.5}
  - {proportion: .125, distribution_type: u, distribution_args: [-1, -1], dominance_coeff: 0}
  - {proportion: 0.25, distribution_type: lp, distribution_args: [-5, 0], dominance_coeff: 2}
  - {proportion: 0.5000000005, distribution_type: ln, distribution_args: [-6.677, 4.58],
     dominance_coeff_list: [0, 0.05, 0.2, 0.45], dominance_coeff_breaks: [-0.1, -0.01, -0.001]}
  - {proportion: 0, distribution_type: f, distribution_args: [2], dominance_coeff_list: [0.3],
     dominance_coeff_breaks: []}
classes: [2.5e-3, 0.05]
)");
  EXPECT_EQ(
      b.types,
      (std::vector<dfetype>{
          {0.125, 0.125, dfeexponential, {1e-3}, {1}, {}},
          {0, 0.125, dfenormal, {0, 0}, {-0.5}, {}},
          {0.125, 0.25, dfeuniform, {-1, -1}, {0}, {}},
          {0.25, 0.5, dfelogpos, {-5, 0}, {2}, {}},
          {0.5000000005, 1, dfelogneg, {-6.677, 4.58}, {0, 0.05, 0.2, 0.45}, {-0.1, -0.01, -0.001}},
          {0, 1, dfefixed, {2}, {0.3}, {}},
      }));
  EXPECT_EQ(b.classes, (std::vector<double>{2.5e-3, 0.05}));

  // No classes at all: one class of deleterious mutations.
  dfe c = ok("classes: []\n" + onetype("f", "[0]"));
  EXPECT_TRUE(c.classes.empty());
}

// Pieces of the table's files: a first type of 0.3, then the one tested.
#define F0 "{proportion: 0.3, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5}"
#define TWO(t) "mutation_types:\n  - " F0 "\n  - {" t "}\n"
#define G7(d) TWO("proportion: 0.7, distribution_type: g, distribution_args: [-0.01, 0.2], " d)
#define ARGS(code, args)                                                                           \
  TWO("proportion: 0.7, distribution_type: " code ", distribution_args: " args                     \
      ", dominance_coeff: 0.5")

TEST(dfeparse, EachBrokenRuleIsOneLineNamingWhere)
{
  struct row {
    const char *yaml, *want;
  } rows[] = {
      // The file's structure, keys and types.
      {"", "the DFE must be a mapping, not null"},
      {"- 1\n", "the DFE must be a mapping, not a list"},
      {"mutation_type: []\n", "unknown key 'mutation_type' in the DFE"},
      {"classes: [0.1]\n", "mutation_types must be given"},
      {"mutation_types: {proportion: 1}\n", "mutation_types must be a list, not a mapping"},
      {"mutation_types: []\n", "mutation_types is empty: a DFE needs at least one mutation type"},
      {"mutation_types: [f]\n", "mutation_types[0] must be a mapping, not the string \"f\""},
      {G7("dominance: 0.5"), "mutation_types[1]: unknown key 'dominance'"},
      {"mutation_types:\n  - proportion: 1\n    proportion: 1\n",
       "mutation_types[0]: key 'proportion' is given twice"},
      {TWO("distribution_type: f, distribution_args: [0], dominance_coeff: 0.5"),
       "mutation_types[1]: proportion must be given"},
      {TWO("proportion: 0.7, distribution_args: [0], dominance_coeff: 0.5"),
       "mutation_types[1]: distribution_type must be given"},
      {TWO("proportion: 0.7, distribution_type: f, dominance_coeff: 0.5"),
       "mutation_types[1]: distribution_args must be given"},
      {TWO("proportion: a, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5"),
       "mutation_types[1]: proportion must be a number, not the string \"a\""},
      {TWO("proportion: .nan, distribution_type: f, distribution_args: [0], dominance_coeff: 0"),
       "mutation_types[1]: proportion is .nan, not a number"},
      {TWO("proportion: 0.7, distribution_type: 5, distribution_args: [0], dominance_coeff: 0"),
       "mutation_types[1]: distribution_type must be a string, not the number 5"},
      {TWO("proportion: 0.7, distribution_type: gamma, distribution_args: [0], "
           "dominance_coeff: 0"),
       "mutation_types[1]: distribution_type gamma is not one of f, g, e, n, u, lp, ln"},
      {ARGS("g", "-0.01"), "mutation_types[1]: distribution_args must be a list, not the number "
                           "-0.01"},
      {ARGS("g", "[-0.01, x]"),
       "mutation_types[1]: distribution_args[1] must be a number, not the string \"x\""},
      {ARGS("f", "[-.inf]"), "mutation_types[1]: distribution_args[0] -Infinity is not finite"},
      {G7("dominance_coeff: .inf"), "mutation_types[1]: dominance_coeff Infinity is not finite"},
      // The count of arguments of each code.
      {ARGS("g", "[-0.01]"),
       "mutation_types[1]: distribution_args: g takes 2 values (mean, shape), got 1"},
      {ARGS("f", "[0, 1]"), "mutation_types[1]: distribution_args: f takes 1 value (s), got 2"},
      {ARGS("e", "[]"), "mutation_types[1]: distribution_args: e takes 1 value (mean), got 0"},
      {ARGS("n", "[0, 1, 2]"), "distribution_args: n takes 2 values (mean, sd), got 3"},
      {ARGS("u", "[0]"), "distribution_args: u takes 2 values (low, high), got 1"},
      {ARGS("lp", "[0]"), "distribution_args: lp takes 2 values (meanlog, sdlog), got 1"},
      {ARGS("ln", "[0, 1, 2]"), "distribution_args: ln takes 2 values (meanlog, sdlog), got 3"},
      // Their ranges.
      {ARGS("g", "[-0.01, 0]"), "mutation_types[1]: distribution_args: g shape 0 is not above 0"},
      {ARGS("g", "[-0.01, -0.2]"), "distribution_args: g shape -0.2 is not above 0"},
      {ARGS("g", "[0, 0.2]"), "mutation_types[1]: distribution_args: g mean is 0 (a type of s = 0 "
                              "is f [0])"},
      {ARGS("e", "[0]"), "distribution_args: e mean is 0"},
      {ARGS("n", "[0, -0.001]"), "mutation_types[1]: distribution_args: n sd -0.001 is below 0"},
      {ARGS("u", "[0.1, 0.01]"), "distribution_args: u low 0.1 is above high 0.01"},
      {ARGS("lp", "[0, -1]"), "distribution_args: lp sdlog -1 is below 0"},
      {ARGS("ln", "[0, -1]"), "distribution_args: ln sdlog -1 is below 0"},
      // Arguments whose draws could leave the doubles: a shape so small or a
      // mean so large that |mean| / shape is not finite, a lognormal whose
      // 40 sd above meanlog pass e^709.78, a range high - low beyond them.
      {ARGS("g", "[-0.028, 1e-320]"),
       "mutation_types[1]: distribution_args: g [-0.028, 1e-320] can draw an s beyond the largest "
       "double"},
      {ARGS("g", "[-1e308, 0.19]"), "distribution_args: g [-1e+308, 0.19] can draw an s beyond"},
      {ARGS("e", "[1e306]"), "distribution_args: e [1e+306] can draw an s beyond"},
      {ARGS("n", "[0, 1e307]"), "distribution_args: n [0, 1e+307] can draw an s beyond"},
      {ARGS("u", "[-1e308, 1e308]"), "distribution_args: u [-1e+308, 1e+308] can draw an s beyond"},
      {ARGS("ln", "[-5, 300]"), "distribution_args: ln [-5, 300] can draw an s beyond"},
      {ARGS("lp", "[700, 1]"), "distribution_args: lp [700, 1] can draw an s beyond"},
      // What a catalogue's entry says of itself, of the wrong type.
      {"id: 5\n" ARGS("f", "[0]"), "id must be a string, not the number 5"},
      {"description: [a]\n" ARGS("f", "[0]"), "description must be a string, not a list"},
      {"citations: a\n" ARGS("f", "[0]"), "citations must be a list, not the string \"a\""},
      {"citations: [5]\n" ARGS("f", "[0]"), "citations[0] must be a string, not the number 5"},
      {"citations: [{[1]: x}]\n" ARGS("f", "[0]"),
       "citations[0]: a key must be a string, not a list"},
      // Proportions.
      {TWO("proportion: -0.1, distribution_type: f, distribution_args: [0], dominance_coeff: 0"),
       "mutation_types[1]: proportion -0.1 is below 0"},
      {TWO("proportion: 0.45, distribution_type: f, distribution_args: [0], dominance_coeff: 0"),
       "mutation_types: proportions sum to 0.75, not 1"},
      {TWO("proportion: 0.700000002, distribution_type: f, distribution_args: [0], "
           "dominance_coeff: 0"),
       "mutation_types: proportions sum to 1.00000000"},
      // Dominance.
      {G7("dominance_coeff: 0.5, dominance_coeff_list: [0.5], dominance_coeff_breaks: []"),
       "mutation_types[1]: dominance_coeff and dominance_coeff_list are both given"},
      {G7("dominance_coeff_list: [0.5]"),
       "mutation_types[1]: dominance_coeff_list is given without dominance_coeff_breaks"},
      {G7("dominance_coeff_breaks: [-0.1]"),
       "mutation_types[1]: dominance_coeff_breaks is given without dominance_coeff_list"},
      {G7("dominance_coeff: 0.5, dominance_coeff_breaks: []"),
       "mutation_types[1]: dominance_coeff_breaks goes with dominance_coeff_list, not "
       "dominance_coeff"},
      {TWO("proportion: 0.7, distribution_type: f, distribution_args: [0]"),
       "mutation_types[1]: dominance_coeff must be given (or dominance_coeff_list with "
       "dominance_coeff_breaks)"},
      {G7("dominance_coeff_list: [], dominance_coeff_breaks: []"),
       "mutation_types[1]: dominance_coeff_list is empty"},
      {G7("dominance_coeff_list: [0.1, 0.5], dominance_coeff_breaks: []"),
       "mutation_types[1]: dominance_coeff_breaks has 0 values for 2 h values (it needs one "
       "fewer)"},
      {G7("dominance_coeff_list: [0.1, 0.5], dominance_coeff_breaks: [-0.1, -0.01]"),
       "dominance_coeff_breaks has 2 values for 2 h values"},
      {G7("dominance_coeff_list: [0, 0.1, 0.5], dominance_coeff_breaks: [-0.1, -0.1]"),
       "mutation_types[1]: dominance_coeff_breaks[1] -0.1 is not above dominance_coeff_breaks[0] "
       "-0.1"},
      {G7("dominance_coeff_list: [0, 0.1, 0.5], dominance_coeff_breaks: [-0.001, -0.01]"),
       "dominance_coeff_breaks[1] -0.01 is not above dominance_coeff_breaks[0] -0.001"},
      {G7("dominance_coeff_list: [0.1, x], dominance_coeff_breaks: [0]"),
       "mutation_types[1]: dominance_coeff_list[1] must be a number, not the string \"x\""},
      // Classes.
      {"classes: 0.1\n" ARGS("f", "[0]"), "classes must be a list, not the number 0.1"},
      {"classes: [0]\n" ARGS("f", "[0]"), "classes[0] 0 is not above 0"},
      {"classes: [1e-3, -1e-2]\n" ARGS("f", "[0]"), "classes[1] -0.01 is not above 0"},
      {"classes: [0.01, 0.001]\n" ARGS("f", "[0]"),
       "classes[1] 0.001 is not above classes[0] 0.01"},
      {"classes: [.inf]\n" ARGS("f", "[0]"), "classes[0] Infinity is not finite"},
      // YAML syntax: the second ':' on line 2 (column 18) starts a map where
      // a value was.
      {"mutation_types:\n  - proportion: 1: 2\n", "line 2, column 18: illegal map value"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.yaml);
    dfe d;
    d.classes = {1};
    std::string err;
    EXPECT_FALSE(dfeparse(r.yaml, &d, &err));
    EXPECT_NE(err.find(r.want), std::string::npos) << "message: " << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << "message: " << err;
    EXPECT_TRUE(d.types.empty() && d.classes.empty()) << "a refused DFE is left empty";
  }
}

TEST(dfeclass, ClassesAtAndAroundEachEdge)
{
  dfe d = ok(onetype("f", "[0]"));
  EXPECT_EQ(dfeclassnames(d), (std::vector<std::string>{"neutral", "del_0_1e-04", "del_1e-04_1e-03",
                                                        "del_1e-03_1e-02", "del_1e-02_1e-01",
                                                        "del_1e-01_inf", "beneficial"}));
  // An |s| on an edge is in the class above it.
  auto below = [](double x) { return std::nextafter(x, 0.0); };
  struct {
    double s;
    int c;
  } rows[] = {
      {0, 0},     {-0.0, 0},         {-1e-300, 1},   {-below(1e-4), 1},
      {-1e-4, 2}, {-below(1e-3), 2}, {-1e-3, 3},     {-below(1e-2), 3},
      {-1e-2, 4}, {-below(0.1), 4},  {-0.1, 5},      {-1, 5},
      {-1e6, 5},  {1e-300, 6},       {1.1246e-4, 6}, {5, 6},
  };
  for (const auto &r : rows)
    EXPECT_EQ(dfeclass(d, r.s), r.c) << "s " << r.s;

  dfe e = ok("classes: [2.5e-3, 0.05]\n" + onetype("f", "[0]"));
  EXPECT_EQ(dfeclassnames(e),
            (std::vector<std::string>{"neutral", "del_0_2.5e-03", "del_2.5e-03_5e-02",
                                      "del_5e-02_inf", "beneficial"}));
  EXPECT_EQ(dfeclass(e, -0.0025), 2);
  EXPECT_EQ(dfeclass(e, -0.05), 3);
  EXPECT_EQ(dfeclass(e, 0.05), 4);
  dfe none = ok("classes: []\n" + onetype("f", "[0]"));
  EXPECT_EQ(dfeclassnames(none), (std::vector<std::string>{"neutral", "del_0_inf", "beneficial"}));
  EXPECT_EQ(dfeclass(none, -3), 1);
  EXPECT_EQ(dfeclass(none, 3), 2);
}

TEST(fitnessneg, AFitnessBelowZeroAtTheSpeedUp)
{
  // At speed-up 20: s -0.05 gives a homozygote fitness of exactly 0 (kept);
  // s -0.06 gives -0.2; h 2 with s -0.03 gives a heterozygote 1 - 1.2; a
  // negative h with a positive s a heterozygote 1 - 2.
  struct {
    double s, h, speed;
    bool clamped;
  } rows[] = {
      {-0.05, 0.5, 20, false}, {-0.06, 0.5, 20, true}, {-0.06, 0.5, 1, false}, {-0.03, 2, 20, true},
      {0.1, -1, 20, true},     {-1, 0, 1, false},      {-12, 0.5, 1, true},
  };
  for (const auto &r : rows)
    EXPECT_EQ(fitnessneg(r.s, r.h, r.speed), r.clamped) << r.s << " " << r.h << " " << r.speed;
}

TEST(dfeload, TheShippedModelsLoad)
{
  std::string dir = std::string(TWOPOP_MODELS_DIR) + "/dfe";
  DIR *dp = opendir(dir.c_str());
  ASSERT_NE(dp, nullptr) << dir;
  std::set<std::string> names;
  while (const dirent *e = readdir(dp)) {
    std::string f = e->d_name;
    if (f[0] == '.') continue;
    names.insert(f);
    dfe d;
    std::string err;
    EXPECT_TRUE(dfeload((dir + "/" + f).c_str(), &d, &err)) << err;
    EXPECT_FALSE(d.types.empty()) << f;
  }
  closedir(dp);
  // beneficial_rodrigues2024.yaml is the link that keeps the old name of
  // gammapos_zhen2021.yaml working.
  EXPECT_EQ(names, (std::set<std::string>{"beneficial_rodrigues2024.yaml", "gamma_huber2017.yaml",
                                          "gamma_kim2017.yaml", "gammapos_zhen2021.yaml",
                                          "lognormal_huber2017.yaml", "mixed_kyriazis2023.yaml",
                                          "posneg_rodrigues2024.yaml"}));
}

TEST(dfeload, NamesTheFileAndTheReason)
{
  dfe d;
  std::string err;
  EXPECT_FALSE(dfeload("/nonexistent/dfe.yaml", &d, &err));
  EXPECT_EQ(err, "/nonexistent/dfe.yaml: No such file or directory");
  std::string path = tmpname("dfe") + ".yaml";
  {
    std::ofstream f(path);
    f << ARGS("g", "[-0.01]");
  }
  EXPECT_FALSE(dfeload(path.c_str(), &d, &err));
  EXPECT_EQ(err, path + ": mutation_types[1]: distribution_args: g takes 2 values (mean, shape), "
                        "got 1");
  unlink(path.c_str());
}

TEST(dfefind, APathAsIsElseANameOfTheModelsFolder)
{
  const char *old = getenv("TWOPOP_MODELS");
  std::string saved = old ? old : "";
  std::string path, err;
  std::string kim = std::string(TWOPOP_MODELS_DIR) + "/dfe/gamma_kim2017.yaml";

  // The source tree's models, with TWOPOP_MODELS unset or empty.
  unsetenv("TWOPOP_MODELS");
  ASSERT_TRUE(dfefind("gamma_kim2017", &path, &err)) << err;
  EXPECT_EQ(path, kim);
  setenv("TWOPOP_MODELS", "", 1);
  ASSERT_TRUE(dfefind("gamma_kim2017.yaml", &path, &err)) << err;
  EXPECT_EQ(path, kim);
  // An existing path is taken as it is, even one of the shipped files.
  ASSERT_TRUE(dfefind(kim.c_str(), &path, &err)) << err;
  EXPECT_EQ(path, kim);

  // Another models directory, holding one DFE.
  std::string dir = tmpname("models");
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/dfe").c_str(), 0755);
  std::string mine = dir + "/dfe/mine.yaml";
  {
    std::ofstream f(mine);
    f << onetype("f", "[0]");
  }
  setenv("TWOPOP_MODELS", dir.c_str(), 1);
  ASSERT_TRUE(dfefind("mine", &path, &err)) << err;
  EXPECT_EQ(path, mine);
  EXPECT_FALSE(dfefind("gamma_kim2017", &path, &err));
  EXPECT_EQ(err, "gamma_kim2017: no such file, nor a DFE of " + dir + "/dfe (it holds mine)");
  EXPECT_FALSE(dfefind("no/such.yaml", &path, &err));
  EXPECT_EQ(err, "no/such.yaml: no such file, nor a DFE of " + dir + "/dfe (it holds mine)");
  unlink(mine.c_str());
  rmdir((dir + "/dfe").c_str());
  EXPECT_FALSE(dfefind("mine", &path, &err));
  EXPECT_EQ(err, "mine: no such file, nor a DFE of " + dir + "/dfe (No such file or directory)");
  rmdir(dir.c_str());

  if (old)
    setenv("TWOPOP_MODELS", saved.c_str(), 1);
  else
    unsetenv("TWOPOP_MODELS");
}

TEST(dfeparse, ACatalogueEntrysOwnFieldsAreTakenAndIgnored)
{
  dfe d = ok("id: Gamma_K17\ndescription: Deleterious Gamma DFE\n"
             "citations: [\"Kim et al. 2017\", {author: Kim et al., year: 2017, "
             "doi: \"https://doi.org/10.1534/genetics.116.197145\", reasons: [dfe]}]\n" +
             onetype("f", "[0]"));
  ASSERT_EQ(d.types.size(), 1u);
  EXPECT_EQ(d.types[0].args, std::vector<double>{0});
}

TEST(dfedraw, ASNotFiniteStopsTheRunNamingIt)
{
  // The scripted normal returns infinity: the file's checks leave a real
  // draw no such value, so it is a fatal stop of its own.
  dfe d = ok(onetype("n", "[-0.01, 0.001]"));
  scripted sc;
  sc.units = {0.5};
  sc.ret = INFINITY;
  double s, h;
  EXPECT_EXIT(dfedraw(d, sc, &s, &h), testing::KilledBySignal(SIGABRT),
              "^fatalx:\ndfedraw: mutation_types\\[0\\] drew s = inf, not a finite number\n$");
}

TEST(dfetargets, EachClassesShareByHand)
{
  // Phi, the normal CDF; S(y) = e^-y (1 + y), the tail of a gamma of shape 2.
  auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  auto tail2 = [](double y) { return std::exp(-y) * (1 + y); };
  const double e = std::exp(1.0), l10 = std::log(10.0);
  struct {
    const char *label;
    std::string yaml;
    std::vector<double> want; // neutral, del_0_1e-04 ... del_1e-01_inf, beneficial
  } rows[] = {
      // Point masses: on an edge of |s| in the class above it.
      {"points",
       "mutation_types:\n"
       "  - {proportion: 0.25, distribution_type: f, distribution_args: [0], dominance_coeff: 0}\n"
       "  - {proportion: 0.25, distribution_type: f, distribution_args: [-1e-3], dominance_coeff: "
       "0}\n"
       "  - {proportion: 0.25, distribution_type: f, distribution_args: [-0.5], dominance_coeff: "
       "0}\n"
       "  - {proportion: 0.25, distribution_type: f, distribution_args: [2e-3], dominance_coeff: "
       "0}\n",
       {0.25, 0, 0, 0.25, 0, 0.25, 0.25}},
      // |s| exponential of mean 0.01: P(|s| < x) = 1 - e^(-100 x).
      {"exponential",
       onetype("e", "[-0.01]"),
       {0, 1 - std::exp(-0.01), std::exp(-0.01) - std::exp(-0.1), std::exp(-0.1) - 1 / e,
        1 / e - std::exp(-10.0), std::exp(-10.0), 0}},
      // |s| gamma of shape 2, scale 0.01: P(|s| >= x) = S(100 x).
      {"gamma",
       onetype("g", "[-0.02, 2]"),
       {0, 1 - tail2(0.01), tail2(0.01) - tail2(0.1), tail2(0.1) - tail2(1), tail2(1) - tail2(10),
        tail2(10), 0}},
      // s normal of mean -0.01, sd 0.01: P(-x < s < 0) = Phi(1) - Phi(1 - 100 x).
      {"normal",
       onetype("n", "[-0.01, 0.01]"),
       {0, phi(1) - phi(0.99), phi(0.99) - phi(0.9), phi(0.9) - phi(0), phi(0) - phi(-9), phi(-9),
        1 - phi(1)}},
      // s uniform on [-0.02, 0.02): lengths over 0.04.
      {"uniform", onetype("u", "[-0.02, 0.02]"), {0, 0.0025, 0.0225, 0.225, 0.25, 0, 0.5}},
      // |s| lognormal of median 1e-3, sdlog 1: P(|s| < x) = Phi(ln(x / 1e-3)).
      {"lognormal",
       onetype("ln", "[-6.907755278982137, 1]"),
       {0, phi(-l10), 0.5 - phi(-l10), phi(l10) - 0.5, phi(2 * l10) - phi(l10), 1 - phi(2 * l10),
        0}},
      {"lognormal positive", onetype("lp", "[-5, 1]"), {0, 0, 0, 0, 0, 0, 1}},
      {"gamma positive", onetype("g", "[0.01, 0.5]"), {0, 0, 0, 0, 0, 0, 1}},
      // Distributions of one value.
      {"uniform point", onetype("u", "[-0.01, -0.01]"), {0, 0, 0, 0, 1, 0, 0}},
      {"normal point", onetype("n", "[-0.05, 0]"), {0, 0, 0, 0, 1, 0, 0}},
      {"lognormal point", onetype("ln", "[-1.6094379124341003, 0]"), {0, 0, 0, 0, 0, 1, 0}},
      // A mixture over one edge: 0.4 neutral, 0.6 |s| exponential of mean 0.01.
      {"mixture",
       "classes: [0.01]\nmutation_types:\n"
       "  - {proportion: 0.4, distribution_type: f, distribution_args: [0], dominance_coeff: 0}\n"
       "  - {proportion: 0.6, distribution_type: e, distribution_args: [-0.01], dominance_coeff: "
       "0}\n",
       {0.4, 0.6 * (1 - 1 / e), 0.6 / e, 0}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.label);
    dfe d = ok(r.yaml);
    std::vector<double> got = dfetargets(d);
    ASSERT_EQ(got.size(), dfeclassnames(d).size());
    ASSERT_EQ(got.size(), r.want.size());
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], r.want[i], 1e-12) << dfeclassnames(d)[i];
      sum += got[i];
    }
    EXPECT_NEAR(sum, 1, 1e-12);
  }
}

TEST(dfewarning, WhereEverySelectedMutationIsBeneficial)
{
  struct {
    std::string yaml;
    bool warns;
  } rows[] = {
      {onetype("g", "[0.0131, 0.186]"), true},
      // A neutral part and a gamma whose mean lost its minus sign.
      {TWO("proportion: 0.7, distribution_type: g, distribution_args: [0.0131, 0.186], "
           "dominance_coeff: 0.5"),
       true},
      {onetype("lp", "[-5, 1]"), true},
      {onetype("u", "[0, 0.1]"), true},
      {onetype("g", "[-0.0131, 0.186]"), false},
      {onetype("f", "[0]"), false},
      {onetype("n", "[0.01, 0.001]"), false}, // a normal reaches s < 0 too
      {onetype("u", "[-0.01, 0.1]"), false},
      {onetype("ln", "[-5, 1]"), false},
      // A deleterious type of proportion 0 does not count.
      {"mutation_types:\n"
       "  - {proportion: 1, distribution_type: e, distribution_args: [0.01], dominance_coeff: 0}\n"
       "  - {proportion: 0, distribution_type: e, distribution_args: [-0.01], dominance_coeff: "
       "0}\n",
       true},
  };
  for (const auto &r : rows) {
    std::string w = dfewarning(ok(r.yaml));
    EXPECT_EQ(!w.empty(), r.warns) << r.yaml;
    if (r.warns)
      EXPECT_EQ(w, "no mutation type draws s < 0: every selected mutation is beneficial (a "
                   "deleterious type has a negative s or mean: is a minus sign missing?)");
  }
}

TEST(dfenote, TheOldNameOfZhensDfeIsNoted)
{
  std::string path, err;
  ASSERT_TRUE(dfefind("beneficial_rodrigues2024", &path, &err)) << err;
  dfe old;
  ASSERT_TRUE(dfeload(path.c_str(), &old, &err)) << err;
  EXPECT_EQ(old.types, model("gammapos_zhen2021").types);
  EXPECT_EQ(dfenote(path), path + " is the DFE of Zhen et al. (2021), whose name is now "
                                  "gammapos_zhen2021 (that of Rodrigues et al. (2024) is "
                                  "posneg_rodrigues2024)");
  EXPECT_EQ(dfenote("beneficial_rodrigues2024"), "beneficial_rodrigues2024 is the DFE of Zhen et "
                                                 "al. (2021), whose name is now gammapos_zhen2021 "
                                                 "(that of Rodrigues et al. (2024) is "
                                                 "posneg_rodrigues2024)");
  for (const char *p : {"models/dfe/gammapos_zhen2021.yaml", "gamma_kim2017",
                        "my_beneficial_rodrigues2024.yaml", ""})
    EXPECT_EQ(dfenote(p), "") << p;
  // The folder's listing leaves the link out.
  EXPECT_FALSE(dfefind("nosuch", &path, &err));
  EXPECT_EQ(err.find("beneficial_rodrigues2024"), std::string::npos) << err;
  EXPECT_NE(err.find("gammapos_zhen2021, lognormal_huber2017, mixed_kyriazis2023, "
                     "posneg_rodrigues2024)"),
            std::string::npos)
      << err;
}
