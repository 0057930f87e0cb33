// A chi-square test of counts against exact probabilities, for the tests of
// the random draws.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>

// A chi-square of counts got against probabilities p, cells expecting fewer
// than 20 pooled with the next (an upper tail expecting too little joins the
// cell before it); fails by chance with probability about alpha.
inline void chisquare(const std::string &what, const std::vector<double> &p,
                      const std::vector<long> &got, double alpha = 1e-9)
{
  double total = 0;
  for (long g : got)
    total += (double)g;
  std::vector<double> e(1, 0.0), o(1, 0.0);
  for (size_t i = 0; i < p.size(); ++i) {
    if (e.back() >= 20.0) {
      e.push_back(0.0);
      o.push_back(0.0);
    }
    e.back() += total * p[i];
    o.back() += (double)got[i];
  }
  if (e.size() > 1 && e.back() < 20.0) {
    e[e.size() - 2] += e.back();
    o[o.size() - 2] += o.back();
    e.pop_back();
    o.pop_back();
  }
  double chi2 = 0;
  for (size_t c = 0; c < e.size(); ++c)
    chi2 += (o[c] - e[c]) * (o[c] - e[c]) / e[c];
  int df = (int)e.size() - 1;
  ASSERT_GE(df, 1) << what;
  double crit = boost::math::quantile(boost::math::complement(boost::math::chi_squared(df), alpha));
  EXPECT_LE(chi2, crit) << what << ": chi-square " << chi2 << " on " << df << " df";
}
