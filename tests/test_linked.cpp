// The linked model: its crossover draws, gametes and fitness arithmetic on
// hand-made genomes, the exactness of its parent sampling, the census
// against the genomes themselves, removal of fixed and lost mutations, and
// neutral diversity against theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "agree.h"
#include "chisquare.h"
#include "graphutil.h"
#include "lib/fast/draws.h"
#include "linkedutil.h"
#include "sim/linked/model.h"

static const char onedeme[] = R"(
time_units: generations
demes:
  - name: A
    epochs: [{start_size: 50}]
)";

TEST(recspeed, IsTheRateAtOneAndAnOddCountOfVCrossovers)
{
  // At v = 1, R itself; at R = 0.5, 0.5; at v = 10 and R = 0.01,
  // (1 - 0.98^10) / 2 with 0.98^10 = 0.8170728068875469.
  EXPECT_NEAR(recspeed(1e-8, 1), 1e-8, 1e-22);
  EXPECT_EQ(recspeed(0.5, 1), 0.5);
  EXPECT_EQ(recspeed(0.5, 10), 0.5);
  EXPECT_NEAR(recspeed(0.01, 10), (1.0 - 0.8170728068875469) / 2.0, 1e-15);
  EXPECT_EQ(recspeed(0.0, 10), 0.0);
}

// The crossover counts and places of gametes of a model on a locus of
// len positions, against each gap's r_v worked out here from the rate or
// the map: the gap between g and g + 1 takes the R of the interval that
// holds g, and (1 - (1 - 2R)^v) / 2 at speed-up v. The places against
// each gap's share of the sum of r_v (a gap of rate 0 never breaks); the
// counts against the distribution of a sum of independent Bernoullis of
// those r_v (convolved gap by gap; binomial for one rate).
struct reccase {
  const char *what;
  int len;
  double rate;
  std::vector<recinterval> map;
  int v;
};

class recdraws : public ::testing::TestWithParam<reccase>
{
};

TEST_P(recdraws, CountsAndPlacesFollowTheRates)
{
  const reccase &c = GetParam();
  demog d = graphof(onedeme);
  linked m;
  linkedsetup(m, &d, 0.0, 0.0, 0.5, c.len, c.rate, nullptr, c.map.empty() ? nullptr : &c.map);
  linkedspeed(m, c.v);
  fastdraws dr;
  dr.seed(11);
  const int gaps = c.len - 1;
  std::vector<double> r((size_t)gaps), pk(1, 1.0);
  for (int g = 0; g < gaps; ++g) {
    double rate = c.rate;
    for (const recinterval &x : c.map)
      if (x.start <= g && g < x.end) rate = x.rate;
    double x = (1.0 - std::pow(1.0 - 2.0 * rate, c.v)) / 2.0;
    r[(size_t)g] = x;
    pk.push_back(0.0);
    for (size_t k = pk.size() - 1; k > 0; --k)
      pk[k] = pk[k] * (1.0 - x) + pk[k - 1] * x;
    pk[0] *= 1.0 - x;
  }
  const long draws = 400000;
  std::vector<long> at((size_t)gaps, 0), counts((size_t)gaps + 1, 0);
  std::vector<int> sw((size_t)gaps);
  for (long i = 0; i < draws; ++i) {
    int64_t k, n;
    linkedevents(m, unit53(dr.word()), dr, &k, &n);
    ASSERT_EQ(n, 0);
    int kept = k > 0 ? recswitches(m.rec, k, dr, sw.data()) : 0;
    counts[(size_t)kept]++;
    for (int j = 0; j < kept; ++j) {
      ASSERT_GE(sw[(size_t)j], 1);
      ASSERT_LE(sw[(size_t)j], gaps);
      if (j > 0) ASSERT_LT(sw[(size_t)j - 1], sw[(size_t)j]) << "distinct and ascending";
      at[(size_t)sw[(size_t)j] - 1]++;
    }
  }
  double tot = 0;
  for (double x : r)
    tot += x;
  std::vector<double> share(r.size());
  for (size_t g = 0; g < r.size(); ++g) {
    share[g] = r[g] / tot;
    if (r[g] == 0.0) EXPECT_EQ(at[g], 0) << c.what << ": a crossover at a gap of rate 0, " << g;
  }
  chisquare(c.what, share, at);
  chisquare(c.what, pk, counts);
}

