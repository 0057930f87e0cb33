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
double drand2() { return blockuni{}(); }
double ranpoiss(double xm)
{
  blockuni u;
  return ranpoiss_t(xm, u);
}
double poidev(double xm)
{
  blockuni u;
  return poidev_t(xm, u);
}
double ranexp()
{
  blockuni u;
  return ranexp_t(u);
}
double randev1(double a)
{
  blockuni u;
  return randev1_t(a, u);
}
double randev0(double a)
{
  blockuni u;
  return randev0_t(a, u);
}
double rangam(double a)
{
  blockuni u;
  return rangam_t(a, u);
}
double ranbeta(double a, double b)
{
  blockuni u;
  return ranbeta_t(a, b, u);
}
int ranb1(int n, double p)
{
  blockuni u;
  return ranb1_t(n, p, u);
}
int ranbinom(int n, double p)
{
  blockuni u;
  return ranbinom_t(n, p, u);
}
