// Replicates of both engines on small parameter sets, compared by the
// means of their statistics: what the engine-agreement test checks and
// bench/benchagree prints at more replicates.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <boost/math/distributions/students_t.hpp>

#include "sim/builtin/schedule.h"
#include "sim/run.h"

struct agreeset {
  const char *name;
  params p;
};

// A 1 kb locus at mu = 1e-6 (about 300 segregating rows in the ancestral
// population, thousands in the growth at the end), a burn-in of 5000
// generations at speed-up 20, then speed-up 10 from generation -1001.
inline std::vector<agreeset> agreesets()
{
  auto set = [](double s, double dom) {
    return params{.mu = 1e-6,
                  .s = s,
                  .dom = dom,
                  .len = 1000,
                  .burnin1 = 5000,
                  .burnin2 = 1000,
                  .speedup1 = 20,
                  .speedup2 = 10};
  };
  return {
      {"neutral", set(0.0, 0.5)}, {"additive", set(-0.001, 0.5)}, {"recessive", set(-0.01, 0.0)}};
}

// The mean of replicates' values and its standard error.
struct meanse {
  double mean, se;
};

inline meanse mse(const std::vector<double> &x)
{
  double n = (double)x.size(), m = 0.0, v = 0.0;
  for (double a : x)
    m += a;
  m /= n;
  for (double a : x)
    v += (a - m) * (a - m);
  return {m, std::sqrt(v / (n - 1.0) / n)};
}

// The statistics compared: table columns 18 to 27.
const int nagree = 10;
const char *const agreenames[nagree] = {"pi0",   "pi1",      "theta0",    "theta1",   "mean0",
                                        "mean1", "recburd0", "recburd11", "addburd0", "addburd1"};

// The statistics rows of one table.
struct agreerows {
  std::vector<int> gen;
  std::vector<std::array<double, nagree>> v;
};

