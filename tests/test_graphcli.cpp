// The command line of graph runs, on the built program: --resolve, the
// refusals (one line, status 2, nothing on standard output, no file), --check,
// and the files a graph run writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "sim/input/demes.h"
#include "sim/input/demesjson.h"
#include "sim/demog/demog.h"
#include "testutil.h"

static result run(std::vector<std::string> args) { return runbin(std::move(args), TWOPOP_BIN); }

static const std::string three = std::string(TWOPOP_DEMES_DIR) + "/three_demes.yaml";

TEST(graphcli, ResolvePrintsTheResolvedGraphAlone)
{
  result r = run({"--demes", three, "--resolve"});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  EXPECT_EQ(r.err, "");
  demesgraph g;
  std::string err;
  ASSERT_TRUE(demesload(three.c_str(), &g, &err)) << err;
  EXPECT_EQ(r.out, demesjsontext(g));
  // --resolve does not refuse what only the model cannot run.
  std::string selfing = tmpname("selfing") + ".yaml";
  writefile(selfing, "time_units: generations\n"
                     "demes: [{name: A, epochs: [{start_size: 100, selfing_rate: 0.5}]}]\n");
  result s = run({"--resolve", "--demes", selfing});
  EXPECT_TRUE(exited(s, 0)) << s.err;
  EXPECT_NE(s.out.find("\"selfing_rate\": 0.5"), std::string::npos);
  result none = run({"--resolve"});
  EXPECT_TRUE(exited(none, 2));
  EXPECT_EQ(none.err, "twopop: --resolve: needs --demes FILE to resolve\n");
  unlink(selfing.c_str());
}

TEST(graphcli, RefusalsAreOneLineAndChangeNothing)
{
  std::string out = tmpname("graphrefused"), bad = tmpname("bad") + ".yaml",
              selfing = tmpname("selfing") + ".yaml", tiny = tmpname("tiny") + ".yaml";
  writefile(bad, "time_units: generations\ndemes: [{name: A, epochs: [{start_size: -5}]}]\n");
  writefile(selfing, "time_units: generations\n"
                     "demes: [{name: A, epochs: [{start_size: 100, selfing_rate: 0.5}]}]\n");
  // 2 individuals: 4 chromosomes, 0 at a speed-up of 9.
  writefile(tiny, "time_units: generations\ndemes: [{name: A, epochs: [{start_size: 2}]}]\n");
  std::vector<std::string> nine = {"1e-8", "0", "0.5", "1000", "1000", "100", "9", "1", out};
  auto with = [&](std::vector<std::string> opts) {
    opts.insert(opts.end(), nine.begin(), nine.end());
    return opts;
  };
  struct rcase {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {with({"--engine", "exact", "--demes", three}),
       "twopop: --engine exact: the exact engine runs the built-in model only, not --demes\n"},
      {with({"--demes", bad}),
       "twopop: --demes: " + bad + ": demes[0] (A): epochs[0]: start_size -5 is not above 0\n"},
      {with({"--demes", selfing}),
       "twopop: --demes: " + selfing +
           ": demes[0] (A): epochs[0]: selfing_rate 0.5 and cloning_rate 0: the model has random "
           "union of gametes only (both must be 0)\n"},
      {with({"--demes", tiny}), "twopop: --demes: " + tiny +
                                    ": demes[0] (A): epochs[0]: 4 chromosomes at generation -1000 "
                                    "(1000 generations ago) at speed-up 9 round to 0\n"},
      {with({"--demes", "/nonexistent/g.yaml"}),
       "twopop: --demes: /nonexistent/g.yaml: no such file, nor a graph of " +
           std::string(TWOPOP_MODELS_DIR) + " (it holds im, outofafrica_2t12, pulse3, tennessen)\n"},
      {with({"--demes", "nosuch"}), "twopop: --demes: nosuch: no such file, nor a graph of " +
                                        std::string(TWOPOP_MODELS_DIR) +
                                        " (it holds im, outofafrica_2t12, pulse3, tennessen)\n"},
      // The graph's last generation (80), not the built-in schedule's.
      {{"--demes", three, "1e-8", "0", "0.5", "1000", "-81", "0", "1", "1", out},
       "twopop: burnin1: -81 starts the run after the last generation, 80\n"},
      // The graph's scheduled generations, not the built-in schedule's.
      {with({"--demes", three, "--mutations", out + ".muts", "--mutations-at", "5921"}),
       "twopop: --mutations-at: 5921 is not a scheduled generation (a negative multiple of "
       "5000, a multiple of 100 from 0 to 0, or 80)\n"},
  };
  for (const rcase &c : cases)
    expectrefused(c.args, c.err, {out, out + ".muts"}, TWOPOP_BIN);
  // --check passes a graph that runs, printing and creating nothing; a
  // name finds the graph of the models folder.
  for (const std::string &g : {three, std::string("ooa"), std::string("tennessen.yaml")}) {
    result ok = run(with({"--check", "--demes", g}));
    EXPECT_TRUE(exited(ok, 0)) << g << ": " << ok.err;
    EXPECT_EQ(ok.out + ok.err, "");
  }
  EXPECT_EQ(access(out.c_str(), F_OK), -1);
  for (const std::string &f : {bad, selfing, tiny})
    unlink(f.c_str());
}

