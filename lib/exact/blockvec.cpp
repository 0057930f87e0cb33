// The vector path: the attempts of Best's gamma method decided four at a
// time with AVX2 and FMA, both gammas of a binomial level in one pass. The
// part of each attempt that does not depend on the shape (its uniforms, g,
// t = (r1 - 0.5)/sqrt(g) and log d) is worked out ahead in a queue; a pass
// then only needs u = t sqrt(c)/e to decide the log test with a certified
// margin, and leaves the few lanes inside the margin to the literal test.
//
// Only the functions marked vec use AVX2 and FMA, and they run only after
// blockvecok() found the CPU able; the rest of this file, and every inline
// routine of the headers (compiled without the mark), is plain x86-64.
// Products and sums are never contracted (-ffp-contract=off). The fused
// multiply-adds written here either give exactly the scalar value (quot)
// or feed only the estimates, whose error bounds count each as one
// rounding.
#include "lib/exact/blockvec.h"

#include "lib/base/fatal.h"
#include "lib/base/seed.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <vector>

#define vec __attribute__((target("avx2,fma")))
// The pieces of a pass, inlined into it.
#define vecinline __attribute__((target("avx2,fma"), always_inline)) inline

namespace
{
const double m31 = 2147483647.0;

// (double)r / (2^31 - 1) for 0 <= r < 2^31, as q = r * (1/m), corrected by
// q += (r - q*m) * (1/m), both fused multiply-adds. The corrected quotient
// equals the correctly rounded one for all 2^31 values of r, as
// bench/benchdiv checks exhaustively (a product by 1/m alone is wrong for
// 9437184 of them).
vecinline __m256d quot(__m256d r)
{
  const __m256d m = _mm256_set1_pd(m31), inv = _mm256_set1_pd(1.0 / m31);
  __m256d q = _mm256_mul_pd(r, inv);
  __m256d rem = _mm256_fnmadd_pd(q, m, r);
  return _mm256_fmadd_pd(rem, inv, q);
}

// The coarse and fine values of four pairs of words (coarse word in the
// low half of each 64-bit lane, fine word in the high half) as doubles:
// the words >> 1, 2^31 - 1 reduced to 0.
vecinline void values(__m256i v, __m256d *cd, __m256d *fd)
{
  const __m256i top = _mm256_set1_epi64x(0x7fffffff);
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000); // 2^52
  const __m256d two52 = _mm256_set1_pd(0x1p52);
  __m256i c = _mm256_and_si256(_mm256_srli_epi64(v, 1), top);
  __m256i f = _mm256_srli_epi64(v, 33);
  c = _mm256_andnot_si256(_mm256_cmpeq_epi64(c, top), c);
  f = _mm256_andnot_si256(_mm256_cmpeq_epi64(f, top), f);
  // Integers below 2^52 to doubles, exactly: placed in the mantissa of 2^52.
  *cd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(c, magic)), two52);
  *fd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(f, magic)), two52);
}

const double drandeps = 0x1p-31 - 0x1p-52;

// Four uniforms of drand2 from four pairs of words, joined as blockjoin
// does.
vecinline __m256d uniforms(__m256i v)
{
  __m256d cd, fd;
  values(v, &cd, &fd);
  return _mm256_add_pd(quot(cd), _mm256_mul_pd(_mm256_set1_pd(drandeps), quot(fd)));
}

// The same uniforms within 5.1 rho (rho = 2^-53): (c + eps f) (1/m) with
// two roundings, against blockjoin's own two: for the estimates only.
vecinline __m256d nearuniforms(__m256i v)
{
  __m256d cd, fd;
  values(v, &cd, &fd);
  return _mm256_mul_pd(_mm256_fmadd_pd(fd, _mm256_set1_pd(drandeps), cd),
                       _mm256_set1_pd(1.0 / m31));
}

// Estrin's scheme for c[0] + c[1] x + ... + c[7] x^7: three levels of
// fused multiply-adds instead of seven in a row.
vecinline __m256d k4(double v) { return _mm256_set1_pd(v); }

vecinline __m256d poly7(__m256d x, const double (&c)[8])
{
  __m256d x2 = _mm256_mul_pd(x, x);
  __m256d a0 = _mm256_fmadd_pd(k4(c[1]), x, k4(c[0])), a1 = _mm256_fmadd_pd(k4(c[3]), x, k4(c[2]));
  __m256d a2 = _mm256_fmadd_pd(k4(c[5]), x, k4(c[4])), a3 = _mm256_fmadd_pd(k4(c[7]), x, k4(c[6]));
  __m256d b0 = _mm256_fmadd_pd(a1, x2, a0), b1 = _mm256_fmadd_pd(a3, x2, a2);
  return _mm256_fmadd_pd(b1, _mm256_mul_pd(x2, x2), b0);
}

