// Whole runs of the linked model against what they must give on average:
// the independent general model at free recombination, the variance of an
// individual's heterozygous sites against the two-locus coalescent, and
// neutral diversity beside strongly deleterious sites against the classic
// background-selection factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "agree.h"
#include "graphutil.h"
#include "linkedutil.h"
#include "sim/input/dfe.h"
#include "testutil.h"

namespace
{

} // namespace

TEST(linkedstats, FreeRecombinationAgreesWithTheIndependentModel)
{
  // anc (100 individuals) splits 200 generations ago into A (100) and B
  // (50); B takes migrants from A at 0.01, A from B at 0.005, and a pulse
  // of 0.2 from A 50 generations ago; a 1 kb locus at mu 1.25e-4
  // (4 N mu = 0.05 a site: about 300 segregating mutations in A), a DFE of
  // a neutral, two deleterious and a beneficial point, a burn-in of 200
  // generations from empty genomes (both models start empty, so the
  // comparison does not need equilibrium). Every row of the long table at
  // generations 0 (anc's last), 100 and 200 (the end) is compared: 30
  // replicates of each model, other seeds for each, all comparisons
  // together at alpha = 1e-4 (Bonferroni over those not fixed, Student t
  // with 58 degrees of freedom).
  //
  // At R = 0.5 every site of a gamete comes from either genome of its
  // parent at random, independently of the others, so a neutral site's
  // counts follow the binomial draws of an independent site. The models
  // still differ, by terms far below this test's resolution:
  //  - selection through individuals, fitness multiplicative over sites,
  //    against each site's frequency after selection: the same to first
  //    order in s. Left over: the selected sites' effect on the others
  //    (background selection from unlinked sites, interference), a fall of
  //    Ne by Q^2 V with Q = 2 at free recombination and V the genic
  //    variance in fitness, sum over mutations of 2 f (1 - f) (h s)^2: about
  //    len (0.05 0.2 (0.005)^2 + ...) = 2.6e-4, so 0.1 % of pi;
  //  - an individual is a fresh pair of gametes, so a rare copy is never
  //    homozygous with itself: the recessive part of selection, (1 - 2h) s,
  //    acts on f (f - 1/(2N)) 2N/(2N - 1) where the independent model has
  //    f^2, as if h s moved by (1 - 2h) s / (2N): 4e-6 against h s = 6e-4
  //    for the one class that is not additive (at 4 N s = 0.8), and its
  //    heterozygotes exceed 2 f (1 - f) by 1/(2N - 1), 0.5 % of selection's
  //    own effect on a class;
  //  - a migrant is an individual (both its genomes from one deme): the
  //    drift variance of a deme grows by m (1 - m) (f_A - f_B)^2 / (2N),
  //    below 1e-3 of its own, and by 0.16 (f_A - f_B)^2 / (2N) in the
  //    pulse's one generation.
  // Power: a statistic whose replicates spread by sd is compared within
  // (bound + 1.28) sd sqrt(2 / 30) with 90 % power, 1.83 sd at the bound
  // of 5.8: at the end pi and dxy of A (sd 8 % of the mean) would show a
  // fault of 14 %, its load (sd 22 %) one of 41 %, totmuts (sd 0.9 %) one
  // of 1.6 %.
  std::shared_ptr<const demog> d = std::make_shared<demog>(graphof(R"(
time_units: generations
demes:
  - {name: anc, epochs: [{end_time: 200, start_size: 100}]}
  - {name: A, ancestors: [anc], epochs: [{start_size: 100}]}
  - {name: B, ancestors: [anc], epochs: [{start_size: 50}]}
migrations:
  - {source: A, dest: B, rate: 0.01}
  - {source: B, dest: A, rate: 0.005}
pulses:
  - {sources: [A], dest: B, time: 50, proportions: [0.2]}
)"));
  std::shared_ptr<const dfe> fx = parsedfe(R"(
mutation_types:
  - {proportion: 0.4, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5}
  - {proportion: 0.3, distribution_type: f, distribution_args: [-0.002], dominance_coeff: 0.3}
  - {proportion: 0.2, distribution_type: f, distribution_args: [-0.01], dominance_coeff: 0.5}
  - {proportion: 0.1, distribution_type: f, distribution_args: [0.002], dominance_coeff: 0.5}
classes: [5e-3]
)");
  const int reps = 30;
  params p = nine(1.25e-4, 0.0, 0.5, 1000, 200, 0, 1, 1);
  runconf lk = linkedspec(p, d, fx, 0.5);
  std::vector<longtable> r[2] = {agreelongruns(graphconf(p, d, fx), reps, 1, tmpname("indep")),
                                 agreelongruns(lk, reps, 1001, tmpname("free"))};
  for (const std::vector<longtable> &x : r)
    for (const longtable &t : x)
      ASSERT_EQ(t.gens, (std::vector<int>{0, 100, 200}));
  std::vector<agreelongcmp> cmp = agreelongcompare(r, {0, 100, 200});
  int k = 0;
  for (const agreelongcmp &c : cmp)
    k += !c.fixed;
  // Per generation: totmuts, fixmuts, clamped, lost and fixed in 5
  // classes, 4 targets; per living deme its size and 10 statistics in 5
  // classes; per ordered pair 4 in 5 classes.
  ASSERT_EQ(cmp.size(), 3u * 17 + 51 + 2 * (2 * 51 + 2 * 20));
  double bound = agreebound(k, reps, 1e-4);
  for (const agreelongcmp &c : cmp)
    EXPECT_LE(std::fabs(c.z), bound)
        << "gen " << c.gen << " " << c.deme << " " << c.other << " " << c.cls << " " << c.stat
        << ": independent " << c.mean[0] << " +- " << c.se[0] << ", linked " << c.mean[1] << " +- "
        << c.se[1];
}

namespace
{

// Cov(T_1, T_2) / (2N)^2 of the coalescence times T_1 and T_2 of two sites
// at recombination fraction r, for the two genomes of one individual of a
// deme of n individuals (time in generations). The model's offspring take
// each gamete from a parent drawn on its own, so every chromosome picks its
// parent independently of every other, whichever individual it is in: the
// lineages' state is only how they sit on chromosomes. With both sites'
// pairs of lineages still apart, a chromosome holds one lineage of each
// site (double) or one lineage (single): D2 (two doubles; the sample
// itself), D1 (a double, two singles) or D0 (four singles). One generation
// back a chromosome's parent is one of n (two chromosomes share one with
// p = 1/n), a single's strand in it either of two, a double's two lineages
// on one strand with 1 - r. Into states where neither site has coalesced:
//   D2 -> D2  (1 - p)(1 - r)^2 + p/2 ((1 - r)^2 + r^2)   (same parent: the
//             first site's lineages on the two strands, 1/2, and the
//             second's too, when both doubles stay or both split)
//   D2 -> D1  (1 - p) 2 r (1 - r)        D2 -> D0  (1 - p) r^2
//   D1 -> D2  p (1 - p)(1 - r)/2 + p^2/4 (the two singles in one parent on
//             one strand, the double apart and whole; or all three in one
//             parent with neither site coalesced)
//   D1 -> D1  (1 - p)(1 - 2p)(1 - r) + 3/2 p (1 - p)
//   D1 -> D0  (1 - p)(1 - 2p) r + p (1 - p) r/2
//   D0 -> Dk  four lineages on uniform chromosomes of 2n, the two of each
//             site apart ((1 - 1/2n)^2), and k pairs of a lineage of each
//             site on one chromosome: k = 2 with 2/(2n(2n - 1)), k = 1
//             with 4(2n - 2)/(2n(2n - 1)), k = 0 the rest.
// Each site's T is geometric with mean 2n from any state, so E[T_1 T_2]
// = M(D2) with M(s) = 1 + 2(2n - 1) + sum over s' of P(s, s') M(s'). As n
// grows with 4 n r = rho fixed, the covariance tends to the coalescent's
// (rho + 18) / (rho^2 + 13 rho + 18) (Hudson 1983), which the test checks.
double tcov(int n, double r)
{
  const double p = 1.0 / n, m = 2.0 * n, q = 1.0 - r;
  const double f = (1 - 1 / m) * (1 - 1 / m) / (m * (m - 1));
  double a[3][4] = {
      {(1 - p) * q * q + p / 2 * (q * q + r * r), (1 - p) * 2 * r * q, (1 - p) * r * r, 0},
      {p * (1 - p) * q / 2 + p * p / 4, (1 - p) * (1 - 2 * p) * q + 1.5 * p * (1 - p),
       (1 - p) * (1 - 2 * p) * r + p * (1 - p) * r / 2, 0},
      {2 * f, 4 * (m - 2) * f, (m - 2) * (m - 3) * f, 0}};
  // (I - P) M = 1 + 2 (2n - 1), by elimination.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      a[i][j] = (i == j) - a[i][j];
    a[i][3] = 2.0 * m - 1.0;
  }
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      double x = a[k][i] / a[i][i];
      for (int j = i; j < 4; ++j)
        a[k][j] -= x * a[i][j];
    }
  double mm[3];
  for (int i = 2; i >= 0; --i) {
    double x = a[i][3];
    for (int j = i + 1; j < 3; ++j)
      x -= a[i][j] * mm[j];
    mm[i] = x / a[i][i];
  }
  return (mm[0] - m * m) / (m * m);
}

