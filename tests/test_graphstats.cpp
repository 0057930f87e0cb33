// Whole runs of the general model against what they must give on average:
// the built-in fast engine on the built-in schedule written as a graph, and
// the exact neutral expectations of pi and dxy on a bottleneck, an
// isolation with migration and a pulse.
#include <gtest/gtest.h>

#include <functional>

#include "agree.h"
#include "graphutil.h"
#include "sim/demog/demog.h"
#include "testutil.h"

static std::shared_ptr<const demog> loadgraph(const std::string &yaml)
{
  return std::make_shared<demog>(graphof(yaml));
}

TEST(graphstats, TennessenGraphAgreesWithTheBuiltinFastEngine)
{
  // The engine-agreement sets (a 1 kb locus, speed-up 10 through the split
  // and the growth), 60 replicates each of the built-in model and of
  // models/tennessen.yaml on the fast engine, other seeds for each. Compared:
  // pi, the mean frequency and both burdens of both populations after the
  // split (pi and the mean of pop0 before it); theta is not, as the graph's
  // uses the exact harmonic sum. 3 sets x (2 + 8 + 8) comparisons at alpha
  // = 1e-4 for the test: Student t with 118 degrees of freedom, Bonferroni.
  const int reps = 60;
  std::shared_ptr<const demog> g0 = loadgraph(slurp(TWOPOP_MODELS_DIR "/tennessen.yaml"));
  std::vector<agreeset> sets = agreesets();
  std::vector<std::vector<agreecmp>> cmp;
  int k = 0;
  for (const agreeset &s : sets) {
    std::vector<agreerows> r[2] = {
        agreeruns(builtinconf(s.p, engine::fast), reps, 1, tmpname("gagree")),
        agreeruns(graphconf(s.p, g0), reps, 1001, tmpname("gagree"))};
    cmp.push_back(agreecompare(r, 0x3f3, 0x11));
    k += (int)cmp.back().size();
  }
  ASSERT_EQ(k, 54);
  double bound = agreebound(k, reps, 1e-4);
  for (size_t i = 0; i < sets.size(); ++i)
    for (const agreecmp &c : cmp[i])
      EXPECT_LE(std::fabs(c.z), bound)
          << sets[i].name << " gen " << c.gen << " " << agreenames[c.stat] << ": built-in "
          << c.mean[0] << " +- " << c.se[0] << ", graph " << c.mean[1] << " +- " << c.se[1];
}

// The neutral expectation, derived. Each row follows its own chain, so the
// sums over rows of the moments of the frequencies f_j (one per deme) have
// closed recursions. Take H_jk = E sum_rows f_j (1 - f_k). A step of
// generation gen at speed-up v:
//  - mixing: the parents' frequencies are p = A f, A's rows summing to 1,
//    so E sum p_j = (A m)_j and E sum p_j p_k = (A S A')_jk for the first
//    and second moments m and S of f; since H = m 1' - S and A 1 = 1,
//    H <- A H A';
//  - sampling: a binomial of n_j given p_j keeps the means and, the demes
//    being drawn independently, E f_j f_k = p_j p_k off the diagonal, while
//    E f_j^2 = p_j^2 + p_j (1 - p_j) / n_j: H_jj <- (1 - 1/n_j) H_jj;
//  - new mutations: a Poisson number of mean n_i len v mu in deme i, at
//    frequency 1/n_i there and 0 elsewhere: H_ii += len v mu (1 - 1/n_i),
//    H_ij += len v mu for the other living demes j;
//  - a row lost everywhere or fixed in every living deme adds nothing to
//    H, so its removal changes nothing.
// Then E pi_j = 2 H_jj n_j / (n_j - 1) / len and E dxy_jk = (H_jk + H_kj)
// / len. The sizes and mixes below are written by hand from the README's
// timing rules; the runs' events all fall in steps of speed-up 1.
namespace
{
struct neutralcase {
  const char *name;
  std::string yaml;
  int k;
  std::vector<std::string> demes;
  std::function<int(int, int)> size; // chromosomes of deme j at gen; 0 when it does not live
  std::function<void(int, std::vector<double> &)> mix; // A of the step of gen, k by k, preset to I
  std::vector<int> gens;                               // the rows compared
};

struct expect {
  const neutralcase &c;
  double lenmu;
  int len;
  std::vector<double> h, a;
  std::vector<int> n;
  std::map<std::tuple<int, std::string, std::string, std::string>, double> want;
  void step(int gen, int speed)
  {
    size_t k = (size_t)c.k;
    a.assign(k * k, 0.0);
    for (size_t j = 0; j < k; ++j)
      a[j * k + j] = 1.0;
    c.mix(gen, a);
    std::vector<double> t(k * k, 0.0), u(k * k, 0.0);
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j)
        for (size_t l = 0; l < k; ++l)
          t[i * k + j] += a[i * k + l] * h[l * k + j];
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j)
        for (size_t l = 0; l < k; ++l)
          u[i * k + j] += t[i * k + l] * a[j * k + l];
    h = u;
    for (size_t j = 0; j < k; ++j)
      n[j] = (int)floor(c.size((int)j, gen) / (double)speed + 0.5);
    double in = lenmu * speed;
    for (size_t i = 0; i < k; ++i) {
      if (!n[i]) continue;
      h[i * k + i] = h[i * k + i] * (1.0 - 1.0 / n[i]) + in * (1.0 - 1.0 / n[i]);
      for (size_t j = 0; j < k; ++j)
        if (j != i && n[j]) h[i * k + j] += in;
    }
  }
  void row(int gen, int)
  {
    size_t k = (size_t)c.k;
    for (size_t i = 0; i < k; ++i) {
      if (!n[i]) continue;
      want[{gen, c.demes[i], ".", "pi"}] = 2.0 * h[i * k + i] * n[i] / (n[i] - 1.0) / len;
      for (size_t j = 0; j < k; ++j)
        if (j != i && n[j])
          want[{gen, c.demes[i], c.demes[j], "dxy"}] = (h[i * k + j] + h[j * k + i]) / len;
    }
  }
};
} // namespace

