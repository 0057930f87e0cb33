// The mutations file's generation list and rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/mutfile.h"

TEST(readgens, SortsAndDropsRepeats)
{
  std::vector<int> g = {7};
  ASSERT_TRUE(readgens("--mutations-at", "5921,100,-5000,100,0,-2147480000", &g));
  EXPECT_EQ(g, (std::vector<int>{-2147480000, -5000, 0, 100, 5921}));
  ASSERT_TRUE(readgens("--mutations-at", "5900", &g));
  EXPECT_EQ(g, (std::vector<int>{5900}));
}

TEST(readgens, ABadListIsOneLineNamingTheOption)
{
  struct bcase {
    const char *arg, *says;
  } cases[] = {
      {"", "'' is not a comma-separated list"},
      {",100", "not a comma-separated list"},
      {"100,", "not a comma-separated list"},
      {"100,,200", "not a comma-separated list"},
      {"100;200", "not a comma-separated list"},
      {"1e2", "not a comma-separated list"},
      {" 100", "not a comma-separated list"},
      {"+100", "not a comma-separated list"},
      {"abc", "not a comma-separated list"},
      {"100,150", "150 is not a scheduled generation"},
      {"-2500", "-2500 is not a scheduled generation"},
      {"6000", "6000 is not a scheduled generation"},
      {"5922", "5922 is not a scheduled generation"},
      {"-2147485000", "-2147485000 is not a scheduled generation"},
      {"99999999999999999999", "99999999999999999999 is not a scheduled generation"},
  };
  for (const bcase &c : cases) {
    std::vector<int> g;
    testing::internal::CaptureStderr();
    bool ok = readgens("--mutations-at", c.arg, &g);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << c.arg;
    EXPECT_EQ(err.rfind("twopop: --mutations-at: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

TEST(printmuts, OneLinePerLiveRowWithTheSizes)
{
  int mat[3][3] = {{3, 0, -40}, {12, 7, 5900}, {99, 99, 99}};
  int pop[2] = {1447, 186};
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  printmuts(f, 5921, mat, pop, 2); // the third row is not live
  fclose(f);
  EXPECT_EQ(std::string(buf, len), "5921\t3\t0\t1447\t186\t-40\n"
                                   "5921\t12\t7\t1447\t186\t5900\n");
  free(buf);
}
