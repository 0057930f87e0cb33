// The demography of a graph: times in generations worked out by hand, the
// size laws, what the model refuses, and models/tennessen.yaml against the
// built-in schedule.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "graphutil.h"
#include "sim/builtin/schedule.h"
#include "sim/demog/demog.h"
#include "testutil.h"

static int sizeat(const demog &d, int deme, int gen)
{
  return demogsize(d.eps[(size_t)demogepochat(d, deme, gen)], gen);
}

TEST(demog, ThreeDemesInYearsByHand)
{
  // Years of 25: anc ends 2000 years (80 generations) ago, the oldest
  // finite time, so x = 80 and the last generation is 80. A and B live from
  // generation 1 (79 ago). A: 7300 to 1500 individuals, exponential over 80
  // generations: 14600 chromosomes in generation 1, then 14600 (1500 /
  // 7300)^(k / 80): k = 40 at generation 41, 6618.157; k = 79 at 80,
  // 3059.931. B: 4000 chromosomes to 40 ago (generation 40), then from the
  // defaults' start_size, 7300, to 8000 over 40 generations: 14600 at 41,
  // 14600 (8000 / 7300)^(39/40) = 15963.42 at 80.
  // Migration both ways from 1500 years (60 generations) ago on: parents 59
  // ago to 0 ago, the steps of 22 to 81, which the demes' end at 80 cuts.
  // The pulse 500 years (20 generations) ago acts in the step of 61.
  demog d = graphof(slurp(std::string(TWOPOP_DEMES_DIR) + "/three_demes.yaml"));
  EXPECT_EQ(d.x, 80);
  EXPECT_EQ(d.lastgen, 80);
  EXPECT_EQ(d.names, (std::vector<std::string>{"anc", "A", "B"}));
  EXPECT_EQ(d.born, (std::vector<int>{INT_MIN, 1, 1}));
  EXPECT_EQ(d.last, (std::vector<int>{0, 80, 80}));
  EXPECT_EQ(d.ancdeme, (std::vector<int>{0, 0}));
  EXPECT_EQ(d.anc0, (std::vector<int>{0, 0, 1, 2}));
  EXPECT_EQ(sizeat(d, 0, -100000), 14600);
  EXPECT_EQ(sizeat(d, 0, 0), 14600);
  EXPECT_EQ(sizeat(d, 1, 1), 14600);
  EXPECT_EQ(sizeat(d, 1, 41), 6618);
  EXPECT_EQ(sizeat(d, 1, 80), 3060);
  EXPECT_EQ(sizeat(d, 2, 40), 4000);
  EXPECT_EQ(sizeat(d, 2, 41), 14600);
  EXPECT_EQ(sizeat(d, 2, 80), 15963);
  ASSERT_EQ(d.migs.size(), 2u);
  for (const demogmig &m : d.migs) {
    EXPECT_EQ(m.first, 22);
    EXPECT_EQ(m.last, 80);
    EXPECT_EQ(m.rate, 1e-4);
  }
  EXPECT_EQ(d.migs[0].source + d.migs[1].source, 3);
  ASSERT_EQ(d.pulses.size(), 1u);
  EXPECT_EQ(d.pulses[0].gen, 61);
  EXPECT_EQ(d.pulses[0].dest, 2);
  EXPECT_EQ(d.psrc, (std::vector<int>{1}));
  EXPECT_EQ(d.pprop, (std::vector<double>{0.1}));
}

