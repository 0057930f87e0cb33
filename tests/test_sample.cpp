// Samples: the draws of a sample against their exact distributions, the
// statistics and the individuals' loads of a sample worked out by hand,
// whole runs with samples (the same rows and mutations as without, a whole
// deme sampled giving its own statistics and counts, the VCF read by
// bcftools, the refusals), and the statistics against theory over
// replicates.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sys/stat.h>

#include "agree.h"
#include "chisquare.h"
#include "lib/base/seed.h"
#include "scripted.h"
#include "sim/sample/sample.h"
#include "sim/sample/vcf.h"
#include "testutil.h"

namespace
{

result run(std::vector<std::string> args) { return runbin(std::move(args), TWOPOP_BIN); }

// The hypergeometric probability of k in m draws from n with c, from
// lgamma in long double.
double hyperprob(int n, int c, int m, int k)
{
  auto lc = [](long double a, long double b) {
    return lgammal(a + 1) - lgammal(b + 1) - lgammal(a - b + 1);
  };
  if (k < std::max(0, m + c - n) || k > std::min(c, m)) return 0.0;
  return (double)expl(lc(c, k) + lc(n - c, m - k) - lc(n, m));
}

// A value of deme's row of the long table t at gen (no other deme), which
// the table must have.
double num(const longtable &t, int gen, const std::string &deme, const std::string &stat,
           const std::string &cls = "all")
{
  auto i = t.v.find({gen, deme, ".", cls, stat});
  EXPECT_NE(i, t.v.end()) << gen << " " << deme << " " << cls << " " << stat;
  return i == t.v.end() ? NAN : i->second;
}

const std::set<std::string> samplestatnames = {"sample_n",      "sample_segsites", "sample_pi",
                                               "sample_thetaw", "tajimasd",        "singletons",
                                               "sample_dxy",    "sample_fst"};

} // namespace

TEST(sampledraw, HypergeomTakesOneUniformAndInvertsItsWeights)
{
  // n 10, c 1, m 5: the weights from the mode (0) are 1 and 5 / 5 = 1, so
  // a uniform below 0.5 gives 0 and one from 0.5 gives 1.
  double w[6];
  for (auto [u, k] : {std::pair{0.3, 0}, {0.49, 0}, {0.5, 1}, {0.99, 1}}) {
    scriptuni s{{u}};
    EXPECT_EQ(hypergeom_t(10, 1, 5, s, w), k) << u;
    EXPECT_EQ(s.used, 1u);
  }
  // The edges take no draw: no copy, every chromosome, nothing or all drawn.
  scriptuni none{{}};
  EXPECT_EQ(hypergeom_t(10, 0, 5, none, w), 0);
  EXPECT_EQ(hypergeom_t(10, 10, 5, none, w), 5);
  EXPECT_EQ(hypergeom_t(10, 4, 0, none, w), 0);
  EXPECT_EQ(hypergeom_t(10, 4, 10, none, w), 4);
  EXPECT_EQ(none.used, 0u);
}

TEST(sampledraw, HypergeomMatchesItsExactProbabilities)
{
  // A rare row in a large deme, the middle of the range, a support that
  // starts above 0 (m + c > n), a sample of nearly the whole deme, and a
  // wide one; 200000 draws each against lgamma's probabilities.
  struct hcase {
    int n, c, m;
  } cases[] = {{10, 1, 5},   {1000000, 3, 600}, {1000, 500, 40},
               {50, 45, 30}, {2000, 700, 1990}, {28948, 14474, 2000}};
  const long draws = 200000;
  for (const hcase &h : cases) {
    splitstream g = splitseed(11, 99, (uint64_t)h.n ^ (uint64_t)h.c << 20);
    std::vector<double> w((size_t)h.m + 1);
    std::vector<long> seen((size_t)h.m + 1, 0);
    double sum = 0.0;
    for (long i = 0; i < draws; ++i) {
      int k = hypergeom_t(h.n, h.c, h.m, g, w.data());
      ASSERT_TRUE(k >= 0 && k <= h.m);
      seen[(size_t)k]++;
      sum += k;
    }
    std::vector<double> prob((size_t)h.m + 1);
    for (int k = 0; k <= h.m; ++k)
      prob[(size_t)k] = hyperprob(h.n, h.c, h.m, k);
    std::string what = std::to_string(h.n) + " " + std::to_string(h.c) + " " + std::to_string(h.m);
    chisquare(what, prob, seen);
    // The mean m c / n, within 6 standard errors of its variance
    // m (c / n)(1 - c / n)(n - m) / (n - 1).
    double p = (double)h.c / h.n, mean = h.m * p;
    double var = h.m * p * (1 - p) * (h.n - h.m) / (h.n - 1.0);
    EXPECT_LT(std::fabs(sum / draws - mean), 6.0 * std::sqrt(var / draws) + 1e-12) << what;
  }
}