// The variance of K, the mutations in one genome of an individual and not
// the other, on a locus of len sites at mu per site and R per gap, in a
// deme of n individuals at equilibrium. Each gamete carries Poisson(mu)
// new mutations at a site, so K_i | T_i is Poisson(2 mu T_i) and
//   Var K = sum_i (E[2 mu T] + 4 mu^2 Var T) + 4 mu^2 sum_{i != j} Cov(T_i, T_j)
//         = theta + (theta / len)^2 (len (1 - 1/(2n)) + 2 sum_d (len - d) c(r_d))
// with theta = 4 n mu len, Var T = 2n (2n - 1), c = tcov, and r_d = (1 - (1 -
// 2R)^d) / 2 the crossover probability over d gaps (an odd number of them).
double hetvar(int n, double mu, int len, double rate)
{
  double theta = 4.0 * n * mu * len, sum = len * (1.0 - 0.5 / n);
  for (int d = 1; d < len; ++d)
    sum += 2.0 * (len - d) * tcov(n, (1.0 - std::pow(1.0 - 2.0 * rate, d)) / 2.0);
  return theta + theta * theta / ((double)len * len) * sum;
}

// Hudson's (1983) variance of the pairwise differences of two sequences:
// theta + (2 theta^2 / rho^2) int_0^rho (rho - x)(x + 18) / (x^2 + 13 x + 18) dx,
// the integral by Simpson's rule on 2000 intervals (its error far below
// 1e-6 of it); theta + theta^2 at rho = 0.
double hudson(double theta, double rho)
{
  if (rho == 0.0) return theta + theta * theta;
  const int k = 2000;
  auto f = [rho](double x) { return (rho - x) * (x + 18) / (x * x + 13 * x + 18); };
  double h = rho / k, s = f(0) + f(rho);
  for (int i = 1; i < k; ++i)
    s += (i % 2 ? 4 : 2) * f(i * h);
  return theta + 2 * theta * theta / (rho * rho) * (s * h / 3);
}

