#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A value as a message quotes it: in double quotes, cut to at most `shown`
// bytes with "..." after a cut, quotes and backslashes escaped, and bytes
// that are not printable ASCII written as \xNN, so that a message stays one
// short line whatever a file held.
std::string QuotedShort(std::string_view value, size_t shown = 40);
