#pragma once

#include <cstdint>

#include "installer/engine/util/Table.h"
#include "platform/win/RegistryStore.h"

// Reading string values of the machine's registry for default values.
// Results: 0 when a value was read, a Windows error code when a key or the
// value cannot be read (2: not found, 13: not a string, 234: longer than
// the output), -1 for a missing argument or an unknown root name.

struct RegistryPathEntry {
    char path[256];  // at most 255 bytes
    uint16_t searchPosition;  // where a wildcard is still looked for; 256 or more: none
};
using RegistryPathList = InstallerUtils::Table<RegistryPathEntry>;

inline constexpr int kRegistryNotFound = 2;
inline constexpr int kRegistryInvalidData = 13;
inline constexpr int kRegistryMoreData = 234;

// keyPath has its '/' turned into '\' in place. Only SZ and EXPAND_SZ
// values are read (unexpanded); the output is always terminated.
int ReadRegistryString(const char* rootName, char* keyPath, const char* valueName, char* out, int size, int wow32);
// The preferred key first, then every key the wildcards in keyPath match.
int FindRegistryString(const char* rootName, char* keyPath, const char* valueName, char* out, int size,
                       const char* preferredKey, char wildcard);
// Replaces the entries by their expansions: each wildcard stands for every
// subkey of the key before it; a key that does not open adds nothing.
void ExpandRegistryWildcards(win::RegistryStore& store, win::RegistryRoot root, RegistryPathList& list, char wildcard);
