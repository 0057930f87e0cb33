// The generation loop with the built-in model's steps: visited generations,
// the speed-up switch, the split, the scaled mutation input, the rows
// written, and the table's invariants over a real run.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "lib/exact/draws.h"
#include "sim/builtin/model.h"
#include "testutil.h"

// Draws that record the Poisson means of new mutations and draw nothing, so
// the table stays empty and every step is the schedule's and the loop's.
struct nodraws {
  std::vector<double> means;
  int binom(int, double) { return 0; }
  double poiss(double xm)
  {
    means.push_back(xm);
    return 0.0;
  }
};

// The built-in model's steps as the loop calls them: the generation, the
// speed, the split flag and the sizes of each step, and the rows written.
struct recorder {
  struct step {
    int gen, split, speed, pop0, pop1;
  };
  builtin b;
  nodraws d;
  std::vector<step> steps;
  std::vector<std::pair<int, int>> rows; // generation, speed of the row
  void step(int gen, int speed)
  {
    size_t before = d.means.size();
    builtinstep(b, gen, speed, d);
    // mu = 1, len = 1: each mean is a size times the speed, one per
    // population that lives on its own.
    EXPECT_EQ(d.means.size() - before, (size_t)(1 + b.split));
    for (size_t k = before; k < d.means.size(); ++k)
      EXPECT_EQ(d.means[k], (double)b.newpop[k - before] * (double)speed);
    d.means.clear();
    steps.push_back({gen, b.split, speed, b.newpop[0], b.newpop[1]});
  }
  void row(int gen, int speed) { rows.push_back({gen, speed}); }
};

static recorder runloop(int burnin1, int burnin2, int speedup1, int speedup2)
{
  params p = nine(1.0, 1.0, 0.5, 1, burnin1, burnin2, speedup1, speedup2);
  recorder r;
  builtinsetup(r.b, 0, p.mu, p.s, p.dom, p.len, p.burnin1, p.burnin2, p.speedup1, p.speedup2);
  genloop(runtiming(p, lastgen), r);
  return r;
}

static int rowspeed(const recorder &r, int gen)
{
  for (auto &row : r.rows)
    if (row.first == gen) return row.second;
  return -1;
}

TEST(genloop, TenThenOneSwitchesAtMinusBurnin2)
{
  recorder r = runloop(20000, 10000, 10, 1);
  ASSERT_EQ(r.steps.size(), 1001u + 15921u);
  EXPECT_EQ(r.steps.front().gen, -20000);
  for (size_t i = 1; i < r.steps.size(); ++i) {
    int want = r.steps[i - 1].gen < -10000 ? 10 : 1;
    EXPECT_EQ(r.steps[i].gen - r.steps[i - 1].gen, want) << r.steps[i].gen;
  }
  EXPECT_EQ(r.steps.back().gen, 5921);
  // The switch step still runs at 10 (sizes /10) but its row uses 1.
  EXPECT_EQ(r.steps[1000].gen, -10000);
  EXPECT_EQ(r.steps[1000].speed, 10);
  EXPECT_EQ(r.steps[1000].pop0, 2895);
  EXPECT_EQ(r.steps[1001].speed, 1);
  EXPECT_EQ(rowspeed(r, -10000), 1);
  // Rows: -20000, -15000, -10000, -5000, then 0, 100, ..., 5900, 5921.
  std::vector<int> want = {-20000, -15000, -10000, -5000};
  for (int g = 0; g <= 5900; g += 100)
    want.push_back(g);
  want.push_back(5921);
  ASSERT_EQ(r.rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(r.rows[i].first, want[i]);
  // The split is raised in the step of 3880, together with the bottleneck.
  for (auto &s : r.steps) {
    EXPECT_EQ(s.split, s.gen >= 3880 ? 1 : 0) << s.gen;
    if (s.gen == 3880) EXPECT_EQ(s.pop1, 3722);
  }
}

TEST(genloop, SwitchOnAVisitedGenerationOfMinusBurnin2MinusOne)
{
  // Steps of 2 from -20000 visit -10002 = -burnin2 - 1: the switch comes in
  // that step, so the next step is -10001, not -10000.
  recorder r = runloop(20000, 10001, 2, 1);
  size_t k = 0;
  while (r.steps[k].gen != -10002)
    ++k;
  EXPECT_EQ(r.steps[k].speed, 2);
  EXPECT_EQ(r.steps[k + 1].gen, -10001);
  EXPECT_EQ(r.steps[k + 1].speed, 1);
}

TEST(genloop, SwitchInTheVeryFirstStep)
{
  // -1000 is already at least -5001: the first step still runs at 25 (sizes
  // divided by 25) and the next comes 3 generations later.
  recorder r = runloop(1000, 5000, 25, 3);
  ASSERT_GE(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].gen, -1000);
  EXPECT_EQ(r.steps[0].speed, 25);
  EXPECT_EQ(r.steps[0].pop0, 1158); // 28948 / 25 = 1157.92
  EXPECT_EQ(r.steps[1].gen, -997);
  EXPECT_EQ(r.steps[1].speed, 3);
  EXPECT_EQ(r.steps[1].pop0, 9649); // 28948 / 3 = 9649.33
}