TEST(sampledraw, PlacementIsAUniformSubsetInOrder)
{
  // Floyd's algorithm by hand, m 5, k 2: j = 3 takes floor(0.5 * 4) = 2,
  // j = 4 draws floor(0.5 * 5) = 2 again, taken, so 4: {2, 4}.
  unsigned char mark[8] = {};
  int out[8];
  scriptuni s{{0.5, 0.5}};
  place_t(2, 5, s, out, mark);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(s.used, 2u);
  // Each k-subset of 6 equally often, the direct way (k 2, 3) and by the
  // complement (k 5), with the marks left clear.
  for (int k : {2, 3, 5}) {
    splitstream g = splitseed(5, 7, (uint64_t)k);
    std::map<int, long> seen;
    const long draws = 120000;
    for (long i = 0; i < draws; ++i) {
      place_t(k, 6, g, out, mark);
      int bits = 0;
      for (int a = 0; a < k; ++a) {
        ASSERT_TRUE(a == 0 || out[a] > out[a - 1]);
        bits |= 1 << out[a];
      }
      seen[bits]++;
    }
    for (int a = 0; a < 6; ++a)
      ASSERT_EQ(mark[a], 0);
    int subsets = k == 2 ? 15 : k == 3 ? 20 : 6;
    ASSERT_EQ((int)seen.size(), subsets);
    std::vector<long> o;
    for (auto &e : seen)
      o.push_back(e.second);
    chisquare(std::to_string(k), std::vector<double>(o.size(), 1.0 / subsets), o);
  }
}

TEST(sampledraw, TajimasDOfAFewCases)
{
  // n = 4: a1 = 11/6, a2 = 49/36, b1 = 5/9, b2 = 46/108, c1 = 5/9 - 6/11 =
  // 1/99, c2 = 46/108 - 6/44 + (49/36)/(121/36) = 0.00810...; e1 =
  // 6/1089, e2 = c2 / (121/36 + 49/36). One singleton: pi = 2 1 3 / 12 =
  // 0.5, D = (0.5 - 6/11) / sqrt(6/1089) = -0.6124 (to 4 digits).
  EXPECT_NEAR(tajimasd(4, 1, 0.5), -0.612372, 1e-5);
  // No segregating site, or fewer than 4 chromosomes: not defined.
  EXPECT_TRUE(std::isnan(tajimasd(10, 0, 0.0)));
  EXPECT_TRUE(std::isnan(tajimasd(3, 2, 1.0)));
}