// The same for c[0] + ... + c[11] x^11.
vecinline __m256d poly11(__m256d x, const double (&c)[12])
{
  __m256d x2 = _mm256_mul_pd(x, x);
  __m256d x4 = _mm256_mul_pd(x2, x2);
  __m256d a0 = _mm256_fmadd_pd(k4(c[1]), x, k4(c[0])), a1 = _mm256_fmadd_pd(k4(c[3]), x, k4(c[2]));
  __m256d a2 = _mm256_fmadd_pd(k4(c[5]), x, k4(c[4])), a3 = _mm256_fmadd_pd(k4(c[7]), x, k4(c[6]));
  __m256d a4 = _mm256_fmadd_pd(k4(c[9]), x, k4(c[8])),
          a5 = _mm256_fmadd_pd(k4(c[11]), x, k4(c[10]));
  __m256d b0 = _mm256_fmadd_pd(a1, x2, a0), b1 = _mm256_fmadd_pd(a3, x2, a2);
  __m256d b2 = _mm256_fmadd_pd(a5, x2, a4);
  __m256d c0 = _mm256_fmadd_pd(b1, x4, b0);
  return _mm256_fmadd_pd(b2, _mm256_mul_pd(x4, x4), c0);
}

// The vector log. y = 2^k * m0 with m0 in [1, 2); c_j = 9/8 + j/4 is the
// centre of the quarter [1 + j/4, 1 + (j+1)/4) that holds m0, and
//   ln y = k ln 2 + T*_j + log1p(r*),  T*_j = -ln(ic_j),  r* = m0 ic_j - 1,
// exactly, for any double ic_j; ic_j = fl(1/c_j) and T_j = -log(ic_j) by
// libm, worked out once (ictab, lntab). |m0/c_j - 1| <= 1/9, so
// |r*| <= 1/9 + 2^-52 < 0.1112. log1p is its Taylor polynomial of degree 8,
// r (1 - r/2 + ... - r^7/8).
//
// Error bound, with rho = 2^-53 and libm's log within 4 ulp, that is within
// eta = 2^-50 relative (4 ulp(z) <= 2^-50 |z|):
//   series tail      |r|^9 / (9 (1 - |r|))                     <= 3.3e-10
//   coefficients rounded, and Estrin's at most 7 roundings a term:
//                    8 rho * sum |r|^k / k                     <= 1 rho
//   r = fl(r*):      |log1p(r) - log1p(r*)| <= 1.13 rho |r*|   <= 0.13 rho
//   T_j from libm:   eta |T*_j| <= 2^-50 * 0.63                  = 5.1 rho
//   fl(ln 2) times k:  rho |k| ln 2 <= rho (|res| + 0.75)
//   hi = fl(k ln2 + T_j), res = fl(hi + p):  rho (|res| + 0.12) + rho |res|
// in all below 3.3e-10 + 8 rho + 3 rho |res| < 2^-31 (1 + |res|), where res
// is the returned value: logerr = 2^-30 keeps a factor 2 over it.
// Also returns 2^-k, an upper bound of 1/y.
const double logerr = 0x1p-30;
constexpr double logc[8] = {1.0, -1.0 / 2, 1.0 / 3, -1.0 / 4, 1.0 / 5, -1.0 / 6, 1.0 / 7, -1.0 / 8};

// t[j] in each lane, j from the sign bits of lo (low bit) and hi.
vecinline __m256d pick4(const double *t, __m256d lo, __m256d hi)
{
  __m256d a = _mm256_blendv_pd(_mm256_set1_pd(t[0]), _mm256_set1_pd(t[1]), lo);
  __m256d b = _mm256_blendv_pd(_mm256_set1_pd(t[2]), _mm256_set1_pd(t[3]), lo);
  return _mm256_blendv_pd(a, b, hi);
}

