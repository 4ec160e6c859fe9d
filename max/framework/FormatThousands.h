#pragma once

#include <cstdint>
#include <string>

// Writes value right-aligned into buf (its terminator at len - 1), a blank
// between groups of three digits, and returns the index of the first
// character: callers print from there. A negative value gets its sign; a
// value that does not fit leaves the empty text at len - 1. len >= 1.
int FormatThousands(char* buf, int len, int64_t value);
std::string FormatThousands(int64_t value);
