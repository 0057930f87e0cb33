// Uniform source, seed, and the Poisson, gamma, beta and binomial deviates.
// Expected values are worked out by hand from each method's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

#include "lib/exact/literal.h"
#include "lib/exact/draws.h"
#include "lib/base/fatal.h"
#include "lib/base/seed.h"
#include "scripted.h"

static const long top = 2147483647L; // 2^31 - 1, the largest generator value

TEST(drand2, JoinsTwoGeneratorValuesPerCall)
{
  struct gcase {
    long r1, r2;
    double want;
  } cases[] = {
      {top - 1, top - 1, 1.0 - 0x1p-52}, // the largest value, never 1.0
      {0, 0, 0.0},
      {top, top, 0.0}, // 2^31 - 1 reduces to 0
      {0, top, 0.0},
      {1, 0, 1.0 / 2147483647.0},
      {1L << 30, 0, 1073741824.0 / 2147483647.0}, // a hair above 0.5
  };
  for (const gcase &c : cases) {
    scriptgen g{{c.r1, c.r2}};
    EXPECT_EQ(drand2_t(g), c.want) << c.r1 << " " << c.r2;
    EXPECT_EQ(g.used, 2u);
  }
}

TEST(drand2, EpsIsSetOnFirstCallToTwoPowMinus31MinusTwoPowMinus52)
{
  // As at program start: the first call sets it.
  exact.eps = -1.0;
  scriptgen g{{0, 1, 5, 7}};
  double u = drand2_t(g);
  EXPECT_EQ(exact.eps, 0x1p-31 - 0x1p-52);
  EXPECT_EQ(exact.eps, 4.6566106526313433e-10);
  EXPECT_EQ(u, exact.eps * (1.0 / 2147483647.0));
  drand2_t(g);
  EXPECT_EQ(exact.eps, 0x1p-31 - 0x1p-52);
}

TEST(seednum, MixesPidUidAndTicks)
{
  EXPECT_EQ(seedmix(1, 0, 0), 32768);
  EXPECT_EQ(seedmix(0, 1, 0), 32768);
  EXPECT_EQ(seedmix(100, 1000, 12345), (int64_t)((1100 << 15) ^ 12345));
  // A large pid and a tick count near 2^32 give a seed beyond 32 bits.
  int64_t x = seedmix(4194304, 0, 4294967295LL);
  EXPECT_EQ(x, (int64_t)((4194304LL << 15) ^ 4294967295LL));
  EXPECT_GT(x, 4294967295LL);
  // A failed times() (-1) is mixed in like any value.
  EXPECT_EQ(seedmix(1, 0, -1), ~(int64_t)32768);
}

// A Poisson draw: mean, scripted uniforms, result and uniforms consumed.
struct poicase {
  double mean;
  std::vector<double> u;
  double want;
  size_t used;
};

TEST(poidev, ProductAndRejectionMethods)
{
  poicase cases[] = {
      {0.0, {0.7}, 0, 1},  // g = 1: every uniform ends it
      {1e-9, {0.5}, 0, 1}, // g just below 1
      {1e-9, {0.9999999999, 0.5}, 1, 2},
      {1.0, {0.5, 0.5}, 1, 2}, // 0.5 > e^-1, then 0.25 <= e^-1
      {1.0, {0.3}, 0, 1},
      {2.0, {0.9, 0.9, 0.9, 0.1}, 3, 4}, // 0.729 > e^-2, 0.0729 <= e^-2
      {11.999, {1e-10}, 0, 1},           // product method: 1e-10 <= e^-11.999
      // Rejection from 12 on: y ~ 3e-10, em = floor(12 + tiny) = 12,
      // t = 0.9 * (1 + y^2) * exp(0) ~ 0.9 >= 0.5.
      {12.0, {1e-10, 0.5}, 12, 2},
      // tan(0.6 pi) ~ -3.08 puts em below 0: the next uniform is a new
      // candidate, not an acceptance test.
      {12.0, {0.6, 1e-10, 0.5}, 12, 3},
      // y = tan(pi/4) ~ 1: em = floor(20 + sqrt(40)) = 26, t ~ 0.7.
      {20.0, {0.25, 0.5}, 26, 2},
      // y = tan(0.9 pi) ~ -0.32: em = floor(20 - 2.05) = 17, t ~ 0.85.
      {20.0, {0.9, 0.25}, 17, 2},
  };
  for (const poicase &c : cases) {
    scriptuni u{c.u};
    EXPECT_EQ(poidev_t(c.mean, u), c.want) << "mean " << c.mean;
    EXPECT_EQ(u.used, c.used) << "mean " << c.mean;
  }
}

