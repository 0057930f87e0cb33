#include <cmath>

#include "sim.h"

// Two-population schedule in chromosomes: constant ancestral size, split at
// 3880 with a bottleneck of population 1, refounding of population 1 at 4999
// with slow growth, fast growth of both from 5714 on.
void tennessen(int gen, int *pop, int speed)
{
  if (gen <= 5713)
    pop[0] = 28948;
  else
    pop[0] = (int)trunc(28948.0 * exp(0.0166 * (double)(gen - 5714)));

  if (gen <= 3879)
    pop[1] = 28948;
  else if (gen <= 4998)
    pop[1] = 3722;
  else if (gen <= 5713)
    pop[1] = (int)trunc(2064.0 * exp(0.00307 * (double)(gen - 4999)));
  else
    pop[1] = (int)trunc(18536.0 * exp(0.0195 * (double)(gen - 5714)));

  // Nearest integer, halves up.
  pop[0] = (int)floor((double)pop[0] / (double)speed + 0.5);
  pop[1] = (int)floor((double)pop[1] / (double)speed + 0.5);
}
