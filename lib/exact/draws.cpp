#include "lib/exact/draws.h"

#include "lib/exact/blockvec.h"

void blockvecuse(int on)
{
  exact.vecmode = on && blockvecok();
  blockmaker(exact.vecmode ? blockvecgen : nullptr);
}

int blockvecon()
{
  if (exact.vecmode < 0) blockvecuse(1);
  return exact.vecmode;
}

int blockbinom(int n, double p, blockcur &g)
{
  return blockvecon() ? blockvecbinom(n, p, g) : blockbinom_t(n, p, g);
}

int blockbinomdraw(int n, double p)
{
  blockcur g = blockopen();
  int k = blockbinom(n, p, g);
  blockclose(g);
  return k;
}

void blockdraws::seed(int64_t x) const
{
  blockvecon(); // the path is chosen before the first block is made
  blockseed((uint32_t)(uint64_t)x);
}

// The plain entry points on blockuni, which keeps no state of its own.
static blockuni uni;
double drand2() { return uni(); }
double ranpoiss(double xm) { return ranpoiss_t(xm, uni); }
double poidev(double xm) { return poidev_t(xm, uni); }
double ranexp() { return ranexp_t(uni); }
double randev1(double a) { return randev1_t(a, uni); }
double randev0(double a) { return randev0_t(a, uni); }
double rangam(double a) { return rangam_t(a, uni); }
double ranbeta(double a, double b) { return ranbeta_t(a, b, uni); }
int ranb1(int n, double p) { return ranb1_t(n, p, uni); }
int ranbinom(int n, double p) { return ranbinom_t(n, p, uni); }