// A sample of two demes, A (2 individuals) and B (1), and four rows added
// as a model of genomes would: the statistics and the individuals' rows
// against values worked out by hand.
TEST(sample, StatisticsAndIndividualsOfASampleByHand)
{
  sampleconf sp;
  sp.deme = {0, 1};
  sp.n = {2, 1};
  sp.name = {"A", "B"};
  sp.gen = {50};
  sp.ago = {30};
  sp.tag = {""};
  sampler z;
  samplersetup(z, sp, 1);
  sample s;
  int size[2] = {100, 100};
  samplebegin(s, z, sp, 0, 1, size);
  s.fixedd2[0] = 0.25;
  // A's chromosomes are 0-3 (individuals 1: 0, 1; 2: 2, 3), B's 4-5.
  struct row {
    int cnt[2];
    std::vector<int> chrom;
    double s, h;
  } rows[] = {
      {{1, 0}, {0}, -0.1, 0.5},         // a singleton in A, individual 1 het
      {{2, 1}, {2, 3, 5}, -0.2, 0.0},   // individual 2 hom, B het
      {{4, 0}, {0, 1, 2, 3}, 0.0, 0.5}, // fixed in A's sample, neutral
      {{0, 2}, {4, 5}, -1.0, 0.5},      // fixed in B's sample: a lethal
  };
  for (const row &r : rows) {
    samplerow sr;
    sr.s = r.s;
    sr.h = r.h;
    samplerowadd(s, sr, r.cnt, r.chrom.data(), (int)r.chrom.size());
  }
  memout o;
  longclasses cl;
  samplestats(o.o, 9, s, cl, 10);
  sampleindividuals(o.o, 9, s, cl);
  std::map<std::string, std::string> v;
  for (const std::string &line : split(o.text(), '\n')) {
    std::vector<std::string> x = fields(line);
    ASSERT_EQ(x[0], "9");
    ASSERT_EQ(x[1] + " " + x[2], "50 30");
    v[x[3] + " " + x[4] + " " + x[5] + " " + x[6]] = line.substr(line.rfind('\t') + 1);
    if (x.size() == 10) v[x[3] + " " + x[4] + " " + x[5]] = line;
  }
  // A (m 4): rows 1 (k 1) and 2 (k 2) segregate: pi = 2 1 3 / 12 + 2 2 2 /
  // 12 = 7/6 over 10 bp; theta = 2 / (10 (1 + 1/2 + 1/3)); one singleton.
  EXPECT_EQ(v["A . all sample_n"], "4");
  EXPECT_EQ(v["A . all sample_segsites"], "2");
  EXPECT_NEAR(atof(v["A . all sample_pi"].c_str()), 7.0 / 60.0, 1e-10);
  EXPECT_NEAR(atof(v["A . all sample_thetaw"].c_str()), 2.0 / (10 * 11.0 / 6.0), 1e-10);
  EXPECT_EQ(v["A . all singletons"], "1");
  // B (m 2): row 2 (k 1) segregates: pi = 2 1 1 / 2 = 1, a singleton; D
  // is not defined for 2 chromosomes.
  EXPECT_EQ(v["B . all sample_segsites"], "1");
  EXPECT_NEAR(atof(v["B . all sample_pi"].c_str()), 0.1, 1e-10);
  EXPECT_EQ(v["B . all tajimasd"], "nan");
  // dxy = sum of fA (1 - fB) + fB (1 - fA): 1/4 + (1/2 1/2 + 1/2 1/2) + 1 +
  // 1 = 2.75, over 10 bp; Fst = 1 - ((7/6 + 1) / 2) / 2.75.
  EXPECT_NEAR(atof(v["A B all sample_dxy"].c_str()), 0.275, 1e-10);
  EXPECT_NEAR(atof(v["B A all sample_fst"].c_str()), 1.0 - (13.0 / 12.0) / 2.75, 1e-9);
  // Individual A 1: het for row 1 (d1 = 0.05, masked 0.1 - 0.05), hom for
  // row 3 (neutral); A 2: hom for row 2 (d2 = 0.2) and row 3; B 1: het for
  // row 2 (d1 = 0, masked 0.2), hom for row 4 (d2 = 1). Each with 0.25
  // from the mutations fixed everywhere.
  EXPECT_EQ(v["A 1 all"], "9\t50\t30\tA\t1\tall\t0.3\t0.05\t1\t1");
  EXPECT_EQ(v["A 2 all"], "9\t50\t30\tA\t2\tall\t0.45\t0\t0\t2");
  EXPECT_EQ(v["B 1 all"], "9\t50\t30\tB\t1\tall\t1.25\t0.2\t1\t1");
  EXPECT_EQ(o.o.rows, 2 + 2 * 5 + 2 * 2 + 3);
}

// A synthetic deme of 400 chromosomes and 300 rows of counts 1 to 300:
// one individual drawn 20000 times. Its heterozygous count is a sum of
// independent Bernoulli draws, row i's of p = 2 c (n - c) / (n (n - 1))
// (two chromosomes drawn without replacement), so its mean is sum p and
// its variance sum p (1 - p); its load's mean is sum p d1 + c (c - 1) /
// (n (n - 1)) d2.
TEST(sample, HeterozygousCountIsASumOfIndependentBernoullis)
{
  sampleconf sp;
  sp.deme = {0};
  sp.n = {1};
  sp.name = {"A"};
  sp.gen = {0};
  sp.ago = {0};
  sp.tag = {""};
  const int n = 400, rows = 300;
  double mean = 0, var = 0, load = 0;
  const double d2 = 0.01, d1 = 0.003; // s -0.01, h 0.3
  for (int c = 1; c <= rows; ++c) {
    double p = 2.0 * c * (n - c) / (n * (n - 1.0)), hom = c * (c - 1.0) / (n * (n - 1.0));
    mean += p;
    var += p * (1 - p);
    load += p * d1 + hom * d2;
  }
  std::vector<double> hets, loads;
  sampler z;
  samplersetup(z, sp, 3);
  for (int rep = 0; rep < 20000; ++rep) {
    sample s;
    sp.gen[0] = rep; // a fresh stream for each
    samplebegin(s, z, sp, 0, 1, &n);
    for (int c = 1; c <= rows; ++c) {
      int cnt = c;
      samplerow r;
      r.count = &cnt;
      r.s = -0.01;
      r.h = 0.3;
      sampleadd(s, z, r);
    }
    int h = 0;
    double l = 0;
    for (size_t r = 0; r < s.key.size(); ++r) {
      bool hom = s.at[r + 1] - s.at[r] == 2;
      h += !hom;
      l += hom ? d2 : d1;
    }
    hets.push_back(h);
    loads.push_back(l);
  }
  meanse m = mse(hets), ml = mse(loads);
  double sv = m.se * m.se * (double)hets.size();
  EXPECT_LT(std::fabs(m.mean - mean), 5.0 * std::sqrt(var / 20000.0));
  // The sample variance's standard error, for a sum of many Bernoullis
  // nearly normal: var sqrt(2 / (R - 1)).
  EXPECT_LT(std::fabs(sv - var), 5.0 * var * std::sqrt(2.0 / 19999.0)) << sv << " " << var;
  EXPECT_LT(std::fabs(ml.mean - load), 5.0 * ml.se);
}

