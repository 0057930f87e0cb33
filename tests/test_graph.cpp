// The general model: the built-in demography in code makes the built-in
// model's draws, the step's timing rules on tiny graphs with deterministic
// outcomes, and the long table's values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphutil.h"
#include "lib/fast/draws.h"
#include "sim/builtin/model.h"
#include "sim/builtindemog.h"
#include "sim/input/dfe.h"
#include "sim/graph/model.h"
#include "sim/long/write.h"
#include "sim/run.h"
#include "testutil.h"

namespace
{

// The fast engine's draws, each call recorded: a binomial's n and p, a
// Poisson's mean (as n = -1).
struct recdraws {
  fastdraws f;
  std::vector<std::pair<int, double>> calls;
  int binom(int n, double p)
  {
    calls.push_back({n, p});
    return f.binom(n, p);
  }
  double poiss(double mean)
  {
    calls.push_back({-1, mean});
    return f.poiss(mean);
  }
};

struct builtinsteps {
  builtin b;
  recdraws &d;
  void step(int gen, int speed) { builtinstep(b, gen, speed, d); }
  void row(int, int) {}
};

struct graphsteps {
  graph m;
  recdraws &d;
  void step(int gen, int speed) { graphstep(m, gen, speed, d); }
  void row(int, int) {}
};

} // namespace

TEST(graphmodel, BuiltinDemographyMakesTheBuiltinModelsDraws)
{
  // Selection, a burn-in at speed-up 1000 (29 chromosomes: rows get fixed)
  // switching to 3 at -1000, so that the split (3880) and both growth
  // phases (4999, 5714) fall inside sped-up steps (-1000 + 3 k), to the last
  // step, 5920.
  params p = nine(1e-6, -0.0002, 0.3, 500, 200000, 999, 1000, 3);
  timing t = runtiming(p, lastgen);
  recdraws a, b;
  a.f.seed(12);
  b.f.seed(12);
  builtinsteps bs = {{}, a};
  builtinsetup(bs.b, 0, p.mu, p.s, p.dom, p.len, p.burnin1, p.burnin2, p.speedup1, p.speedup2);
  genloop(t, bs);
  demog d = builtindemog();
  graphsteps gs = {{}, b};
  graphsetup(gs.m, &d, p.mu, p.s, p.dom, p.len);
  int64_t cap0 = gs.m.t.cap;
  genloop(t, gs);

  // The built-in drift asks for binom(n, 0) for a row absent from a
  // population; no engine draws for it, and the general model skips it.
  std::vector<std::pair<int, double>> want;
  for (const auto &c : a.calls)
    if (!(c.first >= 0 && c.second == 0.0)) want.push_back(c);
  ASSERT_GT(want.size(), 300000u);
  ASSERT_EQ(b.calls.size(), want.size());
  size_t bad = 0;
  while (bad < want.size() && b.calls[bad] == want[bad])
    ++bad;
  EXPECT_EQ(bad, want.size()) << "first difference at call " << bad << ": n " << b.calls[bad].first
                              << " p " << b.calls[bad].second << ", built-in n "
                              << want[bad].first << " p " << want[bad].second;

  // And the same table at the end, row for row, with the same counters.
  ASSERT_EQ(gs.m.t.n, (int64_t)bs.b.muts);
  EXPECT_GT(gs.m.t.cap, cap0) << "the table grew on the way";
  for (int i = 0; i < bs.b.muts; ++i) {
    const int *c = rowcounts(gs.m.t, i);
    ASSERT_EQ(c[0], bs.b.mat[i][0]) << i;
    ASSERT_EQ(c[1], bs.b.mat[i][1]) << i;
    ASSERT_EQ(gs.m.t.origin[(size_t)i], bs.b.mat[i][2]) << i;
  }
  EXPECT_EQ(gs.m.c.totmuts, bs.b.totmuts);
  EXPECT_EQ(gs.m.c.fixmuts, bs.b.fixedmuts);
  EXPECT_GT(bs.b.fixedmuts, 0);
}