TEST(demog, TimesRoundHalvesAwayFromZeroAndLinearSizes)
{
  // Generation time 2: 21 -> 10.5 -> 11 (x), 9 -> 4.5 -> 5, 3 -> 1.5 -> 2,
  // 1 -> 0.5 -> 1 (y: the last generation is 10). B lives 4 to 1 ago,
  // generations 7 to 10; its linear epoch from 100 to 200 individuals over
  // the 3 generations 5 to 2 ago: 200 chromosomes at 7, 2 (100 + 100 / 3)
  // = 266.7 at 8, 333.3 at 9; 50 at 10. An epoch shorter than a generation
  // after rounding (20.6 to 20.2 years, both 10 generations) is left out.
  demog d = graphof(R"(
time_units: years
generation_time: 2
demes:
  - name: A
    epochs:
      - {end_time: 21, start_size: 10}
      - {end_time: 20.6, start_size: 30}
      - {end_time: 20.2, start_size: 40}
      - {end_time: 1, start_size: 20}
  - name: B
    ancestors: [A]
    start_time: 9
    epochs:
      - {end_time: 3, start_size: 100, end_size: 200, size_function: linear}
      - {end_time: 1, start_size: 25}
)");
  EXPECT_EQ(d.x, 11);
  EXPECT_EQ(d.lastgen, 10);
  EXPECT_EQ(d.born[1], 7);
  EXPECT_EQ(d.last[1], 10);
  EXPECT_EQ(sizeat(d, 0, 0), 20);
  EXPECT_EQ(sizeat(d, 0, 1), 60); // 10 ago: the 30
  EXPECT_EQ(sizeat(d, 0, 2), 40); // 9 ago: the 20, after the epoch left out
  EXPECT_EQ(d.ep0[1] - d.ep0[0], 3);
  EXPECT_EQ(sizeat(d, 1, 7), 200);
  EXPECT_EQ(sizeat(d, 1, 8), 267);
  EXPECT_EQ(sizeat(d, 1, 9), 333);
  EXPECT_EQ(sizeat(d, 1, 10), 50);
}

