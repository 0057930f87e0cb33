// A distribution of fitness effects (DFE): every new mutation draws its own
// selection coefficient s and dominance h at birth from one of the DFE's
// mutation types, and keeps them. Read from a YAML file in the vocabulary of
// the field's catalogues of published DFEs:
//
//   mutation_types:
//     - proportion: 0.3
//       distribution_type: f
//       distribution_args: [0]
//       dominance_coeff: 0.5
//     - proportion: 0.7
//       distribution_type: g        # mean, shape
//       distribution_args: [-0.01314833, 0.186]
//       dominance_coeff_list: [0.1, 0.5]
//       dominance_coeff_breaks: [-0.01]
//   classes: [1e-4, 1e-3, 1e-2, 1e-1] # optional: the |s| edges of the statistics' classes
//
// A file may also carry id, description and citations, as the catalogues'
// entries do: checked for their types and otherwise ignored.
//
// Also the classes of s that the statistics are split by and each class's
// expected share of new mutations.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// The distribution of s of a mutation type, by its code in the file and its
// distribution_args:
enum {
  dfefixed,       // f [s]: s itself
  dfegamma,       // g [mean, shape]: gamma of that mean and shape; a negative
                  //   mean is the gamma of |mean| reflected to negative s
  dfeexponential, // e [mean]: exponential; a negative mean reflected
  dfenormal,      // n [mean, sd]
  dfeuniform,     // u [low, high]: uniform on [low, high)
  dfelogpos,      // lp [meanlog, sdlog]: s = X, log X normal
  dfelogneg,      // ln [meanlog, sdlog]: s = -X, log X normal
};

struct dfetype {
  double proportion;
  // The proportions summed up to and including this type: dfedraw takes the
  // first type whose upto is above its uniform. The last type of positive
  // proportion, and any after it, have exactly 1, so that the rounding of
  // the sum never chooses a type of proportion 0.
  double upto;
  int dist;                 // dfefixed, ...
  std::vector<double> args; // distribution_args as written
  // h by s: s < breaks[0] has h[0], breaks[i - 1] <= s < breaks[i] has
  // h[i], s >= the last break the last h. One h and no breaks for
  // dominance_coeff; breaks ascending, compared with the signed s.
  std::vector<double> h, breaks;
};

struct dfe {
  std::vector<dfetype> types; // in the order of the file
  // The edges of |s| between the classes of deleterious mutations:
  // ascending, positive, finite (by default dfedefaultclasses). They are
  // edges of the homozygote's s (fitness 1 + s); DFE inferences and
  // their published bins of |s| (1e-4, 1e-3, 1e-2) use a heterozygote's s,
  // half of it (fitness 1 + 2s for the homozygote): a published bin
  // [1e-4, 1e-3) is the class [2e-4, 2e-3) here.
  std::vector<double> classes;
};

// The edges of a DFE that gives no classes, and of the VCF's classes of s
// in a run without a DFE: 1e-4, 1e-3, 1e-2, 1e-1.
inline std::vector<double> dfedefaultclasses() { return {1e-4, 1e-3, 1e-2, 1e-1}; }

// Reads and checks the YAML text. On failure returns false, leaves *d empty
// and sets *err to one line naming the type by index and the key, e.g.
//   "mutation_types[1]: distribution_args: g takes 2 values (mean, shape), got 1"
// or, for YAML syntax, the line and column. Arguments whose draws could
// leave the finite doubles are refused: within 40 standard deviations of
// the normal under n, lp and ln, and 1000 times the mean (plus 40 sd of a
// shape above 1) of the exponential and the gamma; a draw beyond them has a
// probability far below 1e-300, and dfedraw stops the run on it.
bool dfeparse(const std::string &text, dfe *d, std::string *err);

// The same from a file; its messages are prefixed with "<path>: ", and a
// file that cannot be read is "<path>: <reason>".
bool dfeload(const char *path, dfe *d, std::string *err);

// The file of --dfe NAME: NAME itself when such a path exists; otherwise
// NAME or NAME.yaml in the dfe folder of the models directory, which is
// $TWOPOP_MODELS when set and not empty, or else the source tree's models/
// (TWOPOP_MODELS_DIR, fixed at build time). On failure, one line naming
// the folder and the DFEs it holds (its .yaml files, not the links that
// keep an old name working).
bool dfefind(const char *name, std::string *path, std::string *err);