template <bool guard> vecinline __m256d logv(__m256d y, __m256d *inv)
{
  const __m256i expo = _mm256_set1_epi64x(0x7ff0000000000000);
  const __m256i one = _mm256_set1_epi64x(0x3ff0000000000000);
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
  __m256i iy = _mm256_castpd_si256(y);
  // k: the biased exponent as a double, exactly, less the bias; 2^-k from
  // the exponent's bits.
  __m256d k = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(iy, 52), magic)),
                            _mm256_set1_pd(0x1p52 + 1023.0));
  __m256i ey = _mm256_and_si256(iy, expo);
  *inv = _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_set1_epi64x(0x7fe0000000000000), ey));
  __m256d m0 = _mm256_castsi256_pd(_mm256_or_si256(_mm256_andnot_si256(expo, iy), one));
  // The quarter j from the two top bits of the mantissa, moved to the sign
  // bit that the blends read.
  __m256d hi2 = _mm256_castsi256_pd(_mm256_slli_epi64(iy, 12));
  __m256d lo2 = _mm256_castsi256_pd(_mm256_slli_epi64(iy, 13));
  __m256d ic = pick4(exact.ictab, lo2, hi2), tj = pick4(exact.lntab, lo2, hi2);
  __m256d r = _mm256_fmsub_pd(m0, ic, _mm256_set1_pd(1.0));
  __m256d p = _mm256_mul_pd(poly7(r, logc), r);
  __m256d hi = _mm256_fmadd_pd(k, _mm256_set1_pd(0x1.62e42fefa39efp-1), tj);
  __m256d res = _mm256_add_pd(hi, p);
  if (!guard) return res;
  // Not a positive normal double (0, subnormal, infinite, NaN): NaN, which
  // decides nothing. (Callers that screen y themselves skip this.)
  __m256d ok = _mm256_and_pd(_mm256_cmp_pd(y, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ),
                             _mm256_cmp_pd(y, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
  return _mm256_blendv_pd(_mm256_set1_pd(NAN), res, ok);
}

// The values of four attempts as the lanes of a pass take them from the
// queue: slots slot to slot + 3, or with order (0, 1, 1, 2).
struct attempts4 {
  __m256d r1, g, t, l;
};

// The part of four attempts that does not depend on the shape: r1 and
// g = r1 - r1^2 exactly as randev1try forms them, t = (r1 - 0.5)/sqrt(g),
// and L = logv(d) with d = 64 r2 r2 g g g formed as randev1try does. r2
// may be the near uniform: d is then within 16.1 rho of the literal d, and
// L within 16.1 rho more of ln d, well inside logerr's factor 2.
vecinline attempts4 prepare(__m256d r1, __m256d r2)
{
  __m256d g = _mm256_sub_pd(r1, _mm256_mul_pd(r1, r1));
  __m256d t = _mm256_div_pd(_mm256_sub_pd(r1, _mm256_set1_pd(0.5)), _mm256_sqrt_pd(g));
  __m256d d = _mm256_mul_pd(_mm256_set1_pd(64.0), r2);
  d = _mm256_mul_pd(d, r2);
  d = _mm256_mul_pd(d, g);
  d = _mm256_mul_pd(d, g);
  d = _mm256_mul_pd(d, g);
  __m256d unused;
  return {r1, g, t, logv<true>(d, &unused)};
}

// The attempts ahead of the cursor in one binomial draw, one slot per
// attempt: slot i starts at cursor position base + 4i (two uniforms per
// slot), and slot head at the cursor. A fill reads from base and tail
// alone, never from the cursor, so it does not wait for the decisions that
// move the cursor. A rejection that draws one uniform breaks the spacing,
// and the queue starts again.
//
// The positions (qpos) are kept apart from the slots and the cursor is a
// local copy whose address is never taken, so that both stay in registers:
// the vector stores into the slots may alias any memory, and would make
// the compiler reload anything kept there.
const int qcap = 64;
struct vqueue {
  alignas(32) double r1[qcap], g[qcap], t[qcap], l[qcap];
};
struct qpos {
  int head, tail; // slots head to tail - 1 are filled
  int base;
};

// The queue started again at position pos.
inline qpos restart(int pos) { return {0, 0, pos}; }

// blockcur::need on a copy of the cursor.
inline void need(blockcur &cur, int k)
{
  blockcheck(k <= blockneed);
  if (cur.left() < k) {
    blockcur c = cur;
    blockrefillearly(c);
    cur = c;
  }
}

// Fills four more slots; returns their values.
vecinline attempts4 fill4(vqueue &q, qpos &x, blockcur &cur)
{
  if (x.tail + 4 > qcap) {
    int n = x.tail - x.head;
    for (double *a : {q.r1, q.g, q.t, q.l})
      for (int i = 0; i < n; ++i)
        a[i] = a[x.head + i];
    x.base += 4 * x.head;
    x.head = 0;
    x.tail = n;
  }
  int end = x.base + 4 * x.tail + 16;
  if (end > blocksize) { // a new block, early
    int pos = cur.pos;
    need(cur, end - pos);
    x.base += cur.pos - pos;
    end = x.base + 4 * x.tail + 16;
  }
  const __m256i *p = (const __m256i *)(cur.w + end - 16);
  __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
  // Lanes come out in attempt order 0, 2, 1, 3; the permute puts them in
  // order.
  __m256d r1 = uniforms(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8));
  __m256d r2 = nearuniforms(_mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8));
  attempts4 s = prepare(r1, r2);
  _mm256_storeu_pd(q.r1 + x.tail, s.r1);
  _mm256_storeu_pd(q.g + x.tail, s.g);
  _mm256_storeu_pd(q.t + x.tail, s.t);
  _mm256_storeu_pd(q.l + x.tail, s.l);
  x.tail += 4;
  return s;
}

// The constants of one gamma shape a > 1: e = a - 1 and c = 3a - 0.75 as
// randev1_t forms them, and sqrt(c)/e.
struct shape {
  double e, c, k1;
};

vecinline shape mkshape(double a)
{
  double e = a - 1.0;
  double c = 3.0 * a - 0.75;
  return {e, c, _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(c))) / e};
}

// The constants of the shapes drawn lately, by shape (exact.shapes): a run
// draws a few dozen shapes over and over (the levels of its two population
// sizes), and a hit spares the square root and the division on the way to
// the level's first decisions. An entry holds the constants as mkshape
// forms them, so a hit gives the same values.
const int shapeslots = sizeof exact.shapes / sizeof exact.shapes[0];

vecinline shape cachedshape(double a)
{
  if (!(a < 0x1p31)) return mkshape(a); // not a level's shape
  exactshape &z = exact.shapes[(unsigned)(long)a % shapeslots];
  if (z.a != a) {
    shape s = mkshape(a);
    z = {a, s.e, s.c, s.k1};
  }
  return {z.e, z.c, z.k1};
}

