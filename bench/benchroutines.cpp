// Per-routine costs: drand2 on the block generator and on random(), and the
// binomial at the sizes a run draws, on both paths; one drift pass row.
#include <benchmark/benchmark.h>

#include "sim/drift.h"

static void BM_drand2_fast(benchmark::State &st)
{
  ranseed(1);
  for (auto _ : st)
    benchmark::DoNotOptimize(drand2());
}
BENCHMARK(BM_drand2_fast);

static void BM_drand2_libc(benchmark::State &st)
{
  srandom(1);
  libcuni u;
  for (auto _ : st)
    benchmark::DoNotOptimize(u());
}
BENCHMARK(BM_drand2_libc);

static void BM_ranbinom_fast(benchmark::State &st)
{
  ranseed(2);
  int n = (int)st.range(0);
  for (auto _ : st) {
    rancur g;
    benchmark::DoNotOptimize(ranbinomf_t(n, 0.3, g));
    g.save();
  }
}
BENCHMARK(BM_ranbinom_fast)->Arg(50)->Arg(1447)->Arg(28948);

static void BM_ranbinom_lit(benchmark::State &st)
{
  srandom(2);
  int n = (int)st.range(0);
  libcuni u;
  for (auto _ : st)
    benchmark::DoNotOptimize(ranbinom_t(n, 0.3, u));
}
BENCHMARK(BM_ranbinom_lit)->Arg(50)->Arg(1447)->Arg(28948);

static void BM_randev1_fast(benchmark::State &st)
{
  ranseed(3);
  sysuni u;
  for (auto _ : st)
    benchmark::DoNotOptimize(randev1_t(724.0, u));
}
BENCHMARK(BM_randev1_fast);

// One drift pass over rows at frequency about 0.01 in populations of 28948
// after the split; reported per row.
static int tab[1000][3];
static void BM_drift_row(benchmark::State &st)
{
  ranseed(4);
  int pop[2] = {28948, 28948};
  for (auto _ : st) {
    st.PauseTiming();
    for (int i = 0; i < 1000; ++i)
      tab[i][0] = tab[i][1] = 290;
    st.ResumeTiming();
    benchmark::DoNotOptimize(drift(1, pop, pop, tab, 1000, -0.001, 0.5));
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_drift_row);

BENCHMARK_MAIN();
