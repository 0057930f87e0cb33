#include "gds.h"

#include "ranblock.h"

static poicache poic = {-1.0, 0.0, 0.0, 0.0};

poicache &poidevcache() { return poic; }

// Starts empty again: -1.0 is no mean.
void poireset() { poic = {-1.0, 0.0, 0.0, 0.0}; }

void libcseed(uint32_t seed)
{
  srandom(seed);
  poireset();
}

static blockuni uni;

double ranpoiss(double xm) { return ranpoiss_t(xm, uni); }
double poidev(double xm) { return poidev_t(xm, uni); }
double ranexp() { return ranexp_t(uni); }
double randev1(double a) { return randev1_t(a, uni); }
double randev0(double a) { return randev0_t(a, uni); }
double rangam(double a) { return rangam_t(a, uni); }
double ranbeta(double a, double b) { return ranbeta_t(a, b, uni); }
int ranb1(int n, double p) { return ranb1_t(n, p, uni); }
int ranbinom(int n, double p) { return ranbinom_t(n, p, uni); }