INSTANTIATE_TEST_SUITE_P(
    linked, recdraws,
    ::testing::Values(
        // Mean 0.02: the counts given one at least by inversion.
        reccase{"few", 201, 1e-4, {}, 1},
        // Mean 1.99 at v = 10: binomial counts, places drawn below().
        reccase{"speed-up", 201, 1e-3, {}, 10},
        // Free recombination: half the gaps, by selection sampling.
        reccase{"free", 101, 0.5, {}, 1},
        // A map with a gap of rate 0 between a slow and a fast stretch.
        reccase{"map", 120, 0.0, {{0, 50, 0.002}, {50, 80, 0.0}, {80, 120, 0.01}}, 1},
        reccase{"map at speed-up", 120, 0.0, {{0, 50, 0.002}, {50, 80, 0.0}, {80, 120, 0.01}}, 5},
        // A free stretch: candidates at 0.5 over every gap, by selection
        // sampling, those of the slow stretch thinned to 0.01.
        reccase{
            "map with a free stretch", 60, 0.0, {{0, 20, 0.01}, {20, 40, 0.5}, {40, 60, 0.0}}, 1}),
    [](const ::testing::TestParamInfo<reccase> &i) {
      std::string s = i.param.what;
      std::replace(s.begin(), s.end(), ' ', '_');
      std::replace(s.begin(), s.end(), '-', '_');
      return s;
    });

// Scripted draws for the gamete's events: units, binomial and Poisson
// counts handed out in order, each list counted; one that runs out fails.
struct scriptevents {
  std::vector<double> units, poisses;
  std::vector<int> binoms;
  size_t nu = 0, np = 0, nb = 0;
  template <class T> static T next(const std::vector<T> &v, size_t &i, const char *what)
  {
    if (i >= v.size()) {
      ADD_FAILURE() << "scripted " << what << " exhausted";
      std::abort();
    }
    return v[i++];
  }
  double unit() { return next(units, nu, "units"); }
  double poiss(double) { return next(poisses, np, "Poisson counts"); }
  int binom(int, double) { return next(binoms, nb, "binomial counts"); }
};

TEST(linkedevents, DrawOnlyWhatTheirCaseNeeds)
{
  // len 1001, R 1e-4, mu 1e-5 at v = 1: no crossover with p0 = (1 - 1e-4)^1000
  // = 0.904833, no mutation with e^-0.01001 = 0.990040, neither with p00 =
  // 0.895821. Given one mutation at least, 1 has 0.995003; given one
  // crossover at least, 1 has 0.950878 and 2 has 0.047501 (by the
  // probabilities' ratios).
  demog d = graphof(onedeme);
  linked m;
  linkedsetup(m, &d, 1e-5, 0.0, 0.5, 1001, 1e-4);
  linkedspeed(m, 1);
  ASSERT_TRUE(m.fast);
  EXPECT_NEAR(m.p00, 0.8958206975866603, 1e-12);
  EXPECT_NEAR(m.rec.p0, 0.9048328935585562, 1e-12);
  struct {
    double u;
    std::vector<double> units, poisses;
    int64_t k, n;
  } cases[] = {
      {0.5, {}, {}, 0, 0},         // neither, nothing drawn
      {0.9, {0.3}, {}, 0, 1},      // a mutation, no crossover: one unit
      {0.9, {0.996}, {}, 0, 2},    // beyond 1's share
      {0.95, {0.3}, {0.0}, 1, 0},  // a crossover: a unit, then the Poisson count
      {0.95, {0.99}, {3.0}, 2, 3}, // beyond 1's share, below 1 and 2's
  };
  for (auto &c : cases) {
    scriptevents s;
    s.units = c.units;
    s.poisses = c.poisses;
    int64_t k, n;
    linkedevents(m, c.u, s, &k, &n);
    EXPECT_EQ(k, c.k) << c.u;
    EXPECT_EQ(n, c.n) << c.u;
    EXPECT_EQ(s.nu, c.units.size()) << c.u;
    EXPECT_EQ(s.np, c.poisses.size()) << c.u;
  }
  // R 5e-3: no crossover only with 0.0067, so both counts drawn outright,
  // whatever u.
  linkedsetup(m, &d, 1e-5, 0.0, 0.5, 1001, 5e-3);
  linkedspeed(m, 1);
  ASSERT_FALSE(m.fast);
  scriptevents s;
  s.binoms = {4};
  s.poisses = {1.0};
  int64_t k, n;
  linkedevents(m, 0.01, s, &k, &n);
  EXPECT_EQ(k, 4);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(s.nb + s.np + s.nu, 2u);
}

