// The general model with a DFE: a DFE of one point mass selects exactly as
// the run's s and dom; the long table's classes and load by hand; a
// mixture's statistics as the weighted sums of its points'; a gamma DFE's
// pi and load against the Poisson random field; the load at
// mutation-selection balance; clamping; and the command line.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/math/constants/constants.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/expint.hpp>

#include "agree.h"
#include "graphutil.h"
#include "lib/fast/draws.h"
#include "sim/builtindemog.h"
#include "sim/input/dfe.h"
#include "sim/graph/model.h"
#include "sim/long/write.h"
#include "testutil.h"

namespace
{

// A DFE of one mutation type of fixed s and h.
std::string point(double s, double h)
{
  char b[200];
  snprintf(b, sizeof b,
           "mutation_types:\n  - {proportion: 1, distribution_type: f, distribution_args: [%.17g], "
           "dominance_coeff: %.17g}\n",
           s, h);
  return b;
}

// One deme A of a constant size in individuals, with rows at generations
// 0, 100, ..., last: an epoch boundary (of the same size) last generations
// ago makes the graph's oldest finite time.
std::shared_ptr<const demog> onedeme(int size, int last)
{
  std::string n = std::to_string(size);
  return std::make_shared<demog>(graphof("time_units: generations\ndemes:\n  - name: A\n"
                                         "    epochs:\n      - {end_time: " +
                                         std::to_string(last) + ", start_size: " + n +
                                         "}\n      - {end_time: 0, start_size: " + n + "}\n"));
}

// The fast engine's draws split in two: binomial and Poisson counts from
// one generator, a DFE's draws of s from another. A run with a DFE then
// makes the same counts as a run without, where one stream would interleave
// the draws of s with them. The counts come a column at a time, as
// fastdraws' own, grid and all: a DFE of point masses alone must take
// binoms, as the run without a DFE does, for the two runs to draw alike.
struct splitdraws {
  fastdraws counts, effects;
  int binom(int n, double p) { return counts.binom(n, p); }
  void binoms(int n, const double *p, int *k, int m) { counts.binoms(n, p, k, m); }
  void binomsgrid(int n, const double *p, int *k, int m) { counts.binomsgrid(n, p, k, m); }
  double poiss(double m) { return counts.poiss(m); }
  double unit() { return effects.unit(); }
  double gamma(double a, double b) { return effects.gamma(a, b); }
  double exponential(double m) { return effects.exponential(m); }
  double normal(double m, double sd) { return effects.normal(m, sd); }
  double uniform(double lo, double hi) { return effects.uniform(lo, hi); }
  double lognormal(double m, double sd) { return effects.lognormal(m, sd); }
};

// A model's steps with its long table written to out.
template <class D> struct tablesteps {
  graph m;
  longsums sums;
  D &draws;
  FILE *out;
  void step(int gen, int speed) { graphstep(m, gen, speed, draws); }
  void row(int gen, int)
  {
    longsum(m.t, m.pl, m.cl, m.c, m.p.len, &sums);
    tableout o = {out};
    longrow(o, 1, m.pl, m.cl, m.c, sums, gen);
    EXPECT_EQ(o.err, 0);
  }
};

} // namespace

