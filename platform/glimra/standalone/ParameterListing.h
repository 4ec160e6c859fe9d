#pragma once

#include <cstdio>
#include <string>

#include "platform/glimra/sdk/ParameterListDesc.h"
#include "platform/glimra/standalone/PluginLibrary.h"

namespace GlimraUtils {

// One table row as the listing prints it:
//   # | "name" | kind | default | count | description | ui text
// with (empty) for an empty text, (none) for a null one, and the default
// and count left blank where a kind has none.
std::string FormatRow(int number, const ParameterRow& row);

// The library's name and description, then per descriptor in the order the
// library enumerates them its name, type id and every table row.
void WriteLibraryListing(const PluginLibrary& library, std::FILE* out);

}  // namespace GlimraUtils
