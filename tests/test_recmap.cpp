// The recombination map's file: what it reads and every line it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/input/recmap.h"

// Each text goes through recmapparse with a locus of 250, and the intervals that come back are
// compared field by field. In the first text 200-1000 comes back as 200-250 and 1000-2000 is gone,
// while the rate 0 of 100-200 is kept as an interval of its own. The last text shows that a
// position may be written as 1e2 or 2.5e2, as long as its value is whole.
TEST(recmap, ReadsIntervalsInEitherFormCutAtTheLocus)
{
  // A header, a comment, blanks and tabs, the BED-like form with a name
  // first; on a locus of 250 the last interval is cut at 250 and one
  // wholly past it dropped.
  struct gcase {
    const char *text;
    std::vector<recinterval> want;
  } cases[] = {
      {"start\tend\trate\n0\t100\t1e-8\n100 200\t0 # a cold spot\n\n200\t1000\t2.5e-8\n1000\t2000\t0.5\n",
       {{0, 100, 1e-8}, {100, 200, 0}, {200, 250, 2.5e-8}}},
      {"# chrom start end rate\nchr1\t0\t250\t1e-6\n", {{0, 250, 1e-6}}},
      {"0 1e2 0.5\n100 2.5e2 0.25\n", {{0, 100, 0.5}, {100, 250, 0.25}}},
  };
  for (const gcase &c : cases) {
    std::vector<recinterval> m;
    std::string err;
    ASSERT_TRUE(recmapparse(c.text, 250, &m, &err)) << err;
    // The sizes must agree before the loop, which indexes both vectors by i.
    ASSERT_EQ(m.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < m.size(); ++i) {
      EXPECT_EQ(m[i].start, c.want[i].start) << c.text << " " << i;
      EXPECT_EQ(m[i].end, c.want[i].end) << c.text << " " << i;
      // Compared without a tolerance: the text must parse to the very value of the literal.
      EXPECT_EQ(m[i].rate, c.want[i].rate) << c.text << " " << i;
    }
  }
}

TEST(recmap, RefusesOneLineNamingTheLine)
{
  struct rcase {
    const char *text, *says;
  } cases[] = {
      {"0\t100\t0.6\n", "line 1: rate 0.6 is outside [0, 0.5] (a probability per gap and generation)"},
      {"0\t100\t-1e-8\n", "line 1: rate -1e-8 is outside [0, 0.5] (a probability per gap and generation)"},
      {"0\t100\tnan\n", "line 1: rate nan is not a number"},
      {"-5\t100\t1e-8\n", "line 1: start -5 is below 0"},
      {"0\t100.5\t1e-8\n", "line 1: end 100.5 is not a whole number"},
      {"10\t100\t1e-8\n", "line 1: the map starts at 10, not at 0, the locus's start"},
      {"0\t100\t1e-8\n120\t200\t1e-8\n", "line 2: start 120 leaves a gap after the interval before, which ends at 100"},
      {"0\t100\t1e-8\n80\t200\t1e-8\n", "line 2: start 80 is before the end of the interval before, 100 (intervals overlap or are out of order)"},
      {"100\t200\t1e-8\n0\t100\t1e-8\n", "line 1: the map starts at 100, not at 0, the locus's start"},
      {"0\t100\t1e-8\n200\t300\t1e-8\n100\t200\t1e-8\n", "line 2: start 200 leaves a gap after the interval before, which ends at 100"},
      {"0\t100\t1e-8\n100\t100\t1e-8\n", "line 2: end 100 is not above start 100"},
      {"0\t150\t1e-8\n", "the map ends at 150, before the locus's end, len 200"},
      {"", "the map ends at 0, before the locus's end, len 200"},
      {"0\t100\n", "line 1: has 2 fields, not start end rate (or chrom start end rate)"},
      {"0\t100\t1e-8\nc\t100\t200\t1e-8\n", "line 2: has 4 fields where the lines before have 3"},
  };
  for (const rcase &c : cases) {
    std::vector<recinterval> m;
    std::string err;
    EXPECT_FALSE(recmapparse(c.text, 200, &m, &err)) << c.text;
    EXPECT_EQ(err, c.says) << c.text;
    EXPECT_TRUE(m.empty());
  }
  std::vector<recinterval> m;
  std::string err;
  // A file that cannot be opened is reported by its path and the system's error text, with no line
  // number.
  EXPECT_FALSE(recmapload("/nonexistent/map.txt", 200, &m, &err));
  EXPECT_EQ(err, "/nonexistent/map.txt: No such file or directory");
}
