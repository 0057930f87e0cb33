// The demographic schedule at its phase boundaries and at other speeds.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sim.h"

struct popcase {
  int gen, speed, pop0, pop1;
};

TEST(tennessen, SizesAtPhaseBoundaries)
{
  int g5713 = (int)trunc(2064.0 * exp(0.00307 * 714.0));
  int g5921a = (int)trunc(28948.0 * exp(0.0166 * 207.0));
  int g5921b = (int)trunc(18536.0 * exp(0.0195 * 207.0));
  popcase cases[] = {
      {-100000, 1, 28948, 28948},
      {0, 1, 28948, 28948},
      {3879, 1, 28948, 28948},
      {3880, 1, 28948, 3722},
      {4998, 1, 28948, 3722},
      {4999, 1, 28948, 2064},
      {5713, 1, 28948, g5713},
      {5714, 1, 28948, 18536},
      {5921, 1, g5921a, g5921b},
      // Nearest integer, halves up: 2894.8 -> 2895, 372.2 -> 372, 930.5 -> 931.
      {0, 10, 2895, 2895},
      {3880, 10, 2895, 372},
      {3880, 4, 7237, 931},
      {-5, 20, 1447, 1447},
      {5000, 3000, 10, 1},
      {0, 100000, 0, 0},
  };
  for (const popcase &c : cases) {
    int pop[2] = {-7, -7};
    tennessen(c.gen, pop, c.speed);
    EXPECT_EQ(pop[0], c.pop0) << "gen " << c.gen << " speed " << c.speed;
    EXPECT_EQ(pop[1], c.pop1) << "gen " << c.gen << " speed " << c.speed;
  }
  // 2064 e^(0.00307 * 714) is about 18480; the last step grows both.
  EXPECT_NEAR(g5713, 18480, 2);
  int p5920[2], p5921[2];
  tennessen(5920, p5920, 1);
  tennessen(5921, p5921, 1);
  EXPECT_GT(p5921[0], p5920[0]);
  EXPECT_GT(p5921[1], p5920[1]);
}
