// The DFE file: YAML text -> a checked dfe (sim/graph/dfe.h); the classes
// of s; the file of --dfe NAME.
#include "sim/input/dfe.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "sim/input/yamlin.h"

namespace
{

using namespace yamlin;

// Proportions must sum to 1 within this.
const double tol = 1e-9;

// The distribution codes of the file, in the order of the enum, with the
// arguments each takes.
struct distinfo {
  const char *code;
  size_t nargs;
  const char *names;
};
const distinfo dists[] = {{"f", 1, "s"},
                          {"g", 2, "mean, shape"},
                          {"e", 1, "mean"},
                          {"n", 2, "mean, sd"},
                          {"u", 2, "low, high"},
                          {"lp", 2, "meanlog, sdlog"},
                          {"ln", 2, "meanlog, sdlog"}};

YAML::Node need(const YAML::Node &m, const char *key, const std::string &at)
{
  const YAML::Node n = m[key];
  if (!n) bad(at, std::string(key) + " must be given");
  return n;
}

double getfinite(const YAML::Node &n, const std::string &at, const std::string &field)
{
  double x = getnum(n, at, field);
  if (std::isinf(x)) bad(at, field + " " + num(x) + " is not finite");
  return x;
}

std::vector<double> getfinites(const YAML::Node &n, const std::string &at, const std::string &field)
{
  needlist(n, at, field);
  std::vector<double> v;
  for (const YAML::Node &e : n)
    v.push_back(getfinite(e, at, field + "[" + std::to_string(v.size()) + "]"));
  return v;
}

void ascending(const std::vector<double> &v, const std::string &at, const std::string &field)
{
  for (size_t i = 1; i < v.size(); ++i)
    if (!(v[i] > v[i - 1]))
      bad(at, field + "[" + std::to_string(i) + "] " + num(v[i]) + " is not above " + field + "[" +
                  std::to_string(i - 1) + "] " + num(v[i - 1]));
}

void checkargs(const dfetype &t, const std::string &at)
{
  const distinfo &di = dists[t.dist];
  const std::vector<double> &a = t.args;
  std::string f = std::string("distribution_args: ") + di.code + " ";
  if (a.size() != di.nargs)
    bad(at, f + "takes " + std::to_string(di.nargs) + (di.nargs == 1 ? " value (" : " values (") +
                di.names + "), got " + std::to_string(a.size()));
  switch (t.dist) {
  case dfegamma:
    if (!(a[1] > 0)) bad(at, f + "shape " + num(a[1]) + " is not above 0");
    [[fallthrough]];
  case dfeexponential:
    if (a[0] == 0) bad(at, f + "mean is 0 (a type of s = 0 is f [0])");
    break;
  case dfenormal:
    if (a[1] < 0) bad(at, f + "sd " + num(a[1]) + " is below 0");
    break;
  case dfeuniform:
    if (a[0] > a[1]) bad(at, f + "low " + num(a[0]) + " is above high " + num(a[1]));
    break;
  case dfelogpos:
  case dfelogneg:
    if (a[1] < 0) bad(at, f + "sdlog " + num(a[1]) + " is below 0");
  }
}

// One h (dominance_coeff), or h by s (dominance_coeff_list with
// dominance_coeff_breaks).
void readdominance(const YAML::Node &m, const std::string &at, dfetype *t)
{
  const YAML::Node one = m["dominance_coeff"], list = m["dominance_coeff_list"],
                   breaks = m["dominance_coeff_breaks"];
  if (one && list) bad(at, "dominance_coeff and dominance_coeff_list are both given");
  if (one) {
    if (breaks)
      bad(at, "dominance_coeff_breaks goes with dominance_coeff_list, not dominance_coeff");
    t->h = {getfinite(one, at, "dominance_coeff")};
    return;
  }
  if (!list && breaks) bad(at, "dominance_coeff_breaks is given without dominance_coeff_list");
  if (!list)
    bad(at, "dominance_coeff must be given (or dominance_coeff_list with dominance_coeff_breaks)");
  if (!breaks) bad(at, "dominance_coeff_list is given without dominance_coeff_breaks");
  t->h = getfinites(list, at, "dominance_coeff_list");
  t->breaks = getfinites(breaks, at, "dominance_coeff_breaks");
  if (t->h.empty()) bad(at, "dominance_coeff_list is empty");
  if (t->breaks.size() + 1 != t->h.size())
    bad(at, "dominance_coeff_breaks has " + std::to_string(t->breaks.size()) + " values for " +
                std::to_string(t->h.size()) + " h values (it needs one fewer)");
  ascending(t->breaks, at, "dominance_coeff_breaks");
}

dfetype readtype(const YAML::Node &m, const std::string &at)
{
  needmap(m, at);
  checkkeys(m, at,
            {"proportion", "distribution_type", "distribution_args", "dominance_coeff",
             "dominance_coeff_list", "dominance_coeff_breaks"});
  dfetype t{};
  t.proportion = getfinite(need(m, "proportion", at), at, "proportion");
  if (t.proportion < 0) bad(at, "proportion " + num(t.proportion) + " is below 0");
  std::string code = getstr(need(m, "distribution_type", at), at, "distribution_type");
  t.dist = -1;
  for (size_t i = 0; i < std::size(dists); ++i)
    if (code == dists[i].code) t.dist = (int)i;
  if (t.dist < 0) bad(at, "distribution_type " + code + " is not one of f, g, e, n, u, lp, ln");
  t.args = getfinites(need(m, "distribution_args", at), at, "distribution_args");
  checkargs(t, at);
  readdominance(m, at, &t);
  return t;
}

void resolve(const YAML::Node &doc, dfe *d)
{
  needmap(doc, "the DFE");
  checkkeys(doc, "", {"mutation_types", "classes"}, "the DFE");
  const YAML::Node list = need(doc, "mutation_types", "");
  needlist(list, "", "mutation_types");
  if (list.size() == 0) bad("", "mutation_types is empty: a DFE needs at least one mutation type");
  for (const YAML::Node &n : list)
    d->types.push_back(readtype(n, "mutation_types[" + std::to_string(d->types.size()) + "]"));

  double sum = 0;
  size_t last = 0;
  for (size_t k = 0; k < d->types.size(); ++k) {
    sum += d->types[k].proportion;
    if (d->types[k].proportion > 0) last = k;
  }
  if (std::fabs(sum - 1) > tol) bad("mutation_types", "proportions sum to " + num(sum) + ", not 1");
  double upto = 0;
  for (size_t k = 0; k < d->types.size(); ++k) {
    upto += d->types[k].proportion;
    d->types[k].upto = k < last ? upto : 1.0;
  }

  d->classes = {1e-4, 1e-3, 1e-2, 1e-1};
  if (const YAML::Node c = doc["classes"]) {
    d->classes = getfinites(c, "", "classes");
    for (size_t i = 0; i < d->classes.size(); ++i)
      if (!(d->classes[i] > 0))
        bad("", "classes[" + std::to_string(i) + "] " + num(d->classes[i]) + " is not above 0");
    ascending(d->classes, "", "classes");
  }
}

std::string modelsdir()
{
  const char *env = getenv("TWOPOP_MODELS");
  return env && *env ? env : TWOPOP_MODELS_DIR;
}

bool isfile(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The DFEs of a folder, for a message: the names of its .yaml files, sorted.
std::string dfenames(const std::string &dir)
{
  DIR *dp = opendir(dir.c_str());
  if (!dp) return strerror(errno);
  std::vector<std::string> v;
  while (const dirent *e = readdir(dp)) {
    std::string f = e->d_name;
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".yaml") == 0)
      v.push_back(f.substr(0, f.size() - 5));
  }
  closedir(dp);
  std::sort(v.begin(), v.end());
  std::string o;
  for (const std::string &n : v)
    o += (o.empty() ? "" : ", ") + n;
  return o.empty() ? "it holds none" : "it holds " + o;
}