namespace
{
const std::string three = std::string(TWOPOP_DEMES_DIR) + "/three_demes.yaml";

// A run's files: a tag's names in the test folder.
struct runfiles {
  std::string out, muts, vcf, ind, stats;
  explicit runfiles(const std::string &tag)
      : out(tmpname(tag)), muts(tmpname(tag + "_m")), vcf(tmpname(tag) + ".vcf"),
        ind(tmpname(tag + "_i")), stats(tmpname(tag + "_s"))
  {
  }
  ~runfiles()
  {
    for (const std::string &f : {out, muts, vcf, ind, stats})
      unlink(f.c_str());
  }
};

// The lines of a long table that are not a sample's, but for the end mark.
std::string populationrows(const std::string &text)
{
  std::string o;
  for (const std::string &line : split(text, '\n')) {
    std::vector<std::string> f = fields(line);
    if (line.rfind("# end rows=", 0) == 0 || (f.size() == 8 && samplestatnames.count(f[6])))
      continue;
    o += line + "\n";
  }
  return o;
}

bool havebcftools() { return access("/usr/bin/bcftools", X_OK) == 0; }
} // namespace

TEST(samplecli, RunsWithAndWithoutSamplesWriteTheSameRowsAndMutations)
{
  // The built-in model on both engines (its own file of sample
  // statistics), a graph, a graph with a DFE and the linked model: the
  // table and the mutations file byte for byte (a long table's rows but
  // the samples'), the progress lines too, and the samples' rows there; a
  // seed repeats the table and the samples.
  struct scase {
    std::vector<std::string> model, sample;
    std::vector<std::string> nine;
    bool builtin;
  } cases[] = {
      {{},
       {"--sample", "pop0=5,pop1=4", "--sample-at", "1001"},
       {"1e-7", "-0.01", "0.5", "10000", "10000", "2000", "50", "5"},
       true},
      {{"--engine", "fast"},
       {"--sample", "pop1=3", "--sample-at", "1001"},
       {"1e-7", "-0.01", "0.5", "10000", "10000", "2000", "50", "5"},
       true},
      {{"--demes", three},
       {"--sample", "A=5,B=5", "--sample-at", "500"},
       {"1e-6", "-0.001", "0.5", "1000", "1000", "100", "10", "1"},
       false},
      {{"--demes", three, "--dfe", "gamma_kim2017"},
       {"--sample", "B=6", "--sample-at", "0"},
       {"1e-6", "0", "0.5", "1000", "1000", "100", "10", "1"},
       false},
      // The linked model: its samples are its individuals' own genomes.
      {{"--demes", three, "--dfe", "gamma_kim2017", "--recombination", "1e-4"},
       {"--sample", "A=5,B=4", "--sample-at", "500"},
       {"1e-6", "0", "0.5", "1000", "1000", "100", "10", "1"},
       false},
  };
  for (const scase &c : cases) {
    runfiles a("plain"), b("sampled");
    std::vector<std::string> pa = c.model, pb = c.model;
    for (auto *p : {&pa, &pb})
      p->insert(p->end(), {"--seed", "21", "--mutations-at", "0", "--mutations"});
    pa.push_back(a.muts);
    pb.push_back(b.muts);
    pb.insert(pb.end(), c.sample.begin(), c.sample.end());
    pb.insert(pb.end(), {"--vcf", b.vcf, "--individuals", b.ind});
    if (c.builtin) pb.insert(pb.end(), {"--sample-stats", b.stats});
    pa.insert(pa.end(), c.nine.begin(), c.nine.end());
    pb.insert(pb.end(), c.nine.begin(), c.nine.end());
    pa.push_back(a.out);
    pb.push_back(b.out);
    result ra = run(pa), rb = run(pb);
    ASSERT_TRUE(exited(ra, 0)) << ra.err;
    ASSERT_TRUE(exited(rb, 0)) << rb.err;
    EXPECT_EQ(ra.out, rb.out);
    EXPECT_EQ(slurp(a.muts), slurp(b.muts));
    std::string ta = slurp(a.out), tb = slurp(b.out);
    std::string sampled = c.builtin ? slurp(b.stats) : tb;
    if (c.builtin)
      EXPECT_TRUE(ta == tb);
    else
      EXPECT_EQ(populationrows(ta), populationrows(tb));
    EXPECT_NE(sampled.find("\tsample_pi\t"), std::string::npos);
    EXPECT_EQ(split(sampled, '\n').back().rfind("# end rows=", 0), 0u);
    // A seed repeats its table and its samples.
    std::string vcf = slurp(b.vcf);
    EXPECT_GT(nlines(vcf), 10);
    ASSERT_TRUE(exited(run(pb), 0));
    EXPECT_EQ(slurp(b.out), tb);
    EXPECT_EQ(slurp(b.vcf), vcf);
  }
}

