// A user's text as a one-line message quotes it: whole up to 80 bytes;
// beyond, its first 72 bytes (not splitting a UTF-8 character), "..." and
// the whole length, so that a 50 MB argument or line does not become a
// 50 MB message.
#pragma once
#include <cstring>
#include <string>

inline std::string quoted(const char *text)
{
  size_t n = strlen(text);
  if (n <= 80) return text;
  size_t k = 72;
  while (k > 0 && ((unsigned char)text[k] & 0xc0) == 0x80)
    --k;
  return std::string(text, k) + "... (" + std::to_string(n) + " bytes)";
}