// The constants of four lanes: lanes 0 and 1 of shape s, 2 and 3 of t.
struct lanes {
  __m256d e, c, k1, e2;
  __m256d m0; // 2^-29 + 2^-48 2e (1/4 + 1): the series margin's part that
              // bounds 2^-29 + 2^-48 2e (|u| + 1) for |u| < 1/4
};

vecinline __m256d pair2(double x, double y)
{
  return _mm256_blend_pd(_mm256_set1_pd(x), _mm256_set1_pd(y), 0xc);
}

vecinline lanes mklanes(const shape &s, const shape &t)
{
  __m256d e = pair2(s.e, t.e), e2 = _mm256_add_pd(e, e);
  return {e, pair2(s.c, t.c), pair2(s.k1, t.k1), e2,
          _mm256_fmadd_pd(_mm256_set1_pd(0x1p-48 * 1.25), e2, _mm256_set1_pd(0x1p-29))};
}

vecinline attempts4 take4(const vqueue &q, int slot)
{
  return {_mm256_loadu_pd(q.r1 + slot), _mm256_loadu_pd(q.g + slot), _mm256_loadu_pd(q.t + slot),
          _mm256_loadu_pd(q.l + slot)};
}

vecinline __m256d load0112(const double *p) { return _mm256_loadu2_m128d(p + 1, p); }

vecinline __m256d p0112(__m256d v) { return _mm256_permute4x64_pd(v, 0x94); }

vecinline attempts4 take0112(const vqueue &q, int slot)
{
  return {load0112(q.r1 + slot), load0112(q.g + slot), load0112(q.t + slot), load0112(q.l + slot)};
}

// The decisions of the attempts of four slots: bits of the lanes certified
// to accept, and of the lanes left to the literal test (its log test too
// close to call, or a rejection that draws one uniform); the other lanes
// reject.
//
// The literal attempt rejects at once when x <= 0, accepts when the
// squeeze d < fl(fl(-2f f)/x) + 1 holds or when Ll < 2s, Ll = log(d),
// s = fl(fl(e Lq) - f), Lq = log(fl(x/e)) by libm. Both sides are aimed at
// here without forming f: with v = f/e, the log test is ln d < R,
//   R = 2e (ln(1 + v) - v) = -2e v^2 Q(v),  Q(v) = sum (-1)^k v^k / (k+2),
// and u = fl(t fl(sqrt(c)/e)) = v (1 + theta), |theta| <= 8 rho (t,
// sqrt(c)/e and their product against f/e: two or three roundings each).
// D estimates ln d - R, and the lane is decided when |D| > margin, the
// margin a bound of |(Ll - 2s) - D|: D < -margin proves that the literal
// attempt accepts, D > margin that it rejects. With eta and rho as at
// logv, beta = logerr and L = logv(d):
//  - left side: |Ll - L| <= (eta + beta)(1 + beta)(|L| + 1).
//  - literal right side: x = fl(e + f), fl(x/e), libm's log, the product by
//    e and the difference with f put 2s within 2e (eta + rho)(1.34 |u| + 1)
//    of R for |u| < 1/4, within 2e (1.01 beta (|Lq'| + 1) + 3 rho) below.
//  - the squeeze lies inside the log region: 1 - 2f^2/x <= exp(R), since
//    ln(1 + v) >= v / (1 + v); with the squeeze's own roundings its
//    computed test never accepts where ln d > R + 6 rho.
// For |u| < 1/4 (the series; 1 + v > 0, so x > 0): D = fl(L + A Q11(u)),
// A = fl(2e fl(u u)), Q11 the series to u^11 by Estrin. Its tail is below
// |u|^12 / (14 (1 - |u|)) <= 5.7e-9 and Q(v) >= 0.416; the roundings of A
// and Q11 and u against v add 40 rho relative: |D - (L - R)| <=
// 2^-25 |A Q11| + rho (|L| + |A Q11|).
// Otherwise (the log): q = fl(1 + u), Lq' = logv(q), w = fl(Lq' - u),
// D = fl(L - 2e w). q >= 2^-30 makes 1 + v > 0, so x > 0 (lanes below are
// left to the literal test); then |ln(1 + u) - ln(1 + v)| <= 8.03 rho |u|
// 2^-k with 2^-k >= 1/q from q's exponent, q adds 1.01 rho, and w, D one
// rounding each: |D - (L - R)| <= 2e (beta (|Lq'| + 1) + 9.1 rho |u|
// (2^-k + 1) + 2.1 rho |w|) + rho |L|.
// Margins, which cover the sums above with room to spare (logv's own error
// is below half of logerr; eta, 6 rho and each rho term are far below the
// beta or 2^-25 terms they ride on):
//   series  2^-24 |A Q11| + 2^-29 (|L| + 1) + 2^-48 2e (|u| + 1)
//   log     2^-29 (|L| + 1 + 2e (|Lq'| + |w| + 1 + |u| (2^-k + 1)))
constexpr double qcoef[12] = {1.0 / 2, -1.0 / 3, 1.0 / 4,  -1.0 / 5,  1.0 / 6,  -1.0 / 7,
                              1.0 / 8, -1.0 / 9, 1.0 / 10, -1.0 / 11, 1.0 / 12, -1.0 / 13};