TEST(samplecli, AWholeDemeSampledGivesItsOwnStatisticsAndCounts)
{
  // 150 individuals (300 chromosomes) in generations 1 to 200; the whole
  // deme sampled 100 generations ago and at the end: the hypergeometric
  // draws are the counts themselves, so the sample statistics are the
  // population's (the same harmonic sum, n = 300), each row at its own
  // generation and time ago, and the VCF's genotypes count every row's
  // copies as the mutations file does.
  std::string g = tmpname("whole") + ".yaml";
  writefile(g,
            "time_units: generations\ndemes:\n  - name: A\n    epochs:\n"
            "      - {end_time: 200, start_size: 100}\n      - {end_time: 0, start_size: 150}\n");
  runfiles f("whole");
  result r = run({"--demes",        g,     "--seed", "4",     "--sample",    "A=150",
                  "--sample-at",    "100", "--vcf",  f.vcf,   "--mutations", f.muts,
                  "--mutations-at", "100", "1e-5",   "-0.01", "0.3",         "1000",
                  "2000",           "0",   "1",      "1",     f.out});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  longtable t = agreereadlong(f.out);
  for (int gen : {100, 200}) {
    EXPECT_EQ(num(t, gen, "A", "sample_n"), 300);
    EXPECT_EQ(num(t, gen, "A", "sample_segsites"), num(t, gen, "A", "segmuts")) << gen;
    EXPECT_EQ(num(t, gen, "A", "sample_pi"), num(t, gen, "A", "pi")) << gen;
    EXPECT_EQ(num(t, gen, "A", "sample_thetaw"), num(t, gen, "A", "theta")) << gen;
  }
  for (const std::string &line : split(slurp(f.out), '\n')) {
    std::vector<std::string> x = fields(line);
    if (x.size() == 8 && x[6] == "sample_pi")
      EXPECT_EQ(atoi(x[1].c_str()) + atoi(x[2].c_str()), 200);
  }
  // Per generation, the multiset of (origin, copies) of the VCF's columns
  // and of the mutations file's rows with a copy.
  std::map<int, std::multiset<std::pair<int, int>>> vcf, muts;
  std::vector<std::string> names;
  for (const std::string &line : split(slurp(f.vcf), '\n')) {
    std::vector<std::string> x = fields(line);
    if (line.rfind("#CHROM", 0) == 0) names = x;
    if (line[0] == '#') continue;
    int origin = atoi(x[7].substr(x[7].find("ORIGIN=") + 7).c_str());
    int k[2] = {0, 0};
    for (size_t c = 9; c < x.size(); ++c)
      k[c < 9 + 150 ? 0 : 1] += (x[c][0] == '1') + (x[c][2] == '1'); // A_i_100 first
    for (int s = 0; s < 2; ++s)
      if (k[s]) vcf[s ? 200 : 100].insert({origin, k[s]});
  }
  ASSERT_EQ(names.size(), 9u + 300u);
  EXPECT_EQ(names[9], "A_1_100");
  EXPECT_EQ(names[159], "A_1");
  for (const std::string &line : split(slurp(f.muts), '\n')) {
    std::vector<std::string> x = fields(line);
    if (line[0] == '#' || x[0] == "gen" || x[2] == "0") continue;
    muts[atoi(x[0].c_str())].insert({atoi(x[1].c_str()), atoi(x[2].c_str())});
  }
  EXPECT_EQ(vcf[100], muts[100]);
  EXPECT_EQ(vcf[200], muts[200]);
  EXPECT_GT(muts[100].size(), 20u);
  unlink(g.c_str());
}

