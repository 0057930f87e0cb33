#include "lib/fast/draws.h"

#include <algorithm>

#include <boost/random/uniform_int_distribution.hpp>
#include <boost/version.hpp>

#include "lib/fast/impl.h"
#include "version.h"

void fastfree(faststate *s) { delete s; }

fastdraws::fastdraws() : st(new faststate, fastfree) {}

void fastdraws::seed(int64_t x) { st->gen = fastgen(x); }

void fastdraws::mark(FILE *f, const char *more) const
{
  fprintf(f, "# twopop %s engine=fast boost=%d.%d.%d pcg=%s revision=%s%s\n", TWOPOP_VERSION,
          BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100,
          TWOPOP_PCG_VERSION, TWOPOP_REVISION, more);
}

int fastdraws::binom(int n, double p) { return fastbinom(*st, n, p); }

void fastdraws::binoms(int n, const double *p, int *k, int m)
{
  faststate &s = *st;
  for (int i = 0; i < m; ++i)
    k[i] = fastbinom(s, n, p[i]);
}

double fastdraws::poiss(double xm) { return fastpoiss(*st, xm); }


int fastdraws::binomgrid(int n, double p)
{
  double scale = fastgridscale(n);
  return fastbinomgrid(*st, n, scale, 1.0 / scale, p);
}

// A block at a time, sorted first without a branch: the edge rules' counts
// written, the places of the grid's draws and of the wide ones listed, then
// each list drawn. The three kinds come mixed in a column (rows absent from
// a deme, narrow and wide rows), where a branch per draw on its kind would
// be mispredicted again and again.
void fastdraws::binomsgrid(int n, const double *p, int *k, int m)
{
  faststate &s = *st;
  double scale = fastgridscale(n), inv = 1.0 / scale;
  const int block = 256;
  int grid[block], wide[block];
  for (int b = 0; b < m; b += block) {
    const double *pb = p + b;
    int *kb = k + b, len = std::min(block, m - b), ng = 0, nw = 0;
    for (int i = 0; i < len; ++i) {
      double x = pb[i];
      bool w = fastgridwide(n, x), g = !w && x > 0.0 && x < 1.0 && n >= 1;
      kb[i] = x >= 1.0 ? n : 0;
      grid[ng] = i;
      ng += g;
      wide[nw] = i;
      nw += w;
    }
    for (int j = 0; j < ng; ++j)
      kb[grid[j]] = fastgridthin(s, n, scale, inv, pb[grid[j]]);
    for (int j = 0; j < nw; ++j)
      kb[wide[j]] = fastbinomdirect(s, n, pb[wide[j]]);
  }
}

// The linked model's raw draws.

uint64_t fastdraws::word() { return st->gen(); }

void fastdraws::words(uint64_t *w, int m)
{
  pcg64 &g = st->gen;
  for (int i = 0; i < m; ++i)
    w[i] = g();
}

// Boost's rejection on whole words: exactly uniform, one word mostly.
uint64_t fastdraws::below(uint64_t n)
{
  return boost::random::uniform_int_distribution<uint64_t>(0, n - 1)(st->gen);
}
