// The fatal stop: the one routine an impossible state goes through.
#pragma once
#include <cstdio>

extern char Estr[10000];

// Stream that fatalx flushes just before it aborts, so that the rows of the
// output table written so far are not lost; null when none is open.
extern FILE *fatalout;

// Formats the message into Estr, flushes standard output, writes
// "fatalx:\n" and the message to standard error, flushes it and aborts.
[[noreturn]] void fatalx(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
