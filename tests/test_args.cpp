// The command line read in-process: the spellings of numbers that are
// accepted and the values they give, refusals and their one line, the
// burn-in and speed-up limits of the schedule, numbers read the same
// under a locale with a decimal comma, and a long text cut alike where an
// argument and a file's value are quoted.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/args.h"
#include "sim/input/yamlin.h"
#include "sim/quote.h"
#include "sim/setup.h"
#include "testutil.h"

// twopop's (or twopop-seed's) command line read and set up as the program
// does before a run; its status (-1: the run would start), its arguments in
// *p and engine in *eng, and its standard error in *err.
static int parse(std::vector<std::string> args, params *p, std::string *err, int seedfirst = 0,
                 engine *eng = nullptr)
{
  args.insert(args.begin(), seedfirst ? "twopop-seed" : "twopop");
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  cmdargs c;
  runconf r;
  testing::internal::CaptureStderr();
  int st = getargs((int)args.size(), argv.data(), &c, seedfirst);
  if (st < 0) st = setup(c, &r, seedfirst);
  *err = testing::internal::GetCapturedStderr();
  *p = st < 0 ? r.p : c.p;
  if (eng) *eng = st < 0 ? r.eng : c.eng;
  return st;
}

// The eight numeric arguments with one of them replaced, after --check.
static std::vector<std::string> with(int k, const std::string &v)
{
  std::vector<std::string> a = {"--check", "0", "0", "0.5", "1000", "0", "0", "1", "1", "o"};
  a[(size_t)k + 1] = v;
  return a;
}

TEST(getargs, NumbersAreReadWholeInDecimalOrExponentForm)
{
  // By hand: the decimal value of each spelling; an integer written with a
  // point or an exponent is that integer when no nonzero digit is left
  // below the units.
  struct acase {
    int k; // 0 mu, 1 s, 2 dom, 3 len, 4 burnin1, 5 burnin2, 6 speedup1, 7 speedup2
    const char *text;
    double want;
  } cases[] = {
      {3, "1e5", 100000},
      {3, "1E5", 100000},
      {3, "100000.0", 100000},
      {3, "1.5e5", 150000},
      {3, "0.0005e4", 5},
      {3, "100e-2", 1},
      {3, "+7", 7},
      {3, "7.", 7},
      {3, "007", 7},
      {3, "2147483647", 2147483647},
      {3, "21474836.47e2", 2147483647},
      {3, "0.0e-999999999999", 0},
      {6, " 20 ", 20},
      {6, "\t20\n", 20},
      {4, "-5e3", -5000},
      {4, "-5921", -5921},
      {4, "-0", 0},
      {5, "-2147483648", -2147483648.0},
      {5, "1e9", 1000000000},
      {0, "1.5e-8", 1.5e-8},
      {0, "1.5E-8", 1.5e-8},
      {0, " 0.000000015 ", 1.5e-8},
      {0, "0", 0},
      {1, "-0.001", -0.001},
      {1, "-1e-3", -0.001},
      {2, ".5", 0.5},
      {2, "-.5", -0.5},
      {2, "5.", 5},
      {2, "+0.5", 0.5},
      {2, "1.7976931348623157e308", DBL_MAX},
  };
  for (const acase &c : cases) {
    params p;
    std::string err;
    ASSERT_EQ(parse(with(c.k, c.text), &p, &err), 0) << c.text << ": " << err;
    EXPECT_EQ(err, "");
    double got[] = {p.mu,
                    p.s,
                    p.dom,
                    (double)p.len,
                    (double)p.burnin1,
                    (double)p.burnin2,
                    (double)p.speedup1,
                    (double)p.speedup2};
    EXPECT_EQ(got[c.k], c.want) << "'" << c.text << "'";
  }
}