namespace
{
// Counts given by the pair drawn, as an engine's would be for rows with
// those counts: 0, n, or another count by a hash of (n, p), so that rows
// get lost and fixed; p <= 0 gives 0 without a draw, as every engine. New
// rows and their effects come from counters, the same in every run. Row by
// row, or a column at a time (which takes the column pass).
struct pairdraws {
  std::vector<std::pair<int, double>> calls;
  uint64_t used = 0;
  int binom(int n, double p)
  {
    if (!(p > 0.0)) return 0;
    calls.push_back({n, p});
    uint64_t b;
    memcpy(&b, &p, sizeof b);
    uint64_t h = (b ^ (uint64_t)n * 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    return h % 5 == 0 ? 0 : h % 5 == 1 ? n : (int)((h >> 8) % (uint64_t)(n + 1));
  }
  double poiss(double mean) { return mean > 0.0 ? 3.0 : 0.0; }
  double unit() { return std::fmod(0.6180339887 * (double)++used, 1.0); }
  double gamma(double shape, double scale) { return shape * scale * (0.5 + unit()); }
  double exponential(double mean) { return mean * unit(); }
  double normal(double mean, double sd) { return mean + sd * (unit() - 0.5); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  double lognormal(double m, double sd) { return std::exp(m + sd * (unit() - 0.5)); }
};
struct pairdrawscolumns : pairdraws {
  void binoms(int n, const double *p, int *k, int m)
  {
    for (int i = 0; i < m; ++i)
      k[i] = binom(n, p[i]);
  }
};
} // namespace

TEST(graphmodel, ColumnPassLeavesTheRowByRowTable)
{
  // Three demes of 20, 12 and 16 chromosomes: B born from A 30 ago and
  // ended 10 ago, migrants from A into C 25 to 15 ago, a pulse from C into
  // A 20 ago. So the steps have parents of their own, a birth, migration, a
  // pulse and a deme that ends. Without a DFE, with one of three types
  // (each row its own s and h, lost and fixed counted by class) and with
  // one of its two point masses alone (whose frequencies after selection
  // the column pass works out once a step, by point). The column
  // pass must draw the same pairs in each step (in another order) and leave
  // the same rows in the same slots, with the same fixations and losses.
  demog d = graphof(R"(
time_units: generations
demes:
  - {name: A, epochs: [{start_size: 10}]}
  - {name: B, ancestors: [A], start_time: 30, epochs: [{end_time: 10, start_size: 6}]}
  - {name: C, epochs: [{start_size: 8}]}
migrations:
  - {source: A, dest: C, rate: 0.1, start_time: 25, end_time: 15}
pulses:
  - {sources: [C], dest: A, time: 20, proportions: [0.3]}
)");
  std::shared_ptr<const dfe> fx = parsedfe(R"(
mutation_types:
  - {proportion: 0.3, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5}
  - {proportion: 0.3, distribution_type: f, distribution_args: [-0.05], dominance_coeff: 0.2}
  - {proportion: 0.4, distribution_type: g, distribution_args: [-0.02, 0.5], dominance_coeff: 0.5}
)");
  std::shared_ptr<const dfe> pts = parsedfe(R"(
mutation_types:
  - {proportion: 0.5, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5}
  - {proportion: 0.5, distribution_type: f, distribution_args: [-0.05], dominance_coeff: 0.2}
)");
  for (const dfe *x : {(const dfe *)nullptr, fx.get(), pts.get()}) {
    SCOPED_TRACE(!x ? "without" : x == fx.get() ? "with a DFE" : "with point masses");
    graph a, b;
    pairdraws rows;
    pairdrawscolumns cols;
    graphsetup(a, &d, 1e-3, -0.01, 0.3, 10, x);
    graphsetup(b, &d, 1e-3, -0.01, 0.3, 10, x);
    for (int gen = -5; gen <= d.lastgen; ++gen) {
      rows.calls.clear();
      cols.calls.clear();
      graphstep(a, gen, 1, rows);
      graphstep(b, gen, 1, cols);
      std::sort(rows.calls.begin(), rows.calls.end());
      std::sort(cols.calls.begin(), cols.calls.end());
      ASSERT_EQ(cols.calls, rows.calls) << gen;
      ASSERT_EQ(b.t.n, a.t.n) << gen;
      for (int64_t i = 0; i < a.t.n; ++i) {
        for (int j = 0; j < d.k; ++j)
          ASSERT_EQ(rowcounts(b.t, i)[j], rowcounts(a.t, i)[j]) << gen << " " << i << " " << j;
        ASSERT_EQ(b.t.origin[(size_t)i], a.t.origin[(size_t)i]) << gen << " " << i;
        if (x) ASSERT_EQ(b.t.s[(size_t)i], a.t.s[(size_t)i]) << gen << " " << i;
      }
    }
    EXPECT_EQ(b.c.fixmuts, a.c.fixmuts);
    EXPECT_EQ(b.c.lost, a.c.lost);
    EXPECT_EQ(b.c.fixed, a.c.fixed);
    EXPECT_GT(a.c.fixmuts, 0);
    EXPECT_GT(a.t.n, 10);
    EXPECT_EQ(a.p.d->lastgen, 30);
  }
}

TEST(graphmodel, BuiltinDemographySizesAreTennessensAtEverySpeed)
{
  demog d = builtindemog();
  for (int speed : {1, 2, 3, 10, 20, 1000, 100000})
    for (int gen = -30; gen <= lastgen; ++gen) {
      int pop[2];
      tennessen(gen, pop, speed);
      for (int i = 0; i < 2; ++i) {
        if (gen < d.born[(size_t)i]) continue;
        int c = demogsize(d.eps[(size_t)demogepochat(d, i, gen)], gen);
        ASSERT_EQ(demogscaled(c, speed), pop[i]) << "gen " << gen << " speed " << speed;
      }
    }
  EXPECT_EQ(d.born[1], splitgen + 1);
  EXPECT_EQ(d.lastgen, lastgen);
}

// A tiny graph run step by step with draws that must decide nothing: only
// frequencies 0 and 1 (binomials of p >= 1 give n without a draw), or, when
// loose, a recorded p answered with the nearest count.
namespace
{
struct suredraws {
  bool loose = false;
  std::vector<std::pair<int, double>> calls;
  int binom(int n, double p)
  {
    calls.push_back({n, p});
    if (p >= 1.0) return n;
    if (!loose) ADD_FAILURE() << "a draw at p = " << p;
    return (int)floor(n * p + 0.5);
  }
  double poiss(double mean)
  {
    if (mean != 0.0) ADD_FAILURE() << "a Poisson draw of mean " << mean;
    return 0.0;
  }
};

struct tiny {
  demog d;
  graph m;
  suredraws draws;
  explicit tiny(const std::string &yaml)
  {
    demesgraph g;
    std::string err;
    EXPECT_TRUE(demesparse(yaml, &g, &err)) << err;
    EXPECT_TRUE(demogbuild(g, &d, &err)) << err;
    graphsetup(m, &d, 0.0, 0.0, 0.5, 1);
  }
  // A row fixed in the demes of fixed (by index) and absent elsewhere.
  void put(std::vector<int> fixed)
  {
    int64_t i = m.t.n++;
    int *c = rowcounts(m.t, i);
    for (int j = 0; j < d.k; ++j)
      c[j] = 0;
    for (int j : fixed)
      c[j] = m.pl.n[(size_t)j];
  }
  int count(int64_t row, int deme) const { return rowcounts(m.t, row)[deme]; }
  void step(int gen, int speed = 1) { graphstep(m, gen, speed, draws); }
};

// Three demes of 10, 8 and 6 chromosomes since forever.
const std::string abc = R"(
time_units: generations
demes:
  - {name: A, epochs: [{start_size: 5}]}
  - {name: B, epochs: [{start_size: 4}]}
  - {name: C, epochs: [{start_size: 3}]}
)";

const char *birthgraph = R"(
time_units: generations
demes:
  - name: A
    epochs: [{end_time: 4, start_size: 5}]
  - name: B
    ancestors: [A]
    start_time: 10
    epochs: [{end_time: 6, start_size: 4}, {end_time: 0, start_size: 6}]
  - name: C
    epochs: [{start_size: 5}]
)";
} // namespace