vecinline void decide(const lanes &s, const attempts4 &a, int *acc, int *bad)
{
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
  __m256d t = a.t, l = a.l;
  __m256d u = _mm256_mul_pd(t, s.k1);
  __m256d au = _mm256_andnot_pd(sign, u);
  __m256d diff, margin, ok;
  int far = _mm256_movemask_pd(_mm256_cmp_pd(au, _mm256_set1_pd(0.25), _CMP_NLT_UQ));
  if (!far) {
    __m256d au2 = _mm256_mul_pd(s.e2, _mm256_mul_pd(u, u)), q11 = poly11(u, qcoef);
    diff = _mm256_fmadd_pd(au2, q11, l);
    margin =
        _mm256_fmadd_pd(_mm256_set1_pd(0x1p-24), _mm256_mul_pd(au2, q11),
                        _mm256_fmadd_pd(_mm256_set1_pd(0x1p-29), _mm256_andnot_pd(sign, l), s.m0));
    ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  } else {
    __m256d qv = _mm256_add_pd(one, u);
    __m256d inv;
    __m256d lq = logv<false>(qv, &inv); // lanes with q < 2^-30 are left anyway
    __m256d w = _mm256_sub_pd(lq, u);
    diff = _mm256_fnmadd_pd(s.e2, w, l);
    __m256d br = _mm256_add_pd(_mm256_add_pd(_mm256_andnot_pd(sign, lq), _mm256_andnot_pd(sign, w)),
                               _mm256_fmadd_pd(au, _mm256_add_pd(inv, one), one));
    __m256d al1 = _mm256_add_pd(_mm256_andnot_pd(sign, l), one);
    margin = _mm256_mul_pd(_mm256_set1_pd(0x1p-29), _mm256_fmadd_pd(s.e2, br, al1));
    ok = _mm256_cmp_pd(qv, _mm256_set1_pd(0x1p-30), _CMP_GE_OQ);
  }
  __m256d yes = _mm256_cmp_pd(diff, _mm256_sub_pd(_mm256_setzero_pd(), margin), _CMP_LT_OQ);
  __m256d no = _mm256_cmp_pd(diff, margin, _CMP_GT_OQ);
  int mo = _mm256_movemask_pd(ok), my = _mm256_movemask_pd(yes), mn = _mm256_movemask_pd(no);
  *acc = my & mo;
  *bad = ~((my | mn) & mo) & 15;
}

// The gamma values of four attempts, as randev1try forms them: started
// with the decisions, so that the accepted one is ready when they are.
vecinline __m256d gammas(const lanes &s, const attempts4 &a)
{
  __m256d f = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_div_pd(s.c, a.g)),
                            _mm256_sub_pd(a.r1, _mm256_set1_pd(0.5)));
  return _mm256_add_pd(s.e, f);
}

// Moves the cursor and the queue past k slots.
inline void pass(qpos &x, blockcur &cur, int k)
{
  x.head += k;
  cur.skip(4 * k);
}

// One attempt the literal way at the cursor; returns 1 and sets *v when it
// accepts. The queue follows: one slot on, or empty after a rejection that
// drew one uniform.
inline int literal(const shape &s, qpos &x, blockcur &cur, double *v)
{
  blockcur c = cur;
  int pos = c.pos;
  blockcuruni<blockcur> u{c};
  int acc = randev1try(s.e, s.c, u, v);
  // Two uniforms across a block's end, or one: start again.
  x = c.pos == pos + 4 ? qpos{x.head + 1, x.tail, x.base} : restart(c.pos);
  cur = c;
  return acc;
}

// How a first pass settles a level, by its bits acc | bad << 4: 0 when it
// does not, otherwise j + 4 i for A settled at lane i and B at lane j
// (the level then uses j slots). A settles at the first of its lanes 0
// and 1 that does not reject, when that one accepts; B at the first of its
// lanes after A's slot, when that one accepts.
struct settletable {
  unsigned char v[256];
};

constexpr settletable mksettle()
{
  settletable t{};
  for (int acc = 0; acc < 16; ++acc)
    for (int bad = 0; bad < 16; ++bad) {
      int s = acc | bad, i = s & 1 ? 0 : s & 2 ? 1 : -1, j = -1;
      if ((acc & bad) || i < 0 || !(acc >> i & 1)) continue;
      for (int l = 3; l >= 2 + i; --l)
        if (s >> l & 1) j = l;
      if (j < 0 || !(acc >> j & 1)) continue;
      t.v[acc | bad << 4] = (unsigned char)(j + 4 * i);
    }
  return t;
}
constexpr settletable settle = mksettle();

// The lanes of the first passes of the levels drawn lately, by their
// shapes (exact.levels; a run draws a few dozen levels over and over): the
// same values as mklanes forms, without the square roots and divisions and
// the work of setting them out.
const int levelslots = sizeof exact.levels / sizeof exact.levels[0];

// An entry's five rows of four doubles are the five lanes of struct lanes,
// in order; __m256d may alias doubles.
static_assert(sizeof(lanes) == 5 * 4 * sizeof(double));