TEST(poidev, CacheIsReusedForTheSameMeanAndRefreshedOtherwise)
{
  poireset();
  poicache &c = exact.poi;
  EXPECT_EQ(c.oldm, -1.0);
  scriptuni u;
  u.v = {0.01, 0.5, 0.25, 0.5, 0.5, 0.05};
  EXPECT_EQ(poidev_t(3.0, u), 0); // 0.01 <= e^-3
  EXPECT_EQ(c.oldm, 3.0);
  EXPECT_EQ(c.g, exp(-3.0));
  // Same mean: the poked g is used as it stands, so 0.5 <= 2 ends at 0.
  c.g = 2.0;
  EXPECT_EQ(poidev_t(3.0, u), 0);
  // Another mean refreshes every cached value ...
  EXPECT_EQ(poidev_t(20.0, u), 26);
  EXPECT_EQ(c.sq, sqrt(40.0));
  EXPECT_EQ(c.alxm, log(20.0));
  EXPECT_EQ(c.g, 20.0 * log(20.0) - lgamma(21.0));
  // ... and so does the return to 3: 0.5 > e^-3, then 0.025 <= e^-3.
  EXPECT_EQ(poidev_t(3.0, u), 1);
  EXPECT_EQ(c.g, exp(-3.0));
  EXPECT_EQ(u.used, 6u);
}

// Sample mean and variance of n draws within 5 standard errors; the
// variance's error comes from the sample's own fourth moment, which suits
// skewed shapes too. Deviations are taken from the expected mean so that
// large values lose no precision.
template <class F> static void checkmoments(F draw, double mean, double var, int n)
{
  double s1 = 0, s2 = 0, s4 = 0;
  for (int i = 0; i < n; ++i) {
    double d = draw() - mean;
    s1 += d;
    s2 += d * d;
    s4 += d * d * d * d;
  }
  double m = s1 / n, v = s2 / n - m * m, m4 = s4 / n;
  EXPECT_NEAR(m, 0.0, 5 * sqrt(var / n)) << "mean " << mean;
  EXPECT_NEAR(v, var, 5 * sqrt(std::max(m4 - var * var, 0.0) / n) + 1e-12) << "variance " << mean;
}

TEST(poidev, MomentsOnBothSidesOfTheMethodSwitch)
{
  blockseed(20261222);
  for (double m : {0.5, 11.99, 12.0, 300.0})
    checkmoments([m] { return poidev(m); }, m, m, 200000);
  EXPECT_EQ(ranpoiss(0.0), 0.0);
}

TEST(ranexp, InvertsTheUniform)
{
  struct ecase {
    double u, want;
  } cases[] = {{0.5, log(2.0)}, {0.0, 0.0}, {1.0 - 0x1p-52, 52.0 * log(2.0)}};
  for (const ecase &c : cases) {
    scriptuni u{{c.u}};
    EXPECT_NEAR(ranexp_t(u), c.want, 1e-13) << c.u;
    EXPECT_EQ(u.used, 1u);
  }
}

struct gamcase {
  double a;
  std::vector<double> u;
  double want;
  size_t used;
};

TEST(randev1, BestRejectionSqueezeThenExactTest)
{
  // a = 26: e = 25, c = 77.25. r1 = 0.5 gives f = 0 and x = 25.
  // r1 = 0.9: g = 0.09, f = 0.4 sqrt(77.25 / 0.09), x ~ 36.7; with r2 = 0.5
  // d = 0.011664 fails the squeeze (its bound is negative) and passes the
  // logarithmic test; with r2 = 0.9 it fails both.
  double x9 = 25.0 + sqrt(77.25 / 0.09) * 0.4;
  gamcase cases[] = {
      {26.0, {0.5, 0.1}, 25.0, 2},
      {26.0, {0.9, 0.5}, x9, 2},
      {26.0, {0.9, 0.9, 0.5, 0.1}, 25.0, 4},
      {26.0, {0.01, 0.5, 0.1}, 25.0, 3}, // x < 0: no second uniform drawn
      {26.0, {0.0, 0.5, 0.1}, 25.0, 3},  // g = 0: draw r1 again
  };
  for (const gamcase &c : cases) {
    scriptuni u{c.u};
    EXPECT_NEAR(randev1_t(c.a, u), c.want, 1e-12) << c.u[0] << " " << c.u[1];
    EXPECT_EQ(u.used, c.used);
  }
}

