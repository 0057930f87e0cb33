// The linked model on the command line, on the built program: what it
// refuses (one line, status 2, nothing on standard output, no file made or
// changed), runs on the built-in schedule, and its mutations file against
// the genomes of every individual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "sim/builtin/schedule.h"
#include "testutil.h"

static result run(std::vector<std::string> args) { return runbin(std::move(args), TWOPOP_BIN); }

// A file of the test folder holding text, its path.
static std::string fileof(const std::string &tag, const std::string &text)
{
  std::string p = tmpname(tag) + ".txt";
  writefile(p, text);
  return p;
}

TEST(linkedcli, RefusalsAreOneLineAndChangeNothing)
{
  std::string out = tmpname("linkedrefused");
  std::string good = fileof("mapgood", "0\t1000\t1e-8\n"),
              gap = fileof("mapgap", "0\t500\t1e-8\n600\t1000\t1e-8\n"),
              overlap = fileof("mapoverlap", "0\t500\t1e-8\n400\t1000\t1e-8\n"),
              unsorted = fileof("mapunsorted", "500\t1000\t1e-8\n0\t500\t0\n"),
              negative = fileof("mapnegative", "start end rate\n-5\t1000\t1e-8\n"),
              rate = fileof("maprate", "0\t500\t1e-8\n500\t1000\t0.7\n"),
              nan = fileof("mapnan", "0\t1000\tx\n"), short_ = fileof("mapshort", "0\t800\t1e-8\n");
  // The built-in schedule from generation -1000 at speed-up 10, a 1 kb locus.
  auto with = [&](std::vector<std::string> opts) {
    return cmd(std::move(opts), out, {"1e-8", "0", "0.5", "1000", "1000", "100", "10", "1"});
  };
  const std::string map = "twopop: --recombination-map: ";
  struct rcase {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {with({"--recombination", "0.6"}),
       "twopop: --recombination: 0.6 is outside [0, 0.5] (a probability per gap between adjacent "
       "bases and generation)\n"},
      {with({"--recombination", "-1e-9"}),
       "twopop: --recombination: -1e-9 is outside [0, 0.5] (a probability per gap between "
       "adjacent bases and generation)\n"},
      {with({"--recombination", "1e-8x"}),
       "twopop: --recombination: '1e-8x' is not a decimal number\n"},
      {with({"--recombination", "nan"}), "twopop: --recombination: nan is not a finite number\n"},
      {with({"--recombination", "1e-8", "--recombination-map", good}),
       "twopop: --recombination-map: given with --recombination: a map of rates or one rate, not both\n"},
      {with({"--engine", "exact", "--recombination", "1e-8"}),
       "twopop: --engine exact: the exact engine runs the built-in model only, not "
       "--recombination\n"},
      {with({"--engine", "exact", "--recombination-map", good}),
       "twopop: --engine exact: the exact engine runs the built-in model only, not "
       "--recombination-map\n"},
      {with({"--recombination-map", gap}),
       map + gap +
           ": line 2: start 600 leaves a gap after the interval before, which ends at 500\n"},
      {with({"--recombination-map", overlap}),
       map + overlap +
           ": line 2: start 400 is before the end of the interval before, 500 (intervals overlap "
           "or are out of order)\n"},
      {with({"--recombination-map", unsorted}),
       map + unsorted + ": line 1: the map starts at 500, not at 0, the locus's start\n"},
      {with({"--recombination-map", negative}), map + negative + ": line 2: start -5 is below 0\n"},
      {with({"--recombination-map", rate}),
       map + rate +
           ": line 2: rate 0.7 is outside [0, 0.5] (a probability per gap and generation)\n"},
      {with({"--recombination-map", nan}), map + nan + ": line 1: rate x is not a number\n"},
      {with({"--recombination-map", short_}),
       map + short_ + ": the map ends at 800, before the locus's end, len 1000\n"},
      {with({"--recombination-map", "/nonexistent/map.txt"}),
       map + "/nonexistent/map.txt: No such file or directory\n"},
      {with({"--recombination-map", testing::TempDir()}),
       map + testing::TempDir() + ": Is a directory\n"},
  };
  for (const rcase &c : cases)
    expectrefused(c.args, c.err, {out}, TWOPOP_BIN);
  // A map that is the output file: refused before anything is opened, the
  // map as it was.
  std::string self = fileof("mapself", "0\t1000\t1e-8\n");
  std::vector<std::string> a = {
      "--recombination-map", self, "1e-8", "0", "0.5", "1000", "1000", "100", "10", "1", self};
  expectrefused(a,
                "twopop: outfile: " + self + " is the --recombination-map file " + self +
                    "; it would be overwritten\n",
                {}, TWOPOP_BIN);
  EXPECT_EQ(slurp(self), "0\t1000\t1e-8\n");
  // The ends of [0, 0.5] and a good map pass --check, printing and making
  // nothing.
  for (const std::vector<std::string> &opts : {std::vector<std::string>{"--recombination", "0"},
                                               {"--recombination", "0.5"},
                                               {"--recombination-map", good}}) {
    std::vector<std::string> c = with(opts);
    c.insert(c.begin(), "--check");
    result r = run(c);
    EXPECT_TRUE(exited(r, 0)) << opts[1] << ": " << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(access(out.c_str(), F_OK), -1);
  }
  for (const std::string &f : {good, gap, overlap, unsorted, negative, rate, nan, short_, self})
    unlink(f.c_str());
}