// A model of one deme on a 100-position locus with leaves of 4 positions
// (depth 3, 64 leaves), its weights at v = 1 with heavy threshold tau, and
// genomes made from the empty one by gametes with new mutations.
struct handmade {
  demog d = graphof(onedeme);
  linked m;
  linkstore &st;
  handmade(double s = 0.0, double tau = 1e-3) : st(m.st)
  {
    linkedsetup(m, &d, 0.0, s, 0.5, 100, 0.0);
    storesetup(st, 100, 0, 4);
    st.tau = tau;
    linkedspeed(m, 1);
  }
  int32_t mut(int p, double s, double h) { return mutnew(st, p, 0, s, h, 0, 1); }
  // The empty genome with mutations ms (ascending by position).
  int32_t genome(std::vector<int32_t> ms)
  {
    const int32_t e[2] = {st.empty[0], st.empty[0]};
    return gamete(st, e, 0, nullptr, 0, ms.data(), (int)ms.size());
  }
  std::vector<int32_t> muts(int32_t x)
  {
    std::vector<int32_t> out;
    genomemuts(st, x, &out);
    return out;
  }
};

// A deme of hand-made individuals in a model: individual i has genomes
// g[2 i] and g[2 i + 1] (roots), which it holds in place of their makers.
static void setdeme(linked &m, const std::vector<int32_t> &g)
{
  m.ind = g;
  for (int32_t x : g)
    noderef(m.st, x, 0);
  std::vector<int32_t> once = g;
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  for (int32_t x : once)
    nodedrop(m.st, x, 0);
  m.at = {0, (int64_t)g.size() / 2};
}