TEST(graphtiming, NewDemeEpochAndEnd)
{
  // x = 10. B lives from 10 ago on: its first generation is 1 (9 ago),
  // from A's generation 0. Its epochs: 8 chromosomes 9 to 6 ago
  // (generations 1 to 4), then 12 from generation 5. A lives to 4 ago,
  // generation 6. A row fixed in A, absent from C.
  tiny t(birthgraph);
  EXPECT_EQ(t.d.x, 10);
  EXPECT_EQ(t.d.lastgen, 10);
  t.step(-1);
  t.put({0});
  for (int gen = 0; gen <= 10; ++gen) {
    t.step(gen);
    ASSERT_EQ(t.m.t.n, 1) << gen;
    int nb = gen < 1 ? 0 : gen <= 4 ? 8 : 12;
    EXPECT_EQ(t.m.pl.n[1], nb) << gen;
    EXPECT_EQ(t.count(0, 1), nb) << gen; // B takes A's frequency 1, then keeps it
    EXPECT_EQ(t.m.pl.n[0], gen <= 6 ? 10 : 0) << gen;
    EXPECT_EQ(t.count(0, 0), gen <= 6 ? 10 : 0) << gen;
    EXPECT_EQ(t.count(0, 2), 0) << gen;
  }
  EXPECT_EQ(t.m.c.fixmuts, 0);
}

