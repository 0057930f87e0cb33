// The mutations file: its generation list, its rows, and the options on the
// built program.
#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/builtin/schedule.h"
#include "sim/builtin/stats.h"
#include "sim/mutfile.h"
#include "testutil.h"

TEST(readgens, SortsAndDropsRepeatsAndChecksAgainstTheLastGeneration)
{
  std::vector<int> g = {7};
  ASSERT_TRUE(readgens("twopop", "--mutations-at", "5921,100,-5000,100,0,-2147480000", &g));
  EXPECT_EQ(g, (std::vector<int>{-2147480000, -5000, 0, 100, 5921}));
  EXPECT_TRUE(checkgens("twopop", "--mutations-at", g, lastgen));
  ASSERT_TRUE(readgens("twopop", "--mutations-at", "6100,6137", &g));
  EXPECT_EQ(g, (std::vector<int>{6100, 6137}));
  EXPECT_TRUE(checkgens("twopop", "--mutations-at", g, 6137)); // a graph ending at 6137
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
      {"-2147485000", "-2147485000 is out of the range of a 32-bit integer"},
      {"99999999999999999999", "99999999999999999999 is out of the range"},
  };
  for (const bcase &c : cases) {
    std::vector<int> g;
    testing::internal::CaptureStderr();
    bool ok = readgens("twopop", "--mutations-at", c.arg, &g) &&
              checkgens("twopop", "--mutations-at", g, lastgen);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << c.arg;
    EXPECT_EQ(err.rfind("twopop: --mutations-at: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

TEST(printmuts, OneLinePerLiveRowWithTheSizes)
{
  mutrow mat[3] = {{3, 0, -40}, {12, 7, 5900}, {99, 99, 99}};
  int pop[2] = {1447, 186};
  memout m;
  printmuts(m.o.f, 5921, mat, pop, 2); // the third row is not live
  EXPECT_EQ(m.text(), "5921\t3\t0\t1447\t186\t-40\n"
                      "5921\t12\t7\t1447\t186\t5900\n");
}

// ---- the options on the built program ----

// Speed-up 50 until 5799, then 11 to 5921: rows at -5000, every 100 from 0
// to 5800, and 5921.
static const std::vector<std::string> args8 = {"1e-7", "-0.001", "0.5", "10000",
                                               "5000", "-5800",  "50",  "11"};

// Runs the program on opts, the eight arguments and out.
static result run(std::vector<std::string> opts, const std::string &out,
                  const std::vector<std::string> &eight = args8)
{
  return runbin(cmd(std::move(opts), out, eight), TWOPOP_BIN);
}

// The lines of a complete mutations file before its end mark, which must be
// its last line and give the rows of each block (the consecutive lines of
// one generation, after the header).
static std::vector<std::string> mutbody(const std::string &path)
{
  std::vector<std::string> l = split(slurp(path), '\n');
  if (l.empty()) {
    ADD_FAILURE() << path << " is empty";
    return l;
  }
  std::string end = l.back();
  l.pop_back();
  std::string want = "# end rows=";
  size_t i = 0;
  while (i < l.size() && l[i][0] == '#')
    ++i;
  long n = 0;
  for (++i; i < l.size(); ++i) {
    ++n;
    if (i + 1 == l.size() || fields(l[i + 1])[0] != fields(l[i])[0]) {
      want += (want.back() == '=' ? "" : ",") + std::to_string(n);
      n = 0;
    }
  }
  EXPECT_EQ(end, want) << path;
  return l;
}

TEST(mutations, TableIsTheSameWithAndWithoutOnBothEngines)
{
  std::string a = tmpname("mut_plain"), b = tmpname("mut_with"), m = tmpname("mut_rows");
  for (const char *eng : {"exact", "fast"}) {
    result r0 = run({"--engine", eng, "--seed", "31"}, a);
    result r1 = run(
        {"--engine", eng, "--seed", "31", "--mutations", m, "--mutations-at", "5000,-5000,3800"},
        b);
    ASSERT_TRUE(exited(r0, 0) && exited(r1, 0)) << r0.err << r1.err;
    EXPECT_TRUE(slurp(a) == slurp(b)) << eng;
    EXPECT_EQ(r0.out, r1.out) << eng << ": the progress lines too";
    std::vector<std::string> l = mutbody(m);
    // A fast-engine file starts with the table's comment line.
    size_t h = 0;
    if (std::string(eng) == "fast") EXPECT_EQ(l[h++], split(slurp(a), '\n')[0]);
    ASSERT_GT(l.size(), h + 1);
    EXPECT_EQ(l[h], "gen\tcount0\tcount1\tsize0\tsize1\torigin");
    // Blocks in the order of the run, the last at the end of the run.
    std::vector<std::string> gens;
    for (size_t i = h + 1; i < l.size(); ++i) {
      std::string g = fields(l[i])[0];
      if (gens.empty() || gens.back() != g) gens.push_back(g);
    }
    EXPECT_EQ(gens, (std::vector<std::string>{"-5000", "3800", "5000", "5921"})) << eng;
  }
  unlink(a.c_str());
  unlink(b.c_str());
  unlink(m.c_str());
}

TEST(mutations, TheLastGenerationIsWrittenOnceAndAnUnvisitedOneNever)
{
  std::string t = tmpname("mut_once"), m = tmpname("mut_once_rows");
  // 5921 is listed and is the end of the run; 5900 is scheduled but not
  // visited by steps of 11 from 5800.
  result r = run({"--seed", "3", "--mutations", m, "--mutations-at", "5921,5900"}, t);
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> l = mutbody(m);
  size_t n5921 = 0, other = 0;
  for (size_t i = 1; i < l.size(); ++i)
    (fields(l[i])[0] == "5921" ? n5921 : other)++;
  EXPECT_EQ(other, 0u);
  // segmuts of the table's last row (5921).
  std::vector<std::string> rows = split(slurp(t), '\n');
  size_t k = 1;
  while (k + 1 < rows.size() && !rows[k + 1].empty())
    ++k;
  EXPECT_EQ(fields(rows[k])[1], "5921");
  EXPECT_EQ(std::to_string(n5921), fields(rows[k])[14]);
  unlink(t.c_str());
  unlink(m.c_str());
}

TEST(mutations, EndOfARunThatMisses5921IsItsLastStep)
{
  // Steps of 5 from -2000 end at 5920, which is not a row of the table.
  std::string t = tmpname("mut_5920"), m = tmpname("mut_5920_rows");
  result r = run({"--seed", "4", "--mutations", m}, t,
                 {"1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5"});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> l = mutbody(m);
  ASSERT_GT(l.size(), 2u);
  for (size_t i = 1; i < l.size(); ++i)
    ASSERT_EQ(fields(l[i])[0], "5920") << l[i];
  unlink(t.c_str());
  unlink(m.c_str());
}

TEST(mutations, NoStepWritesTheHeaderOnly)
{
  // The command line refuses a run that starts after the last generation;
  // the run itself still writes a whole file for it.
  std::string t = tmpname("mut_nostep"), m = tmpname("mut_nostep_rows");
  runconf r = builtinconf(nine(0, 0, 0.5, 1000, -6000, 0, 1, 1));
  r.p.outname = t.c_str();
  r.mutname = m.c_str();
  ASSERT_EQ(runsim(r, 1), 0);
  EXPECT_EQ(slurp(m), "gen\tcount0\tcount1\tsize0\tsize1\torigin\n# end rows=\n");
  // One step, at 5921, and no mutation: one empty block.
  r.p.burnin1 = -5921;
  testing::internal::CaptureStdout();
  ASSERT_EQ(runsim(r, 1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(slurp(m), "gen\tcount0\tcount1\tsize0\tsize1\torigin\n# end rows=0\n");
  unlink(t.c_str());
  unlink(m.c_str());
}

TEST(mutations, BadUseIsOneLineAndCreatesNothing)
{
  std::string t = tmpname("mut_bad"), m = tmpname("mut_bad_rows");
  struct bcase {
    std::vector<std::string> opts;
    const char *says;
  } cases[] = {
      {{"--mutations-at", "100"}, "--mutations-at: needs --mutations"},
      {{"--mutations", m, "--mutations-at", "100,150"}, "150 is not a scheduled generation"},
      {{"--mutations", m, "--mutations-at", ""}, "not a comma-separated list"},
      {{"--mutations", t}, "is the output table too"},
      {{"--mutations", m, "--mutations-at=5,10"}, "--mutations-at: 5 is not a scheduled"},
      {{"--check", "--mutations", m, "--mutations-at", "-100"}, "-100 is not a scheduled"},
  };
  for (const bcase &c : cases) {
    result r = run(c.opts, t);
    EXPECT_TRUE(exited(r, 2)) << c.says;
    EXPECT_EQ(nlines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(access(t.c_str(), F_OK), -1) << c.says;
    EXPECT_EQ(access(m.c_str(), F_OK), -1) << c.says;
  }
  result missing = runbin({"--mutations"}, TWOPOP_BIN);
  EXPECT_TRUE(exited(missing, 2));
  EXPECT_NE(missing.err.find("--mutations: missing"), std::string::npos) << missing.err;
  // --check with good options creates neither file.
  result ok = run({"--check", "--mutations", m, "--mutations-at", "5900"}, t);
  EXPECT_TRUE(exited(ok, 0)) << ok.err;
  EXPECT_EQ(access(t.c_str(), F_OK), -1);
  EXPECT_EQ(access(m.c_str(), F_OK), -1);
  // Another spelling of the table's path: refused whether the table is new
  // (found once both are open, and the new file removed) or there already,
  // when it is left as it was.
  std::string other = t.substr(0, t.rfind('/')) + "/./" + t.substr(t.rfind('/') + 1);
  for (int exists = 0; exists < 2; ++exists) {
    if (exists) ASSERT_TRUE(writefile(t, "precious\n"));
    result same = run({"--mutations", other}, t);
    EXPECT_TRUE(exited(same, 2));
    EXPECT_EQ(nlines(same.err), 1);
    EXPECT_NE(same.err.find("is the output table too"), std::string::npos) << same.err;
    if (exists)
      EXPECT_EQ(slurp(t), "precious\n");
    else
      EXPECT_EQ(access(t.c_str(), F_OK), -1);
  }
  // A mutations file that cannot be created leaves an existing table whole.
  result nodir = run({"--mutations", "/nonexistent/dir/m.tsv"}, t);
  EXPECT_TRUE(exited(nodir, 2));
  EXPECT_EQ(nlines(nodir.err), 1);
  EXPECT_NE(nodir.err.find("/nonexistent/dir/m.tsv: No such file"), std::string::npos) << nodir.err;
  EXPECT_EQ(slurp(t), "precious\n");
  unlink(t.c_str());
}

TEST(mutations, AFullDiskIsReportedAndTheTableKept)
{
  std::string a = tmpname("mut_full_a"), b = tmpname("mut_full_b");
  ASSERT_TRUE(exited(run({"--seed", "8"}, a), 0));
  result r = run({"--seed", "8", "--mutations", "/dev/full"}, b);
  EXPECT_TRUE(exited(r, 1));
  EXPECT_EQ(r.err, "twopop: error writing mutations file /dev/full: No space left on device\n");
  EXPECT_TRUE(slurp(a) == slurp(b));
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST(mutations, RowsWrittenBeforeAFatalStopStay)
{
  // Mutation input too large for the end of the schedule: at speed-up 100
  // a step of the fast growth adds some 300000 new mutations a population
  // (less than the table's 650000 rows, so the run starts), and the table
  // overflows there. The rows before stay: the table's whole rows, and the
  // blocks of -5000 and 0, each as long as its row's segmuts, without the
  // end mark.
  std::string t = tmpname("mut_fatal"), m = tmpname("mut_fatal_rows");
  result r = run({"--seed", "2", "--mutations", m, "--mutations-at", "-5000,0"}, t,
                 {"5e-5", "0", "0.5", "10000", "5000", "0", "100", "100"});
  ASSERT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT);
  EXPECT_EQ(r.err, "fatalx:\noverflow\n");
  std::vector<std::string> rows = split(slurp(t), '\n');
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(fields(rows[1])[1], "-5000");
  EXPECT_EQ(fields(rows[2])[1], "0");
  std::map<std::string, size_t> block;
  std::vector<std::string> l = split(slurp(m), '\n');
  for (size_t i = 1; i < l.size(); ++i) {
    ASSERT_NE(l[i].rfind("# end", 0), 0u) << "an end mark after a fatal stop";
    block[fields(l[i])[0]]++;
  }
  EXPECT_EQ(block.size(), 2u);
  EXPECT_EQ(std::to_string(block["-5000"]), fields(rows[1])[14]) << "segmuts at -5000";
  EXPECT_EQ(std::to_string(block["0"]), fields(rows[2])[14]) << "segmuts at 0";
  unlink(t.c_str());
  unlink(m.c_str());
}
