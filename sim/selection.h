// Selection at one site, shared by every model: the genotype fitnesses
// 1 (ancestral homozygote), w1 (heterozygote) and w2 (derived homozygote)
// at a speed-up, the frequency after selection, and when a fitness falls
// below 0.
#pragma once

// Derived-allele frequency after selection, for fitnesses 1, w1 and w2,
// evaluated in this exact order.
inline double selfit(double p, double w2, double w1)
{
  double q = 1.0 - p;
  double a = (p * p) * w2;
  double num = a + w1 * (p * q);
  double den = (a + w1 * ((p + p) * q)) + q * q;
  return num / den;
}

// The same for fitnesses 1, 1 + dom*s, 1 + s. Each fitness is one rounded
// operation, computed before selfit's arithmetic, so a caller that forms
// w2 = 1.0 + s and w1 = dom * s + 1.0 itself gets this double exactly.
inline double selfreq(double p, double s, double dom) { return selfit(p, 1.0 + s, dom * s + 1.0); }

// Whether a genotype's fitness is below 0 at speed-up v, for a mutation of
// selection coefficient s and dominance h: 1 + v s < 0 or 1 + h v s < 0,
// each formed as the fitnesses are. A fitness of exactly 0 (a lethal) is
// not below 0.
inline bool fitnessneg(double s, double h, double v)
{
  double ss = v * s;
  return 1.0 + ss < 0.0 || h * ss + 1.0 < 0.0;
}

// A mutation's fitnesses at speed-up v, from its own s and h: w2 = 1 + v s
// and w1 = h v s + 1, each formed as selfreq forms them from a run's s and
// dom (so a mutation of that s and h selects exactly as they do), and set
// to 0 where below 0.
inline void rowfit(double s, double h, double v, double *w2, double *w1)
{
  double rs = v * s;
  *w2 = 1.0 + rs;
  *w1 = h * rs + 1.0;
  if (*w2 < 0.0) *w2 = 0.0;
  if (*w1 < 0.0) *w1 = 0.0;
}