TEST(getargs, WhatIsNotWhollyANumberIsOneLineNamingItAndStatusTwo)
{
  // The reported cases (0,5, half, 20.5, 1,5e-8) run through the program in
  // test_cli.cpp; here the edges of the rules.
  struct rcase {
    int k;
    const char *text, *says;
  } cases[] = {
      {2, "0,5", "twopop: dom: '0,5' is not a decimal number\n"},
      {0, "", "twopop: mu: '' is not a decimal number\n"},
      {0, " ", "twopop: mu: ' ' is not a decimal number\n"},
      {0, "0x10", "twopop: mu: '0x10' is not a decimal number\n"},
      {0, "0x1p-3", "twopop: mu: '0x1p-3' is not a decimal number\n"},
      {0, "1e-8x", "twopop: mu: '1e-8x' is not a decimal number\n"},
      {0, "1e", "twopop: mu: '1e' is not a decimal number\n"},
      {0, ".", "twopop: mu: '.' is not a decimal number\n"},
      {0, "1.5.3", "twopop: mu: '1.5.3' is not a decimal number\n"},
      {0, "- 1", "twopop: mu: '- 1' is not a decimal number\n"},
      {1, "inf", "twopop: s: inf is not a finite number\n"},
      {1, "-Infinity", "twopop: s: -Infinity is not a finite number\n"},
      {2, "nan", "twopop: dom: nan is not a finite number\n"},
      {0, "1e400", "twopop: mu: 1e400 is not a finite number\n"},
      {3, "2.5", "twopop: len: '2.5' is not an integer\n"},
      {3, "5e-1", "twopop: len: '5e-1' is not an integer\n"},
      // Within a double's rounding of 20, but not 20.
      {6, "20.000000000000000001", "twopop: speedup1: '20.000000000000000001' is not an integer\n"},
      {3, "abc", "twopop: len: 'abc' is not an integer\n"},
      {3, "0x10", "twopop: len: '0x10' is not an integer\n"},
      {3, "", "twopop: len: '' is not an integer\n"},
      {6, "20 x", "twopop: speedup1: '20 x' is not an integer\n"},
      {7, "inf", "twopop: speedup2: 'inf' is not an integer\n"},
      {5, "1e5.5", "twopop: burnin2: '1e5.5' is not an integer\n"},
      {3, "1e10", "twopop: len: 1e10 is out of the range of a 32-bit integer\n"},
      {3, "2147483648", "twopop: len: 2147483648 is out of the range of a 32-bit integer\n"},
      {4, "-2147483649", "twopop: burnin1: -2147483649 is out of the range of a 32-bit integer\n"},
      {3, "1e999999999999",
       "twopop: len: 1e999999999999 is out of the range of a 32-bit integer\n"},
  };
  for (const rcase &c : cases) {
    params p;
    std::string err;
    EXPECT_EQ(parse(with(c.k, c.text), &p, &err), 2) << c.text;
    EXPECT_EQ(err, c.says);
  }
}

TEST(getargs, BurnInMustReachTheLastGeneration)
{
  // -5921 starts at the last generation: one step. -5922 starts after it.
  params p;
  std::string err;
  EXPECT_EQ(parse(with(4, "-5921"), &p, &err), 0) << err;
  for (const char *b : {"-5922", "-2147483648"}) {
    EXPECT_EQ(parse(with(4, b), &p, &err), 2);
    EXPECT_EQ(err, "twopop: burnin1: " + std::string(b) +
                       " starts the run after the last generation, 5921\n");
  }
}

