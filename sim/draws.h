// What a model asks of its draws, as concepts. An engine's draws
// (lib/exact/draws.h, lib/fast/draws.h) and the tests' scripted sources
// meet them; a model names the ones it needs, so that a source without
// them fails to compile where it is passed, not deep inside a step.
#pragma once
#include <concepts>
#include <cstdint>
#include <cstdio>

// binom(n, p): a binomial count of n trials at p (p >= 1 gives n; p <= 0,
// not a number, or n < 1 gives 0; none of them draws); poiss(mean): a
// Poisson count as a double (a mean of 0 gives 0).
template <class D>
concept countdraws = requires(D &d, int n, double p) {
  { d.binom(n, p) } -> std::convertible_to<int>;
  { d.poiss(p) } -> std::convertible_to<double>;
};

// Counts a column at a time: binoms(n, p, k, m) sets k[i] = binom(n, p[i])
// for i < m. Such draws follow no stated order, and the models' column
// passes may draw rows in any order for them.
template <class D>
concept columndraws = countdraws<D> && requires(D &d, const double *p, int *k) {
  d.binoms(1, p, k, 1);
};

// The same counts for p that seldom recur (each row of its own s): from a
// grid of p that recur (lib/fast/draws.h).
template <class D>
concept griddraws = columndraws<D> && requires(D &d, const double *p, int *k) {
  d.binomsgrid(1, p, k, 1);
};

// A new mutation's effect: a uniform on [0, 1) and the samplers of s.
template <class D>
concept effectdraws = requires(D &d, double a) {
  { d.unit() } -> std::convertible_to<double>;
  { d.gamma(a, a) } -> std::convertible_to<double>;
  { d.exponential(a) } -> std::convertible_to<double>;
  { d.normal(a, a) } -> std::convertible_to<double>;
  { d.uniform(a, a) } -> std::convertible_to<double>;
  { d.lognormal(a, a) } -> std::convertible_to<double>;
};

// An engine's draws as a run driver uses them: seeded from the run's
// 64-bit seed, and marking a table's first line (more: fields of the
// run's own, starting with a blank).
template <class D>
concept enginedraws = countdraws<D> && requires(D &d, int64_t x, FILE *f, const char *more) {
  d.seed(x);
  d.mark(f, more);
};
