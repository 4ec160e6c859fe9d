#pragma once

#include <cstddef>

#include "platform/win/gui/WinTypes.h"

// The controls' settings in the machine's registry (the store of the current
// system root). Reads fall back to the caller's default; writes that cannot
// be stored are dropped, as without the right to write there.
namespace WindowFramework {

// HKEY_LOCAL_MACHINE\subkey's DWORD value, or the default when the key or a
// DWORD value of that name is missing.
DWORD RegReadDword(const char* subkey, const char* valueName, DWORD defaultValue);
// Makes HKEY_LOCAL_MACHINE\subkey when missing and stores the DWORD value.
void RegWriteDword(const char* subkey, const char* valueName, DWORD value);

// "ROOT\subkey" (an exact root name such as "HKEY_CURRENT_USER"; another first
// part stands for HKEY_LOCAL_MACHINE) or a subkey of HKEY_LOCAL_MACHINE. Copies
// at most 256 bytes of the value, and at most size - 1, into the buffer and
// terminates it. A key that cannot be opened gives the default; a key without
// the value leaves the buffer as it was.
void RegReadString(const char* path, const char* valueName, char* buffer, size_t size, const char* defaultValue);

}  // namespace WindowFramework
