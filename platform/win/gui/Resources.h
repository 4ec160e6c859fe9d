#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/gui/WinTypes.h"

// A module's resources by type and numeric id. On the platform they are
// part of the module's file; here the module registers them when it loads.

struct ResourceEntry;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const void*;

inline const char* MAKEINTRESOURCEA(int id)
{
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint16_t>(id)));
}

// Keeps a copy of the bytes; a second registration of one id replaces the first.
void RegisterResource(HINSTANCE module, const char* type, int id, const void* bytes, size_t size);

// name is MAKEINTRESOURCEA(id); null when the module has no such resource.
HRSRC FindResourceA(HINSTANCE module, const char* name, const char* type);
DWORD SizeofResource(HINSTANCE module, HRSRC resource);
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);