vecinline const lanes &levellanes(double a, double b)
{
  double key = a + b < 0x1p31 ? a + b : 0.0; // beyond a level's shapes: one slot
  exactlevel &z = exact.levels[(unsigned)(long)key % levelslots];
  lanes &l = *reinterpret_cast<lanes *>(z.e);
  if (!(z.a == a && z.b == b)) {
    l = mklanes(cachedshape(a), cachedshape(b));
    z.a = a;
    z.b = b;
  }
  return l;
}

// The beta deviate xa / (xa + xb) of ranbeta_t with both shapes above 1;
// lev counts the binomial's levels. A pass decides gamma A's attempts at
// slots 0 and 1 together with gamma B's at slots 1 and 2 (B starts right
// after A's accepted attempt), which settles four levels in five; once A
// is drawn, a pass decides four of B's.
// The first lane that does not reject settles a gamma; a lane left to the
// literal test is drawn the literal way at its place, and the next pass
// starts after it.
vecinline double vbeta(double a, double b, vqueue &q, qpos &x, blockcur &cur, int &lev)
{
  bool first = true;
  const lanes &ab = levellanes(a, b);
  alignas(32) double xs[4];
  // Slots kept ahead for the next levels, none at the last level
  // (n = a + b - 1 <= 101 leaves at most 50 trials).
  int ahead = a + b <= 102.0 ? 0 : 8;
  double xa = 0.0, xb = 0.0;
  int k = 0; // gammas drawn
  while (k == 0) {
    attempts4 t;
    if (x.tail == x.head) {
      // An empty queue (a binomial's first level): the first pass takes the
      // slots just made from the registers, without waiting for the stores.
      attempts4 s = fill4(q, x, cur);
      t = {p0112(s.r1), p0112(s.g), p0112(s.t), p0112(s.l)};
    } else {
      while (x.tail - x.head < 4)
        fill4(q, x, cur);
      t = take0112(q, x.head);
    }
    _mm256_store_pd(xs, gammas(ab, t));
    int acc, bad;
    decide(ab, t, &acc, &bad);
    // The next slots are filled after the decisions: in program order
    // behind them, the fill's long chain does not hold them up. After a
    // level's first pass, four slots in three levels of four (a level uses
    // 2.76 on average): a branch on the queue's length would be a coin
    // toss. That schedule outruns the levels' use, so it fills only while
    // the queue holds fewer than ahead + 4 slots (almost always): a fill
    // reads 16 values past the queue's, and a block made early keeps only
    // blockneed values in reach. The first pass settles about 81 % of
    // levels; a settled level moves on by the table, without the branches
    // on its pattern, which the predictor would miss at about half the
    // levels.
    if (first) {
      first = false;
      if (ahead && (++lev & 3) && x.tail - x.head < ahead + 4) fill4(q, x, cur);
      int code = settle.v[acc | bad << 4];
      if (code) {
        int i = code >> 2, j = code & 3;
        pass(x, cur, j);
        return xs[i] / (xs[i] + xs[j]);
      }
    } else if (x.tail - x.head < ahead + 3) {
      fill4(q, x, cur);
    }
    int stop = (acc | bad) & 3;
    if (stop == 0) { // two rejections of A
      pass(x, cur, 2);
      continue;
    }
    int i = __builtin_ctz((unsigned)stop);
    if (bad >> i & 1) {
      pass(x, cur, i);
      k = literal(cachedshape(a), x, cur, &xa);
      continue;
    }
    k = 1;
    // B's attempts from slot i + 1 to 2 are lanes 2 + i to 3.
    int stopb = (acc | bad) >> (2 + i);
    xa = xs[i];
    if (stopb == 0) {
      pass(x, cur, 3);
      break;
    }
    int j = 2 + i + __builtin_ctz((unsigned)stopb);
    pass(x, cur, j - 1);
    if (bad >> j & 1) {
      k += literal(cachedshape(b), x, cur, &xb);
      break;
    }
    xb = xs[j];
    pass(x, cur, 1);
    return xa / (xa + xb);
  }
  shape sb = cachedshape(b);
  lanes bb = mklanes(sb, sb);
  while (k == 1) {
    while (x.tail - x.head < 4)
      fill4(q, x, cur);
    attempts4 t = take4(q, x.head);
    _mm256_store_pd(xs, gammas(bb, t));
    int acc, bad;
    decide(bb, t, &acc, &bad);
    if (x.tail - x.head < ahead + 4) fill4(q, x, cur);
    int stop = acc | bad;
    if (stop == 0) { // four rejections
      pass(x, cur, 4);
      continue;
    }
    int j = __builtin_ctz((unsigned)stop);
    pass(x, cur, j);
    if (bad >> j & 1) {
      k += literal(sb, x, cur, &xb);
      continue;
    }
    xb = xs[j];
    pass(x, cur, 1);
    k = 2;
  }
  return xa / (xa + xb);
}