TEST(linkedgamete, TakesEachStrandBetweenTheSwitches)
{
  handmade g;
  EXPECT_EQ(g.st.depth, 3);
  int32_t a1 = g.mut(3, 0, 0), a2 = g.mut(40, 0, 0), a3 = g.mut(41, 0, 0), a4 = g.mut(99, 0, 0);
  int32_t b1 = g.mut(10, 0, 0), b2 = g.mut(41, 0, 0), b3 = g.mut(70, 0, 0);
  int32_t x[2] = {g.genome({a1, a2, a3, a4}), g.genome({b1, b2, b3})};
  struct {
    int first;
    std::vector<int> sw;
    std::vector<int32_t> want;
  } cases[] = {
      // Strand 0 up to position 40, strand 1 from 41: a1 a2, then b2 b3.
      {0, {41}, {a1, a2, b2, b3}},
      // Strand 1 to 40, 0 from 41 on: b1, a3 a4.
      {1, {41}, {b1, a3, a4}},
      // 0 on [0, 10), 1 on [10, 41), 0 on [41, 100): a1, b1, a3, a4.
      {0, {10, 41}, {a1, b1, a3, a4}},
      // A switch at 99 takes strand 1's last stretch, which has none there.
      {0, {99}, {a1, a2, a3}},
      {1, {}, {b1, b2, b3}},
  };
  for (auto &c : cases) {
    int32_t r = gamete(g.st, x, c.first, c.sw.data(), (int)c.sw.size(), nullptr, 0);
    EXPECT_EQ(g.muts(r), c.want) << c.first << " " << c.sw.size();
    nodedrop(g.st, r, 0);
  }
  // New mutations merge in by position, then id.
  int32_t n1 = g.mut(40, 0, 0), n2 = g.mut(0, 0, 0);
  int32_t ms[2] = {n2, n1};
  int sw[1] = {41};
  int32_t r = gamete(g.st, x, 0, sw, 1, ms, 2);
  EXPECT_EQ(g.muts(r), (std::vector<int32_t>{n2, a1, a2, n1, b2, b3}));
  nodedrop(g.st, r, 0);
  // A gamete without changes shares its parent's nodes.
  r = gamete(g.st, x, 1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(r, x[1]);
  nodedrop(g.st, r, 0);
  // Dropping every genome loses every mutation, counted.
  nodedrop(g.st, x[0], 0);
  nodedrop(g.st, x[1], 0);
  EXPECT_EQ(g.st.nmuts, 0);
  EXPECT_EQ(g.st.lost[0], 9);
}

TEST(linkedfitness, IsTheProductOfItsSitesFactors)
{
  // At v = 1: m1 (s -0.1, h 0.5) heterozygous: 0.95, homozygous 0.9; m2
  // (s -0.2, h 0.25) homozygous: 0.8; m3 (s 0.05, h 1) heterozygous: 1.05;
  // m4 (s -1.5, h 0.5) heterozygous: 0.25, homozygous 1 - 1.5 < 0: 0; m5
  // (s -3, h 0.5) heterozygous 1 - 1.5 < 0: 0; m6 (s -0.01, h 0.5)
  // homozygous 0.99; m7 (s -0.02, h 0) heterozygous 1.
  handmade g;
  linked &m = g.m;
  int32_t m1 = g.mut(5, -0.1, 0.5), m2 = g.mut(50, -0.2, 0.25), m3 = g.mut(60, 0.05, 1.0);
  int32_t m4 = g.mut(90, -1.5, 0.5), m5 = g.mut(30, -3.0, 0.5);
  int32_t m6 = g.mut(20, -0.01, 0.5), m7 = g.mut(21, -0.02, 0.0);
  int32_t x = g.genome({m1, m2}), y = g.genome({m2, m3}), z = g.genome({m4}), w = g.genome({m5});
  int32_t p = g.genome({m1}), q = g.genome({m3}), a = g.genome({m6, m7}), b = g.genome({m6});
  setdeme(m, {x, y, z, w, p, q, a, b});
  EXPECT_NEAR(std::exp(linkedlogfit(m, x, y)), 0.95 * 0.8 * 1.05, 1e-14);
  EXPECT_NEAR(std::exp(linkedlogfit(m, x, x)), 0.9 * 0.8, 1e-14);
  EXPECT_NEAR(std::exp(linkedlogfit(m, x, z)), 0.95 * (1 - 0.05) * 0.25, 1e-14);
  EXPECT_EQ(std::exp(linkedlogfit(m, z, z)), 0.0);
  EXPECT_EQ(std::exp(linkedlogfit(m, w, y)), 0.0);
  EXPECT_NEAR(std::exp(linkedlogfit(m, a, b)), 0.99, 1e-14);
  // At v = 10: m1's homozygote 1 - 1 = 0, its heterozygote 0.5; m3's 1.5
  // and 1.5; m4's heterozygote 1 - 7.5 < 0: 0.
  linkedspeed(m, 10);
  EXPECT_NEAR(std::exp(linkedlogfit(m, p, q)), 0.5 * 1.5, 1e-14);
  EXPECT_EQ(std::exp(linkedlogfit(m, p, p)), 0.0);
  EXPECT_EQ(std::exp(linkedlogfit(m, z, q)), 0.0);
  // m6 homozygous 0.9, m7 heterozygous 1.
  EXPECT_NEAR(std::exp(linkedlogfit(m, a, b)), 0.9, 1e-14);
}

TEST(linkedparent, DrawsParentsInProportionToFitness)
{
  // Every b_m light (a threshold above them all), so that each candidate's
  // bounds differ and a uniform between them works out its exact fitness.
  // The fitnesses by hand, at v = 1: m1 (s -0.5, h 0.5): 0.75 heterozygous,
  // 0.5 homozygous; m2 (s -0.3, h 0.2): 0.94, 0.7; m3 (s -0.8, h 0.9): 0.28,
  // 0.2.
  handmade g(-0.1, 10.0);
  linked &m = g.m;
  int32_t m1 = g.mut(10, -0.5, 0.5), m2 = g.mut(50, -0.3, 0.2), m3 = g.mut(80, -0.8, 0.9);
  int32_t e = g.genome({}), a = g.genome({m1}), b = g.genome({m1, m2}), c = g.genome({m2, m3});
  int32_t f = g.genome({m3});
  // (e, e) 1; (a, a) m1 homozygous; (a, b) m1 homozygous, m2 heterozygous;
  // (b, c) m1 and m3 heterozygous, m2 homozygous; (c, f) m2 heterozygous,
  // m3 homozygous; (e, c) m2 and m3 heterozygous. Their mean is below half
  // the largest: an alias table. Without (a, a), (b, c) and (c, f), above:
  // uniform candidates.
  struct {
    std::vector<int32_t> deme;
    std::vector<double> w;
    uint8_t how;
  } cases[] = {
      {{e, e, a, a, a, b, b, c, c, f, e, c},
       {1.0, 0.5, 0.5 * 0.94, 0.75 * 0.7 * 0.28, 0.94 * 0.2, 0.94 * 0.28},
       pickalias},
      {{e, e, a, b, e, c}, {1.0, 0.5 * 0.94, 0.94 * 0.28}, pickflat},
  };
  for (auto &k : cases) {
    setdeme(m, k.deme);
    double tot = 0;
    for (double x : k.w)
      tot += x;
    std::vector<double> p;
    for (double x : k.w)
      p.push_back(x / tot);
    linkedweigh(m);
    EXPECT_EQ(m.how[0], k.how);
    fastdraws dr;
    dr.seed(5);
    m.exact = m.tries = 0;
    std::vector<long> got(k.w.size(), 0);
    for (long i = 0; i < 600000; ++i)
      got[(size_t)linkedparent(m, 0, dr)]++;
    chisquare("parents", p, got);
    EXPECT_GT(m.exact, 0) << "the exact path";
    EXPECT_GT(m.tries - m.exact, m.exact) << "the bounds path";
  }
}

TEST(linkedparent, AllZeroDemeDrawsUniformlyAndIsCounted)
{
  // Every individual carries m (s -3, h 0.5): 1 - 1.5 < 0, fitness 0.
  handmade g(-3.0);
  linked &m = g.m;
  int32_t x = g.mut(10, -3.0, 0.5);
  int32_t a = g.genome({x}), e = g.genome({});
  setdeme(m, {a, e, e, a, a, a});
  linkedweigh(m);
  EXPECT_EQ(m.zerodemes, 1);
  fastdraws dr;
  dr.seed(6);
  std::vector<long> got(3, 0);
  for (long i = 0; i < 30000; ++i)
    got[(size_t)linkedparent(m, 0, dr)]++;
  chisquare("uniform parents", {1.0 / 3, 1.0 / 3, 1.0 / 3}, got);
}

TEST(linkedoffspring, BothParentsComeFromOneDeme)
{
  // A receives migrants from B at rate 0.3: every individual of A carries a
  // in both genomes, every one of B carries b. An offspring in A has both
  // parents in A or both in B, never one of each; with 0.3 of 400 from B
  // (binomial: sd 9.2), within 5 sd.
  demog d = graphof(R"(
time_units: generations
demes:
  - name: A
    epochs: [{start_size: 400}]
  - name: B
    epochs: [{start_size: 300}]
migrations:
  - {source: B, dest: A, rate: 0.3}
)");
  linked m;
  linkedsetup(m, &d, 0.0, 0.0, 0.5, 100, 0.5);
  linkedspeed(m, 1);
  const int32_t e[2] = {m.st.empty[0], m.st.empty[0]};
  int32_t ma = mutnew(m.st, 10, 0, 0.0, 0.5, 0, 1), mb = mutnew(m.st, 90, 0, 0.0, 0.5, 0, 1);
  int32_t ga = gamete(m.st, e, 0, nullptr, 0, &ma, 1), gb = gamete(m.st, e, 0, nullptr, 0, &mb, 1);
  m.ind.assign(2 * 700, ga);
  std::fill(m.ind.begin() + 2 * 400, m.ind.end(), gb);
  m.at = {0, 400, 700};
  fastdraws dr;
  dr.seed(9);
  linkedstep(m, 0, 1, dr);
  ASSERT_EQ(linkedsize(m, 0), 400);
  int fromb = 0;
  for (int64_t i = 0; i < 400; ++i) {
    std::vector<int32_t> g[2];
    for (int w = 0; w < 2; ++w)
      linkedgenome(m, 0, i, w, &g[w]);
    ASSERT_EQ(g[0], g[1]) << "parents of two demes, " << i;
    fromb += g[0] == std::vector<int32_t>{mb};
  }
  EXPECT_NEAR(fromb, 120, 5 * 9.2);
}

TEST(linkedtally, RemovesTheFixedAndCountsTheLost)
{
  // Three individuals all homozygous for f, one carrying l once, of
  // fitness 0 (s -3, h 0.5) so that it is never a parent.
  handmade g(-3.0);
  linked &m = g.m;
  int32_t f = g.mut(20, -3.0, 0.0), k = g.mut(30, 0.0, 0.5), l = g.mut(70, -3.0, 0.5);
  int32_t a = g.genome({f}), b = g.genome({f, k}), c = g.genome({f, l});
  setdeme(m, {a, b, a, a, c, b});
  rowtable t;
  linkedtally(m, &t);
  EXPECT_EQ(m.st.fixed[0], 1);
  ASSERT_EQ(t.n, 2) << "k and l remain";
  EXPECT_EQ(t.pos[0], 30);
  EXPECT_EQ(rowcounts(t, 0)[0], 2);
  EXPECT_EQ(t.pos[1], 70);
  EXPECT_EQ(rowcounts(t, 1)[0], 1);
  std::vector<int32_t> in;
  linkedgenome(m, 0, 2, 0, &in);
  EXPECT_EQ(in, std::vector<int32_t>{l}) << "f left the genomes";
  // A step without mutation or crossover: l's carrier has fitness 0 (its
  // homozygous f is gone, h 0 made its heterozygote 1), so l is lost.
  fastdraws dr;
  dr.seed(8);
  linkedstep(m, 0, 1, dr);
  ASSERT_EQ(linkedsize(m, 0), 50);
  EXPECT_EQ(m.st.lost[0], 1);
  linkedtally(m, &t);
  ASSERT_GE(t.n, 0);
  for (int64_t i = 0; i < t.n; ++i)
    EXPECT_NE(t.pos[(size_t)i], 70);
}

TEST(linkedtally, CountsEachMutationsCopiesInTheGenomes)
{
  // Two demes, migration, recombination, selection: the census against the
  // genomes read one by one.
  demog d = graphof(R"(
time_units: generations
demes:
  - name: A
    epochs: [{start_size: 40}]
  - name: B
    ancestors: [A]
    start_time: 150
    epochs: [{start_size: 25}]
migrations:
  - {demes: [A, B], rate: 0.05}
)");
  std::shared_ptr<const dfe> fx = parsedfe(R"(
mutation_types:
  - {proportion: 0.5, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5}
  - {proportion: 0.5, distribution_type: g, distribution_args: [-0.05, 0.3], dominance_coeff: 0.3}
)");
  linked m;
  linkedsetup(m, &d, 2e-4, 0.0, 0.5, 2000, 2e-4, fx.get());
  rowtable t;
  int checked = 0;
  linkedrun(m, 400, 3, [&](int gen) {
    if (gen % 50 != 0) return;
    linkedtally(m, &t);
    std::map<int32_t, std::vector<int>> want;
    for (int j = 0; j < d.k; ++j)
      for (int64_t i = 0; i < linkedsize(m, j); ++i)
        for (int w = 0; w < 2; ++w) {
          std::vector<int32_t> g;
          linkedgenome(m, j, i, w, &g);
          for (size_t x = 1; x < g.size(); ++x)
            ASSERT_LE(m.st.pos[(size_t)g[x - 1]], m.st.pos[(size_t)g[x]]) << "by position";
          for (int32_t x : g) {
            std::vector<int> &c = want[x];
            c.resize((size_t)d.k, 0);
            c[(size_t)j]++;
          }
        }
    ASSERT_EQ((size_t)t.n, want.size()) << gen;
    for (int64_t r = 0; r < t.n; ++r) {
      if (r > 0) ASSERT_LE(t.pos[(size_t)r - 1], t.pos[(size_t)r]);
      const int *c = rowcounts(t, r);
      // The row's mutation: the one at its position with its counts.
      bool found = false;
      for (auto &e : want)
        if (m.st.pos[(size_t)e.first] == t.pos[(size_t)r] &&
            m.st.origin[(size_t)e.first] == t.origin[(size_t)r] &&
            std::equal(e.second.begin(), e.second.end(), c))
          found = true;
      ASSERT_TRUE(found) << gen << " row " << r;
    }
    checked++;
  });
  EXPECT_EQ(checked, 9);
  EXPECT_GT(m.st.fixed[0] + m.st.lost[0], 0);
  EXPECT_EQ(m.st.lost[0], m.st.lost[1] + m.st.lost[2] + m.st.lost[3] + m.st.lost[4] + m.st.lost[5] +
                              m.st.lost[6] + m.st.lost[7]);
}

TEST(linkedrun, OneSeedGivesOneTable)
{
  demog d = graphof(onedeme);
  rowtable t[2];
  for (int r = 0; r < 2; ++r) {
    linked m;
    linkedsetup(m, &d, 1e-4, -0.02, 0.5, 5000, 1e-4);
    linkedrun(m, 300, 42, [](int) {});
    linkedtally(m, &t[r]);
  }
  ASSERT_EQ(t[0].n, t[1].n);
  EXPECT_GT(t[0].n, 0);
  EXPECT_EQ(t[0].count, t[1].count);
  EXPECT_EQ(t[0].pos, t[1].pos);
}

TEST(linkedrun, NeutralPiIsFourNMu)
{
  // One deme of N individuals: at equilibrium E[pi] = 4 N mu per position,
  // 2e-3 at N = 50 and mu 1e-5; at speed-up 5, N = 250 steps as 50 at 5 mu:
  // 4 (N / 5) (5 mu), 1e-2. From empty genomes pi reaches it as 1 -
  // e^(-t / 2N) in steps; over 2000 steps the shortfall at the first
  // sample, halfway, is e^-10. Each replicate averages pi at every 100th
  // generation from there; the test compares the replicates' mean with
  // 4 N mu within 5 standard errors of the replicates' spread.
  for (int v : {1, 5}) {
    int n = 50 * v;
    demog d = graphof("time_units: generations\ndemes:\n  - name: A\n    epochs: [{start_size: " +
                      std::to_string(n) + "}]\n");
    const int reps = 60;
    std::vector<double> pis;
    for (int r = 0; r < reps; ++r) {
      linked m;
      linkedsetup(m, &d, 1e-5, 0.0, 0.5, 1000, 2e-4);
      rowtable t;
      longsums s;
      sumsetup(s, 1);
      double sum = 0;
      int k = 0;
      linkedrun(
          m, 2000 * v, 1000 + r,
          [&](int gen) {
            if (gen < -1000 * v || gen % 100 != 0) return;
            ASSERT_EQ(linkedsize(m, 0), 50);
            linkedtally(m, &t);
            longsum(t, m.pl, m.cl, m.counts, m.len, &s);
            sum += s.pi[0];
            k++;
          },
          v);
      pis.push_back(sum / k);
    }
    meanse z = mse(pis);
    EXPECT_NEAR(z.mean, 4 * n * 1e-5, 5 * z.se) << "speed-up " << v;
  }
}
