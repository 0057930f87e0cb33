// A user's text as a one-line message quotes it: whole up to quotemax (80)
// bytes; beyond, its first quotekeep (72) bytes (not splitting a UTF-8
// character), "..." and the whole length, so that a 50 MB argument or line
// does not become a 50 MB message.
#pragma once
#include <cstring>
#include <string>

const size_t quotemax = 80, quotekeep = 72;

// How many of the n bytes of text a message quotes: n up to quotemax;
// beyond, quotekeep less the bytes of a UTF-8 character it would split.
inline size_t quotecut(const char *text, size_t n)
{
  if (n <= quotemax) return n;
  size_t k = quotekeep;
  while (k > 0 && ((unsigned char)text[k] & 0xc0) == 0x80)
    --k;
  return k;
}

inline std::string quoted(const char *text)
{
  size_t n = strlen(text), k = quotecut(text, n);
  if (k == n) return text;
  return std::string(text, k) + "... (" + std::to_string(n) + " bytes)";
}
