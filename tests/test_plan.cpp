// The plan of a step: where each living deme's parents come from, at
// sped-up steps, against mixes worked out by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "graphutil.h"
#include "sim/demog/plan.h"

namespace
{
// A (forever), B (forever) and C (from 20 generations ago, half of A and
// half of B); migration from A into B at 0.01 while both live, from B into
// C at 0.02 from C's start; a pulse of 0.2 from A into B 30 generations
// ago. The oldest finite time is the pulse's, so generation g is 30 - g
// generations ago: the pulse acts in the step that draws generation 1, C's
// first generation is 11 and the migration into it starts at 12 (its
// parents, 18 generations ago, live in the migration's interval).
const char *three = R"(
time_units: generations
demes:
  - {name: A, epochs: [{start_size: 100}]}
  - {name: B, epochs: [{start_size: 100}]}
  - {name: C, ancestors: [A, B], proportions: [0.5, 0.5], start_time: 20,
     epochs: [{start_size: 100}]}
migrations:
  - {source: A, dest: B, rate: 0.01}
  - {source: B, dest: C, rate: 0.02}
pulses:
  - {sources: [A], dest: B, time: 30, proportions: [0.2]}
)";

// The parents of deme j (by name) in the plan: its own ("" alone) or the
// weights of the demes it mixes.
std::map<std::string, double> mixof(const plan &p, const demog &d, const std::string &name)
{
  for (int a = 0; a < p.nlive; ++a) {
    int j = p.live[(size_t)a];
    if (d.names[(size_t)j] != name) continue;
    if (p.own[(size_t)a]) return {{"", 1.0}};
    std::map<std::string, double> m;
    for (int e = p.mix0[(size_t)a]; e < p.mix0[(size_t)a + 1]; ++e)
      m[d.names[(size_t)p.mixdeme[(size_t)e]]] = p.mixw[(size_t)e];
    return m;
  }
  ADD_FAILURE() << name << " does not live";
  return {};
}
} // namespace

TEST(plan, MixesAtSpedUpStepsByHand)
{
  // Each case: a step (its generation and speed-up v: it draws the
  // generations in (gen - v, gen]) and a deme's parents, by hand.
  //   1. gen 0 at v 3: migration into B at 3 * 0.01: B 0.97, A 0.03;
  //   2. gen 3 at v 3 holds the pulse (at 1): migration first, then the
  //      pulse replaces 0.2 of it: B 0.97 * 0.8, A 0.03 * 0.8 + 0.2;
  //   3. gen 12 at v 2 holds C's first generation (11): its ancestors'
  //      halves, then the migration from B (at 12) replaces 2 * 0.02: A 0.5
  //      * 0.96, B 0.5 * 0.96 + 0.04;
  //   4. gen 11 at v 1: C's first generation, before its migration: A and
  //      B 0.5 each;
  //   5. gen 15 at v 5 holds C's first generation too: A 0.5 * 0.9, B 0.5 *
  //      0.9 + 5 * 0.02;
  //   6. gen 20 at v 5: C's own 1 - 5 * 0.02 and B 0.1; B's own 0.95 and A
  //      0.05; A its own.
  demog d = graphof(three);
  ASSERT_EQ(d.x, 30);
  struct pcase {
    int gen, speed;
    const char *deme;
    std::map<std::string, double> want;
  } cases[] = {
      {0, 3, "B", {{"B", 0.97}, {"A", 0.03}}},
      {0, 3, "A", {{"", 1.0}}},
      {3, 3, "B", {{"B", 0.97 * 0.8}, {"A", 0.03 * 0.8 + 0.2}}},
      {12, 2, "C", {{"A", 0.5 * 0.96}, {"B", 0.5 * 0.96 + 0.04}}},
      {12, 2, "B", {{"B", 0.98}, {"A", 0.02}}},
      {11, 1, "C", {{"A", 0.5}, {"B", 0.5}}},
      {15, 5, "C", {{"A", 0.45}, {"B", 0.55}}},
      {20, 5, "C", {{"C", 0.9}, {"B", 0.1}}},
      {20, 5, "B", {{"B", 0.95}, {"A", 0.05}}},
      {20, 5, "A", {{"", 1.0}}},
  };
  for (const pcase &c : cases) {
    plan p;
    plansetup(p, &d);
    // The step before sets the previous generation's demes.
    planstep(p, c.gen - c.speed, c.speed);
    planstep(p, c.gen, c.speed);
    std::map<std::string, double> got = mixof(p, d, c.deme);
    ASSERT_EQ(got.size(), c.want.size()) << c.gen << " " << c.deme;
    for (const auto &[k, w] : c.want)
      EXPECT_NEAR(got[k], w, 1e-15) << "gen " << c.gen << " v " << c.speed << " " << c.deme
                                    << ": " << (k.empty() ? "own" : k);
  }
}