TEST(randev0, TwoPieceRejection)
{
  // a = 0.5: t = 0.5, s = 2, p = 0.5 / (0.5 e^-0.5 + 0.5) ~ 0.62.
  double p = 0.5 / (0.5 * exp(-0.5) + 0.5);
  double xpow = (0.3 / p) * (0.3 / p) * 0.5;        // ~0.12, w < 1 - r2
  double xexp = 0.5 + log((1.0 - p) / (1.0 - 0.9)); // ~1.83, w ~ 0.65
  gamcase cases[] = {
      {0.5, {0.3, 0.5}, xpow, 2},
      {0.5, {0.9, 0.5}, xexp, 2},            // 0.5 < w < 1 and w < ln 2
      {0.5, {0.9, 0.55, 0.3, 0.5}, xpow, 4}, // w >= -log(0.55): rejected
      {0.5, {0.9, 0.95, 0.3, 0.5}, xpow, 4}, // w >= 1/0.95 - 1: rejected
      {0.001, {0.3, 0.5}, 1e-20, 2},         // (0.3/p)^1000 underflows to 0
  };
  for (const gamcase &c : cases) {
    scriptuni u{c.u};
    EXPECT_NEAR(randev0_t(c.a, u), c.want, 1e-13) << c.a << " " << c.u[1];
    EXPECT_EQ(u.used, c.used);
  }
  scriptuni u{{0.3, 0.5}};
  EXPECT_EQ(randev0_t(0.001, u), 1e-20);
}

TEST(rangam, ChoosesTheMethodByShape)
{
  // Uniforms 0.9 then 0.5, worked out by hand for each method:
  // - 0.999999, the two-piece method: t = 1e-6, p = t / (a e^-t + t) is
  //   about 1e-6, so 0.9 takes the exponential piece, x = t + ln((1 - p) /
  //   0.1) = ln 10 - 1.5e-12; w = t ln(x / t) = 1.5e-5 < 1 - 0.5 accepts.
  // - 1, the exponential: -ln(1 - 0.9) = ln 10, one uniform.
  // - 1.000001, Best's method: e = 1e-6, c = 2.250003, g = 0.09,
  //   f = 0.4 sqrt(c / g) = 2.0000013, x = e + f = 2.0000023; d = 0.011664
  //   fails the squeeze, ln d = -4.45 < 2 (e ln(x / e) - f) = -4.00 accepts.
  // - 26, the same with e = 25: x = 25 + 0.4 sqrt(77.25 / 0.09) = 36.7189305542.
  struct {
    double a, want;
    size_t used;
  } cases[] = {
      {0.999999, 2.302585092993, 2},
      {1.0, 2.302585092994046, 1},
      {1.000001, 2.0000023333, 2},
      {26.0, 36.7189305542, 2},
  };
  for (const auto &c : cases) {
    scriptuni u{{0.9, 0.5, 0.5, 0.1}};
    EXPECT_NEAR(rangam_t(c.a, u), c.want, 1e-9) << c.a;
    EXPECT_EQ(u.used, c.used) << c.a;
  }
}

TEST(rangamDeathTest, BadShapeIsFatal)
{
  EXPECT_EXIT(rangam(0.0), testing::KilledBySignal(SIGABRT),
              "^fatalx:\nrangam called with bad param\\.  a:      0\\.000\n$");
  EXPECT_EXIT(rangam(-1.0), testing::KilledBySignal(SIGABRT),
              "^fatalx:\nrangam called with bad param\\.  a:     -1\\.000\n$");
}

TEST(ranbetaDeathTest, BadShapeIsFatalWithBothValues)
{
  EXPECT_EXIT(ranbeta(0.0, 1.0), testing::KilledBySignal(SIGABRT),
              "^fatalx:\n\\(ranbeta\\) bad parameters:     0\\.000     1\\.000\n$");
  EXPECT_EXIT(ranbeta(2.0, -3.5), testing::KilledBySignal(SIGABRT),
              "^fatalx:\n\\(ranbeta\\) bad parameters:     2\\.000    -3\\.500\n$");
}