TEST(genloop, UnvisitedScheduledGenerationsGiveNoRow)
{
  // Steps of 7 from -20000 miss -15000 and -10000; the switch comes at the
  // first visited generation >= -10001, which is -20000 + 7 * 1429 = -9997.
  recorder r = runloop(20000, 10000, 7, 1);
  EXPECT_EQ(rowspeed(r, -15000), -1);
  EXPECT_EQ(rowspeed(r, -10000), -1);
  EXPECT_EQ(rowspeed(r, -5000), 1);
  size_t k = 0;
  while (r.steps[k].gen != -9997)
    ++k;
  EXPECT_EQ(r.steps[k].speed, 7);
  EXPECT_EQ(r.steps[k + 1].gen, -9996);
  EXPECT_EQ(r.steps[k - 1].gen, -10004);
}

TEST(genloop, NoBurnInVisitsEveryGenerationWithSixtyOneRows)
{
  recorder r = runloop(0, 0, 1, 1);
  EXPECT_EQ(r.steps.size(), 5922u);
  EXPECT_EQ(r.steps.front().gen, 0);
  EXPECT_EQ(r.rows.size(), 61u);
  EXPECT_EQ(r.rows.back().first, 5921);
}

TEST(genloop, EvenStepsNeverVisit5921)
{
  recorder r = runloop(0, 0, 2, 2);
  EXPECT_EQ(r.steps.back().gen, 5920);
  EXPECT_EQ(r.rows.back().first, 5900);
  EXPECT_EQ(r.rows.size(), 60u);
}

TEST(genloop, StartBeyondTheLastGenerationRunsNoStep)
{
  EXPECT_TRUE(runloop(-5922, 0, 1, 1).steps.empty());
  EXPECT_TRUE(runloop(INT_MIN, 0, 1, 1).steps.empty());
  EXPECT_EQ(runloop(-5921, 0, 1, 1).steps.size(), 1u);
}

TEST(genloop, ExtremeBoundsDoNotOverflow)
{
  // -2147483647, then 0; the next step would pass the top of the range.
  recorder r = runloop(INT_MAX, 0, INT_MAX, INT_MAX);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[1].gen, 0);
  EXPECT_EQ(r.steps[1].pop0, 0);
  // burnin2 = INT_MIN: the switch would be at 2^31 - 1, never reached.
  recorder q = runloop(0, INT_MIN, 3000, 1);
  EXPECT_EQ(q.steps.back().speed, 3000);
}

// The first step of the loop whose sizes leave a living population without
// chromosomes: the schedule's sizes at every visited step, as the model's
// step takes them.
struct firstempty {
  int which = 0, gen = 0, pop = 0, speed = 0;
  void step(int g, int v)
  {
    int sz[2];
    tennessen(g, sz, v);
    if (which || (sz[0] != 0 && (g <= splitgen || sz[1] != 0))) return;
    which = 1;
    gen = g;
    pop = sz[0] == 0 ? 0 : 1;
    speed = v;
  }
  void row(int, int) {}
};

TEST(genloop, EmptyStepFindsTheLoopsFirstStepWithoutChromosomes)
{
  // emptystep's steps in closed form against the loop's own, on starts,
  // switches and speed-ups on both sides of the sizes' rounding to 0.
  const int b1s[] = {20000, 5000, 0, -870, -3879, -3880, -4999, -5000, -5900};
  const int b2s[] = {30000, 3000, 0, -871, -3881, -5000};
  const int xs[] = {1, 3, 1000, 4128, 4129, 7444, 7445, 57896, 57897};
  int refused = 0, total = 0;
  for (int b1 : b1s)
    for (int b2 : b2s)
      for (int x1 : xs)
        for (int x2 : xs) {
          params p = nine(0, 0, 0.5, 1, b1, b2, x1, x2);
          timing t = runtiming(p, lastgen);
          firstempty f;
          genloop(t, f);
          int gen = -1, pop = -1;
          int which = emptystep(t.start, t.switchgen, x1, x2, &gen, &pop);
          ASSERT_EQ(which != 0, f.which != 0) << b1 << " " << b2 << " " << x1 << " " << x2;
          ++total;
          if (!which) continue;
          ++refused;
          EXPECT_EQ(gen, f.gen) << b1 << " " << b2 << " " << x1 << " " << x2;
          EXPECT_EQ(pop, f.pop) << b1 << " " << b2 << " " << x1 << " " << x2;
          EXPECT_EQ(which == 1 ? x1 : x2, f.speed) << b1 << " " << b2 << " " << x1 << " " << x2;
        }
  // Both answers occur often enough to matter.
  EXPECT_GT(refused, total / 10);
  EXPECT_LT(refused, total - total / 10);
}