TEST(graphcli, GraphRunWritesItsLongTableAndMutations)
{
  std::string out = tmpname("graphrun"), muts = tmpname("graphmuts");
  result r = run({"--demes", three, "--seed", "5", "--mutations", muts, "--mutations-at", "0",
                  "1e-6", "-0.001", "0.5", "1000", "1000", "100", "10", "1", out});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> l = split(slurp(out), '\n');
  ASSERT_GT(l.size(), 2u);
  // The first line names the graph and the digest of its resolved JSON:
  // 64-bit FNV-1a, as 16 hex digits.
  result json = run({"--demes", three, "--resolve"});
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : json.out)
    h = (h ^ c) * 0x100000001b3ULL;
  char digest[17];
  snprintf(digest, sizeof digest, "%016llx", (unsigned long long)h);
  EXPECT_EQ(l[0].rfind("# twopop ", 0), 0u);
  EXPECT_NE(l[0].find(" engine=fast "), std::string::npos);
  EXPECT_TRUE(l[0].ends_with(" demes=" + three + " digest=" + digest)) << l[0];
  EXPECT_EQ(l[1], "seed\tgen\ttime_ago\tdeme\tother\tclass\tstat\tvalue");
  // Rows at 0 (anc alone: 2 + 7) and at the last generation, 80 (A and B:
  // 2 + 2 * 7 + 2 * 4); -1000 is no multiple of 5000. Then the end mark,
  // which counts them.
  ASSERT_EQ(l.back(), "# end rows=33");
  size_t rows = 0;
  for (size_t i = 2; i + 1 < l.size(); ++i) {
    std::vector<std::string> f = fields(l[i]);
    ASSERT_EQ(f.size(), 8u) << l[i];
    EXPECT_EQ(f[0], "5");
    EXPECT_EQ(atoi(f[1].c_str()) + atoi(f[2].c_str()), 80) << l[i]; // time_ago = x - gen
    ++rows;
  }
  EXPECT_EQ(rows, 9u + 24u);
  // The progress lines: gen, time ago, and each living deme's name, size, pi.
  std::vector<std::string> p = split(r.out, '\n');
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].rfind("0\t80\tanc\t14600\t", 0), 0u) << p[0];
  EXPECT_EQ(fields(p[0]).size(), 5u);
  EXPECT_EQ(p[1].rfind("80\t0\tA\t3060\t", 0), 0u) << p[1];
  EXPECT_EQ(fields(p[1])[5], "B");

  // The mutations file: the engine's line, the header, blocks at 0 and at
  // the last step, 80, and its end mark with their rows.
  std::vector<std::string> m = split(slurp(muts), '\n');
  ASSERT_GT(m.size(), 3u);
  EXPECT_EQ(m[0], l[0]);
  EXPECT_EQ(m[1], "gen\torigin\tcount_anc\tsize_anc\tcount_A\tsize_A\tcount_B\tsize_B");
  long n[2] = {0, 0};
  for (size_t i = 2; i + 1 < m.size(); ++i) {
    std::vector<std::string> f = fields(m[i]);
    ASSERT_EQ(f.size(), 8u) << m[i];
    int gen = atoi(f[0].c_str());
    ASSERT_TRUE(gen == 0 || gen == 80) << m[i];
    n[gen / 80]++;
    // anc lives at 0 only, A and B at 80 (sizes as in demog's tests); a
    // deme that does not live has count 0 of size 0.
    EXPECT_EQ(f[3], gen == 0 ? "14600" : "0");
    EXPECT_EQ(f[5], gen == 0 ? "0" : "3060");
    EXPECT_EQ(f[7], gen == 0 ? "0" : "15963");
    if (gen == 80) EXPECT_EQ(f[2], "0");
    for (int k : {2, 4, 6})
      EXPECT_LE(atoi(f[(size_t)k].c_str()), atoi(f[(size_t)k + 1].c_str()));
  }
  EXPECT_EQ(m.back(), "# end rows=" + std::to_string(n[0]) + "," + std::to_string(n[1]));
  EXPECT_GT(n[0] * n[1], 0);
  unlink(out.c_str());
  unlink(muts.c_str());
}

