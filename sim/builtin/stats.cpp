#include "stats.h"

#include <cerrno>
#include <cmath>

#include "lib/base/fatal.h"
#include "sim/builtin/schedule.h"

const char header1[] =
    "seed\tabsolute_gen\tgen_in_past\tspeedup1\tspeedup2\tburnin1\tburnin2\tenddate"
    "\tlocus_length_in_bp\tmu\ts\th\ttotmuts\tfixmuts\tsegmuts\tpop0\tpop1\t";
// "recburd11" is the column's established name.
const char header2[] =
    "pi0\tpi1\ttheta0\ttheta1\tmean0\tmean1\trecburd0\trecburd11\taddburd0\taddburd1\n";

// Quotients and products are taken on doubles converted one by one from
// the counts; no division is guarded, so an empty population gives
// not-a-numbers.
void sumstats(int gen, mutrow *mat, const int *pop, int muts, int len, rowsums *r)
{
  double sum[2];
  double *pi = r->pi, *theta = r->theta, *mean = r->mean, *recburden = r->recburden,
         *addburden = r->addburden;
  double dl = (double)len;
  for (int j = 0; j < 2; ++j) {
    sum[j] = pi[j] = recburden[j] = addburden[j] = mean[j] = theta[j] = 0.0;
    int n = pop[j], n2 = pop[1 - j];
    double dn = (double)n, dn2 = (double)n2;
    for (int i = 0; i < muts; ++i) {
      int c = mat[i][j], c2 = mat[i][1 - j];
      double dc = (double)c;
      double vv = (1.0 - (double)c2 / dn2) * (dc / dn);
      if (vv < 0.0) printf("%d\t%d\t%d\t\t%d\t%d\t%d\t%d\n", gen, j, i, c, n, c2, n2);
      addburden[j] += vv / dl;
      double a = ((double)(c - 1) * dc) / ((double)(n - 1) * dn);
      double b = ((double)(c2 - 1) * (double)c2) / ((double)(n2 - 1) * dn2);
      double gval = ((1.0 - b) * a) / dl;
      if (gval < 0.0) fatalx("ERROR\n");
      recburden[j] += gval;
      if (0 < c && c < n) {
        pi[j] += ((double)(n - c) * (2.0 * dc)) / (dl * (dn * (double)(n - 1)));
        // 0.577, not a closer value of Euler's constant: the column is
        // defined with it.
        theta[j] += 1.0 / (dl * (log(dn) + 0.577));
        mean[j] += dc / dn;
        sum[j] += 1.0;
      }
    }
    mean[j] = mean[j] / sum[j];
  }
}

void printrow(tableout &o, const builtin &b, int gen, int speed, const rowsums &r)
{
  const int *pop = b.newpop;
  // The 64-bit fields are printed with the same digits a 32-bit %d gives.
  errno = 0;
  int st = fprintf(o.f,
          "%ld\t%d\t%ld\t%d\t%d\t%ld\t%ld\t%d\t%d\t%3.2lf\t%10.9lf\t%4.3lf\t%ld\t%ld\t%d\t%ld\t%"
          "ld\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%"
          "10.9lf\n",
          (long)b.x, gen, (long)gen - lastgen, b.speedup1, b.speedup2, -(long)b.burnin1,
          -(long)b.burnin2, lastgen, b.len, b.mu * 100000000.0, b.s, b.dom, (long)b.totmuts,
          (long)b.fixedmuts, b.muts, (long)pop[0] * speed, (long)pop[1] * speed, r.pi[0], r.pi[1],
          r.theta[0], r.theta[1], r.mean[0], r.mean[1], r.recburden[0], r.recburden[1],
          r.addburden[0], r.addburden[1]);
  if (st < 0) tablefail(o);
  o.rows++;
  if (fflush(o.f) != 0) tablefail(o);
}

void printprogress(int gen, const int *pop, int speed, const rowsums &r)
{
  printf("%d\t%ld\t%ld\t%7.6lf\t%7.6lf\t%7.6lf\t%7.6lf\n", gen, (long)pop[0] * speed,
         (long)pop[1] * speed, r.pi[0], r.pi[1], r.addburden[0], r.addburden[1]);
}

void calcstats(tableout &o, const builtin &b, int gen, int speed)
{
  rowsums r;
  sumstats(gen, b.mat, b.newpop, b.muts, b.len, &r);
  printrow(o, b, gen, speed, r);
  printprogress(gen, b.newpop, speed, r);
}

// Segregating rows of each population in 100 bins of width 0.01, as
// proportions of that population's segregating rows.
void printhist(tableout &o, int muts, mutrow *mat, const int *pop)
{
  int hist[100][2], count[2];
  for (int j = 0; j < 2; ++j) {
    count[j] = 0;
    for (int b = 0; b < 100; ++b)
      hist[b][j] = 0;
    for (int i = 0; i < muts; ++i) {
      int c = mat[i][j], n = pop[j];
      if (0 < c && c < n) {
        int val = (int)floor(((double)c * 100.0) / (double)n);
        hist[val][j]++;
        count[j]++;
      }
    }
  }
  errno = 0;
  if (fprintf(o.f, "\nlower\tupper\tpop0\tpop1\n") < 0) tablefail(o);
  for (int b = 0; b < 100; ++b)
    if (fprintf(o.f, "%3.2lf\t%3.2lf\t%6.5lf\t%6.5lf\n", (double)b / 100.0, (double)(b + 1) / 100.0,
                (double)hist[b][0] / (double)count[0], (double)hist[b][1] / (double)count[1]) < 0)
      tablefail(o);
}

const char mutheader[] = "gen\tcount0\tcount1\tsize0\tsize1\torigin\n";

void printmuts(FILE *f, int gen, mutrow *mat, const int *pop, int muts)
{
  for (int i = 0; i < muts; ++i)
    fprintf(f, "%d\t%d\t%d\t%d\t%d\t%d\n", gen, mat[i][0], mat[i][1], pop[0], pop[1], mat[i][2]);
}