// Runs the real model and checks the table after every step: counts within
// the sizes, columns equal before the split, nothing fixed in both left.
struct verifier {
  builtin b;
  blockdraws draws;
  int drifts = 0;
  void check()
  {
    for (int i = 0; i < b.muts; ++i) {
      const int *m = b.mat[i];
      ASSERT_GE(m[0], 0);
      ASSERT_GE(m[1], 0);
      ASSERT_LE(m[0], b.newpop[0]);
      ASSERT_LE(m[1], b.newpop[1]);
      if (!b.split) ASSERT_EQ(m[0], m[1]);
      ASSERT_FALSE(m[0] + m[1] == 0);
      ASSERT_FALSE(m[0] == b.newpop[0] && m[1] == b.newpop[1]);
    }
  }
  void step(int gen, int speed)
  {
    builtinstep(b, gen, speed, draws);
    check();
    ++drifts;
  }
  void row(int, int) {}
};

TEST(genloop, TableInvariantsHoldAfterEveryDrift)
{
  // Sizes of 14 during the first phase, so that fixations happen too.
  params p = nine(5e-7, -0.0001, 0.3, 2000, 2000000, 2000, 2000, 10);
  verifier v;
  builtinsetup(v.b, 99, p.mu, p.s, p.dom, p.len, p.burnin1, p.burnin2, p.speedup1, p.speedup2);
  v.draws.seed(99);
  genloop(runtiming(p, lastgen), v);
  EXPECT_GT(v.drifts, 1000);
  EXPECT_GT(v.b.muts, 0);
  EXPECT_GT(v.b.fixedmuts, 0);
}

// Records the visited generations and the speed of each step.
struct visitlog {
  std::vector<std::pair<int, int>> steps;
  void step(int gen, int speed) { steps.push_back({gen, speed}); }
  void row(int, int) {}
};

TEST(visitruns, DescribeExactlyTheStepsOfTheLoop)
{
  // Each case: start, switchgen, speedups, last. A switch on a visited
  // generation, between two, before the start, beyond the last generation,
  // and a run that ends before the switch.
  timing cases[] = {{-20000, -10001, 10, 1, 5921}, {-20000, -10002, 2, 1, 5921},
                    {-1000, -5001, 25, 3, 5921},   {-20000, -10001, 7, 3, 100},
                    {0, 2147483647, 3000, 1, 5921}, {-50, -20, 7, 5, -21},
                    {5, 0, 1, 1, 5},                {-7, 3, 4, 2, 3}};
  for (const timing &t : cases) {
    visitlog l;
    genloop(t, l);
    visitrun r[2];
    int nr = visitruns(t, r);
    std::vector<std::pair<int, int>> want;
    for (int k = 0; k < nr; ++k)
      for (int64_t g = r[k].first; g <= r[k].last; g += r[k].speed)
        want.push_back({(int)g, r[k].speed});
    EXPECT_EQ(l.steps, want) << t.start << " " << t.switchgen;
    // The first and last visited generation of a run about a generation.
    for (int k = 0; k < nr; ++k)
      for (int64_t g = r[k].first - 3; g <= r[k].last + 3 && g < r[k].first + 100; ++g) {
        int64_t from = INT64_MAX, to = INT64_MIN;
        for (int64_t v = r[k].first; v <= r[k].last; v += r[k].speed) {
          if (v >= g && from == INT64_MAX) from = v;
          if (v <= g) to = v;
        }
        EXPECT_EQ(visitfrom(r[k], g), from) << g;
        EXPECT_EQ(visitto(r[k], g), to) << g;
      }
  }
  timing none = {10, 0, 1, 1, 5};
  visitrun r[2];
  EXPECT_EQ(visitruns(none, r), 0);
}