TEST(graphtiming, BirthInsideASpedUpStep)
{
  // Steps of 3 at -2, 1, 4: B's first generation, 1, is a visited one;
  // steps at -1, 2: it falls inside (-1, 2], so B lives from the step of 2.
  for (int first : {-2, -1}) {
    tiny t(birthgraph);
    t.step(first - 3, 3);
    t.put({0});
    for (int gen = first; gen <= 4; gen += 3) {
      t.step(gen, 3);
      EXPECT_EQ(t.m.pl.n[1], gen >= 1 ? 3 : 0) << gen; // 8 / 3
      EXPECT_EQ(t.count(0, 1), gen >= 1 ? 3 : 0) << gen;
    }
  }
}

TEST(graphtiming, PulseOfProportionOneActsInOneStep)
{
  // x = 5: the pulse's parents live 5 ago, generation 0; it acts in the step
  // of generation 1. A row fixed in A and one fixed in B: at 1 B's parents
  // are all A's, so the first gets fixed in B too and the second is lost
  // from B, hence from every deme, and goes.
  std::string yaml = abc + R"(
pulses:
  - {sources: [A], dest: B, time: 5, proportions: [1]}
)";
  tiny t(yaml);
  EXPECT_EQ(t.d.pulses.at(0).gen, 1);
  t.step(-2);
  t.put({0});
  t.put({1});
  for (int gen = -1; gen <= 0; ++gen) {
    t.step(gen);
    ASSERT_EQ(t.m.t.n, 2);
  }
  EXPECT_EQ(t.count(0, 1), 0);
  t.step(1);
  ASSERT_EQ(t.m.t.n, 1);
  EXPECT_EQ(t.count(0, 0), 10);
  EXPECT_EQ(t.count(0, 1), 8);
  t.step(2);
  EXPECT_EQ(t.count(0, 1), 8);
  // At speed-up 4 the steps are -7, -3, 1, ... or -6, -2, 2: the pulse's
  // generation falls inside (-2, 2].
  for (int last : {1, 2}) {
    tiny u(yaml);
    u.step(last - 8, 4);
    u.put({0, 2});
    u.step(last - 4, 4);
    EXPECT_EQ(u.count(0, 1), 0);
    u.step(last, 4);
    EXPECT_EQ(u.count(0, 1), 2) << last; // 8 / 4 chromosomes
  }
}

TEST(graphtiming, MigrationOfRateOneActsOverItsInterval)
{
  // x = 20. B's parents come from A 19 to 10 ago (the steps of 2 to 11),
  // from C 9 to 5 ago (12 to 16), from itself otherwise. A row fixed in A
  // only: fixed in B exactly in the steps 2 to 11.
  tiny t(abc + R"(
migrations:
  - {source: A, dest: B, rate: 1, start_time: 20, end_time: 10}
  - {source: C, dest: B, rate: 1, start_time: 10, end_time: 5}
)");
  t.step(-1);
  t.put({0});
  for (int gen = 0; gen <= 20; ++gen) {
    t.step(gen);
    EXPECT_EQ(t.count(0, 1), gen >= 2 && gen <= 11 ? 8 : 0) << gen;
    EXPECT_EQ(t.count(0, 0), 10);
  }
}

