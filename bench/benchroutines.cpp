// Per-routine costs: drand2 on the block generator and on random(), the
// binomial at the sizes a run draws on the literal, scalar block and vector
// path; one drift pass row (on the path a run uses).
#include <benchmark/benchmark.h>

#include "lib/exact/blockvec.h"
#include "lib/exact/draws.h"
#include "sim/builtin/drift.h"
#include "sim/builtin/stats.h"

static void BM_drand2_block(benchmark::State &st)
{
  blockseed(1);
  for (auto _ : st)
    benchmark::DoNotOptimize(drand2());
}
BENCHMARK(BM_drand2_block);

static void BM_drand2_libc(benchmark::State &st)
{
  srandom(1);
  libcuni u;
  for (auto _ : st)
    benchmark::DoNotOptimize(u());
}
BENCHMARK(BM_drand2_libc);

static void BM_ranbinom_block(benchmark::State &st)
{
  blockseed(2);
  int n = (int)st.range(0);
  for (auto _ : st) {
    blockcur g = blockopen();
    benchmark::DoNotOptimize(blockbinom_t(n, 0.3, g));
    blockclose(g);
  }
}
BENCHMARK(BM_ranbinom_block)->Arg(50)->Arg(1447)->Arg(28948);

static void BM_ranbinom_vec(benchmark::State &st)
{
  if (!blockvecok()) {
    st.SkipWithError("no vector path on this CPU");
    return;
  }
  blockseed(2);
  int n = (int)st.range(0);
  for (auto _ : st) {
    blockcur g = blockopen();
    benchmark::DoNotOptimize(blockvecbinom(n, 0.3, g));
    blockclose(g);
  }
}
BENCHMARK(BM_ranbinom_vec)->Arg(50)->Arg(1447)->Arg(28948);

static void BM_ranbinom_lit(benchmark::State &st)
{
  srandom(2);
  int n = (int)st.range(0);
  libcuni u;
  for (auto _ : st)
    benchmark::DoNotOptimize(ranbinom_t(n, 0.3, u));
}
BENCHMARK(BM_ranbinom_lit)->Arg(50)->Arg(1447)->Arg(28948);

static void BM_randev1_block(benchmark::State &st)
{
  blockseed(3);
  blockuni u;
  for (auto _ : st)
    benchmark::DoNotOptimize(randev1_t(724.0, u));
}
BENCHMARK(BM_randev1_block);

// One drift pass over rows at frequency about 0.01 in populations of 28948
// after the split; reported per row.
static mutrow tab[1000];
static void BM_drift_row(benchmark::State &st)
{
  blockseed(4);
  int pop[2] = {28948, 28948};
  blockdraws d;
  int64_t fixed = 0;
  for (auto _ : st) {
    st.PauseTiming();
    for (int i = 0; i < 1000; ++i)
      tab[i][0] = tab[i][1] = 290;
    st.ResumeTiming();
    benchmark::DoNotOptimize(drift(1, pop, pop, tab, 1000, -0.001, 0.5, fixed, d));
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_drift_row);

// One statistics row over 1000 rows written to a file, with and without the
// flush that follows every row of a run (argument 1: flushed); the progress
// line goes to /dev/null.
static void BM_statsrow(benchmark::State &st)
{
  builtin b;
  builtinsetup(b, 1, 1.5e-8, -0.001, 0.5, 100000, 100000, 5000, 20, 1);
  b.newpop[0] = 28948;
  b.newpop[1] = 3722;
  for (int i = 0; i < 1000; ++i) {
    b.mat[i][0] = 1 + i % 500;
    b.mat[i][1] = i % 300;
    b.mat[i][2] = 0;
  }
  b.muts = 1000;
  tableout o = {fopen("/tmp/benchroutines_row.tsv", "w")};
  FILE *saved = stdout;
  stdout = fopen("/dev/null", "w");
  for (auto _ : st) {
    calcstats(o, b, 4000, 1);
    if (st.range(0)) fflush(o.f);
  }
  fclose(stdout);
  stdout = saved;
  fclose(o.f);
  remove("/tmp/benchroutines_row.tsv");
}
BENCHMARK(BM_statsrow)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