TEST(ranbeta, RatioOfTwoGammasDrawnInOrder)
{
  // The two randev1(26) cases above: 25, then 25 + 0.4 sqrt(77.25 / 0.09).
  scriptuni u{{0.5, 0.1, 0.9, 0.5}};
  double xb = 25.0 + sqrt(77.25 / 0.09) * 0.4;
  EXPECT_NEAR(ranbeta_t(26.0, 26.0, u), 25.0 / (25.0 + xb), 1e-14);
  EXPECT_EQ(u.used, 4u);
}

TEST(ranbinom, BoundaryProbabilitiesAndEmptyTrialsDrawNothing)
{
  struct bcase {
    int n;
    double p;
    int want;
  } cases[] = {{10, 1.0, 10},   {100, 1.5, 100}, {0, 1.0, 0}, {10, 0.0, 0},
               {1000, -0.1, 0}, {0, 0.5, 0},     {-3, 0.5, 0}};
  for (const bcase &c : cases) {
    scriptuni u{{}};
    EXPECT_EQ(ranbinom_t(c.n, c.p, u), c.want) << c.n << " " << c.p;
    EXPECT_EQ(u.used, 0u);
  }
}

TEST(ranb1, CountsUniformsAtOrBelowP)
{
  scriptuni u{{0.5, 0.7, 0.2}};
  EXPECT_EQ(ranb1_t(3, 0.5, u), 2);
  EXPECT_EQ(u.used, 3u);
  scriptuni w{std::vector<double>(50, 0.5)};
  EXPECT_EQ(ranbinom_t(50, 0.5, w), 50); // 50 trials are counted directly
  EXPECT_EQ(w.used, 50u);
}

TEST(ranbinom, SplitSizesAtTheBetaOrderStatistic)
{
  // r1 = 0.5, r2 = 0.1 make randev1(a) return a - 1, so the beta deviate is
  // (a - 1) / (a + b - 2), below p = 0.9: the a trials up to it succeed and
  // b - 1 trials remain, which fail against uniforms of 0.999.
  struct scase {
    int n, a, b;
  } cases[] = {{51, 26, 26}, {52, 27, 26}, {53, 27, 27}};
  for (const scase &c : cases) {
    std::vector<double> v = {0.5, 0.1, 0.5, 0.1};
    v.insert(v.end(), (size_t)(c.b - 1), 0.999);
    scriptuni u{v};
    EXPECT_EQ(ranbinom_t(c.n, 0.9, u), c.a) << c.n;
    EXPECT_EQ(u.used, 4u + (size_t)(c.b - 1)) << c.n;
  }
}

TEST(ranbinom, PassesTheQuotientDown)
{
  // n = 100: ranbeta(51, 50) = 50 / 99 with the scripted gammas 50 and 49.
  double x = 50.0 / (50.0 + 49.0);
  // p = 0.3 <= x: 50 trials remain at 0.3 / x. A uniform equal to it
  // succeeds, the next double above it fails.
  double q = 0.3 / x;
  std::vector<double> v = {0.5, 0.1, 0.5, 0.1, q, nextafter(q, 1.0)};
  v.insert(v.end(), 48, 0.999);
  scriptuni u{v};
  EXPECT_EQ(ranbinom_t(100, 0.3, u), 1);
  EXPECT_EQ(u.used, 54u);
  // p = 0.9 > x: 51 successes and 49 trials at (0.9 - x) / (1 - x).
  double r = (0.9 - x) / (1.0 - x);
  std::vector<double> w = {0.5, 0.1, 0.5, 0.1, r, nextafter(r, 1.0)};
  w.insert(w.end(), 47, 0.999);
  scriptuni uw{w};
  EXPECT_EQ(ranbinom_t(100, 0.9, uw), 52);
  EXPECT_EQ(uw.used, 53u);
}

TEST(ranbinom, MomentsAndRangeAtEachMethodBoundary)
{
  blockseed(7);
  for (int n : {50, 51, 28948, 1000000}) {
    for (double p : {0.3, 0.001}) {
      int lo = n, hi = 0;
      checkmoments(
          [&] {
            int k = ranbinom(n, p);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
            return (double)k;
          },
          n * p, n * p * (1 - p), 40000);
      EXPECT_GE(lo, 0);
      EXPECT_LE(hi, n);
    }
  }
}