TEST(samplecli, BcftoolsReadsTheVcfAndItsCountsAreTheSamples)
{
  if (!havebcftools()) GTEST_SKIP() << "no bcftools: bash dev/setup --all installs it";
  runfiles f("bcf");
  std::string gz = f.vcf + ".gz";
  for (const std::string &vcf : {f.vcf, gz}) {
    result r = run({"--demes",  three,     "--seed",      "8",    "--dfe", "gamma_kim2017",
                    "--sample", "A=6,B=4", "--sample-at", "1000", "--vcf", vcf,
                    "1e-6",     "0",       "0.5",         "2000", "1000",  "100",
                    "10",       "1",       f.out});
    ASSERT_TRUE(exited(r, 0)) << r.err;
  }
  std::string plain = slurp(f.vcf);
  // bcftools view reads both, to the same records, without a word on
  // standard error; bcftools stats counts the samples and the records.
  std::string view = tmpname("bcfview"), err = tmpname("bcferr"), stats = tmpname("bcfstats");
  int records = 0;
  for (const std::string &line : split(plain, '\n'))
    records += line[0] != '#';
  for (const std::string &vcf : {f.vcf, gz}) {
    std::string cmd = "bcftools view -H " + vcf + " > " + view + " 2> " + err;
    ASSERT_EQ(system(cmd.c_str()), 0) << slurp(err);
    EXPECT_EQ(slurp(err), "");
    EXPECT_EQ(nlines(slurp(view)), records);
    cmd = "bcftools stats " + vcf + " > " + stats + " 2> " + err;
    ASSERT_EQ(system(cmd.c_str()), 0) << slurp(err);
    std::string s = slurp(stats);
    EXPECT_NE(s.find("number of samples:\t20\n"), std::string::npos);
    EXPECT_NE(s.find("number of records:\t" + std::to_string(records) + "\n"), std::string::npos);
    EXPECT_NE(s.find("number of SNPs:\t" + std::to_string(records) + "\n"), std::string::npos);
  }
  std::string cmd = "gzip -dc " + gz + " > " + view;
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_TRUE(slurp(view) == plain);
  // The records sorted by position, each genotype phased; and the counts
  // of each deme's columns give its sample's statistics: segregating
  // sites, singletons and pi over 2000 bp.
  longtable t = agreereadlong(f.out);
  std::vector<std::string> names;
  int lastpos = 0;
  std::map<std::string, double> seg, single, pi;
  for (const std::string &line : split(plain, '\n')) {
    std::vector<std::string> x = fields(line);
    if (line.rfind("#CHROM", 0) == 0) names = x;
    if (line[0] == '#') continue;
    int pos = atoi(x[1].c_str());
    EXPECT_GE(pos, lastpos);
    EXPECT_TRUE(pos >= 1 && pos <= 2000);
    lastpos = pos;
    std::map<std::string, int> k, m;
    for (size_t c = 9; c < x.size(); ++c) {
      ASSERT_EQ(x[c].size(), 3u);
      ASSERT_EQ(x[c][1], '|');
      std::string n = names[c], deme = n.substr(0, 1);
      std::string key = (n.ends_with("_1000") ? "40 " : "80 ") + deme;
      k[key] += (x[c][0] == '1') + (x[c][2] == '1');
      m[key] += 2;
    }
    for (auto &[key, kk] : k) {
      int mm = m[key];
      seg[key] += kk > 0 && kk < mm;
      single[key] += kk == 1;
      pi[key] += 2.0 * kk * (mm - kk) / (mm * (mm - 1.0)) / 2000.0;
    }
  }
  EXPECT_EQ(seg.size(), 4u);
  for (auto &[key, v] : seg) {
    int gen = atoi(key.substr(0, 2).c_str());
    std::string deme = key.substr(3);
    EXPECT_EQ(v, num(t, gen, deme, "sample_segsites")) << key;
    EXPECT_EQ(single[key], num(t, gen, deme, "singletons")) << key;
    EXPECT_NEAR(pi[key], num(t, gen, deme, "sample_pi"), 1e-9 * pi[key]) << key;
  }
  for (const std::string &p : {view, err, stats, gz})
    unlink(p.c_str());
}