TEST(getargs, ASpeedUpThatEmptiesAPopulationIsRefusedWhereItDoes)
{
  // burnin1 burnin2 speedup1 speedup2, and the line. By hand: population 1
  // is refounded at 4999 with 2064 chromosomes; 2064 / 4129 + 0.5 < 1
  // rounds to 0; 28948 / 57897 + 0.5 < 1 too. A run starting at 4999 is at
  // speedup1 for that first step; one starting at 0 with burnin2 = -871
  // switches at 870 and reaches 870 + 4129 = 4999 at speedup2.
  struct scase {
    const char *b1, *b2, *x1, *x2, *says;
  } cases[] = {
      {"-4999", "0", "4129", "1",
       "twopop: speedup1: 4129 rounds population 1 at generation 4999 (2064 chromosomes) to 0; "
       "a smaller speed-up is needed\n"},
      {"0", "-871", "1", "4129",
       "twopop: speedup2: 4129 rounds population 1 at generation 4999 (2064 chromosomes) to 0; "
       "a smaller speed-up is needed\n"},
      {"100000", "0", "57897", "1",
       "twopop: speedup1: 57897 rounds population 0 at generation -100000 (28948 chromosomes) "
       "to 0; a smaller speed-up is needed\n"},
      // 2064 / 4128 + 0.5 = 1: one chromosome.
      {"-4999", "0", "4128", "1", ""},
      // 870, then 4999 at speedup2 = 1.
      {"-870", "0", "4129", "1", ""},
  };
  for (const scase &c : cases) {
    params p;
    std::string err;
    std::vector<std::string> a = {"--check", "1e-8", "0",  "0.5", "1000",
                                  c.b1,      c.b2,   c.x1, c.x2,  "o"};
    EXPECT_EQ(parse(a, &p, &err), c.says[0] ? 2 : 0) << c.b1 << " " << c.x1;
    EXPECT_EQ(err, c.says);
  }
}

TEST(getargs, ASelectionCoefficientMustStayFiniteAtEitherSpeedUp)
{
  // 20 * 1e308 overflows; at speed-up 1 it is a finite (if absurd) fitness.
  // dom 4 with s 1e308: the heterozygote's 4e308 overflows.
  params p;
  std::string err;
  std::vector<std::string> a = {"--check", "1e-8", "1e308", "0.5", "1000",
                                "0",       "0",    "20",    "1",   "o"};
  EXPECT_EQ(parse(a, &p, &err), 2);
  EXPECT_EQ(err, "twopop: s: 1e+308 with dom 0.5 at speedup1 20 makes a genotype fitness "
                 "infinite; a smaller speed-up is needed\n");
  a[7] = "1";
  a[8] = "20";
  EXPECT_EQ(parse(a, &p, &err), 2);
  EXPECT_NE(err.find("at speedup2 20 makes a genotype fitness infinite"), std::string::npos) << err;
  a[8] = "1";
  EXPECT_EQ(parse(a, &p, &err), 0) << err;
  a[3] = "4";
  EXPECT_EQ(parse(a, &p, &err), 2);
  EXPECT_NE(err.find("s: 1e+308 with dom 4 at speedup1 1 makes a genotype fitness infinite"),
            std::string::npos)
      << err;
}

TEST(getargs, OptionsAreOnlyBeforeTheArgumentsAndNothingFollowsThem)
{
  const std::vector<std::string> nine = {"1e-8", "0", "0.5", "1000", "0", "0", "1", "1", "o"};
  struct ocase {
    std::vector<std::string> pre, post;
    const char *says;
  } cases[] = {
      {{}, {"--engine", "fast"}, "twopop: --engine: options go before the arguments\n"},
      {{}, {"--check"}, "twopop: --check: options go before the arguments\n"},
      {{}, {"--mutations=m"}, "twopop: --mutations=m: options go before the arguments\n"},
      {{}, {"-engine"}, "twopop: -engine: options go before the arguments\n"},
      {{}, {"-h"}, "twopop: -h: options go before the arguments\n"},
      {{}, {"x"}, "twopop: x: an argument after outfile o\n"},
      {{}, {"-5"}, "twopop: -5: an argument after outfile o\n"},
      // One dash and a letter is an unknown option, not the first argument.
      {{"-engine", "fast"}, {}, "twopop: -engine: no such option (see twopop --help)\n"},
      {{"-e"}, {}, "twopop: -e: no such option (see twopop --help)\n"},
      {{"-Check"}, {}, "twopop: -Check: no such option (see twopop --help)\n"},
  };
  for (const ocase &c : cases) {
    std::vector<std::string> a = c.pre;
    a.insert(a.end(), nine.begin(), nine.end());
    a.insert(a.end(), c.post.begin(), c.post.end());
    params p;
    std::string err;
    EXPECT_EQ(parse(a, &p, &err), 2) << c.says;
    EXPECT_EQ(err, c.says);
  }
  // A negative number stands first as the argument it is: mu below 0, not
  // an option.
  for (const char *mu : {"-0.001", "-.5", "-5e3"}) {
    std::vector<std::string> a = nine;
    a[0] = mu;
    params p;
    std::string err;
    EXPECT_EQ(parse(a, &p, &err), 2);
    EXPECT_EQ(err, "twopop: mu: " + std::string(mu) + " is below 0\n");
  }
  // twopop-seed: options after the seed, not after the arguments; a
  // negative seed is the seed.
  params p;
  std::string err;
  std::vector<std::string> a = {"-8", "--engine=fast"};
  a.insert(a.end(), nine.begin(), nine.end());
  engine e = engine::exact;
  EXPECT_EQ(parse(a, &p, &err, 1, &e), -1) << err;
  EXPECT_EQ(e, engine::fast);
  a.erase(a.begin() + 1);
  a.push_back("--engine=fast");
  EXPECT_EQ(parse(a, &p, &err, 1), 2);
  EXPECT_EQ(err, "twopop-seed: --engine=fast: options go before the arguments\n");
}