TEST(graphcli, DigestIsFnv1a)
{
  // The published test vectors of 64-bit FNV-1a.
  EXPECT_EQ(fnv1a(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a("foobar"), 0x85944171f73967e8ULL);
}

TEST(graphcli, EveryShippedModelRuns)
{
  // A short run of each: a 100 bp locus, speed-up 10 in the burn-in; the last
  // row is the graph's last generation, its time ago 0.
  for (const char *m : {"tennessen", "ooa", "im", "pulse3"}) {
    std::string out = tmpname(std::string("model_") + m);
    result r = run({"--demes", std::string(TWOPOP_MODELS_DIR) + "/" + m + ".yaml", "--seed", "3",
                    "1e-7", "-0.001", "0.5", "100", "10000", "1000", "10", "1", out});
    EXPECT_TRUE(exited(r, 0)) << m << ": " << r.err;
    std::vector<std::string> l = split(slurp(out), '\n');
    ASSERT_GT(l.size(), 3u) << m;
    EXPECT_EQ(fields(l[l.size() - 2])[2], "0") << m << ": " << l[l.size() - 2];
    EXPECT_EQ(l.back().rfind("# end rows=", 0), 0u) << m;
    unlink(out.c_str());
  }
}

TEST(graphcli, FirstLineEscapesTheModelsPaths)
{
  // A blank, a % and a tab in the graph's and the DFE's file names would
  // split the first line's fields differently for each reader: they are
  // written as %20, %25 and %09, every other byte of these names as it is.
  std::string dir = testing::TempDir() + "twopop esc%\t" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string g = dir + "/g 1.yaml", f = dir + "/d%.yaml", out = dir + "/out.tsv";
  writefile(g, "time_units: generations\ndemes:\n  - {name: A, epochs: [{start_size: 50}]}\n");
  writefile(f, "mutation_types:\n  - {proportion: 1, distribution_type: f, distribution_args: "
               "[-0.01], dominance_coeff: 0.5}\n");
  result r = run({"--demes", g, "--dfe", f, "--seed", "1", "1e-7", "0", "0.5", "100", "0", "0",
                  "1", "1", out});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::string first = split(slurp(out), '\n')[0];
  std::string esc = testing::TempDir() + "twopop%20esc%25%09" + std::to_string(getpid());
  EXPECT_NE(first.find(" demes=" + esc + "/g%201.yaml digest="), std::string::npos) << first;
  EXPECT_NE(first.find(" dfe=" + esc + "/d%25.yaml classes="), std::string::npos) << first;
  for (const std::string &p : {g, f, out})
    unlink(p.c_str());
  rmdir(dir.c_str());
}

TEST(graphcli, AnOutputThatIsAModelFileIsRefused)
{
  // The table or the mutations file named as the graph or the DFE read
  // (here through another name of the same file) would write over it.
  std::string g = tmpname("selfout") + ".yaml", f = tmpname("selfdfe") + ".yaml";
  std::string gtext = "time_units: generations\ndemes: [{name: A, epochs: [{start_size: 50}]}]\n",
              ftext = "mutation_types:\n  - {proportion: 1, distribution_type: f, "
                      "distribution_args: [-0.01], dominance_coeff: 0.5}\n";
  writefile(g, gtext);
  writefile(f, ftext);
  std::string dotg = testing::TempDir() + "./" + g.substr(testing::TempDir().size());
  struct ocase {
    std::vector<std::string> opts;
    std::string out, err;
  } cases[] = {
      {{"--demes", g}, dotg, "twopop: outfile: " + dotg + " is the --demes file " + g +
                                 "; it would be overwritten\n"},
      {{"--demes", g, "--dfe", f, "--mutations", f}, tmpname("selfok"),
       "twopop: --mutations: " + f + " is the --dfe file " + f + "; it would be overwritten\n"},
  };
  for (const ocase &c : cases) {
    expectrefused(cmd(c.opts, c.out, {"1e-8", "0", "0.5", "100", "0", "0", "1", "1"}), c.err,
                  {tmpname("selfok")}, TWOPOP_BIN);
    EXPECT_EQ(slurp(g), gtext);
    EXPECT_EQ(slurp(f), ftext);
  }
  unlink(g.c_str());
  unlink(f.c_str());
}
