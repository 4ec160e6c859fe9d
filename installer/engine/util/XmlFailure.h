#pragma once

#include <string>

// Why a text is no XML document the reader can take ("line 3: not XML",
// "line 9: ends inside an element"); empty when it is one.
std::string XmlTextFailure(const char* text);
// The same for a file, which must be a regular one it can read.
std::string XmlFileFailure(const char* path);
