// The fast engine's draws of a new mutation's effect, from Boost.Random's
// continuous samplers on the engine's pcg64: one stream with the drift.
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/lognormal_distribution.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "lib/fast/draws.h"
#include "lib/fast/impl.h"

// A 64-bit output over 2^64, redrawn where it rounds to 1.
double fastdraws::unit()
{
  return boost::random::uniform_real_distribution<double>(0.0, 1.0)(st->gen);
}

// Boost's gamma: an exponential for shape 1; above 1, a rejection from a
// Cauchy; below 1 (the DFEs' shapes near 0.2), a rejection from a mixture of
// a power law on (0, 1) and an exponential tail beyond 1.
double fastdraws::gamma(double shape, double scale)
{
  return boost::random::gamma_distribution<double>(shape, scale)(st->gen);
}

double fastdraws::exponential(double mean)
{
  return boost::random::exponential_distribution<double>(1.0 / mean)(st->gen);
}

double fastdraws::normal(double mean, double sd)
{
  return boost::random::normal_distribution<double>(mean, sd)(st->gen);
}

// Boost's sampler redraws until the value is below hi, so lo == hi would
// never return: that single value is given without a draw.
double fastdraws::uniform(double lo, double hi)
{
  if (!(lo < hi)) return lo;
  return boost::random::uniform_real_distribution<double>(lo, hi)(st->gen);
}

// exp of a normal draw of mean meanlog and sd sdlog.
double fastdraws::lognormal(double meanlog, double sdlog)
{
  return boost::random::lognormal_distribution<double>(meanlog, sdlog)(st->gen);
}