// Mutations in one of two sorted lists of ids and not in the other.
int64_t unshared(std::vector<int32_t> &a, std::vector<int32_t> &b)
{
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  size_t i = 0, j = 0, both = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j])
      ++both, ++i, ++j;
    else if (a[i] < b[j])
      ++i;
    else
      ++j;
  }
  return (int64_t)(a.size() + b.size() - 2 * both);
}

} // namespace

TEST(linkedstats, TwoLocusCovarianceTendsToHudsons)
{
  // The chain of tcov against the coalescent's covariance at 4 n r = rho,
  // at n = 1e5 (its discreteness is of order 1/n); at r = 0, T_1 = T_2 and
  // the covariance is Var T / (2n)^2 = 1 - 1/(2n).
  for (double rho : {0.5, 2.0, 10.0, 50.0})
    EXPECT_NEAR(tcov(100000, rho / 4e5), (rho + 18) / (rho * rho + 13 * rho + 18), 1e-4) << rho;
  EXPECT_NEAR(tcov(50, 0.0), 1 - 1 / 100.0, 1e-12);
}

TEST(linkedstats, HeterozygousSitesOfAnIndividualHaveHudsonsVariance)
{
  // One deme of N individuals; K, the mutations in one genome of
  // individual 0 and not in its other, against E[K] = theta = 4 N mu len
  // and Var K = hetvar: Hudson's variance as the sum over pairs of sites of
  // the model's two-locus covariance, his integral being its limit for a
  // continuum of sites and large N. Three cases:
  //  - rho = 0 (N 50, R = 0, len 1000, theta 5): theta + theta^2 (1 -
  //    1/(2N)) = 29.75, Hudson's theta + theta^2 = 30;
  //  - rho = 4 N R len = 10 (N 50, R 5e-5, len 1000, theta 5): 14.57,
  //    Hudson's integral 14.75 (checked within 1.5 %);
  //  - free recombination (N 25, R = 0.5, len 100, theta 20): Hudson's
  //    integral tends to theta as rho grows, for a continuum of sites. For
  //    len discrete unlinked sites the coalescent gives theta + theta^2 /
  //    len, 24 here, and the sites' shared pedigree (both genomes of a
  //    parent, c = tcov(N, 1/2) = 1/74) adds theta^2 (1 - 1/len) c:
  //    20 + 3.92 + 5.37 = 29.3.
  // Each case runs 40 replicates: a burn-in of 20 N generations from empty
  // genomes (the shortfall of E[K] is e^-10 of it), then individual 0 at
  // every 2N-th generation (every 10th at free recombination, whose sites
  // are apart), 1000, 500 and 250 times. A replicate's estimates are its
  // mean of K and of (K - theta)^2, unbiased however its samples are
  // correlated; the replicates are independent, so each estimate is
  // compared by Student t on 39 degrees of freedom, 6 comparisons together
  // at alpha = 1e-4. The variances' standard errors are 1.2 % to 2 % of
  // them: a rho off by a factor of 2 (18.4 or 11.6 at rho 5 and 20) fails,
  // and so does the free case without its pedigree term.
  const int reps = 40;
  struct hcase {
    const char *what;
    int n, len;
    double rate, theta;
    int every, samples;
  } cases[] = {{"rho 0", 50, 1000, 0.0, 5.0, 100, 1000},
               {"rho 10", 50, 1000, 5e-5, 5.0, 100, 500},
               {"free", 25, 100, 0.5, 20.0, 10, 250}};
  double bound = tbound(6, reps - 1, 1e-4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const hcase &c = cases[i];
    const int n = c.n;
    demog d = graphof("time_units: generations\ndemes:\n  - name: A\n    epochs: [{start_size: " +
                      std::to_string(n) + "}]\n");
    double mu = c.theta / (4.0 * n * c.len), want = hetvar(n, mu, c.len, c.rate);
    if (c.rate < 0.5) EXPECT_NEAR(hudson(c.theta, 4.0 * n * c.rate * c.len), want, 0.015 * want);
    std::vector<double> mk, vk;
    for (int r = 0; r < reps; ++r) {
      linked m;
      linkedsetup(m, &d, mu, 0.0, 0.5, c.len, c.rate);
      std::vector<int32_t> g[2];
      double sk = 0, sv = 0;
      int burn = 20 * n, gens = burn + c.samples * c.every;
      linkedrun(m, gens, 5000 + 100 * (int64_t)i + r, [&](int gen) {
        if (gen <= -gens + burn || gen % c.every != 0) return;
        linkedtally(m, nullptr);
        for (int w = 0; w < 2; ++w) {
          g[w].clear();
          linkedgenome(m, 0, 0, w, &g[w]);
        }
        double k = (double)unshared(g[0], g[1]);
        sk += k;
        sv += (k - c.theta) * (k - c.theta);
      });
      mk.push_back(sk / c.samples);
      vk.push_back(sv / c.samples);
    }
    for (auto [what, x, e] : {std::tuple{"E K", &mk, c.theta}, std::tuple{"Var K", &vk, want}}) {
      meanse z = mse(*x);
      EXPECT_LE(std::fabs(z.mean - e) / z.se, bound)
          << c.what << ": " << what << " " << z.mean << " +- " << z.se << ", expected " << e;
    }
  }
}