TEST(graphstats, NeutralPiAndDxyMatchTheirExactRecursion)
{
  const double m = 0.005;
  std::vector<neutralcase> cases = {
      // 100 individuals, 10 from 300 to 250 ago, then 100 again; x = 300.
      {"bottleneck",
       R"(
time_units: generations
demes:
  - name: A
    epochs:
      - {end_time: 300, start_size: 100}
      - {end_time: 250, start_size: 10}
      - {end_time: 0, start_size: 100}
)",
       1,
       {"A"},
       [](int, int gen) { return gen >= 1 && gen <= 50 ? 20 : 200; },
       [](int, std::vector<double> &) {},
       {0, 100, 200, 300}},
      // anc splits 200 ago into A and B (generation 1), which exchange
      // migrants at m from the next generation on (parents 199 ago).
      {"isolation with migration",
       R"(
time_units: generations
demes:
  - {name: anc, epochs: [{end_time: 200, start_size: 100}]}
  - {name: A, ancestors: [anc], epochs: [{start_size: 100}]}
  - {name: B, ancestors: [anc], epochs: [{start_size: 50}]}
migrations:
  - {demes: [A, B], rate: 0.005}
)",
       3,
       {"anc", "A", "B"},
       [](int j, int gen) {
         return j == 0 ? (gen <= 0 ? 200 : 0) : gen <= 0 ? 0 : j == 1 ? 200 : 100;
       },
       [m](int gen, std::vector<double> &a) {
         if (gen == 1) {
           a = {1, 0, 0, 1, 0, 0, 1, 0, 0};
         } else if (gen >= 2) {
           a = {1, 0, 0, 0, 1 - m, m, 0, m, 1 - m};
         }
       },
       {0, 100, 200}},
      // anc splits 300 ago into A and B; C from B 200 ago (generation 101);
      // 100 ago 30 % of C's parents come from A (the step of 201).
      {"pulse",
       R"(
time_units: generations
demes:
  - {name: anc, epochs: [{end_time: 300, start_size: 100}]}
  - {name: A, ancestors: [anc], epochs: [{start_size: 100}]}
  - {name: B, ancestors: [anc], epochs: [{start_size: 100}]}
  - {name: C, ancestors: [B], start_time: 200, epochs: [{start_size: 50}]}
pulses:
  - {sources: [A], dest: C, time: 100, proportions: [0.3]}
)",
       4,
       {"anc", "A", "B", "C"},
       [](int j, int gen) {
         if (j == 0) return gen <= 0 ? 200 : 0;
         if (j == 3) return gen >= 101 ? 100 : 0;
         return gen >= 1 ? 200 : 0;
       },
       [](int gen, std::vector<double> &a) {
         if (gen == 1) a[1 * 4 + 0] = a[2 * 4 + 0] = 1, a[1 * 4 + 1] = a[2 * 4 + 2] = 0;
         if (gen == 101) a[3 * 4 + 2] = 1, a[3 * 4 + 3] = 0;
         if (gen == 201) a[3 * 4 + 1] = 0.3, a[3 * 4 + 3] = 0.7;
       },
       {0, 100, 200, 300}},
  };
  // A burn-in of 5000 generations at speed-up 5, then 1 from -500 on; 400
  // replicates of each; all comparisons together at alpha = 1e-4
  // (Bonferroni, Student t with 399 degrees of freedom). At 3000
  // replicates the largest |z| of the first 13 was 1.52; a pulse of 0.4
  // where the recursion has 0.3 gives z = -7 for dxy(A, C) at 300.
  const int reps = 400, len = 1000;
  params p = nine(2e-5, 0.0, 0.5, len, 5000, 499, 5, 1);
  struct cmp {
    std::string what;
    double want, mean, se;
  };
  std::vector<cmp> all;
  int64_t seed = 500; // the cases' burn-ins alike, on seeds of their own
  for (const neutralcase &c : cases) {
    seed += reps;
    runconf run = graphconf(p, loadgraph(c.yaml));
    expect e = {c, p.mu * len, len, std::vector<double>((size_t)(c.k * c.k), 0.0), {}, {}, {}};
    e.n.assign((size_t)c.k, 0);
    genloop(runtiming(p, run.lastgen), e);
    std::vector<longtable> runs = agreelongruns(run, reps, seed, tmpname("neutral"));
    for (const longtable &t : runs)
      EXPECT_FALSE(t.gens.empty()) << c.name << ": a run failed";
    for (const auto &[key, want] : e.want) {
      if (std::find(c.gens.begin(), c.gens.end(), std::get<0>(key)) == c.gens.end()) continue;
      std::vector<double> x;
      for (const longtable &t : runs)
        x.push_back(t.at(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key)));
      meanse z = mse(x);
      all.push_back({std::string(c.name) + " gen " + std::to_string(std::get<0>(key)) + " " +
                         std::get<1>(key) + " " + std::get<2>(key) + " " + std::get<3>(key),
                     want, z.mean, z.se});
    }
  }
  ASSERT_EQ(all.size(), 4u + (1 + 2 * 4) + (1 + 4 + 2 * 9));
  double bound = tbound((int)all.size(), reps - 1.0, 1e-4);
  for (const cmp &c : all)
    EXPECT_LE(std::fabs(c.mean - c.want) / c.se, bound)
        << c.what << ": expected " << c.want << ", mean " << c.mean << " +- " << c.se;
}