TEST(samplecli, RefusalsAreOneLineAndChangeNothing)
{
  std::string out = tmpname("samplerefused"), vcf = tmpname("samplerefused") + ".vcf";
  auto with = [&](std::vector<std::string> opts) {
    return cmd(std::move(opts), out, {"1e-8", "0", "0.5", "1000", "1000", "100", "10", "1"});
  };
  std::vector<std::string> graph = {"--demes", three, "--vcf", vcf};
  auto g = [&](std::vector<std::string> opts) {
    opts.insert(opts.begin(), graph.begin(), graph.end());
    return with(opts);
  };
  struct rcase {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {g({"--sample", "C=5"}),
       "twopop: --sample: C: no such deme (the graph's demes: anc, A, B)\n"},
      {with({"--sample", "pop2=5", "--vcf", vcf}),
       "twopop: --sample: pop2: no such deme (the built-in model's demes: pop0, pop1)\n"},
      {g({"--sample", "anc=5"}),
       "twopop: --sample: anc=5: anc does not live at generation 80 (0 years ago)\n"},
      {g({"--sample", "A=5", "--sample-at", "2500"}),
       "twopop: --sample: A=5: A does not live at generation -20 (2500 years ago)\n"},
      // A at generation 80 has 3060 chromosomes (graphcli's sizes).
      {g({"--sample", "A=1531"}),
       "twopop: --sample: A=1531: A has 3060 chromosomes at generation 80 (0 years ago; "
       "speed-up 1), fewer than the 3062 of 1531 individuals\n"},
      {g({"--sample", "A=5", "--sample-at", "-25"}),
       "twopop: --sample-at: -25 years ago is outside the run, from generation -1000 (27000 "
       "years ago) to 80 (0 years ago)\n"},
      {g({"--sample", "A=5", "--sample-at", "30000"}),
       "twopop: --sample-at: 30000 years ago is outside the run, from generation -1000 (27000 "
       "years ago) to 80 (0 years ago)\n"},
      // Sped up by 10 up to -100: generation -600 (17000 years ago) is
      // visited, -595 not.
      {g({"--sample", "anc=5", "--sample-at", "16875"}),
       "twopop: --sample-at: 16875 years ago is generation -595, which the run's steps do not "
       "visit (sped up there); a smaller speed-up or another time is needed\n"},
      {with({"--sample", "pop0=5", "--sample-at", "7000", "--vcf", vcf}),
       "twopop: --sample-at: 7000 generations ago is outside the run, from generation -1000 "
       "(6921 generations ago) to 5921 (0 generations ago)\n"},
      {with({"--sample", "pop1=5", "--sample-at", "3000", "--vcf", vcf}),
       "twopop: --sample: pop1=5: pop1 does not live at generation 2921 (3000 generations ago)\n"},
      {with({"--sample", "pop0=5"}),
       "twopop: --sample: the built-in model's 27 columns have no room for a sample: name its "
       "file with --sample-stats, --vcf or --individuals\n"},
      {g({"--sample", "A=5", "--sample-stats", out + ".s"}),
       "twopop: --sample-stats: a run of --demes or --dfe writes its sample statistics in its "
       "long table\n"},
      {with({"--vcf", vcf}), "twopop: --vcf: needs --sample DEME=N to take a sample\n"},
      {with({"--sample", "A"}),
       "twopop: --sample: 'A' is not DEME=N (N individuals from deme DEME), or a "
       "comma-separated list of them\n"},
      {with({"--sample", "A=0"}),
       "twopop: --sample: A=0: N must be a whole number of individuals from 1 to 1073741823\n"},
      {with({"--sample", "A=2,A=3"}), "twopop: --sample: A is named twice\n"},
      {with({"--sample", "A=2", "--sample-at", "1,x"}),
       "twopop: --sample-at: '1,x' is not a comma-separated list of times ago\n"},
      {g({"--sample", "A=5", "--individuals", out}),
       "twopop: --individuals: " + out + " is the output table too\n"},
      {g({"--sample", "A=5", "--individuals", vcf}),
       "twopop: --individuals: " + vcf + " is the --vcf file too\n"},
      {with({"--demes", three, "--sample", "A=5", "--vcf", "/nonexistent/s.vcf"}),
       "twopop: cannot create VCF file /nonexistent/s.vcf: No such file or directory\n"},
  };
  for (const rcase &c : cases) {
    if (c.err.rfind("twopop: cannot create", 0) == 0) {
      // Found when the files are tried, not by --check.
      result r = run(c.args);
      EXPECT_TRUE(exited(r, 2));
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(access(out.c_str(), F_OK), -1);
      continue;
    }
    expectrefused(c.args, c.err, {out, vcf, out + ".s"}, TWOPOP_BIN);
  }
}

namespace
{
// |mean| of paired differences within 5 of their standard errors (Student
// t with 29 degrees of freedom beyond 5 by chance about once in 4 10^5).
void expectzero(const std::vector<double> &d, const std::string &what)
{
  meanse m = mse(d);
  EXPECT_GT(m.se, 0.0) << what;
  EXPECT_LT(std::fabs(m.mean), 5.0 * m.se) << what << ": mean " << m.mean << " se " << m.se;
}
} // namespace