namespace
{

// The classic background-selection factor averaged over the positions of
// a locus of len sites: every site takes deleterious mutations at u per
// gamete, of heterozygous effect t, and a neutral site at x keeps
//   B(x) = exp(-sum_y u t / (t + r_{|x-y|} (1 - t))^2)
// of its diversity (Hudson and Kaplan 1995; Nordborg, Charlesworth and
// Charlesworth 1996), r_d = (1 - (1 - 2R)^d) / 2 the crossover probability
// over d gaps, the sum over every position y (its own too, r_0 = 0). The
// classic sum counts the selected mutations on the neutral copy's own
// genome. With homolog, it also counts those on its carrier's other
// genome, which a lineage crosses onto at r and which weigh on the
// carrier's offspring for a generation: per site u t (t + 2 r (1 - t))^2
// / (t + r (1 - t))^2, which is u t (t^2 / t^2) at r = 0, the same as the
// classic term at r = 1/2 (where both genomes are alike to the neutral
// site), and small where r is much below 1.
double bgs(int len, double rate, double u, double t, bool homolog = false)
{
  std::vector<double> term((size_t)len), cum((size_t)len + 1, 0.0);
  for (int d = 0; d < len; ++d) {
    double r = (1.0 - std::pow(1.0 - 2.0 * rate, d)) / 2.0, a = t + r * (1 - t);
    term[(size_t)d] =
        u * t / (a * a) * (homolog ? 1 + (t + 2 * r * (1 - t)) * (t + 2 * r * (1 - t)) : 1);
    cum[(size_t)d + 1] = cum[(size_t)d] + term[(size_t)d];
  }
  double b = 0;
  for (int x = 0; x < len; ++x)
    b += std::exp(-(cum[(size_t)x + 1] + cum[(size_t)(len - x)] - term[0]));
  return b / len;
}

} // namespace