TEST(quoted, ALongTextKeepsItsFirst72BytesLessASplitCharacterInArgumentsAndFiles)
{
  auto xs = [](size_t n) { return std::string(n, 'x'); };
  // é is 2 bytes (c3 a9), € 3 (e2 82 ac); a text of 81 bytes is cut at
  // byte 72 unless a character would be split there.
  struct qcase {
    std::string text;
    size_t keep;
  } cases[] = {
      {"", 0},
      {xs(80), 80},                          // whole up to 80 bytes
      {xs(78) + "\xc3\xa9", 80},             // 80 with a character at the end
      {xs(81), 72},                          // beyond, the first 72
      {xs(72) + "\xc3\xa9" + xs(7), 72},     // é starts at byte 72: kept whole before it
      {xs(71) + "\xc3\xa9" + xs(8), 71},     // é over bytes 71 and 72: cut before it
      {xs(70) + "\xe2\x82\xac" + xs(8), 70}, // € over bytes 70 to 72: cut before it
  };
  for (const qcase &c : cases) {
    SCOPED_TRACE(c.text);
    size_t n = c.text.size();
    EXPECT_EQ(quotecut(c.text.c_str(), n), c.keep);
    std::string want =
        c.keep == n ? c.text : c.text.substr(0, c.keep) + "... (" + std::to_string(n) + " bytes)";
    EXPECT_EQ(quoted(c.text.c_str()), want);
    // A file's value, here all printable text, is quoted the same.
    EXPECT_EQ(yamlin::clip(c.text), want);
  }
}

TEST(getargs, ADecimalCommaLocaleDoesNotChangeTheReading)
{
  // A locale with a decimal comma, built from the system's sources in the
  // test's own folder (skipped where that is not possible).
  std::string dir = testing::TempDir() + "twopop_locale_" + std::to_string(getpid());
  std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                    "/de_DE.UTF-8' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) GTEST_SKIP() << "no localedef or no de_DE source";
  setenv("LOCPATH", dir.c_str(), 1);
  bool set = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  if (!set) GTEST_SKIP() << "the de_DE locale built does not load";
  // The locale is in force: the C library's own reading takes a comma.
  EXPECT_EQ(strtod("0,5", nullptr), 0.5);
  EXPECT_EQ(strtod("0.5", nullptr), 0.0);
  params p, q;
  std::string err, okerr;
  std::vector<std::string> a = {"--check", "1.5e-8", "-0.001", "0.5", "100000.0",
                                "0",       "0",      "1",      "1",   "o"};
  int ok = parse(a, &p, &okerr);
  a[3] = "0,5";
  int comma = parse(a, &q, &err);
  setlocale(LC_NUMERIC, "C");
  system(("rm -rf '" + dir + "'").c_str());
  EXPECT_EQ(ok, 0) << okerr;
  EXPECT_EQ(p.mu, 1.5e-8);
  EXPECT_EQ(p.s, -0.001);
  EXPECT_EQ(p.dom, 0.5);
  EXPECT_EQ(p.len, 100000);
  EXPECT_EQ(comma, 2);
  EXPECT_EQ(err, "twopop: dom: '0,5' is not a decimal number\n");
}