TEST(graphtiming, MixOfAncestorsPulsesAndMigration)
{
  // Parental frequencies with A fixed, B and C absent:
  //  - D's first generation from A 0.25 and C 0.75, with a pulse of 0.5 from
  //    A at its start: 0.5 (0.25) + 0.5 = 0.625;
  //  - B, with migration 0.5 from C and a pulse 0.5 from A at the same
  //    time: migrants are a share of those not from the pulse, so 0.5 (0.5
  //    (0) + 0.5 (0)) + 0.5 (1) = 0.5 (the other order would give 0.25).
  tiny t(abc + R"(
  - {name: D, ancestors: [A, C], proportions: [0.25, 0.75], start_time: 6, epochs: [{start_size: 4}]}
migrations:
  - {source: C, dest: B, rate: 0.5, start_time: 6, end_time: 3}
pulses:
  - {sources: [A], dest: D, time: 6, proportions: [0.5]}
  - {sources: [A], dest: B, time: 4, proportions: [0.5]}
)");
  t.draws.loose = true;
  t.step(-1);
  t.put({0});
  std::vector<std::vector<double>> ps;
  for (int gen = 0; gen <= 6; ++gen) {
    t.draws.calls.clear();
    t.step(gen);
    std::vector<double> p;
    for (auto &c : t.draws.calls)
      p.push_back(c.second);
    ps.push_back(p);
  }
  // x = 6; D's first generation is 1; the pulse into B acts at 3, the
  // migration at 2 to 4 (parents 5 to 3 ago); B's frequency is 0.5 after 3,
  // C's migrants halve it at 4, and from 5 on B's parents are its own.
  EXPECT_EQ(ps[0], (std::vector<double>{1.0}));
  EXPECT_EQ(ps[1], (std::vector<double>{1.0, 0.625}));
  EXPECT_EQ(ps[2], (std::vector<double>{1.0, 0.625}));
  EXPECT_EQ(ps[3], (std::vector<double>{1.0, 0.5, 0.625}));
  EXPECT_EQ(ps[4], (std::vector<double>{1.0, 0.25, 0.625}));
  EXPECT_EQ(ps[5], (std::vector<double>{1.0, 0.25, 0.625}));
  EXPECT_EQ(ps[6], (std::vector<double>{1.0, 0.25, 0.625}));
}