struct vecbeta {
  vqueue &q;
  qpos &x;
  blockcur &g;
  int &lev;
  vec double operator()(double a, double b) const
  {
    // The split only draws shapes of 26 and more; any other goes the
    // literal way, with ranbeta_t's checks.
    if (!(a > 1.0 && b > 1.0)) {
      blockcur c = g;
      blockcuruni<blockcur> u{c};
      double v = ranbeta_t(a, b, u);
      g = c;
      x = restart(g.pos);
      return v;
    }
    return vbeta(a, b, q, x, g, lev);
  }
};

// The trials of blockb1_t, four at a time: each trial's uniform is formed
// exactly as blockjoin forms it (the quotients by quot) and compared with
// p, so that nothing waits for p but the comparisons (a binomial's last p
// comes from its last level's beta value, at the end of its longest
// chain). A last group of fewer than four is loaded masked, so that it
// reads nothing past the block.
vec int vtrials(int n, double p, blockcur &g)
{
  const __m256d pv = _mm256_set1_pd(p);
  const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
  __m256i count = _mm256_setzero_si256();
  for (int i = 0; i < n;) {
    g.fill();
    int take = std::min(n - i, g.left() / 2), t = 0;
    const uint32_t *w = g.w + g.pos;
    for (; t + 4 <= take; t += 4) {
      __m256d u = uniforms(_mm256_loadu_si256((const __m256i *)(w + 2 * t)));
      count = _mm256_sub_epi64(count, _mm256_castpd_si256(_mm256_cmp_pd(u, pv, _CMP_LE_OQ)));
    }
    if (t < take) {
      __m256i in = _mm256_cmpgt_epi64(_mm256_set1_epi64x(take - t), lane);
      __m256d u = uniforms(_mm256_maskload_epi64((const long long *)(w + 2 * t), in));
      __m256i yes = _mm256_and_si256(in, _mm256_castpd_si256(_mm256_cmp_pd(u, pv, _CMP_LE_OQ)));
      count = _mm256_sub_epi64(count, yes);
    }
    g.skip(2 * take);
    i += take;
  }
  __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
  return (int)(_mm_cvtsi128_si64(s2) + _mm_extract_epi64(s2, 1));
}

struct vectrials {
  blockcur &g;
  vec int operator()(int k, double q) const
  {
    blockcur c = g;
    k = vtrials(k, q, c);
    g = c;
    return k;
  }
};

// Flattened: the split loop, the passes and the fills in one function, on a
// copy of the cursor.
__attribute__((target("avx2,fma"), flatten)) int vbinom(int n, double p, blockcur &g)
{
  blockcur c = g;
  vqueue q;
  qpos x = restart(c.pos);
  int lev = 0;
  int k = ranbinom_split(n, p, vecbeta{q, x, c, lev}, vectrials{c});
  g = c;
  return k;
}

// The additive generator b[k] = b[k - 3] + b[k - 31], squared twice as a
// shift operator: (1 - S^3 - S^31)(1 + S^3 + S^31) = 1 - S^6 - 2 S^34 -
// S^62, and again, so that
//   b[k] = b[k-12] + 4 b[k-40] + 6 b[k-68] + 4 b[k-96] + b[k-124] (mod 2^32),
// whose shortest lag (12) lets eight words be made at once. Made as two
// halves of four: the low half adds the words 12 back (the high half of
// the chunk two before), the high half the low half of the chunk before,
// so that each sum waits for one addition only; the other four terms do
// not depend on the words just made.
vec void vecwords(uint32_t *b)
{
  __m128i h2 = _mm_loadu_si128((const __m128i *)(b - 12)); // high half, chunk two back
  __m128i l1 = _mm_loadu_si128((const __m128i *)(b - 8));  // low half, chunk before
  __m128i h1 = _mm_loadu_si128((const __m128i *)(b - 4));
  for (int k = 0; k < blocksize; k += 8) {
    __m256i w40 = _mm256_loadu_si256((const __m256i *)(b + k - 40));
    __m256i w68 = _mm256_loadu_si256((const __m256i *)(b + k - 68));
    __m256i w96 = _mm256_loadu_si256((const __m256i *)(b + k - 96));
    __m256i w124 = _mm256_loadu_si256((const __m256i *)(b + k - 124));
    __m256i four = _mm256_slli_epi32(_mm256_add_epi32(w40, w96), 2);
    __m256i six = _mm256_add_epi32(_mm256_slli_epi32(w68, 2), _mm256_slli_epi32(w68, 1));
    __m256i rest = _mm256_add_epi32(w124, _mm256_add_epi32(four, six));
    __m128i lo = _mm_add_epi32(h2, _mm256_castsi256_si128(rest));
    __m128i hi = _mm_add_epi32(l1, _mm256_extracti128_si256(rest, 1));
    // One store of the eight words: the loads above (eight words each)
    // wait less for stores than when each half was stored on its own.
    _mm256_storeu_si256((__m256i *)(b + k), _mm256_set_m128i(hi, lo));
    h2 = h1;
    l1 = lo;
    h1 = hi;
  }
}

vec void quotn(const uint32_t *r, int n, double *q)
{
  for (int i = 0; i < n; i += 4) {
    __m128i v = _mm_loadu_si128((const __m128i *)(r + i));
    __m256i w = _mm256_cvtepu32_epi64(v);
    __m256d d = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(w, _mm256_set1_epi64x(0x4330000000000000))),
        _mm256_set1_pd(0x1p52));
    _mm256_storeu_pd(q + i, quot(d));
  }
}