// A note for a DFE file found under a name that has moved on (a file or a
// link named beneficial_rodrigues2024.yaml: Zhen et al.'s DFE, now
// gammapos_zhen2021): one line to print as "<prog>: note: --dfe: <note>";
// empty for any other path.
std::string dfenote(const std::string &path);

// A warning for a DFE whose selected mutations are all beneficial: some
// type of positive proportion can draw s > 0 and none s < 0 (a minus sign
// left out, most likely); empty otherwise. One line to print as
// "<prog>: warning: --dfe: <path>: <warning>".
std::string dfewarning(const dfe &d);

// The expected share of new mutations in each class of s under the DFE,
// in the order of dfeclassnames, from the distributions' own CDFs (point
// masses on an edge of |s| in the class above it, as dfeclass puts them);
// they sum to 1 up to rounding.
std::vector<double> dfetargets(const dfe &d);

// The fatal stop of a draw of s that is not a finite number (type k of the
// DFE); its message names the type and the value.
[[noreturn]] void dfebaddraw(size_t k, double s);

// h of a mutation of this type with this s.
inline double dfeh(const dfetype &t, double s)
{
  size_t i = 0;
  while (i < t.breaks.size() && !(s < t.breaks[i]))
    ++i;
  return t.h[i];
}

// Draws a new mutation's s and h. The draws are part of a fast-engine
// stream; in this order:
//   1. one draws.unit() u chooses the type: the first whose upto is above u;
//   2. the type's draw, one call: f none; g gamma(shape, |mean| / shape);
//      e exponential(|mean|); n normal(mean, sd); u uniform(low, high) (none
//      when low == high); lp and ln lognormal(meanlog, sdlog). The value is
//      negated for g and e with a negative mean, and for ln;
//   3. h from s by dfeh, without a draw.
// An s that is not finite stops the run (dfebaddraw): the file's checks
// leave it a probability far below 1e-300.
// D is fastdraws, or a scripted source in the tests.
template <class D> void dfedraw(const dfe &d, D &draws, double *s, double *h)
{
  double u = draws.unit();
  size_t k = 0;
  while (k + 1 < d.types.size() && !(u < d.types[k].upto))
    ++k;
  const dfetype &t = d.types[k];
  const double *a = t.args.data();
  double x = 0;
  switch (t.dist) {
  case dfefixed:
    x = a[0];
    break;
  case dfegamma:
    x = draws.gamma(a[1], std::fabs(a[0]) / a[1]);
    if (a[0] < 0) x = -x;
    break;
  case dfeexponential:
    x = draws.exponential(std::fabs(a[0]));
    if (a[0] < 0) x = -x;
    break;
  case dfenormal:
    x = draws.normal(a[0], a[1]);
    break;
  case dfeuniform:
    x = draws.uniform(a[0], a[1]);
    break;
  default:
    x = draws.lognormal(a[0], a[1]);
    if (t.dist == dfelogneg) x = -x;
  }
  if (!std::isfinite(x)) [[unlikely]]
    dfebaddraw(k, x);
  *s = x;
  *h = dfeh(t, x);
}

// The class of s, for the statistics: 0 for s == 0 (neutral); for s < 0,
// 1 + the number of edges at or below |s| (1: 0 < |s| < classes[0]; 2:
// classes[0] <= |s| < classes[1]; ...; classes.size() + 1: |s| >= the last
// edge), so that an |s| on an edge is in the class above it;
// classes.size() + 2 for s > 0 (beneficial).
int dfeclass(const dfe &d, double s);

// The names of the classes, in the order of dfeclass: "neutral", then
// "del_<lo>_<hi>" with the edges in shortest scientific notation
// (del_0_1e-04, del_1e-04_1e-03, ..., del_1e-01_inf), then "beneficial".
std::vector<std::string> dfeclassnames(const dfe &d);

// The edges of d's classes as the class names write them (shortest
// scientific notation), comma-separated: "1e-04,1e-03,1e-02,1e-01"; empty
// for no edges.
std::string dfeedges(const dfe &d);