TEST(linkedstats, NeutralDiversityBesideDeleteriousSitesHasTheClassicReduction)
{
  // One deme of N = 200 individuals, a 10 kb locus at mu = 1e-5, half the
  // new mutations neutral and half of s = -0.2 and h = 0.5 (t = h s = 0.1,
  // 2 N t = 40; u = 5e-6 a site, U = u len = 0.05 a gamete, U / t = 0.5), at
  // R = 2e-6 and 2e-5 a gap (0.02 and 0.2 Morgans over the locus): the
  // classic B is 0.64 and 0.78. The statistic: the neutral class's pi over
  // its target (pi per neutral site) over 4 N mu, which is 1 without
  // selection (linkedrun.NeutralPiIsFourNMu). Each replicate averages it
  // over a census every 50 generations from the 2000th (8 2N B of burn-in
  // from empty genomes) to the 10000th; the replicates' mean is compared
  // with B.
  //
  // The classic factor is the limit of strong selection (2 N t large: the
  // deleterious frequencies at u / t) without interference among the
  // selected sites; at 2 N t = 40 and U / t = 0.5 its error is of order
  // 1 / (2 N t B), 4 % of B, towards less reduction. It leaves out the
  // selected mutations of the neutral copy's homolog, which bgs(...,
  // homolog) estimates: 0.6 % and 0.9 % of B here, but as much as the
  // classic sum at free recombination, where that is half the reduction. The
  // tolerance is the sum of both and the Student t bound of 2 comparisons
  // at alpha = 1e-4 on the replicates' standard error (about 1 %): B off by
  // a tenth fails.
  const int n = 200, len = 10000, reps = 30;
  const double mu = 1e-5, s = -0.2, h = 0.5;
  demog d =
      graphof("time_units: generations\ndemes:\n  - name: A\n    epochs: [{start_size: 200}]\n");
  std::shared_ptr<const dfe> fx = parsedfe(R"(
mutation_types:
  - {proportion: 0.5, distribution_type: f, distribution_args: [0], dominance_coeff: 0.5}
  - {proportion: 0.5, distribution_type: f, distribution_args: [-0.2], dominance_coeff: 0.5}
classes: [0.1]
)");
  double bound = tbound(2, reps - 1, 1e-4);
  for (double rate : {2e-6, 2e-5}) {
    double b = bgs(len, rate, mu / 2, h * -s), homolog = b - bgs(len, rate, mu / 2, h * -s, true);
    std::vector<double> per;
    for (int r = 0; r < reps; ++r) {
      linked m;
      linkedsetup(m, &d, mu, 0.0, 0.5, len, rate, fx.get());
      ASSERT_EQ(m.cl.names[1], "neutral");
      rowtable t;
      longsums sum;
      sumsetup(sum, 1, 1 + m.cl.nclass);
      double acc = 0;
      int k = 0;
      linkedrun(m, 10000, 9000 + r, [&](int gen) {
        if (gen <= -8000 || gen % 50 != 0) return;
        linkedtally(m, &t);
        longsum(t, m.pl, m.cl, m.counts, m.len, &sum);
        acc += sum.pi[1] / m.cl.target[0] / (4.0 * n * mu);
        k++;
      });
      per.push_back(acc / k);
    }
    meanse z = mse(per);
    EXPECT_NEAR(z.mean, b, 0.04 * b + homolog + bound * z.se)
        << "R " << rate << ": B " << b << ", neutral pi / 4 N mu " << z.mean << " +- " << z.se;
  }
}
