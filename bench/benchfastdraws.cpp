// The fast engine's samplers by class of np: millions of draws per second
// from a pair's alias table (lib/fast/table.h), one pair drawn again and
// again and 1024 pairs of the class in turn (their tables then come from
// the caches below L1, as in a run); through the engine (fastdraws: the
// lookup of the pair and its table); from Boost's sampler set up once and
// set up for every draw; and the microseconds to build a table. Poisson
// means as the mutation step draws them.
//
//   benchfastdraws [-d draws]
//
// -d: draws per figure (default 10^7).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "benchhelp.h"
#include "lib/fast/draws.h"
#include "lib/fast/impl.h"

namespace
{
long ndraws = 10000000;
long sink = 0; // keeps the draws from being optimised away

// Millions of calls of f per second over ndraws calls.
template <class F> double rate(F f)
{
  auto t0 = std::chrono::steady_clock::now();
  long s = 0;
  for (long i = 0; i < ndraws; ++i)
    s += f(i);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sink += s;
  return (double)ndraws / t * 1e-6;
}

struct kase {
  const char *cls;
  int n; // -1: Poisson of mean x
  double x;
};

const kase cases[] = {
    {"np < 1", 28948, 0.5},       {"1 - 11", 28948, 1.0},        {"1 - 11", 28948, 5.0},
    {"1 - 11", 28948, 10.0},      {"11 - 100", 28948, 11.5},     {"11 - 100", 28948, 30.0},
    {"11 - 100", 28948, 90.0},    {"100 - 1000", 28948, 150.0},  {"100 - 1000", 28948, 500.0},
    {"100 - 1000", 28948, 950.0}, {"> 1000", 28948, 3000.0},     {"> 1000", 28948, 14474.0},
    {"> 1000", 1051203, 20000.0}, {"> 1000", 1051203, 525601.5}, {"Poisson", -1, 3.1},
    {"Poisson", -1, 43.42},       {"Poisson", -1, 434.2},        {"Poisson", -1, 15750.0},
};

fasttabwork work;

// Builds the table of pair (n, p) (n -1: Poisson of mean p) into t;
// returns its words, 0 when too wide.
int build(uint32_t *t, int n, double p)
{
  return n < 0 ? fasttabpoiss(t, work, p, fasttabsplit) : fasttabbinom(t, work, n, p, fasttabsplit);
}
} // namespace

static const char usage[] =
    "usage: benchfastdraws [-d draws]\n"
    "  the fast engine's draws per second by class of np: its tables, the engine, Boost\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  int opt;
  while ((opt = getopt(argc, argv, "d:")) != -1) {
    if (opt == 'd') {
      ndraws = atol(optarg);
    } else {
      fputs(usage, stderr);
      return 2;
    }
  }
  if (ndraws < 1000) {
    fprintf(stderr, "benchfastdraws: -d takes a count of at least 1000\n");
    return 2;
  }
  printf("millions of draws per second, %ld draws a figure; build in microseconds\n", ndraws);
  printf("%-11s %8s %10s %6s %8s %9s %8s %8s %11s %7s\n", "np", "n", "np or mean", "cells", "table",
         "table/1k", "engine", "Boost", "Boost+set", "build");
  pcg64 gen(20261225);
  const int npairs = 1024;
  std::vector<uint32_t> pool;
  std::vector<size_t> at(npairs);
  std::vector<uint32_t> one((size_t)fasttabwords(fasttabmax));
  for (const kase &c : cases) {
    double p = c.n < 0 ? c.x : c.x / c.n;
    int words = build(one.data(), c.n, p);
    uint64_t k = one[0];
    double table = 0, tables = 0, built = 0;
    if (words > 0) {
      table = rate([&](long) { return fasttabdraw(one.data(), k, gen); });
      // 1024 pairs of the class: p up to 1e-6 apart, in a random order.
      pool.clear();
      for (int j = 0; j < npairs; ++j) {
        at[(size_t)j] = pool.size();
        pool.resize(pool.size() + (size_t)fasttabwords(fasttabmax));
        pool.resize(at[(size_t)j] +
                    (size_t)build(pool.data() + at[(size_t)j], c.n, p * (1.0 + 1e-9 * j)));
      }
      std::vector<uint32_t> order((size_t)ndraws % 4096 + 4096);
      for (uint32_t &o : order)
        o = (uint32_t)(gen() % npairs);
      tables = rate([&](long i) {
        const uint32_t *t = pool.data() + at[order[(size_t)i % order.size()]];
        return fasttabdraw(t, t[0], gen);
      });
      long reps = std::max(1L, ndraws / 100 / (long)k);
      auto t0 = std::chrono::steady_clock::now();
      for (long r = 0; r < reps; ++r)
        sink += build(one.data(), c.n, p * (1.0 + 1e-12 * (double)r));
      built = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
              (double)reps * 1e6;
    }
    fastdraws d;
    d.seed(1);
    double engine = rate([&](long) { return c.n < 0 ? (long)d.poiss(p) : (long)d.binom(c.n, p); });
    double boost, setup;
    if (c.n < 0) {
      boost::random::poisson_distribution<int64_t, double> b(p);
      boost = rate([&](long) { return (long)b(gen); });
      setup = rate([&](long i) {
        return (long)boost::random::poisson_distribution<int64_t, double>(
            p * (1.0 + 1e-12 * (double)(i & 1023)))(gen);
      });
    } else {
      boost::random::binomial_distribution<int, double> b(c.n, p);
      boost = rate([&](long) { return (long)b(gen); });
      setup = rate([&](long i) {
        return (long)boost::random::binomial_distribution<int, double>(
            c.n, p * (1.0 + 1e-12 * (double)(i & 1023)))(gen);
      });
    }
    if (words > 0)
      printf("%-11s %8d %10g %6d %8.1f %9.1f %8.1f %8.1f %11.1f %7.2f\n", c.cls, c.n, c.x, (int)k,
             table, tables, engine, boost, setup, built);
    else
      printf("%-11s %8d %10g %6s %8s %9s %8.1f %8.1f %11.1f %7s\n", c.cls, c.n, c.x, "wide", "-",
             "-", engine, boost, setup, "-");
    fflush(stdout);
  }
  return sink == 42 ? 1 : 0;
}