TEST(linkedcli, RunsOnTheBuiltinScheduleWithoutAndWithFreeRecombination)
{
  // The built-in schedule as a demography in code, from generation -6000
  // at speed-up 50 throughout: rows at -5000, every 100 from 0 to 5900 and
  // the last step, 5900 (5950 is past 5921). A deme's size is its
  // individuals times 2 times the speed-up, the individuals the schedule's
  // chromosomes at that generation over 2 * 50, rounded: tennessen at
  // speed-up 100. pop1 lives from the split on.
  std::string out = tmpname("linkedbuiltin");
  for (const char *rate : {"0", "0.5"}) {
    result r = run({"--seed", "3", "--recombination", rate, "1e-6", "-0.001", "0.5", "100", "6000",
                    "100", "50", "50", out});
    ASSERT_TRUE(exited(r, 0)) << rate << ": " << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> l = split(slurp(out), '\n');
    ASSERT_GT(l.size(), 3u);
    EXPECT_TRUE(l[0].ends_with(std::string(" demes=builtin recombination=") + rate)) << l[0];
    EXPECT_EQ(l[1], "seed\tgen\ttime_ago\tdeme\tother\tclass\tstat\tvalue");
    EXPECT_EQ(l.back(), "# end rows=" + std::to_string(l.size() - 3));
    std::vector<int> gens;
    int sizes = 0;
    for (size_t i = 2; i + 1 < l.size(); ++i) {
      std::vector<std::string> f = fields(l[i]);
      ASSERT_EQ(f.size(), 8u) << l[i];
      int gen = atoi(f[1].c_str());
      if (gens.empty() || gens.back() != gen) gens.push_back(gen);
      if (f[6] != "size") continue;
      int pop = f[3] == "pop1", n[2];
      ASSERT_TRUE(pop || f[3] == "pop0") << l[i];
      EXPECT_TRUE(!pop || gen > splitgen) << l[i];
      tennessen(gen, n, 100);
      EXPECT_EQ(atol(f[7].c_str()), 2L * 50 * n[pop]) << l[i];
      sizes++;
    }
    std::vector<int> want = {-5000};
    for (int g = 0; g <= 5900; g += 100)
      want.push_back(g);
    EXPECT_EQ(gens, want);
    EXPECT_EQ(sizes, 61 + 21) << "pop0 at every row, pop1 from 3900";
  }
  unlink(out.c_str());
}