inline agreerows agreeread(const std::string &path)
{
  agreerows r;
  std::ifstream f(path);
  std::string line;
  bool header = false;
  while (std::getline(f, line) && !line.empty()) {
    if (line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    std::vector<double> x;
    size_t a = 0;
    while (a <= line.size()) {
      size_t b = line.find('\t', a);
      if (b == std::string::npos) b = line.size();
      x.push_back(atof(line.substr(a, b - a).c_str()));
      a = b + 1;
    }
    if (x.size() != 27) return {};
    r.gen.push_back((int)x[1]);
    std::array<double, nagree> s;
    for (int k = 0; k < nagree; ++k)
      s[(size_t)k] = x[(size_t)(17 + k)];
    r.v.push_back(s);
  }
  return r;
}

// A long table (a graph run's): the value of each (gen, deme, other, class,
// stat), and the generations in the order of the table.
struct longtable {
  std::vector<int> gens;
  std::map<std::tuple<int, std::string, std::string, std::string, std::string>, double> v;
  double at(int gen, const std::string &deme, const std::string &other, const std::string &stat,
            const std::string &cls = "all") const
  {
    auto i = v.find({gen, deme, other, cls, stat});
    return i == v.end() ? NAN : i->second;
  }
};

inline longtable agreereadlong(const std::string &path)
{
  longtable t;
  std::ifstream f(path);
  std::string line;
  bool header = false;
  while (std::getline(f, line)) {
    if (line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    std::vector<std::string> x;
    size_t a = 0;
    while (a <= line.size()) {
      size_t b = line.find('\t', a);
      if (b == std::string::npos) b = line.size();
      x.push_back(line.substr(a, b - a));
      a = b + 1;
    }
    if (x.size() != 8) return {};
    int gen = atoi(x[1].c_str());
    if (t.gens.empty() || t.gens.back() != gen) t.gens.push_back(gen);
    t.v[{gen, x[3], x[4], x[5], x[6]}] = atof(x[7].c_str());
  }
  return t;
}

// The rows of a graph run of demes pop0 and pop1 in the layout of the
// built-in table's: the pair statistics of a deme against the other as its
// burdens; what the table has not (pop1 before it lives) is not a number.
inline agreerows agreelongrows(const std::string &path)
{
  longtable t = agreereadlong(path);
  agreerows r;
  const char *stat[5] = {"pi", "theta", "mean", "recburd", "addburd"};
  for (int gen : t.gens) {
    std::array<double, nagree> s;
    for (int k = 0; k < nagree; ++k) {
      std::string deme = k % 2 ? "pop1" : "pop0", other = k % 2 ? "pop0" : "pop1";
      s[(size_t)k] = t.at(gen, deme, k < 6 ? "." : other, stat[k / 2]);
    }
    r.gen.push_back(gen);
    r.v.push_back(s);
  }
  return r;
}

// Calls f with standard output on /dev/null (the runs' progress lines).
template <class F> void quietly(F f)
{
  fflush(stdout);
  int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  f();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

// Runs reps replicates of run, with seeds seed0, seed0 + 1, ...,
// through the driver (progress lines to /dev/null), and reads their tables
// (a graph run's as agreelongrows gives it). A failed run gives an empty
// table.
inline std::vector<agreerows> agreeruns(runconf run, int reps, int64_t seed0,
                                        const std::string &tmpfile)
{
  std::vector<agreerows> r;
  run.p.outname = tmpfile.c_str();
  quietly([&] {
    for (int i = 0; i < reps; ++i)
      r.push_back(runsim(run, seed0 + i) != 0 ? agreerows{}
                  : run.graph                 ? agreelongrows(tmpfile)
                                              : agreeread(tmpfile));
  });
  unlink(tmpfile.c_str());
  return r;
}

// The long tables of reps replicates of run (a graph or linked run), with
// seeds seed0, seed0 + 1, ..., through the driver (progress lines to
// /dev/null). A failed run gives an empty table.
inline std::vector<longtable> agreelongruns(runconf run, int reps, int64_t seed0,
                                            const std::string &tmpfile)
{
  run.p.outname = tmpfile.c_str();
  std::vector<longtable> r;
  quietly([&] {
    for (int i = 0; i < reps; ++i)
      r.push_back(runsim(run, seed0 + i) != 0 ? longtable{} : agreereadlong(tmpfile));
  });
  unlink(tmpfile.c_str());
  return r;
}

// One statistic at one generation: each engine's replicate mean and its
// standard error, and z = (mean fast - mean exact) / sqrt(se exact^2 +
// se fast^2).
struct agreecmp {
  int gen;
  int stat;
  double mean[2], se[2], z;
};

// The generations compared: the last row before the split, a row after it
// (population 1 at its bottleneck size) and the table's last row. Before the
// split population 1's columns copy population 0's and are left out. The
// statistics compared: those of the bits of use (bit k: agreenames[k]),
// before the split those of usebefore.
inline std::vector<agreecmp> agreecompare(const std::vector<agreerows> rep[2], unsigned use = 0x3ff,
                                          unsigned usebefore = 0x155)
{
  std::vector<agreecmp> out;
  if (rep[0].empty() || rep[1].empty() || rep[0][0].gen.empty()) return out;
  const std::vector<int> &gens = rep[0][0].gen;
  int want[3] = {splitgen / 100 * 100, (splitgen + refoundgen) / 200 * 100, gens.back()};
  for (int g : want) {
    size_t row = 0;
    while (row < gens.size() && gens[row] != g)
      ++row;
    for (int k = 0; k < nagree; ++k) {
      if (!((g <= splitgen ? usebefore : use) >> k & 1)) continue;
      agreecmp c = {g, k, {0, 0}, {0, 0}, NAN};
      for (int e = 0; e < 2; ++e) {
        double n = (double)rep[e].size(), s = 0, ss = 0;
        for (const agreerows &r : rep[e]) {
          // A missing row or a failed run makes the comparison fail.
          double x = row < r.v.size() && r.gen == gens ? r.v[row][(size_t)k] : NAN;
          s += x;
          ss += x * x;
        }
        c.mean[e] = s / n;
        c.se[e] = std::sqrt(std::max(ss - s * s / n, 0.0) / (n - 1.0) / n);
      }
      c.z = (c.mean[1] - c.mean[0]) / std::hypot(c.se[0], c.se[1]);
      out.push_back(c);
    }
  }
  return out;
}

// The bound on |t| at which k two-sided comparisons, each Student t with df
// degrees of freedom, together fail with probability at most alpha
// (Bonferroni: alpha / k each).
inline double tbound(int k, double df, double alpha)
{
  boost::math::students_t t(df);
  return boost::math::quantile(boost::math::complement(t, alpha / (2.0 * k)));
}

// The bound on |z| at which k comparisons with n replicates per engine
// together fail with probability alpha when the engines agree. With equal
// replicate counts z is the pooled two-sample t statistic, Student t with
// 2n - 2 degrees of freedom, and its distribution is symmetric even for a
// skewed statistic, since both samples come from the same distribution. The
// comparisons are correlated (pi and theta of a population, the rows of one
// run); treating them as independent (Bonferroni, two-sided alpha / k each)
// makes the rate at most alpha.
inline double agreebound(int k, int n, double alpha) { return tbound(k, 2.0 * n - 2.0, alpha); }

// One value of the long tables of two sets of replicates: its keys, each
// set's mean and standard error, and z as agreecompare forms it. fixed:
// every replicate of both sets has the one value (a size, a class's
// target, the mean of a class that holds no mutation); its z is 0.
struct agreelongcmp {
  int gen;
  std::string deme, other, cls, stat;
  double mean[2], se[2], z;
  bool fixed;
};

// Every value of rep[0]'s first table at the generations gens, compared
// with the same keys in every replicate of both sets. A value missing
// from a replicate, or not a number in some replicates but not in all,
// makes z not a number; values fixed within each set but not the same in
// both make it infinite: either fails any bound.
inline std::vector<agreelongcmp> agreelongcompare(const std::vector<longtable> rep[2],
                                                  const std::vector<int> &gens)
{
  std::vector<agreelongcmp> out;
  if (rep[0].empty() || rep[1].empty()) return out;
  for (const auto &[key, v0] : rep[0][0].v) {
    const auto &[gen, deme, other, cls, stat] = key;
    if (std::find(gens.begin(), gens.end(), gen) == gens.end()) continue;
    agreelongcmp c = {gen, deme, other, cls, stat, {0, 0}, {0, 0}, NAN, true};
    bool bad = false;
    for (int e = 0; e < 2; ++e) {
      double n = (double)rep[e].size(), s = 0, ss = 0;
      for (const longtable &t : rep[e]) {
        auto i = t.v.find(key);
        double x = i == t.v.end() ? NAN : i->second;
        bool same = x == v0 || (std::isnan(x) && std::isnan(v0) && i != t.v.end());
        c.fixed = c.fixed && same;
        bad = bad || std::isnan(x);
        s += x;
        ss += x * x;
      }
      c.mean[e] = s / n;
      c.se[e] = std::sqrt(std::max(ss - s * s / n, 0.0) / (n - 1.0) / n);
    }
    if (c.fixed)
      c.z = 0.0;
    else if (!bad)
      c.z = (c.mean[1] - c.mean[0]) / std::hypot(c.se[0], c.se[1]);
    out.push_back(c);
  }
  return out;
}