vec void logn(const double *y, int n, double *out)
{
  __m256d inv;
  for (int i = 0; i < n; i += 4)
    _mm256_storeu_pd(out + i, logv<true>(_mm256_loadu_pd(y + i), &inv));
}

vec void deciden(double a, const double *r1, const double *r2, int n, signed char *v)
{
  shape s = mkshape(a);
  lanes ss = mklanes(s, s);
  for (int i = 0; i < n; i += 4) {
    int acc, bad;
    decide(ss, prepare(_mm256_loadu_pd(r1 + i), _mm256_loadu_pd(r2 + i)), &acc, &bad);
    for (int l = 0; l < 4; ++l)
      v[i + l] = (signed char)(acc >> l & 1   ? blockvecaccept
                               : bad >> l & 1 ? blockvecundecided
                                              : blockvecreject);
  }
}

// Tables of logv, then the start-up self-test of the pieces against the
// scalar routines and libm: quotients, logs within the bound assumed of
// both, and decisions agreeing with the literal test.
int selftest()
{
  for (int j = 0; j < 4; ++j) {
    exact.ictab[j] = 1.0 / (1.125 + 0.25 * j);
    exact.lntab[j] = -log(exact.ictab[j]);
  }
  exact.tables = 1;
  uint64_t z = 20261222;
  const int n = 4096;
  std::vector<uint32_t> rv(n);
  std::vector<double> qv(n), yv(n), lyv(n), r1v(n), r2v(n);
  std::vector<signed char> vv(n);
  uint32_t *r = rv.data();
  double *q = qv.data(), *y = yv.data(), *ly = lyv.data(), *r1 = r1v.data(), *r2 = r2v.data();
  signed char *v = vv.data();
  for (int i = 0; i < n; ++i)
    r[i] = i < 64    ? (uint32_t)i
           : i < 128 ? 2147483647u - (uint32_t)(i - 64)
                     : (uint32_t)(splitmix64(z) >> 33);
  quotn(r, n, q);
  for (int i = 0; i < n; ++i)
    if (q[i] != (double)r[i] / m31) return 0;
  // Logs across the exponents, and near 1 and the quarters' ends.
  for (int i = 0; i < n; ++i) {
    uint64_t b = splitmix64(z);
    if (i % 4 == 0)
      y[i] = ldexp(1.0 + (double)(b >> 12) * 0x1p-52, (int)(b % 2044) - 1021);
    else if (i % 4 == 1)
      y[i] = 1.0 + ((double)(b >> 40) - 0x1p23) * 0x1p-52;
    else if (i % 4 == 2)
      y[i] = (1.0 + 0.25 * (double)(b % 5)) * (1.0 + ((double)(b >> 50) - 0x1p13) * 0x1p-52);
    else
      y[i] = (double)(b >> 11) * 0x1p-53 * 4.0;
  }
  logn(y, n, ly);
  for (int i = 0; i < n; ++i) {
    double l = log(y[i]);
    if (!(fabs(ly[i] - l) <= blockveclogerr * (fabs(ly[i]) + 1.0) + 0x1p-50 * fabs(l))) return 0;
  }
  // Decisions at shapes of every size against the literal test.
  const double shapes[] = {26.0, 27.0, 51.0, 700.0, 14475.0, 600026.0};
  for (double a : shapes) {
    for (int i = 0; i < n; ++i) {
      r1[i] = (double)(splitmix64(z) >> 11) * 0x1p-53;
      r2[i] = (double)(splitmix64(z) >> 11) * 0x1p-53;
    }
    deciden(a, r1, r2, n, v);
    for (int i = 0; i < n; ++i) {
      int lit = randev1verdict(a, r1[i], r2[i]);
      if (v[i] != blockvecundecided && (lit < 0 || v[i] != lit)) return 0;
    }
  }
  return 1;
}
} // namespace

const double blockveclogerr = logerr;

int blockvecok()
{
  int &ok = exact.vecok;
  if (ok < 0) ok = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && selftest();
  return ok;
}

void blockvecgen(uint32_t *b) { vecwords(b); }

int blockvecbinom(int n, double p, blockcur &g)
{
  blockcheck(exact.tables);
  return vbinom(n, p, g);
}

double blockvecbeta(double a, double b, blockcur &g)
{
  blockcheck(exact.tables);
  blockcur c = g;
  vqueue q;
  qpos x = restart(c.pos);
  int lev = 0;
  double v = vecbeta{q, x, c, lev}(a, b);
  g = c;
  return v;
}

void blockvecquot(const uint32_t *r, int n, double *q)
{
  blockcheck(n % 4 == 0);
  quotn(r, n, q);
}

void blockveclog(const double *y, int n, double *out)
{
  blockcheck(exact.tables && n % 4 == 0);
  logn(y, n, out);
}

void blockvecdecide(double a, const double *r1, const double *r2, int n, signed char *verdict)
{
  blockcheck(exact.tables && n % 4 == 0);
  deciden(a, r1, r2, n, verdict);
}