TEST(demog, WhatTheModelCannotRunIsOneLineNamingWhere)
{
  // Each graph: a deme A of 100 individuals and what is wrong.
  struct refused {
    const char *graph, *msg;
  } cases[] = {
      {"demes: [{name: A, epochs: [{start_size: 100, selfing_rate: 0.1}]}]",
       "demes[0] (A): epochs[0]: selfing_rate 0.1 and cloning_rate 0: the model has random "
       "union of gametes only (both must be 0)"},
      {"demes: [{name: A, epochs: [{start_size: 100, end_time: 5}, {start_size: 9, "
       "cloning_rate: 1e-3}]}]",
       "demes[0] (A): epochs[1]: selfing_rate 0 and cloning_rate 0.001"},
      {"demes: [{name: A, epochs: [{start_size: 2e9}]}]",
       "demes[0] (A): epochs[0]: size 2000000000 is above the 1073741823 individuals"},
      {"demes: [{name: A, epochs: [{start_size: 100, end_time: 3e9}, {start_size: 5}]}]",
       "demes[0] (A): epochs[0]: time 3000000000 is 3000000000 generations ago, beyond the 1e9 "
       "generations a run can follow"},
      {"demes: [{name: A, epochs: [{start_size: 100, end_time: 9}]}, {name: B, ancestors: [A], "
       "start_time: 10.4, epochs: [{end_time: 10.2, start_size: 5}]}, {name: C, ancestors: [A], "
       "epochs: [{start_size: 5}]}]",
       "demes[1] (B): start_time 10.4 and end_time 10.2 round to one generation, 10 ago"},
      {"demes: [{name: A, epochs: [{start_size: 100, end_time: 9}]}, {name: B, ancestors: [A], "
       "start_time: 10.4, epochs: [{start_size: 5}]}, {name: C, ancestors: [B], start_time: 10.2, "
       "epochs: [{start_size: 5}]}]",
       "demes[2] (C): start_time 10.2 and ancestor B's start_time round to one generation, 10 "
       "ago, when B does not live yet"},
      {"demes: [{name: A, epochs: [{start_size: 100}]}, {name: B, ancestors: [A], start_time: "
       "10.4, epochs: [{start_size: 5}]}, {name: C, epochs: [{start_size: 5}]}]\n"
       "pulses: [{sources: [B], dest: C, time: 10.2, proportions: [0.5]}]",
       "the pulse into C at time 10.2: time and source B's start_time round to one generation"},
      {"demes: [{name: A, epochs: [{start_size: 100}]}, {name: C, epochs: [{start_size: 5, "
       "end_time: 5.2}]}]\n"
       "pulses: [{sources: [A], dest: C, time: 5.4, proportions: [0.5]}]",
       "the pulse into C at time 5.4: time and dest C's end_time round to one generation, 5 "
       "ago, after which C has no offspring"},
  };
  for (const refused &c : cases) {
    demesgraph g;
    demog d;
    std::string err;
    ASSERT_TRUE(demesparse(std::string("time_units: generations\n") + c.graph, &g, &err)) << err;
    EXPECT_FALSE(demogbuild(g, &d, &err)) << c.graph;
    EXPECT_EQ(err.rfind(c.msg, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos);
  }
}

TEST(demog, SizesAndMigrationAtTheVisitedStepsOfARun)
{
  // A: 10 individuals (20 chromosomes) until 1000 ago, then 50, then 1000
  // shrinking exponentially to 10 over the last 100 generations; x = 1000.
  // Its last generation, 1000 (k = 99): 2000 e^(ln(0.01) 99/100) = 20.94,
  // 21 chromosomes. Second graph: B from 50 ago with migrants from A at
  // 0.05 in the steps of 2 to 50.
  demog sizes = graphof(R"(
time_units: generations
demes:
  - name: A
    epochs:
      - {end_time: 1000, start_size: 10}
      - {end_time: 100, start_size: 50}
      - {end_time: 0, start_size: 1000, end_size: 10}
)");
  demog migs = graphof(R"(
time_units: generations
demes:
  - {name: A, epochs: [{start_size: 1000}]}
  - {name: B, ancestors: [A], start_time: 50, epochs: [{start_size: 1000}]}
migrations:
  - {source: A, dest: B, rate: 0.05}
)");
  // The same with a second source, C, at 0.01 until 30 ago (the steps of 2
  // to 21): 0.06 into B, then 0.05 from the step of 22.
  demog twomigs = graphof(R"(
time_units: generations
demes:
  - {name: A, epochs: [{start_size: 1000}]}
  - {name: B, ancestors: [A], start_time: 50, epochs: [{start_size: 1000}]}
  - {name: C, epochs: [{start_size: 1000}]}
migrations:
  - {source: A, dest: B, rate: 0.05}
  - {source: C, dest: B, rate: 0.01, end_time: 30}
)");
  struct run {
    const demog *d;
    int64_t start, switchgen;
    int v1, v2;
    const char *msg; // null: the run fits
  } cases[] = {
      // 20 chromosomes / 40 = 0.5 -> 1, halves up; / 41 -> 0, at the first
      // step, found without visiting the two billion steps of the burn-in.
      {&sizes, -2000000000, -2000000000, 40, 1, nullptr},
      {&sizes, -2000000000, -2000000000, 41, 1,
       "demes[0] (A): epochs[0]: 20 chromosomes at generation -2000000000 (2000001000 "
       "generations ago) at speed-up 41 round to 0"},
      // The shrinking epoch's smallest size, at its last visited step: at
      // 43 from 54 on, 1000 is visited (21 / 43 -> 0); at 42 from 76 on too.
      {&sizes, -1000, 11, 1, 43,
       "demes[0] (A): epochs[2]: 21 chromosomes at generation 1000 (0 generations ago) at "
       "speed-up 43 round to 0"},
      {&sizes, -1000, 34, 1, 42, nullptr},
      // Migration times the speed-up: 0.05 * 21 > 1 at the first step of
      // 21 where it acts (-100 + 21 * 5 = 5); 0.05 * 20 = 1 is allowed; a
      // speed-up of 21 up to the switch at -34, before B lives, is not
      // checked against the rate, one up to 8 is.
      {&migs, -1000, -100, 1, 21,
       "migrations into B: rates summing to 0.05 times the speed-up exceed 1 at generation 5 "
       "(45 generations ago) at speed-up 21; a smaller speed-up is needed"},
      {&migs, -1000, -100, 1, 20, nullptr},
      {&migs, -1000, -50, 21, 1, nullptr},
      {&migs, -1000, 0, 21, 1,
       "migrations into B: rates summing to 0.05 times the speed-up "
       "exceed 1 at generation 8 "},
      // 0.06 at speed-up 1 to the switch after the step of 25, 0.05 at 21
      // from the step of 46 on, where C's migration has ended; at 17 all
      // along, 0.06 * 17 = 1.02 in the step of 3 (-1000 + 17 * 59), when both
      // act.
      {&twomigs, -1000, 25, 1, 21,
       "migrations into B: rates summing to 0.05 times the speed-up exceed 1 at generation 46 (4 "
       "generations ago) at speed-up 21"},
      {&twomigs, -1000, 25, 1, 20, nullptr},
      {&twomigs, -1000, 100, 17, 1,
       "migrations into B: rates summing to 0.06 times the speed-up exceed 1 at generation 3 "},
  };
  for (const run &c : cases) {
    timing t = {c.start, c.switchgen, c.v1, c.v2, c.d->lastgen};
    std::string err;
    bool ok = demogfits(*c.d, t, &err);
    EXPECT_EQ(ok, c.msg == nullptr) << c.v1 << " " << c.v2 << ": " << err;
    if (c.msg) EXPECT_EQ(err.rfind(c.msg, 0), 0u) << err;
  }
}

TEST(demog, ExponentialSizesWhereTheRatioOfSizesLeavesTheDoubles)
{
  // Growth from 1e-306 to 1000 individuals over 1000 generations: the
  // ratio 1e309 overflows, the growth is 10^0.309 a generation, 2 10^(-306 +
  // 0.309 k) chromosomes: 0 at k = 0, 2 10^2.691 = 981.8 at k = 999 (where
  // exp(ln(1e309) k / 1000) itself overflows). Decline from 1000 to the
  // smallest subnormal over 100: a ratio that is 0, ln(4.94e-324 / 1000) =
  // -751.35, so 2000 chromosomes at k = 0, 2000 e^-7.5135 = 1.09 at k = 1.
  demog d = graphof(R"(
time_units: generations
demes:
  - name: A
    epochs:
      - {end_time: 1000, start_size: 5}
      - {end_time: 0, start_size: 1e-306, end_size: 1000}
  - name: B
    epochs:
      - {end_time: 100, start_size: 1000}
      - {end_time: 0, end_size: 5e-324}
)");
  EXPECT_EQ(sizeat(d, 0, 1), 0);
  EXPECT_EQ(sizeat(d, 0, 1000), 982);
  EXPECT_EQ(sizeat(d, 1, 901), 2000);
  EXPECT_EQ(sizeat(d, 1, 902), 1);
  timing t = {-10, -10, 1, 1, d.lastgen};
  std::string err;
  EXPECT_FALSE(demogfits(d, t, &err));
  EXPECT_EQ(err, "demes[0] (A): epochs[1]: 0 chromosomes at generation 1 (999 generations ago) at "
                 "speed-up 1 round to 0");
}

TEST(demog, TennessenGraphIsWithinAChromosomeOfTheBuiltinSchedule)
{
  demesgraph g;
  demog d;
  std::string err;
  ASSERT_TRUE(demesload(TWOPOP_MODELS_DIR "/tennessen.yaml", &g, &err)) << err;
  ASSERT_TRUE(demogbuild(g, &d, &err)) << err;
  EXPECT_EQ(d.x, lastgen);
  EXPECT_EQ(d.lastgen, lastgen);
  EXPECT_EQ(d.born[1], splitgen + 1);
  int worst = 0;
  for (int gen = -10; gen <= lastgen; ++gen) {
    int pop[2];
    tennessen(gen, pop, 1);
    for (int i = 0; i < 2; ++i)
      if (gen >= d.born[(size_t)i]) {
        int diff = std::abs(sizeat(d, i, gen) - pop[i]);
        worst = std::max(worst, diff);
        ASSERT_LE(diff, 1) << "gen " << gen << " deme " << i;
      }
  }
  EXPECT_EQ(worst, 1); // where tennessen truncates and the graph rounds up
}

TEST(demog, ShippedModelsBuild)
{
  // Their last generations: the oldest finite time in generations, every
  // deme ending at 0 (outofafrica_2t12: 148000 years of 25; ooa is a link
  // to it).
  struct model {
    const char *file;
    int x, k;
  } models[] = {{"tennessen", 5921, 2},
                {"outofafrica_2t12", 5920, 2},
                {"ooa", 5920, 2},
                {"im", 4000, 3},
                {"pulse3", 20000, 4}};
  for (const model &m : models) {
    demesgraph g;
    demog d;
    std::string err;
    std::string path = std::string(TWOPOP_MODELS_DIR) + "/" + m.file + ".yaml";
    ASSERT_TRUE(demesload(path.c_str(), &g, &err)) << err;
    ASSERT_TRUE(demogbuild(g, &d, &err)) << err;
    EXPECT_EQ(d.x, m.x) << m.file;
    EXPECT_EQ(d.lastgen, m.x) << m.file;
    EXPECT_EQ(d.k, m.k) << m.file;
    EXPECT_FALSE(g.description.empty()) << m.file;
    timing t = {-100000, -10001, 10, 1, d.lastgen};
    EXPECT_TRUE(demogfits(d, t, &err)) << m.file << ": " << err;
  }
}
