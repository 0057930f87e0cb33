// Reading the general model's YAML files (the Demes graph, the DFE): yaml-cpp
// only splits the text into nodes; the typing of scalars, the checks of keys
// and types and the one-line messages are these, shared by the readers.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace yamlin
{

// A mistake in a file: thrown from anywhere in a reader, caught once where
// it parses as the one line of its message.
struct err {
  std::string msg;
};

// Throws "<at>: <what>", or <what> alone where at is empty (the top level).
[[noreturn]] void bad(const std::string &at, const std::string &what);

// A value from a file as a message quotes it: bytes that are not UTF-8 text
// and control characters escaped (\n, \t, \r, \xff, \u0085), so that the
// message stays one line; a long value cut where the command line's
// arguments are (quotecut, sim/quote.h) and "... (N bytes)", its whole
// length.
std::string clip(const std::string &s);

// A computed value for a message (a sum of proportions or rates), to 12
// significant digits: 0.9, not 0.8999999999999999.
std::string sumtext(double x);

// A running sum that adds and takes away without drifting (Neumaier's
// compensated sum): the rate checks' sweeps over time, which then sum the
// rates in the file's order where this one comes near a bound.
struct runsum {
  double sum = 0, c = 0;
  void add(double x)
  {
    double t = sum + x;
    c += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  double value() const { return sum + c; }
};

// The code point of the UTF-8 sequence at s[*i], moving *i past it; -1,
// with *i past the first byte, for a byte that starts no valid sequence
// (overlong forms, surrogates and values above U+10FFFF included).
long utf8next(const std::string &s, size_t *i);
// "<at>: <field> is not UTF-8 text (byte 0xff at byte 3)" unless s is.
void needutf8(const std::string &s, const std::string &at, const std::string &field);

// The shortest text that reads back to the same double: integer values below
// 2^53 as integers (14474, 1000000), any other through to_chars (1e-05,
// 0.1, 1e+20); infinity as Infinity.
std::string num(double x);

// What a YAML node is, with plain scalars typed as YAML 1.2's core schema
// types them; a quoted or tagged scalar is a string.
enum { tnull, tbool, tint, tfloat, tstr, tlist, tmap };
int kind(const YAML::Node &n);
// The node for a message: "null", "the number 5", "the string \"a\"", "a list".
std::string describe(const YAML::Node &n);

bool oneof(const std::string &s, std::initializer_list<const char *> words);
bool infword(const std::string &s); // .inf, -.Inf, +.INF, ...
bool nanword(const std::string &s); // .nan, .NaN, .NAN

// "<at> must be a mapping, not ..." unless n is one.
void needmap(const YAML::Node &n, const std::string &at);
void needlist(const YAML::Node &n, const std::string &at, const std::string &field);
// Every key of the mapping m is one of known, and none is given twice. An
// unknown key at the top level (at empty) is "unknown key 'k' in <whole>".
void checkkeys(const YAML::Node &m, const std::string &at,
               std::initializer_list<const char *> known, const char *whole = "the file");
// A number: an integer or a float (1e-5, .5, .inf, .Inf, .INF) or the
// string Infinity, quoted or not, as the Demes JSON form writes it.
double getnum(const YAML::Node &n, const std::string &at, const std::string &field);
std::string getstr(const YAML::Node &n, const std::string &at, const std::string &field);

// A YAML syntax error as "line L, column C: what"; a tab in the indentation
// of the line (or the line before) is named as such.
std::string syntaxmsg(const YAML::Exception &e, const std::string &text);

// What a document may hold, checked before it is loaded, so that a hostile
// file is one line and not a crash or unbounded memory: nesting deeper than
// maxdepth (aliases expanded), more than maxaliases aliases, aliases that
// expand the document by more than maxexpand nodes and bytes of scalars in
// all, and an alias inside the node it names (a cycle).
const int maxdepth = 100;
const long maxaliases = 10000, maxexpand = 1000000;

// The first document of the text, checked as above; throws err with the
// line and column of what is refused, or of a YAML syntax error.
YAML::Node loaddoc(const std::string &text);

// The file of a model named on the command line: name itself when such a
// path exists; otherwise name or name.yaml in the folder sub of the models
// directory ($TWOPOP_MODELS when set and not empty, else TWOPOP_MODELS_DIR,
// the source tree's models/). On failure "<name>: no such file, nor <what>
// of <folder> (it holds a, b, ...)", the names of its .yaml files that are
// not links (a link keeps an old name working).
bool modelfind(const char *name, const char *sub, const char *what, std::string *path,
               std::string *err);

// The whole file as text; false with "<path>: <reason>" when it cannot be read.
bool readtext(const char *path, std::string *text, std::string *msg);

// Reads the text into *out by read(document, out): true, or false with *msg
// the one line (a YAML syntax error's line and column, or the reader's own
// message) and *out left as a new T.
template <class T, class R> bool parse(const std::string &text, T *out, std::string *msg, R read)
{
  *out = T();
  try {
    read(loaddoc(text), out);
    return true;
  } catch (const YAML::Exception &e) {
    *msg = syntaxmsg(e, text);
  } catch (const err &e) {
    *msg = e.msg;
  }
  *out = T();
  return false;
}

// The same from a file: its messages prefixed with "<path>: ", and a file
// that cannot be read "<path>: <reason>".
template <class T, class R> bool load(const char *path, T *out, std::string *msg, R read)
{
  std::string text;
  if (!readtext(path, &text, msg)) {
    *out = T();
    return false;
  }
  if (parse(text, out, msg, read)) return true;
  *msg = std::string(path) + ": " + *msg;
  return false;
}

} // namespace yamlin