TEST(graphtable, RowsOfOneGenerationByHand)
{
  // Three living demes of 4, 5 and 2 chromosomes (at speed-up 3), len 10,
  // and three rows: (1, 0, 0), (2, 5, 0), (4, 3, 0); frequencies (0.25, 0,
  // 0), (0.5, 1, 0), (1, 0.6, 0).
  demog d;
  d.k = 3;
  d.names = {"A", "B", "C"};
  d.x = 100;
  rowtable t;
  rowsetup(t, 3, 4);
  mutrow rows[3] = {{1, 0, 0}, {2, 5, 0}, {4, 3, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rowcounts(t, i)[j] = rows[i][j];
  t.n = 3;
  plan pl;
  pl.d = &d;
  pl.speed = 3;
  pl.n = {4, 5, 2};
  pl.live = {0, 1, 2};
  pl.nlive = 3;
  longclasses cl;
  longcounts c;
  countsetup(c, cl);
  c.totmuts = 7;
  c.fixmuts = 2;
  longsums r;
  sumsetup(r, 3);
  longsum(t, pl, cl, c, 10, &r);
  std::string name = tmpname("graphrow");
  tableout o = {fopen(name.c_str(), "w")};
  testing::internal::CaptureStdout();
  longrow(o, 42, pl, cl, c, r, 60);
  std::string progress = testing::internal::GetCapturedStdout();
  fclose(o.f);
  EXPECT_EQ(o.err, 0);
  std::vector<std::string> lines = split(slurp(name), '\n');
  unlink(name.c_str());

  // A: rows 1 and 2 segregate. pi = (2*1*3 + 2*2*2) / (4*3) / 10 = 14/120;
  // theta = 2 / (10 (1 + 1/2 + 1/3)) = 12/110; mean (0.25 + 0.5) / 2;
  // alleles 2 (0.25 + 0.5 + 1) = 3.5; homs 0.0625 + 0.25 + 1.
  // B: row 3: pi = 2*3*2 / (5*4) / 10 = 0.06; theta = 1 / (10 * 25/12);
  // mean 0.6; alleles 2 (1 + 0.6); homs 1 + 0.36. C: nothing segregates,
  // mean 0/0; theta 0 / (10 * 1).
  // Pairs: dxy(A, B) = (0.25 + 0.5 + 0.4) / 10, fst = 1 - (14/120 + 0.06) /
  // 2 / 0.115 = 16/69; dxy(A, C) = 1.75 / 10, fst = 1 - (14/120) / 2 / 0.175
  // = 2/3; dxy(B, C) = 1.6 / 10, fst = 1 - 0.03 / 0.16.
  // Burdens of j against k: add = sum (1 - f_k) f_j / 10; rec = sum (1 -
  // h_k) h_j / 10 with h = c (c - 1) / (n (n - 1)): h_A = (0, 1/6, 1),
  // h_B = (0, 1, 0.3), h_C = 0. add(A, B) = (0.25 + 0 + 0.4) / 10, add(B,
  // A) = (0 + 0.5 + 0) / 10; rec(A, B) = 0.7 / 10, rec(B, A) = (5/6) / 10;
  // against C, f and h of C are 0: add(A, C) = 0.175, rec(A, C) = (1/6 +
  // 1) / 10, add(B, C) = 0.16, rec(B, C) = 1.3 / 10, add and rec of C 0.
  struct want {
    const char *deme, *other, *stat;
    double v;
  } want[] = {
      {".", ".", "totmuts", 7},       {".", ".", "fixmuts", 2},
      {"A", ".", "size", 12},         {"A", ".", "segmuts", 2},
      {"A", ".", "pi", 14.0 / 120},   {"A", ".", "theta", 12.0 / 110},
      {"A", ".", "mean", 0.375},      {"A", ".", "alleles", 3.5},
      {"A", ".", "homs", 1.3125},     {"B", ".", "size", 15},
      {"B", ".", "segmuts", 1},       {"B", ".", "pi", 0.06},
      {"B", ".", "theta", 0.048},     {"B", ".", "mean", 0.6},
      {"B", ".", "alleles", 3.2},     {"B", ".", "homs", 1.36},
      {"C", ".", "size", 6},          {"C", ".", "segmuts", 0},
      {"C", ".", "pi", 0},            {"C", ".", "theta", 0},
      {"C", ".", "mean", NAN},        {"C", ".", "alleles", 0},
      {"C", ".", "homs", 0},          {"A", "B", "dxy", 0.115},
      {"A", "B", "fst", 16.0 / 69},   {"A", "B", "addburd", 0.065},
      {"A", "B", "recburd", 0.07},    {"A", "C", "dxy", 0.175},
      {"A", "C", "fst", 2.0 / 3},     {"A", "C", "addburd", 0.175},
      {"A", "C", "recburd", 7.0 / 60}, {"B", "A", "dxy", 0.115},
      {"B", "A", "fst", 16.0 / 69},   {"B", "A", "addburd", 0.05},
      {"B", "A", "recburd", 1.0 / 12}, {"B", "C", "dxy", 0.16},
      {"B", "C", "fst", 0.8125},      {"B", "C", "addburd", 0.16},
      {"B", "C", "recburd", 0.13},    {"C", "A", "dxy", 0.175},
      {"C", "A", "fst", 2.0 / 3},     {"C", "A", "addburd", 0},
      {"C", "A", "recburd", 0},       {"C", "B", "dxy", 0.16},
      {"C", "B", "fst", 0.8125},      {"C", "B", "addburd", 0},
      {"C", "B", "recburd", 0},
  };
  ASSERT_EQ(lines.size(), std::size(want));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> f = fields(lines[i]);
    ASSERT_EQ(f.size(), 8u) << lines[i];
    EXPECT_EQ(f[0] + " " + f[1] + " " + f[2] + " " + f[5], "42 60 40 all");
    EXPECT_EQ(f[3] + " " + f[4] + " " + f[6],
              std::string(want[i].deme) + " " + want[i].other + " " + want[i].stat);
    if (std::isnan(want[i].v)) {
      EXPECT_EQ(f[7], "nan");
    } else if (want[i].v == std::floor(want[i].v) && f[6] != "alleles" && f[6] != "homs") {
      EXPECT_EQ(f[7], std::to_string((long)want[i].v)) << lines[i]; // integers as integers
    } else {
      EXPECT_NEAR(atof(f[7].c_str()), want[i].v, 1e-9 * std::fabs(want[i].v)) << lines[i];
    }
  }
  // Ten significant digits.
  EXPECT_EQ(fields(lines[4])[7], "0.1166666667");
  EXPECT_EQ(progress, "60\t40\tA\t12\t0.116667\tB\t15\t0.06\tC\t6\t0\n");
}