// The shortest scientific notation of an edge: 1e-04, 2.5e-03.
std::string sci(double x)
{
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

} // namespace

bool dfeparse(const std::string &text, dfe *d, std::string *err)
{
  return yamlin::parse(text, d, err, resolve);
}

bool dfeload(const char *path, dfe *d, std::string *err)
{
  return yamlin::load(path, d, err, resolve);
}

bool dfefind(const char *name, std::string *path, std::string *err)
{
  struct stat st;
  if (stat(name, &st) == 0) {
    *path = name;
    return true;
  }
  std::string dir = modelsdir() + "/dfe";
  if (*name && !strchr(name, '/'))
    for (const char *ext : {"", ".yaml"})
      if (isfile(dir + "/" + name + ext)) {
        *path = dir + "/" + name + ext;
        return true;
      }
  *err = std::string(name) + ": no such file, nor a DFE of " + dir + " (" + dfenames(dir) + ")";
  return false;
}

int dfeclass(const dfe &d, double s)
{
  size_t n = d.classes.size();
  if (s > 0) return (int)n + 2;
  if (!(s < 0)) return 0;
  size_t i = 0;
  while (i < n && !(-s < d.classes[i]))
    ++i;
  return 1 + (int)i;
}

std::vector<std::string> dfeclassnames(const dfe &d)
{
  std::vector<std::string> v = {"neutral"};
  std::string lo = "0";
  for (double e : d.classes) {
    v.push_back("del_" + lo + "_" + sci(e));
    lo = sci(e);
  }
  v.push_back("del_" + lo + "_inf");
  v.push_back("beneficial");
  return v;
}

std::string dfeedges(const dfe &d)
{
  std::string o;
  for (double e : d.classes)
    o += (o.empty() ? "" : ",") + sci(e);
  return o;
}
