#pragma once

#include "installer/engine/util/CharString.h"
#include "installer/engine/util/Table.h"

// Cuts text at every separator into the table (count reset first); a text
// ending in a separator gives a final empty piece. Null or empty text
// returns 0 and leaves the table as it was.
int SplitString(const char* text, char separator, InstallerUtils::Table<InstallerUtils::CharString>& pieces);

// The bytes after the first opening character (the start when it is 0 or
// absent) up to the last closing character (the end when it is 0 or absent),
// cut to size - 1 and terminated. 0 when nothing was copied.
int CopyBetween(const char* text, char opening, char closing, char* dst, int size);

// CopyBetween into a new string; an empty text when it fails.
InstallerUtils::CharString SubstringBetween(const char* text, char opening, char closing);

// Equal when they differ only in the case of ASCII letters.
bool EqualNoCaseAscii(const char* a, const char* b);
// True when text begins with prefix, ASCII case ignored.
bool StartsWithNoCaseAscii(const char* text, const char* prefix);
