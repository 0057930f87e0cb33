// The vector path of the block generator (lib/exact/blockvec.cpp, AVX2 and FMA):
// the binomial's beta draws decide the attempts of Best's gamma method four
// at a time. Every uniform, gamma, beta and split probability is the value
// the scalar routines compute, in the same order of operations, and every
// accept or reject is theirs: the logarithmic test is decided from a fast
// vector log with a certified margin, and by the literal libm test where
// the margin does not decide. A run draws the same values on either path.
//
// Everything here but blockvecok() may be called only when blockvecok() is 1.
#pragma once
#include <cstdint>

#include "lib/exact/block.h"

// 1 when the CPU has AVX2 and FMA and the start-up self-test of the pieces
// below passed; worked out at the first call.
int blockvecok();

// The binomial of blockbinom_t, with the beta draws on the vector path.
int blockvecbinom(int n, double p, blockcur &g);

// The next block of the additive generator, b[0] to b[blocksize - 1], from
// the 124 words before it.
void blockvecgen(uint32_t *b);

// ranbeta_t(a, b) on the block, on the vector path.
double blockvecbeta(double a, double b, blockcur &g);

// For the tools and tests that check the pieces:

// q[i] = (double)r[i] / 2147483647.0 as the vector path divides (two fused
// multiply-adds after a product); n a multiple of 4.
void blockvecquot(const uint32_t *r, int n, double *q);

// The vector log at y[i], and the bound of its error that the decisions
// assume: |logv(y) - ln y| <= blockveclogerr * (|logv(y)| + 1) for y a
// positive normal double; NaN for any other y. n a multiple of 4.
void blockveclog(const double *y, int n, double *out);
extern const double blockveclogerr;

// The verdicts of the vector decisions on attempts (r1[i], r2[i]) of shape
// a > 1: one of the values below; n a multiple of 4. Undecided attempts
// (the rejections that draw one uniform among them) go to the literal test.
enum { blockvecreject = 0, blockvecaccept = 1, blockvecundecided = 2 };
void blockvecdecide(double a, const double *r1, const double *r2, int n, signed char *verdict);
