// The two engines agree in distribution: replicate means of every statistic
// of both populations, before the split, after it and at the end, on a
// neutral, an additive and a recessive parameter set.
#include <gtest/gtest.h>

#include "agree.h"
#include "testutil.h"

TEST(engines, ReplicateMeansAgree)
{
  // 24 replicates per engine and set, fixed seeds. 3 sets x 25 comparisons
  // (5 before the split, 10 after it, 10 at the end); at alpha = 1e-4 for
  // the whole test, Bonferroni gives two-sided 1.33e-6 per comparison, which
  // for Student t with 46 degrees of freedom is |z| <= 5.56.
  const int reps = 24;
  std::vector<agreeset> sets = agreesets();
  std::vector<std::vector<agreecmp>> cmp;
  int k = 0;
  for (const agreeset &s : sets) {
    std::vector<agreerows> r[2] = {
        agreeruns(builtinconf(s.p, engine::exact), reps, 1, tmpname("agree")),
        agreeruns(builtinconf(s.p, engine::fast), reps, 1, tmpname("agree"))};
    cmp.push_back(agreecompare(r));
    k += (int)cmp.back().size();
  }
  ASSERT_EQ(k, 75);
  double bound = agreebound(k, reps, 1e-4);
  EXPECT_NEAR(bound, 5.56, 0.01);
  for (size_t i = 0; i < sets.size(); ++i)
    for (const agreecmp &c : cmp[i])
      EXPECT_LE(std::fabs(c.z), bound)
          << sets[i].name << " gen " << c.gen << " " << agreenames[c.stat] << ": exact "
          << c.mean[0] << " +- " << c.se[0] << ", fast " << c.mean[1] << " +- " << c.se[1];
}