TEST(linkedcli, MutationsFileCountsAreTheIndividualsCopies)
{
  // anc (40 individuals) splits into A (30) and B (20) 100 generations
  // before the end, with migration; a DFE, so the file has s and h. The
  // mutations file's rows of the last generation against a sample of every
  // individual of both demes, whose VCF gives each mutation's copies: the
  // same mutations (position, origin, s, h) with the same counts in each
  // deme, out of 60 and 40 chromosomes, by position within a generation;
  // anc, dead at the end, has 0 of 0.
  std::string g = fileof("twodemes", "time_units: generations\ndemes:\n"
                                     "  - {name: anc, epochs: [{end_time: 100, start_size: 40}]}\n"
                                     "  - {name: A, ancestors: [anc], epochs: [{start_size: 30}]}\n"
                                     "  - {name: B, ancestors: [anc], epochs: [{start_size: 20}]}\n"
                                     "migrations:\n  - {demes: [A, B], rate: 0.02}\n");
  std::string out = tmpname("linkedmuts"), muts = tmpname("linkedmuts_m"),
              vcf = tmpname("linkedmuts") + ".vcf";
  result r =
      run(cmd({"--seed", "4", "--demes", g, "--dfe", "gamma_kim2017", "--recombination", "1e-4",
               "--mutations", muts, "--mutations-at", "0", "--sample", "A=30,B=20", "--vcf", vcf},
              out, {"1e-4", "0", "0.5", "2000", "400", "0", "1", "1"}));
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> m = split(slurp(muts), '\n');
  ASSERT_GT(m.size(), 3u);
  ASSERT_EQ(m[1], "gen\torigin\tpos\ts\th\tcount_anc\tsize_anc\tcount_A\tsize_A\tcount_B\tsize_B");
  // (pos, origin, count in A, count in B, s, h) of each mutation, by the
  // file and by the VCF (whose s has 10 digits).
  using mut = std::tuple<int, int, int, int, double, double>;
  std::vector<mut> file, genomes;
  std::map<int, int> blocks;
  int lastpos = -1, lastgen = -1;
  for (size_t i = 2; i + 1 < m.size(); ++i) {
    std::vector<std::string> f = fields(m[i]);
    ASSERT_EQ(f.size(), 11u) << m[i];
    int gen = atoi(f[0].c_str()), pos = atoi(f[2].c_str());
    blocks[gen]++;
    if (gen == lastgen) EXPECT_LE(lastpos, pos) << "by position: " << m[i];
    lastgen = gen;
    lastpos = pos;
    if (gen != 100) continue;
    EXPECT_EQ(f[5] + " " + f[6] + " " + f[8] + " " + f[10], "0 0 60 40") << m[i];
    file.push_back({pos, atoi(f[1].c_str()), atoi(f[7].c_str()), atoi(f[9].c_str()),
                    atof(f[3].c_str()), atof(f[4].c_str())});
  }
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(m.back(),
            "# end rows=" + std::to_string(blocks[0]) + "," + std::to_string(blocks[100]));
  ASSERT_GT(file.size(), 100u);
  std::vector<std::string> v = split(slurp(vcf), '\n');
  std::vector<std::string> names;
  for (const std::string &line : v) {
    if (line.rfind("#CHROM", 0) == 0) names = fields(line);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = fields(line);
    ASSERT_EQ(f.size(), names.size()) << line;
    std::map<std::string, std::string> info;
    for (const std::string &kv : split(f[7], ';'))
      info[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    int c[2] = {0, 0};
    for (size_t j = 9; j < f.size(); ++j)
      c[names[j][0] == 'B'] += (f[j][0] == '1') + (f[j][2] == '1');
    genomes.push_back({atoi(f[1].c_str()) - 1, atoi(info["ORIGIN"].c_str()), c[0], c[1],
                       atof(info["S"].c_str()), atof(info["H"].c_str())});
  }
  ASSERT_EQ(names.size(), 9u + 50);
  ASSERT_EQ(genomes.size(), file.size());
  std::sort(file.begin(), file.end());
  std::sort(genomes.begin(), genomes.end());
  for (size_t i = 0; i < file.size(); ++i) {
    auto [p, o, ca, cb, s, h] = file[i];
    auto [vp, vo, va, vb, vs, vh] = genomes[i];
    EXPECT_EQ(std::tie(p, o, ca, cb, h), std::tie(vp, vo, va, vb, vh)) << "pos " << p;
    EXPECT_NEAR(s, vs, 1e-9 * std::fabs(s)) << "pos " << p;
  }
  for (const std::string &f : {g, out, muts, vcf})
    unlink(f.c_str());
}