TEST(graphdfe, OnePointMassSelectsExactlyAsTheRunsSAndDom)
{
  // The built-in schedule with s -0.0002 and dom 0.3, a burn-in at speed-up
  // 1000 (29 chromosomes; rows get fixed) switching to 3, so that s is
  // scaled by both: once as the run's s, once as every row's own from a DFE
  // of that one point. With the DFE's draws on a generator of their own, the
  // counts' draws coincide, so the two runs must hold the same rows and
  // write the same table: class all bit for bit, and the one class of the
  // point (|s| in [1e-4, 1e-3)) the same values as all.
  params p = nine(1e-6, -0.0002, 0.3, 500, 200000, 999, 1000, 3);
  demog d = builtindemog();
  std::shared_ptr<const dfe> fx = parsedfe(point(p.s, p.dom));
  std::string names[2] = {tmpname("plain"), tmpname("point")};
  fastdraws plain;
  splitdraws two;
  plain.seed(12);
  two.counts.seed(12);
  two.effects.seed(99);
  FILE *f0 = fopen(names[0].c_str(), "w"), *f1 = fopen(names[1].c_str(), "w");
  tablesteps<fastdraws> a = {{}, {}, plain, f0};
  tablesteps<splitdraws> b = {{}, {}, two, f1};
  graphsetup(a.m, &d, p.mu, p.s, p.dom, p.len);
  graphsetup(b.m, &d, p.mu, 0.0, 0.0, p.len, fx.get());
  sumsetup(a.sums, d.k, 1 + a.m.cl.nclass);
  sumsetup(b.sums, d.k, 1 + b.m.cl.nclass);
  timing t = runtiming(p, d.lastgen);
  quietly([&] {
    genloop(t, a);
    genloop(t, b);
  });
  fclose(f0);
  fclose(f1);

  ASSERT_EQ(b.m.t.n, a.m.t.n);
  ASSERT_GT(a.m.t.n, 100);
  for (int64_t i = 0; i < a.m.t.n; ++i) {
    ASSERT_EQ(rowcounts(b.m.t, i)[0], rowcounts(a.m.t, i)[0]) << i;
    ASSERT_EQ(rowcounts(b.m.t, i)[1], rowcounts(a.m.t, i)[1]) << i;
    ASSERT_EQ(b.m.t.origin[(size_t)i], a.m.t.origin[(size_t)i]) << i;
    ASSERT_EQ(b.m.t.s[(size_t)i], p.s) << i;
    ASSERT_EQ(b.m.t.h[(size_t)i], p.dom) << i;
  }
  EXPECT_EQ(b.m.c.totmuts, a.m.c.totmuts);
  EXPECT_EQ(b.m.c.fixmuts, a.m.c.fixmuts);
  EXPECT_GT(a.m.c.fixmuts, 0);
  EXPECT_EQ(b.m.c.clamped, 0);
  // Every mutation is lost, fixed or still a row; all of them in class
  // del_1e-04_1e-03, slot 3 after all, neutral and del_0_1e-04.
  ASSERT_EQ(b.m.cl.names[3], "del_1e-04_1e-03");
  EXPECT_EQ(b.m.c.lost[0] + b.m.c.fixed[0] + b.m.t.n, b.m.c.totmuts);
  EXPECT_EQ(b.m.c.lost[3], b.m.c.lost[0]);
  EXPECT_EQ(b.m.c.fixed[3], b.m.c.fixmuts);

  std::vector<std::string> want = split(slurp(names[0]), '\n'), got;
  std::map<std::string, std::string> all, point; // keys without the class: value
  for (const std::string &l : split(slurp(names[1]), '\n')) {
    std::vector<std::string> x = fields(l);
    ASSERT_EQ(x.size(), 8u) << l;
    std::string key = x[1] + " " + x[3] + " " + x[4] + " " + x[6];
    bool extra = x[6] == "load" || x[6] == "fixedload" || x[6] == "masked" ||
                 x[6] == "inbreeding" || x[6] == "clamped" || x[6] == "lost" || x[6] == "fixed";
    if (x[5] == "all" && !extra) got.push_back(l);
    if (x[5] == "all" && x[6] != "size" && x[3] != ".") all[key] = x[7];
    if (x[5] == "del_1e-04_1e-03" && x[3] != ".") point[key] = x[7];
    if (x[5] == "neutral" && x[6] == "segmuts") EXPECT_EQ(x[7], "0") << l;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(point, all);
  EXPECT_GT(all.size(), 500u);
  unlink(names[0].c_str());
  unlink(names[1].c_str());
}

TEST(graphdfe, ClassesAndLoadOfOneGenerationByHand)
{
  // Demes A and B of 4 and 5 chromosomes (speed-up 1), len 10, classes
  // with one edge, 0.01: neutral, del_0_1e-02, del_1e-02_inf, beneficial.
  // Rows (s, h; count in A, in B), frequencies f in A and g in B:
  //   1: 0, 0.5; 1, 0        f 0.25, g 0
  //   2: -0.005, 0.2; 2, 5   f 0.5, g 1
  //   3: -0.5, 0; 4, 3       f 1, g 0.6
  //   4: 0.01, 1; 0, 2       f 0, g 0.4
  // d2 = 1 - (1 + s), d1 = 1 - (1 + h s), none clamped: row 2 0.005 and
  // 0.001, row 3 0.5 and 0, row 4 -0.01 and -0.01 (beneficial: below 0).
  // And one mutation of class del_1e-02_inf removed as fixed everywhere,
  // with d2 0.3, which every deme carries in load and fixedload.
  // load = 2 d1 f (1 - f) + d2 f^2: A: row 2 2 0.001 0.25 + 0.005 0.25 =
  // 0.00175, row 3 0.5; B: row 2 0.005, row 3 0.5 0.36 = 0.18, row 4
  // -2 0.01 0.24 - 0.01 0.16 = -0.0064; plus 0.3 in all and del_1e-02_inf.
  // fixedload: A row 3 0.5, B row 2 0.005, each plus 0.3 as load.
  // masked = 2 f (1 - f) (d2 - d1): A row 2 0.5 0.004 = 0.002; B row 3
  // 0.48 0.5 = 0.24, row 4 0. inbreeding = f (1 - f) (d2 - 2 d1): A row 2
  // 0.25 0.003 = 0.00075; B row 3 0.24 0.5 = 0.12, row 4 0.24 0.01 =
  // 0.0024.
  // pi: A rows 1 and 2 segregate, 2 1 3 / 12 / 10 = 0.05 and 2 2 2 / 12 /
  // 10; B rows 3 and 4, 2 3 2 / 20 / 10 = 0.06 each.
  // dxy per row f (1 - g) + g (1 - f): 0.25, 0.5, 0.4, 0.4, over 10; fst of
  // a class from its own pi and dxy: neutral 1 - (0.05 / 2) / 0.025 = 0,
  // del_0_1e-02 1 - (1/15) / 0.05 = 1/3, del_1e-02_inf and beneficial
  // 1 - 0.03 / 0.04 = 0.25, all 1 - (7/60 + 0.12) / 2 / 0.155 = 22/93.
  // Burdens: add(A, B) = sum (1 - g) f: rows 1 and 3; add(B, A): rows 2 and
  // 4; h = c (c - 1) / (n (n - 1)), A: 0, 1/6, 1, 0, B: 0, 1, 0.3, 0.1;
  // rec(A, B) = sum (1 - h_B) h_A: row 3 0.7; rec(B, A): row 2 5/6, row 4
  // 0.1.
  demog d = graphof("time_units: generations\ndemes:\n"
                    "  - {name: A, epochs: [{start_size: 2}]}\n"
                    "  - {name: B, epochs: [{start_size: 2.5}]}\n");
  std::shared_ptr<const dfe> fx = parsedfe(point(0, 0.5) + "classes: [0.01]\n");
  graph m;
  graphsetup(m, &d, 0.0, 0.0, 0.0, 10, fx.get());
  planstep(m.pl, 0, 1);
  ASSERT_EQ(m.pl.n, (std::vector<int>{4, 5}));
  struct {
    double s, h;
    int a, b;
  } rows[] = {{0, 0.5, 1, 0}, {-0.005, 0.2, 2, 5}, {-0.5, 0, 4, 3}, {0.01, 1, 0, 2}};
  for (const auto &r : rows) {
    size_t i = (size_t)m.t.n++;
    rowcounts(m.t, (int64_t)i)[0] = r.a;
    rowcounts(m.t, (int64_t)i)[1] = r.b;
    m.t.s[i] = r.s;
    m.t.h[i] = r.h;
  }
  m.c.totmuts = 9;
  m.c.fixmuts = 1;
  m.c.clamped = 2;
  m.c.lost = {4, 1, 2, 1, 0};
  m.c.fixed = {1, 0, 0, 1, 0};
  m.c.fixedd2 = {0.3, 0, 0, 0.3, 0};
  longsums r;
  sumsetup(r, d.k, 1 + m.cl.nclass);
  longsum(m.t, m.pl, m.cl, m.c, m.p.len, &r);
  std::string name = tmpname("dfetable");
  tableout o = {fopen(name.c_str(), "w")};
  quietly([&] { longrow(o, 7, m.pl, m.cl, m.c, r, 1); });
  fclose(o.f);
  EXPECT_EQ(o.err, 0);
  std::vector<std::string> lines = split(slurp(name), '\n');
  unlink(name.c_str());

  const char *n = "neutral", *ds = "del_0_1e-02", *db = "del_1e-02_inf", *be = "beneficial";
  struct wantrow {
    const char *deme, *other, *cls, *stat;
    double v;
  } want[] = {
      {".", ".", "all", "clamped", 2},      {".", ".", "all", "lost", 4},
      {".", ".", db, "lost", 1},            {".", ".", db, "fixed", 1},
      {".", ".", be, "fixed", 0},           {".", ".", n, "target", 1},
      {".", ".", ds, "target", 0},          {".", ".", be, "target", 0},
      {"A", ".", "all", "segmuts", 2},
      {"A", ".", n, "segmuts", 1},          {"A", ".", ds, "segmuts", 1},
      {"A", ".", db, "segmuts", 0},         {"A", ".", "all", "pi", 0.05 + 8.0 / 120},
      {"A", ".", n, "pi", 0.05},            {"A", ".", ds, "pi", 8.0 / 120},
      {"A", ".", db, "pi", 0},              {"A", ".", n, "mean", 0.25},
      {"A", ".", db, "mean", NAN},          {"A", ".", "all", "theta", 2 / (10 * 11.0 / 6)},
      {"A", ".", ds, "theta", 1 / (10 * 11.0 / 6)},
      {"A", ".", db, "alleles", 2},         {"A", ".", ds, "homs", 0.25},
      {"A", ".", "all", "load", 0.80175},   {"A", ".", n, "load", 0},
      {"A", ".", ds, "load", 0.00175},      {"A", ".", db, "load", 0.8},
      {"A", ".", be, "load", 0},            {"B", ".", "all", "load", 0.4786},
      {"B", ".", ds, "load", 0.005},        {"B", ".", db, "load", 0.48},
      {"B", ".", be, "load", -0.0064},      {"A", ".", "all", "fixedload", 0.8},
      {"A", ".", ds, "fixedload", 0},       {"A", ".", db, "fixedload", 0.8},
      {"B", ".", "all", "fixedload", 0.305}, {"B", ".", ds, "fixedload", 0.005},
      {"B", ".", db, "fixedload", 0.3},     {"A", ".", "all", "masked", 0.002},
      {"A", ".", db, "masked", 0},          {"B", ".", "all", "masked", 0.24},
      {"B", ".", db, "masked", 0.24},       {"B", ".", be, "masked", 0},
      {"A", ".", "all", "inbreeding", 0.00075}, {"B", ".", "all", "inbreeding", 0.1224},
      {"B", ".", be, "inbreeding", 0.0024}, {"B", ".", be, "mean", 0.4},
      {"B", ".", be, "homs", 0.16},         {"B", ".", "all", "alleles", 4},
      {"A", "B", "all", "dxy", 0.155},      {"A", "B", n, "dxy", 0.025},
      {"A", "B", ds, "dxy", 0.05},          {"A", "B", be, "dxy", 0.04},
      {"A", "B", "all", "fst", 22.0 / 93},  {"A", "B", n, "fst", 0},
      {"A", "B", ds, "fst", 1.0 / 3},       {"B", "A", db, "fst", 0.25},
      {"A", "B", be, "fst", 0.25},          {"A", "B", n, "addburd", 0.025},
      {"A", "B", db, "addburd", 0.04},      {"B", "A", ds, "addburd", 0.05},
      {"B", "A", be, "addburd", 0.04},      {"A", "B", db, "recburd", 0.07},
      {"A", "B", ds, "recburd", 0},         {"B", "A", ds, "recburd", 1.0 / 12},
      {"B", "A", be, "recburd", 0.01},      {"B", "A", "all", "recburd", 0.1 / 1.2 + 0.01},
  };
  // The run's 2 + 1 + 2 x 5 + 4 rows (the targets of the point's DFE: 1
  // for neutral, 0 for the others); per deme its size and 10 statistics in
  // 5 classes; per ordered pair 4 statistics in 5 classes.
  ASSERT_EQ(lines.size(), 17u + 2 * (1 + 10 * 5) + 2 * 4 * 5);
  std::map<std::string, std::string> got;
  for (const std::string &l : lines) {
    std::vector<std::string> x = fields(l);
    ASSERT_EQ(x.size(), 8u) << l;
    got[x[3] + " " + x[4] + " " + x[5] + " " + x[6]] = x[7];
  }
  EXPECT_EQ(fields(lines[17])[5] + " " + fields(lines[17])[6], "all size");
  for (const wantrow &w : want) {
    std::string key = std::string(w.deme) + " " + w.other + " " + w.cls + " " + w.stat;
    ASSERT_EQ(got.count(key), 1u) << key;
    if (std::isnan(w.v))
      EXPECT_EQ(got[key], "nan") << key;
    else
      EXPECT_NEAR(atof(got[key].c_str()), w.v, 1e-9 * std::fabs(w.v) + 1e-15) << key;
  }
}

namespace
{

// Replicates of run (a graph run with or without a DFE) from seed0 on, each
// run's long table read back.
std::vector<longtable> replicates(runconf run, int reps, int64_t seed0, const std::string &tag)
{
  std::vector<longtable> r = agreelongruns(std::move(run), reps, seed0, tmpname(tag));
  for (const longtable &t : r)
    EXPECT_FALSE(t.gens.empty()) << tag << ": a run failed";
  return r;
}

// The mean over replicates of each one's average of a statistic of deme A
// (less another, minus) over its rows from generation from on, and the
// standard error of that mean.
meanse average(const std::vector<longtable> &runs, const std::string &stat,
               const std::string &cls = "all", const std::string &minus = "", int from = INT_MIN)
{
  std::vector<double> per;
  for (const longtable &t : runs) {
    double x = 0;
    int k = 0;
    for (int g : t.gens)
      if (g >= from) {
        x += t.at(g, "A", ".", stat, cls) - (minus.empty() ? 0.0 : t.at(g, "A", ".", minus, cls));
        ++k;
      }
    per.push_back(x / k);
  }
  return mse(per);
}

} // namespace

TEST(graphdfe, MixtureIsTheWeightedSumOfItsPoints)
{
  // Rows are independent and arise as a Poisson process, so a DFE of 40 %
  // neutral and 60 % s -0.02 (h 0.5) is a neutral run at 0.4 mu beside a
  // run of s -0.02 at 0.6 mu, and every additive statistic's expectation,
  // at every generation, is 0.4 times a neutral run's plus 0.6 times an s
  // -0.02 run's: the mixture's class all against that sum, its neutral
  // class against 0.4 the neutral run's, its class of s -0.02 against 0.6
  // the other's. Out of equilibrium as well, so the runs start empty at
  // generation 0 with rows at 0 to 1000: one deme of 200 chromosomes (2 N s
  // = -4), len 1000, mu 2.5e-4 (a neutral theta of 100); 40 replicates of
  // each, each one's average over its 11 rows.
  // z = (mix - 0.4 m0 - 0.6 m1) / sqrt(se_mix^2 + 0.16 se0^2 + 0.36 se1^2)
  // is near Student t with at least 39 degrees of freedom (taken as 39);
  // the 11 comparisons together fail by chance with probability at most
  // 1e-4 (Bonferroni).
  const int reps = 40;
  params p = nine(2.5e-4, 0.0, 0.5, 1000, 0, 0, 1, 1);
  std::shared_ptr<const demog> d = onedeme(100, 1000);
  const std::string mixture = "mutation_types:\n"
                              "  - {proportion: 0.4, distribution_type: f, distribution_args: [0], "
                              "dominance_coeff: 0.5}\n"
                              "  - {proportion: 0.6, distribution_type: f, distribution_args: "
                              "[-0.02], dominance_coeff: 0.5}\n";
  std::vector<longtable> run[3];
  const char *what[3] = {"mixture", "neutral", "selected"};
  const std::string dfes[3] = {mixture, point(0, 0.5), point(-0.02, 0.5)};
  for (int k = 0; k < 3; ++k) {
    run[k] = replicates(graphconf(p, d, parsedfe(dfes[k])), reps, 1000 * (k + 1), what[k]);
  }
  struct cmp {
    const char *stat, *cls; // the mixture's class
    double w0, w1;          // the weights of the neutral and the selected run's all
  } cmps[] = {
      {"segmuts", "all", 0.4, 0.6},         {"pi", "all", 0.4, 0.6},
      {"alleles", "all", 0.4, 0.6},         {"homs", "all", 0.4, 0.6},
      {"load", "all", 0.4, 0.6},            {"segmuts", "neutral", 0.4, 0},
      {"pi", "neutral", 0.4, 0},            {"alleles", "neutral", 0.4, 0},
      {"segmuts", "del_1e-02_1e-01", 0, 0.6}, {"pi", "del_1e-02_1e-01", 0, 0.6},
      {"load", "del_1e-02_1e-01", 0, 0.6},
  };
  double bound = tbound((int)std::size(cmps), reps - 1.0, 1e-4);
  for (const cmp &c : cmps) {
    meanse m = average(run[0], c.stat, c.cls), a = average(run[1], c.stat),
           b = average(run[2], c.stat);
    double want = c.w0 * a.mean + c.w1 * b.mean;
    double se = std::sqrt(m.se * m.se + c.w0 * c.w0 * a.se * a.se + c.w1 * c.w1 * b.se * b.se);
    EXPECT_LE(std::fabs(m.mean - want) / se, bound)
        << c.stat << " " << c.cls << ": mixture " << m.mean << " +- " << m.se << ", points "
        << want << " +- " << std::sqrt(se * se - m.se * m.se);
    EXPECT_GT(m.mean, 0) << c.stat << " " << c.cls;
  }
}

// The expected pi and load of one deme at equilibrium, from the Poisson
// random field. The deme has n = 2N chromosomes; n len mu new rows a
// generation, each at frequency 1/n. A row of s < 0 and h = 1/2 (genotype
// fitnesses 1, 1 + s/2, 1 + s) has, in the diffusion limit, the mean change
// M(x) = (s/2) x (1 - x) and the variance V(x) = x (1 - x) / n a
// generation. With a = n |s| = 2N |s| (for h = 1/2 the heterozygote's s/2
// times 4N), the scale density is psi(x) = exp(-int 2M/V) = e^{a x} and
// S(x) = int_0^x psi = (e^{a x} - 1) / a; a row from p = 1/n spends
// t(x) = 2 (S(p) / S(1)) (S(1) - S(x)) / (V(x) psi(x)) generations at x > p,
// with S(p) = 1/n to first order:
//   t(x) = 2 (e^{a (1 - x)} - 1) / ((e^a - 1) x (1 - x)),
// and the rows at x have the density phi(x) = n len mu t(x) = theta
// (e^{a (1 - x)} - 1) / ((e^a - 1) x (1 - x)), theta = 2 n mu len (the
// neutral theta / x as a -> 0). Then, per site and per locus,
//   pi = int 2 x (1 - x) phi / len = 2 n mu pik(a), pik(a) = 2 (1/a - 1/(e^a - 1)),
//   load = int |s| x phi = 2 mu len lk(a), lk(a) = a Ein(a) / (e^a - 1),
// as 2 h s x (1 - x) + s x^2 = s x for h = 1/2, with Ein(a) = int_0^1 (e^{a u}
// - 1) / u du = sum_k a^k / (k k!) = Ei(a) - ln a - gamma. pik falls from 1
// (neutral) to 2/a; lk rises from 0 to the Haldane-Muller 1 + 1/a + 2/a^2 +
// ... For a neutral row the model's pi is exactly theta per site (from the
// recursion of E sum f (1 - f) in tests/test_graphstats.cpp); a selected
// row's differs from the diffusion by O(1/n).
namespace
{

const double euler = boost::math::constants::euler<double>();

// pik(a): its series below 1e-3 (1 - a/6 + a^3/360, within 1e-17), its
// limit 2/a for an a beyond 1e12.
double pik(double a)
{
  if (!(a < 1e12)) return 2 / a;
  if (a < 1e-3) return 1 - a / 6 + a * a * a / 360;
  return 2 * (1 / a - 1 / std::expm1(a));
}

// lk(a): the series of Ein up to a = 1 (30 terms, the last below 1e-33 of
// the sum), Boost's Ei up to 40, above that the asymptotic series of
// a e^{-a} Ei(a) = sum_k k! / a^k, summed up to its smallest term (k near
// a) or to a term below 1e-18 of the sum: its error is about that term,
// sqrt(2 pi a) e^{-a} < 1e-16 at most; and 1 + 1/a beyond 1e12.
double lk(double a)
{
  if (a == 0) return 0;
  if (!(a < 1e12)) return 1 + 1 / a;
  if (a <= 1) {
    double term = 1, sum = 0;
    for (int k = 1; k <= 30; ++k) {
      term *= a / k;
      sum += term / k;
    }
    return a * sum / std::expm1(a);
  }
  if (a <= 40) return a * (boost::math::expint(a) - std::log(a) - euler) / std::expm1(a);
  double term = 1, sum = 0;
  for (int k = 0; k + 1 < a && term > 1e-18 * sum; ++k) {
    sum += term;
    term *= (k + 1) / a;
  }
  return (sum - a * (std::log(a) + euler) * std::exp(-a)) / -std::expm1(-a);
}

// The mean of g(n |s|) over |s| ~ gamma(shape, mean / shape), as the
// integral over the gamma's quantiles u of (0, 1), by tanh-sinh
// quadrature; *err: its error estimate.
template <class G> double overgamma(double n, double mean, double shape, G g, double *err)
{
  boost::math::gamma_distribution<> d(shape, mean / shape);
  boost::math::quadrature::tanh_sinh<double> q;
  return q.integrate(
      [&](double u) { return g(u < 1 ? n * boost::math::quantile(d, u) : INFINITY); }, 0.0, 1.0,
      1e-12, err);
}

} // namespace

TEST(graphdfe, PoissonRandomFieldKernelsAtTheirLimits)
{
  // The kernels' pieces agree where they meet, and pik and lk have their
  // known values: at a = 1, pik = 2 (1 - 1/(e - 1)) and lk = Ein(1) / (e -
  // 1) with Ein(1) = sum 1 / (k k!) = 1.317902151454404; large a gives 2/a
  // and 1 + 1/a + 2/a^2 + 6/a^3, the next term 24/a^4.
  EXPECT_NEAR(pik(1), 2 * (1 - 1 / (M_E - 1)), 1e-15);
  EXPECT_NEAR(lk(1), 1.317902151454404 / (M_E - 1), 1e-15);
  for (double a : {1e-3, 1.0, 40.0})
    for (auto k : {pik, lk}) {
      double lo = k(std::nextafter(a, 0.0)), hi = k(std::nextafter(a, 2 * a));
      EXPECT_NEAR(lo, hi, 1e-13 * std::fabs(hi)) << a;
    }
  for (double a : {1e3, 1e6, 1e13}) {
    EXPECT_NEAR(pik(a), 2 / a, 1e-15);
    EXPECT_NEAR(lk(a), 1 + 1 / a + 2 / (a * a) + 6 / (a * a * a), 30 / (a * a * a * a) + 1e-15);
  }
  EXPECT_NEAR(pik(1e-6), 1, 1e-6);
  EXPECT_NEAR(lk(1e-6), 0, 1e-6);
}

TEST(graphdfe, GammaDfeMatchesThePoissonRandomField)
{
  // One deme of N = 100 individuals (n = 200 chromosomes), len 1000, mu
  // 2.5e-4 (theta 0.1 per site), a DFE of 30 % neutral and 70 % gamma of
  // mean -0.02 and shape 0.3, all h 0.5: n |s| has mean 4, from far below 1
  // to beyond 50. Expected, with the PRF above integrated over the gamma:
  //   pi = 2 n mu (0.3 + 0.7 E pik(n |s|)), load = 2 mu len 0.7 E lk(n |s|),
  // the load of the segregating rows: load less fixedload (which grows by
  // every fixation and is no part of the field's equilibrium).
  // 2000 generations before the first row (a neutral locus is then within
  // e^{-10} of its equilibrium), rows at 0 to 2000; 40 replicates, each its
  // average over its 21 rows. Tolerance: the Student t bound of the two
  // comparisons (39 degrees of freedom, Bonferroni, 1e-4 together) times
  // the standard error, plus the quadrature's error estimate, plus 2/n of
  // the selected part for the diffusion's O(1/n) (at 400 replicates the
  // load was 0.8 % below the field, pi 0.1 % above it, 2.5 and 0.5 standard
  // errors).
  const int reps = 40, n = 200;
  const double mean = 0.02, shape = 0.3;
  params p = nine(2.5e-4, 0.0, 0.5, 1000, 2000, 0, 1, 1);
  runconf run = graphconf(p, onedeme(n / 2, 2000),
                          parsedfe("mutation_types:\n"
                                   "  - {proportion: 0.3, distribution_type: f, "
                                   "distribution_args: [0], dominance_coeff: 0.5}\n"
                                   "  - {proportion: 0.7, distribution_type: g, "
                                   "distribution_args: [-0.02, 0.3], dominance_coeff: 0.5}\n"));
  double epi, eload;
  double gpi = overgamma(n, mean, shape, pik, &epi), gload = overgamma(n, mean, shape, lk, &eload);
  double theta = 2.0 * n * p.mu;
  struct cmp {
    const char *stat, *minus;
    double want, quad, model;
  } cmps[] = {
      {"pi", "", theta * (0.3 + 0.7 * gpi), theta * 0.7 * epi, theta * 0.7 * gpi * 2.0 / n},
      {"load", "fixedload", 2 * p.mu * p.len * 0.7 * gload, 2 * p.mu * p.len * 0.7 * eload,
       2 * p.mu * p.len * 0.7 * gload * 2.0 / n},
  };
  std::vector<longtable> runs = replicates(run, reps, 7000, "prf");
  double bound = tbound(2, reps - 1.0, 1e-4);
  for (const cmp &c : cmps) {
    meanse m = average(runs, c.stat, "all", c.minus);
    EXPECT_LE(std::fabs(m.mean - c.want), bound * m.se + c.quad + c.model)
        << c.stat << ": expected " << c.want << ", mean " << m.mean << " +- " << m.se;
    EXPECT_LT(c.quad, 1e-6 * c.want) << c.stat;
  }
}

TEST(graphdfe, AdditiveLoadAtMutationSelectionBalanceIsTwiceTheMutationRate)
{
  // Haldane and Muller: at mutation-selection balance the load of additive
  // deleterious mutations is their rate per diploid genome, 2 mu len, for
  // 2N |s| >> 1 whatever s. The PRF above puts its expectation at 2 mu len
  // lk(a), a = 2N |s|, with lk(a) = 1 + 1/a + 2/a^2 + ... : above 2 mu len
  // by less than 2/a for a >= 4 (by 1.02 % at a = 100). One deme of 2000
  // chromosomes, s -0.05 (a = 100), h 0.5, len 1000, mu 1e-5 (load 0.02):
  // a row lives about 1 / (h |s|) = 40 generations, so 400 generations
  // before the first row reach the balance and rows 100 apart are nearly
  // independent. 60 replicates, each its average over rows 0 to 1000.
  // Tolerance: 2/a of 2 mu len plus the Student t bound (59 degrees of
  // freedom, 1e-4) times the standard error.
  const int reps = 60;
  const double s = -0.05, a = 2000 * 0.05;
  params p = nine(1e-5, 0.0, 0.5, 1000, 400, 0, 1, 1);
  std::vector<longtable> runs =
      replicates(graphconf(p, onedeme(1000, 1000), parsedfe(point(s, 0.5))), reps, 9000, "balance");
  meanse m = average(runs, "load");
  double hm = 2 * p.mu * p.len;
  EXPECT_LE(std::fabs(m.mean - hm), 2 / a * hm + tbound(1, reps - 1.0, 1e-4) * m.se)
      << "load " << m.mean << " +- " << m.se << ", Haldane-Muller " << hm;
  EXPECT_LT(m.se, 0.01 * hm);
}

namespace
{
// Draws that decide nothing: the listed Poisson counts, then 0; a
// binomial's p recorded and answered with the nearest count; the type's
// uniform 0.5; no other draw of s expected (the DFEs here are of fixed s).
struct lethaldraws {
  std::vector<double> counts;
  size_t next = 0;
  std::vector<double> ps;
  int binom(int n, double p)
  {
    ps.push_back(p);
    return (int)floor(n * p + 0.5);
  }
  double poiss(double) { return next < counts.size() ? counts[next++] : 0.0; }
  double unit() { return 0.5; }
  double none()
  {
    ADD_FAILURE() << "a draw of s";
    return 0;
  }
  double gamma(double, double) { return none(); }
  double exponential(double) { return none(); }
  double normal(double, double) { return none(); }
  double uniform(double, double) { return none(); }
  double lognormal(double, double) { return none(); }
};

const char *lethal = "mutation_types:\n  - {proportion: 1, distribution_type: f, "
                     "distribution_args: [-1], dominance_coeff: 0.5}\n";
} // namespace

TEST(graphdfe, ALethalIsClampedWhereTheSpeedUpMakesAFitnessNegative)
{
  // s = -1, h = 0.5 in a deme of 10 chromosomes. At speed-up 1 the fitnesses
  // are 1 + s = 0 (a lethal, not clamped) and 1 + h s = 0.5: a row at 1/10
  // is selected to 0.5 0.09 / (0.5 0.18 + 0.81) = 0.05. At speed-up 2 (5
  // chromosomes), 1 + 2 s = -1 is clamped to 0 and 1 + 2 h s is 0: the row,
  // counted as clamped at its birth, is selected to 0 and lost.
  demog d = graphof("time_units: generations\ndemes: [{name: A, epochs: [{start_size: 5}]}]\n");
  std::shared_ptr<const dfe> fx = parsedfe(lethal);
  for (int speed : {1, 2}) {
    graph m;
    graphsetup(m, &d, 1e-3, 0.0, 0.0, 10, fx.get());
    lethaldraws dr;
    dr.counts = {1};
    graphstep(m, -speed, speed, dr);
    ASSERT_EQ(m.t.n, 1);
    EXPECT_EQ(m.c.clamped, speed == 2 ? 1 : 0);
    graphstep(m, 0, speed, dr);
    ASSERT_EQ(dr.ps.size(), 1u);
    EXPECT_DOUBLE_EQ(dr.ps[0], speed == 1 ? 0.05 : 0.0);
    EXPECT_EQ(m.t.n, speed == 1 ? 1 : 0);
    EXPECT_EQ(m.c.lost[0], speed == 1 ? 0 : 1);
    EXPECT_EQ(m.c.lost[6], m.c.lost[0]) << m.cl.names[6]; // del_1e-01_inf
  }
}

static result run(std::vector<std::string> args) { return runbin(std::move(args), TWOPOP_BIN); }

TEST(graphdfecli, TheClampedAreCountedAndWarnedOf)
{
  // The lethal DFE above in a deme of 100 chromosomes, from generation -100
  // to 100: at speed-up 2 every new mutation is clamped (the table's
  // clamped equals its totmuts at the last row, and the warning says how
  // many); at speed-up 1 none, and no warning.
  std::string g = tmpname("lethalgraph") + ".yaml", f = tmpname("lethal") + ".yaml",
              out = tmpname("lethalrun");
  writefile(g, "time_units: generations\ndemes:\n  - name: A\n    epochs:\n"
               "      - {end_time: 100, start_size: 50}\n      - {end_time: 0, start_size: 50}\n");
  writefile(f, lethal);
  for (const char *speed : {"1", "2"}) {
    result r = run({"--demes", g, "--dfe", f, "--seed", "2", "1e-3", "0", "0.5", "100", "100", "0",
                    speed, speed, out});
    ASSERT_TRUE(exited(r, 0)) << r.err;
    longtable t = agreereadlong(out);
    double clamped = t.at(100, ".", ".", "clamped"), tot = t.at(100, ".", ".", "totmuts");
    if (speed[0] == '1') {
      EXPECT_EQ(clamped, 0);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(clamped, tot);
      EXPECT_GT(tot, 1000);
      EXPECT_EQ(r.err, "twopop: warning: " + std::to_string((long)tot) +
                           " new mutations had a genotype fitness below 0 at the speed-up of "
                           "their birth step (1 + speed*s < 0 or 1 + speed*h*s < 0); it was set "
                           "to 0\n");
    }
  }
  for (const std::string &x : {g, f, out})
    unlink(x.c_str());
}

TEST(graphdfecli, RefusalsAreOneLineAndChangeNothing)
{
  std::string out = tmpname("dferefused"), bad = tmpname("baddfe") + ".yaml";
  writefile(bad, "mutation_types:\n  - {proportion: 1, distribution_type: g, "
                 "distribution_args: [-0.01], dominance_coeff: 0.5}\n");
  auto with = [&](std::vector<std::string> opts, const char *s = "0") {
    return cmd(std::move(opts), out, {"1e-8", s, "0.5", "1000", "1000", "100", "10", "1"});
  };
  struct rcase {
    std::vector<std::string> args;
    std::string err; // the line, or its start when it ends in "..."
  } cases[] = {
      {with({"--dfe", "gamma_kim2017"}, "-0.001"),
       "twopop: s: -0.001 with --dfe: the DFE gives each mutation its s; s must be 0\n"},
      {with({"--engine", "exact", "--dfe", "gamma_kim2017"}),
       "twopop: --engine exact: the exact engine runs the built-in model only, not --dfe\n"},
      {with({"--dfe", bad}), "twopop: --dfe: " + bad +
                                 ": mutation_types[0]: distribution_args: g takes 2 values (mean, "
                                 "shape), got 1\n"},
      {with({"--dfe", "nosuch"}), "twopop: --dfe: nosuch: no such file, nor a DFE of ..."},
      {with({"--dfe", bad, "--demes", TWOPOP_MODELS_DIR "/im.yaml"}),
       "twopop: --dfe: " + bad + ": ..."},
  };
  for (const rcase &c : cases)
    expectrefused(c.args, c.err, {out}, TWOPOP_BIN);
  // --check passes a DFE by name, on the built-in schedule and on a graph,
  // printing and creating nothing.
  for (auto a : {with({"--check", "--dfe", "gamma_kim2017"}),
                 with({"--check", "--dfe", "gamma_kim2017.yaml", "--demes",
                       TWOPOP_MODELS_DIR "/im.yaml"})}) {
    result ok = run(a);
    EXPECT_TRUE(exited(ok, 0)) << ok.err;
    EXPECT_EQ(ok.out + ok.err, "");
    EXPECT_EQ(access(out.c_str(), F_OK), -1);
  }
  unlink(bad.c_str());
}

TEST(graphdfecli, BuiltinRunWithANamedDfeWritesItsClassesAndEffects)
{
  // The built-in schedule with the mixed DFE by name (h by s, lethals): a
  // long table of pop0 and pop1 whose first line names the DFE and its
  // edges; in every row each additive statistic of the 7 classes sums to
  // class all (each value to 10 digits, so within 1e-9 of the sum of their
  // magnitudes); the mutations file's s and h, h by the DFE's rule. The
  // lethals are clamped at speed-up 20.
  std::string out = tmpname("namedfe"), muts = tmpname("namedfemuts");
  result r = run({"--seed", "3", "--dfe", "mixed_kyriazis2023", "--mutations", muts, "1e-7", "0",
                  "0.5", "2000", "10000", "1000", "20", "1", out});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> l = split(slurp(out), '\n');
  ASSERT_GT(l.size(), 2u);
  EXPECT_TRUE(l[0].ends_with(" demes=builtin dfe=" TWOPOP_MODELS_DIR
                             "/dfe/mixed_kyriazis2023.yaml classes=1e-04,1e-03,1e-02,1e-01"))
      << l[0];
  const std::vector<std::string> classes = {
      "all",         "neutral",         "del_0_1e-04",   "del_1e-04_1e-03", "del_1e-03_1e-02",
      "del_1e-02_1e-01", "del_1e-01_inf", "beneficial"};
  const std::set<std::string> additive = {"segmuts", "pi",  "theta",   "alleles", "homs",   "load",
                                          "dxy",     "lost", "fixed", "addburd", "recburd"};
  // Per (gen, deme, other, stat): the classes in their order, all's value,
  // and the sum and the sum of magnitudes of the others'.
  struct acc {
    std::vector<std::string> cls;
    double all = NAN, sum = 0, mag = 0;
  };
  std::map<std::string, acc> sums;
  std::set<std::string> demes;
  ASSERT_EQ(l.back(), "# end rows=" + std::to_string(l.size() - 3));
  for (size_t i = 2; i + 1 < l.size(); ++i) {
    std::vector<std::string> x = fields(l[i]);
    ASSERT_EQ(x.size(), 8u) << l[i];
    demes.insert(x[3]);
    if (!additive.count(x[6])) continue;
    acc &a = sums[x[1] + " " + x[3] + " " + x[4] + " " + x[6]];
    a.cls.push_back(x[5]);
    double v = atof(x[7].c_str());
    if (x[5] == "all") {
      a.all = v;
    } else {
      a.sum += v;
      a.mag += std::fabs(v);
    }
  }
  EXPECT_EQ(demes, (std::set<std::string>{".", "pop0", "pop1"}));
  ASSERT_GT(sums.size(), 500u);
  for (const auto &[key, a] : sums) {
    ASSERT_EQ(a.cls, classes) << key;
    EXPECT_NEAR(a.sum, a.all, 1e-9 * (a.mag + std::fabs(a.all))) << key;
  }
  // The clamped: counted in the table and warned of.
  longtable t = agreereadlong(out);
  double clamped = t.at(t.gens.back(), ".", ".", "clamped");
  EXPECT_GT(clamped, 0);
  EXPECT_EQ(r.err, "twopop: warning: " + std::to_string((long)clamped) +
                       " new mutations had a genotype fitness below 0 at the speed-up of their "
                       "birth step (1 + speed*s < 0 or 1 + speed*h*s < 0); it was set to 0\n");

  // The mutations file: the engine's line, s and h after origin. h is 0.5
  // for the neutral type (s = 0) and by the gamma's breaks otherwise (the
  // lethal, s = -1, has 0, as the breaks give it too).
  std::vector<std::string> m = split(slurp(muts), '\n');
  ASSERT_GT(m.size(), 100u);
  EXPECT_EQ(m[0], l[0]);
  EXPECT_EQ(m[1], "gen\torigin\ts\th\tcount_pop0\tsize_pop0\tcount_pop1\tsize_pop1");
  int kinds[3] = {0, 0, 0}; // neutral, gamma, lethal
  for (size_t i = 2; i + 1 < m.size(); ++i) {
    std::vector<std::string> x = fields(m[i]);
    ASSERT_EQ(x.size(), 8u) << m[i];
    double s = atof(x[2].c_str()), h = atof(x[3].c_str());
    double want = s == 0 ? 0.5 : s < -0.1 ? 0 : s < -0.01 ? 0.05 : s < -0.001 ? 0.2 : 0.45;
    EXPECT_EQ(h, want) << m[i];
    kinds[s == 0 ? 0 : s == -1 ? 2 : 1]++;
  }
  EXPECT_GT(kinds[0] * kinds[1], 0);
  EXPECT_TRUE(m.back().rfind("# end rows=", 0) == 0) << m.back();
  unlink(out.c_str());
  unlink(muts.c_str());
}

namespace
{
// Draws whose binomial counts are scripted (then a failure), no new
// mutations, and no draw of s.
struct scriptcounts {
  std::vector<int> out;
  size_t next = 0;
  int binom(int, double)
  {
    if (next >= out.size()) {
      ADD_FAILURE() << "an unscripted binomial draw";
      return 0;
    }
    return out[next++];
  }
  double poiss(double) { return 0.0; }
  double unit() { return 0.5; }
  double gamma(double, double) { return 0.0; }
  double exponential(double) { return 0.0; }
  double normal(double, double) { return 0.0; }
  double uniform(double lo, double) { return lo; }
  double lognormal(double, double) { return 0.0; }
};

// The long table's value of one statistic of deme A (or B) in class all
// from model m's present step (the row's generation, only its key, 0).
double statof(graph &m, const char *deme, const char *stat)
{
  longsums r;
  sumsetup(r, m.p.d->k, 1 + m.cl.nclass);
  longsum(m.t, m.pl, m.cl, m.c, m.p.len, &r);
  memout o;
  quietly([&] { longrow(o.o, 1, m.pl, m.cl, m.c, r, 0); });
  double v = NAN;
  for (const std::string &l : split(o.text(), '\n')) {
    std::vector<std::string> x = fields(l);
    if (x[3] == deme && x[5] == "all" && x[6] == stat) v = atof(x[7].c_str());
  }
  return v;
}
} // namespace

TEST(graphload, EveryLoadFromTheFitnessesSelectionUses)
{
  // One deme of 4 chromosomes, len 1; each case one row at count c, and
  // load, fixedload, masked, inbreeding worked out by hand from d2 = 1 -
  // max(0, 1 + s), d1 = 1 - max(0, 1 + h s) at f = c / 4:
  //   s -5, h 0.5, f 0.5: d2 = d1 = 1 (both clamped): load 2 0.25 + 0.25 =
  //     0.75, no more than the whole fitness (the raw s gave 2.5), masked 0,
  //     inbreeding 0.25 (1 - 2) = -0.25;
  //   s -1.2, h 0, f 1: d2 1, d1 0: load = fixedload = 1, masked 0;
  //   s -0.1, h 0.2, f 0.25: d2 0.1, d1 0.02: load 2 0.02 0.1875 + 0.1
  //     0.0625 = 0.01375, masked 2 0.1875 0.08 = 0.03, inbreeding 0.1875
  //     0.06 = 0.01125;
  //   s 0.2, h 0.5, f 0.75 (beneficial): d2 -0.2, d1 -0.1: load -2 0.1
  //     0.1875 - 0.2 0.5625 = -0.15, masked 2 0.1875 (-0.1) = -0.0375.
  struct lcase {
    double s, h;
    int c;
    double load, fixedload, masked, inbreeding;
  } cases[] = {{-5, 0.5, 2, 0.75, 0, 0, -0.25},
               {-1.2, 0, 4, 1, 1, 0, 0},
               {-0.1, 0.2, 1, 0.01375, 0, 0.03, 0.01125},
               {0.2, 0.5, 3, -0.15, 0, -0.0375, 0.1875 * (-0.2 + 0.2)}};
  demog d = graphof("time_units: generations\ndemes: [{name: A, epochs: [{start_size: 2}]}]\n");
  for (const lcase &c : cases) {
    std::shared_ptr<const dfe> fx = parsedfe(point(c.s, c.h));
    graph m;
    graphsetup(m, &d, 0.0, 0.0, 0.0, 1, fx.get());
    planstep(m.pl, 0, 1);
    m.t.n = 1;
    rowcounts(m.t, 0)[0] = c.c;
    m.t.s[0] = c.s;
    m.t.h[0] = c.h;
    double want[4] = {c.load, c.fixedload, c.masked, c.inbreeding};
    const char *stats[4] = {"load", "fixedload", "masked", "inbreeding"};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(statof(m, "A", stats[k]), want[k], 1e-12) << c.s << " " << stats[k];
  }
}

TEST(graphload, LoadGoesOnAcrossTheRemovalOfARowFixedEverywhere)
{
  // Demes A and B of 10 chromosomes, one row of s -0.1, h 0.5 (d2 0.1, d1
  // 0.05) at counts 9 and 8. Step 1 draws 10 and 9: fixed in A only, it
  // stays; A's load and fixedload are d2 = 0.1, B's 2 0.05 0.09 + 0.1 0.81.
  // Step 2 draws 10 and 10: fixed in both, it leaves the table and is
  // counted; both demes carry its d2 on, so A's load stays 0.1 and B's
  // becomes 0.1, all of it fixed.
  demog d = graphof("time_units: generations\ndemes:\n"
                    "  - {name: A, epochs: [{start_size: 5}]}\n"
                    "  - {name: B, epochs: [{start_size: 5}]}\n");
  std::shared_ptr<const dfe> fx = parsedfe(point(-0.1, 0.5));
  graph m;
  graphsetup(m, &d, 0.0, 0.0, 0.0, 1, fx.get());
  planstep(m.pl, -2, 1);
  m.t.n = 1;
  rowcounts(m.t, 0)[0] = 9;
  rowcounts(m.t, 0)[1] = 8;
  m.t.s[0] = -0.1;
  m.t.h[0] = 0.5;
  scriptcounts dr{{10, 9, 10, 10}};
  graphstep(m, -1, 1, dr);
  ASSERT_EQ(m.t.n, 1);
  EXPECT_NEAR(statof(m, "A", "load"), 0.1, 1e-15);
  EXPECT_NEAR(statof(m, "A", "fixedload"), 0.1, 1e-15);
  EXPECT_NEAR(statof(m, "B", "load"), 2 * 0.05 * 0.09 + 0.1 * 0.81, 1e-15);
  EXPECT_EQ(statof(m, "B", "fixedload"), 0.0);
  graphstep(m, 0, 1, dr);
  ASSERT_EQ(m.t.n, 0);
  EXPECT_EQ(m.c.fixmuts, 1);
  for (const char *deme : {"A", "B"}) {
    EXPECT_NEAR(statof(m, deme, "load"), 0.1, 1e-15) << deme;
    EXPECT_NEAR(statof(m, deme, "fixedload"), 0.1, 1e-15) << deme;
  }
}

TEST(graphload, RecessiveLethalsInbreedingLoadMatchesThePoissonRandomField)
{
  // Recessive lethals (s -1, h 0: d2 = 1, d1 = 0, so the inbreeding load is
  // sum f (1 - f)) in one deme of n = 2000 chromosomes, mu 1e-4 over 1000
  // bp. Rows are independent (no compound heterozygotes), so each new row
  // (n mu len a generation, at frequency 1/n) follows the diffusion with
  // drift -x^2 (1 - x), variance x (1 - x) / n: scale density psi(x) =
  // exp(n x^2), and the expected time at x of a new row G(x) = 2 (S(1) -
  // S(x)) / (S(1) x (1 - x) psi(x)), S the integral of psi. Then
  //   E[B] = n mu len int G(x) x (1 - x) dx
  //        = 2 n mu len int_0^1 e^{-n x^2} int_x^1 e^{n (y^2 - 1)} dy / int_0^1 e^{n (y^2 - 1)} dy dx,
  // about mu len sqrt(pi n) = 7.93 (the one-locus equilibrium q = sqrt(u),
  // with recurrent mutation into one allele, is another model). Worked out
  // by the trapezoid rule on 2^16 intervals (the integrands are smooth on
  // [0, 1]; halving the step changes the value by under 1e-9 relative).
  // 40 replicates of 2000 generations, each averaged over its rows at 500
  // to 2000 (a row lives some sqrt(n) generations: equilibrium long before);
  // tolerance: Student t at 1e-4 times the standard error, plus 2 % for the
  // diffusion (its error here is O(1 / sqrt(n)) of the selected rows; the
  // runs' mean was 1.0 % below it, 7.848 +- 0.014 against 7.927).
  const int n = 2000, steps = 1 << 16;
  const double mu = 1e-4, len = 1000;
  std::vector<double> tail(steps + 1); // int_x^1 e^{n (y^2 - 1)} dy on the grid
  double h = 1.0 / steps;
  for (int i = steps - 1; i >= 0; --i) {
    double a = i * h, b = a + h;
    tail[(size_t)i] = tail[(size_t)i + 1] + h / 2 * (exp(n * (a * a - 1)) + exp(n * (b * b - 1)));
  }
  double in = 0;
  for (int i = 0; i <= steps; ++i) {
    double x = i * h, f = exp(-n * x * x) * tail[(size_t)i] / tail[0];
    in += (i == 0 || i == steps ? 0.5 : 1.0) * f * h;
  }
  double want = 2 * n * mu * len * in;
  EXPECT_NEAR(want, mu * len * sqrt(M_PI * n), 0.01 * want);

  params p = nine(mu, 0.0, 0.5, (int)len, 2000, 0, 1, 1);
  std::vector<longtable> runs = replicates(
      graphconf(p, onedeme(n / 2, 2000), parsedfe(point(-1, 0))), 40, 11000, "lethal");
  meanse m = average(runs, "inbreeding", "all", "", 500);
  EXPECT_LE(std::fabs(m.mean - want),
            tbound(1, (double)runs.size() - 1.0, 1e-4) * m.se + 0.02 * want)
      << "inbreeding " << m.mean << " +- " << m.se << ", expected " << want;
}

TEST(graphdfecli, ANoteForAMovedNameAndAWarningForADfeOfNoDeleteriousType)
{
  // The old name of Zhen et al.'s DFE runs with a note naming the new one;
  // a DFE whose selected type is beneficial only (a minus sign left out)
  // runs with a warning; --check prints neither.
  std::string up = tmpname("allup") + ".yaml", out = tmpname("noted");
  writefile(up, "mutation_types:\n"
                "  - {proportion: 0.3, distribution_type: f, distribution_args: [0], "
                "dominance_coeff: 0.5}\n"
                "  - {proportion: 0.7, distribution_type: g, distribution_args: [0.01, 0.2], "
                "dominance_coeff: 0.5}\n");
  std::string models = std::string(TWOPOP_MODELS_DIR) + "/dfe/";
  struct ncase {
    std::string dfe, says;
  } cases[] = {
      {"beneficial_rodrigues2024",
       "twopop: note: --dfe: " + models +
           "beneficial_rodrigues2024.yaml is the DFE of Zhen et al. (2021), whose name is now "
           "gammapos_zhen2021 (that of Rodrigues et al. (2024) is posneg_rodrigues2024)\n"},
      {up, "twopop: warning: --dfe: " + up +
               ": no mutation type draws s < 0: every selected mutation is beneficial (a "
               "deleterious type has a negative s or mean: is a minus sign missing?)\n"},
  };
  for (const ncase &c : cases) {
    // mu 0: no new mutation, so that nothing else (a clamped fitness's
    // warning) can reach standard error.
    std::vector<std::string> nine = {"0", "0", "0.5", "1000", "-5800", "0", "1", "1", out};
    std::vector<std::string> a = {"--seed", "1", "--dfe", c.dfe};
    a.insert(a.end(), nine.begin(), nine.end());
    result r = run(a);
    EXPECT_TRUE(exited(r, 0)) << r.err;
    EXPECT_EQ(r.err, c.says);
    a.insert(a.begin(), "--check");
    result k = run(a);
    EXPECT_TRUE(exited(k, 0)) << k.err;
    EXPECT_EQ(k.err + k.out, "");
  }
  unlink(up.c_str());
  unlink(out.c_str());
}
