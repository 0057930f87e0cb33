// The JSON form of a resolved graph (--resolve, and the digest of a graph
// that the tables name), and JSON text for the reader's metadata.
#include "sim/input/demesjson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "sim/input/yamlin.h"

using namespace yamlin;

namespace
{

// s as a JSON string, quotes and escapes included, appended to *o.
void jsonstr(std::string *o, const std::string &s)
{
  *o += '"';
  for (char ch : s) {
    unsigned char c = (unsigned char)ch;
    switch (c) {
    case '"':
      *o += "\\\"";
      break;
    case '\\':
      *o += "\\\\";
      break;
    case '\b':
      *o += "\\b";
      break;
    case '\f':
      *o += "\\f";
      break;
    case '\n':
      *o += "\\n";
      break;
    case '\r':
      *o += "\\r";
      break;
    case '\t':
      *o += "\\t";
      break;
    default:
      if (c < 0x20) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\u%04x", c);
        *o += buf;
      } else {
        *o += ch;
      }
    }
  }
  *o += '"';
}

std::string jstr(const std::string &s)
{
  std::string o;
  jsonstr(&o, s);
  return o;
}

// A number in JSON: infinite as the string "Infinity", which JSON lacks.
std::string jnum(double x) { return std::isinf(x) ? jstr(num(x)) : num(x); }

// An integer written in full, whatever its size: no sign '+', no leading zeros.
std::string inttext(const std::string &s)
{
  size_t i = s[0] == '+' || s[0] == '-';
  size_t j = s.find_first_not_of('0', i);
  return (s[0] == '-' ? "-" : "") + (j == std::string::npos ? "0" : s.substr(j));
}

} // namespace

void jsonnode(std::string *o, const YAML::Node &n, const std::string &at)
{
  switch (kind(n)) {
  case tnull:
    *o += "null";
    break;
  case tbool:
    *o += n.Scalar()[0] == 't' || n.Scalar()[0] == 'T' ? "true" : "false";
    break;
  case tint:
    *o += inttext(n.Scalar());
    break;
  case tfloat: {
    // A value JSON cannot write goes as a string, as infinite times do.
    const std::string &s = n.Scalar();
    if (nanword(s)) {
      *o += "\"NaN\"";
      break;
    }
    double x = infword(s) ? (s[0] == '-' ? -INFINITY : INFINITY) : strtod(s.c_str(), nullptr);
    *o += jnum(x);
    break;
  }
  case tstr:
    needutf8(n.Scalar(), at, "a string");
    jsonstr(o, n.Scalar());
    break;
  case tlist: {
    *o += '[';
    size_t i = 0;
    for (const YAML::Node &e : n) {
      if (i) *o += ", ";
      jsonnode(o, e, at + "[" + std::to_string(i++) + "]");
    }
    *o += ']';
    break;
  }
  default: {
    *o += '{';
    std::unordered_set<std::string> seen;
    for (auto it = n.begin(); it != n.end(); ++it) {
      if (!it->first.IsScalar()) bad(at, "a key is " + describe(it->first) + ", not a name");
      const std::string &key = it->first.Scalar();
      needutf8(key, at, "key '" + clip(key) + "'");
      if (!seen.insert(key).second) bad(at, "key '" + clip(key) + "' is given twice");
      if (seen.size() > 1) *o += ", ";
      size_t k = o->size();
      jsonstr(o, key);
      // YAML reads a key of a flow mapping, as JSON writes them, only to
      // 1024 bytes of text: a longer one would not read back.
      if (o->size() - k > 1024)
        bad(at, "key '" + clip(key) + "' is " + std::to_string(o->size() - k) +
                    " bytes long in JSON, beyond the 1024 bytes YAML reads as a key");
      *o += ": ";
      jsonnode(o, it->second, at + ": " + clip(key));
    }
    *o += '}';
  }
  }
}

namespace
{

std::string jstrs(const std::vector<std::string> &v)
{
  std::string o = "[";
  for (size_t i = 0; i < v.size(); ++i)
    o += (i ? ", " : "") + jstr(v[i]);
  return o + "]";
}

std::string jnums(const std::vector<double> &v)
{
  std::string o = "[";
  for (size_t i = 0; i < v.size(); ++i)
    o += (i ? ", " : "") + jnum(v[i]);
  return o + "]";
}

// A list of JSON items, one a line at the given indent.
std::string jlist(const std::vector<std::string> &items, const char *indent)
{
  if (items.empty()) return "[]";
  std::string o = "[\n";
  for (size_t i = 0; i < items.size(); ++i) {
    o += indent;
    o += items[i];
    o += i + 1 < items.size() ? ",\n" : "\n";
  }
  return o + std::string(indent).substr(2) + "]";
}

} // namespace

std::string demesjsontext(const demesgraph &g)
{
  std::vector<std::string> demes, pulses, migs;
  for (const demesdeme &d : g.demes) {
    std::vector<std::string> epochs;
    for (const demesepoch &e : d.epochs)
      epochs.push_back(
          "{\"end_time\": " + jnum(e.end_time) + ", \"start_size\": " + jnum(e.start_size) +
          ", \"end_size\": " + jnum(e.end_size) + ", \"size_function\": " + jstr(e.size_function) +
          ", \"cloning_rate\": " + jnum(e.cloning_rate) +
          ", \"selfing_rate\": " + jnum(e.selfing_rate) + "}");
    demes.push_back("{\n      \"name\": " + jstr(d.name) + ",\n      \"description\": " +
                    jstr(d.description) + ",\n      \"ancestors\": " + jstrs(d.ancestors) +
                    ",\n      \"proportions\": " + jnums(d.proportions) +
                    ",\n      \"start_time\": " + jnum(d.start_time) +
                    ",\n      \"epochs\": " + jlist(epochs, "        ") + "\n    }");
  }
  for (const demespulse &p : g.pulses)
    pulses.push_back("{\"sources\": " + jstrs(p.sources) + ", \"dest\": " + jstr(p.dest) +
                     ", \"time\": " + jnum(p.time) + ", \"proportions\": " + jnums(p.proportions) +
                     "}");
  // Appended in place: a graph may have millions of migrations.
  for (const demesmigration &m : g.migrations) {
    std::string o = "{\"source\": ";
    jsonstr(&o, m.source);
    o += ", \"dest\": ";
    jsonstr(&o, m.dest);
    o += ", \"start_time\": ";
    o += jnum(m.start_time);
    o += ", \"end_time\": ";
    o += jnum(m.end_time);
    o += ", \"rate\": ";
    o += jnum(m.rate);
    o += '}';
    migs.push_back(std::move(o));
  }
  return "{\n  \"description\": " + jstr(g.description) + ",\n  \"doi\": " + jstrs(g.doi) +
         ",\n  \"time_units\": " + jstr(g.time_units) +
         ",\n  \"generation_time\": " + jnum(g.generation_time) +
         ",\n  \"metadata\": " + (g.metadata.empty() ? "{}" : g.metadata) +
         ",\n  \"demes\": " + jlist(demes, "    ") + ",\n  \"pulses\": " + jlist(pulses, "    ") +
         ",\n  \"migrations\": " + jlist(migs, "    ") + "\n}\n";
}