TEST(samplestats, NeutralEquilibriumGivesThetaAndTajimasDNearZero)
{
  // One deme of 1000 individuals (n = 2000 chromosomes) for 20000
  // generations, 10 n: the locus is at equilibrium (1 - e^-10). A pair of
  // chromosomes coalesces at rate 1/n a generation, so the expected pi per
  // site is 2 n mu = 4 N mu, and so is Watterson's for any sample; with the
  // two equal, Tajima's D is near 0. 40 replicates of 20 individuals; the
  // sites are independent, so each replicate's values are sums over about
  // 170 segregating sites. Bounds: 5 standard errors of the replicate
  // mean, and 2% of theta for Watterson's (Wright-Fisher's generations
  // depart from the coalescent's by about m / n = 40 / 2000 for a sample
  // of m).
  std::string g = tmpname("eq") + ".yaml";
  writefile(g, "time_units: generations\ndemes: [{name: A, epochs: [{start_size: 1000}]}]\n");
  const double theta = 4 * 1000 * 1e-6;
  std::vector<double> pi, tw, d;
  for (int rep = 0; rep < 40; ++rep) {
    std::string out = tmpname("eq_run");
    result r = run({"--demes", g, "--seed", std::to_string(100 + rep), "--sample", "A=20", "1e-6",
                    "0", "0.5", "10000", "20000", "0", "1", "1", out});
    ASSERT_TRUE(exited(r, 0)) << r.err;
    longtable t = agreereadlong(out);
    pi.push_back(num(t, 0, "A", "sample_pi"));
    tw.push_back(num(t, 0, "A", "sample_thetaw"));
    d.push_back(num(t, 0, "A", "tajimasd"));
    unlink(out.c_str());
  }
  meanse p = mse(pi), w = mse(tw), dd = mse(d);
  EXPECT_LT(std::fabs(p.mean - theta), 5 * p.se) << p.mean;
  EXPECT_LT(std::fabs(w.mean - theta), 5 * w.se + 0.02 * theta) << w.mean;
  EXPECT_LT(std::fabs(dd.mean), 5 * dd.se + 0.1) << dd.mean;
  unlink(g.c_str());
}

TEST(samplestats, SamplePiIsUnbiasedAndIndividualsCarryThePopulationsLoad)
{
  // Given the population, E[sample pi] = pi exactly: a pair of sampled
  // chromosomes is a pair drawn without replacement from the deme. Over 30
  // replicates of each model, the mean of sample_pi - pi at one generation
  // is within 5 standard errors of 0; so is, with a DFE, the mean over a
  // replicate's individuals of their load and masked load less the
  // population's load and masked (the population's take the genotypes of
  // two chromosomes drawn with replacement, f^2, the sample's without,
  // c (c - 1) / (n (n - 1)): a difference of about 1/n of the load,
  // beyond the standard errors here).
  std::map<std::string, std::vector<double>> diff;
  for (int rep = 0; rep < 30; ++rep) {
    std::string seed = std::to_string(500 + rep);
    runfiles f("unbiased");
    for (const char *eng : {"exact", "fast"}) {
      result r = run({"--engine", eng, "--seed", seed, "--sample", "pop0=10,pop1=10", "--sample-at",
                      "21", "--sample-stats", f.stats, "1e-7", "-0.01", "0.5", "10000", "10000",
                      "2000", "50", "5", f.out});
      ASSERT_TRUE(exited(r, 0)) << r.err;
      longtable t = agreereadlong(f.stats);
      for (const std::string &line : split(slurp(f.out), '\n')) {
        std::vector<std::string> x = fields(line);
        if (x.size() != 27 || x[1] != "5900") continue;
        for (int j = 0; j < 2; ++j)
          diff[std::string(eng) + " pop" + std::to_string(j)].push_back(
              num(t, 5900, "pop" + std::to_string(j), "sample_pi") - atof(x[17 + j].c_str()));
      }
    }
    for (bool dfe : {false, true}) {
      std::vector<std::string> a = {"--demes",  three,       "--seed",        seed,
                                    "--sample", "A=30,B=30", "--individuals", f.ind};
      if (dfe) a.insert(a.end(), {"--dfe", "gamma_kim2017"});
      a.insert(a.end(),
               {"1e-6", dfe ? "0" : "-0.001", "0.5", "10000", "1000", "100", "10", "1", f.out});
      result r = run(a);
      ASSERT_TRUE(exited(r, 0)) << r.err;
      longtable t = agreereadlong(f.out);
      std::vector<std::string> classes = {"all"};
      if (dfe) classes.push_back("neutral");
      for (const char *deme : {"A", "B"})
        for (const std::string &c : classes)
          diff[std::string(dfe ? "dfe " : "graph ") + deme + " " + c].push_back(
              num(t, 80, deme, "sample_pi", c) - num(t, 80, deme, "pi", c));
      if (!dfe) continue;
      // The individuals' mean loads, by deme.
      std::map<std::string, double> load, masked, count;
      for (const std::string &line : split(slurp(f.ind), '\n')) {
        std::vector<std::string> x = fields(line);
        if (x.size() != 10 || x[5] != "all") continue;
        load[x[3]] += atof(x[6].c_str());
        masked[x[3]] += atof(x[7].c_str());
        count[x[3]] += 1;
      }
      for (const char *deme : {"A", "B"}) {
        ASSERT_EQ(count[deme], 30);
        diff[std::string("load ") + deme].push_back(load[deme] / 30 - num(t, 80, deme, "load"));
        diff[std::string("masked ") + deme].push_back(masked[deme] / 30 -
                                                      num(t, 80, deme, "masked"));
      }
    }
  }
  EXPECT_EQ(diff.size(), 4u + 2u + 4u + 4u);
  for (const auto &[what, d] : diff)
    expectzero(d, what);
}
