#pragma once

#include <cstdint>

// The text the packer finds in the program and overwrites with the payload's
// offset (its first 4 bytes, u32 little-endian). The program itself names it
// only in the field, so it occurs there once.
constexpr char kPayloadOffsetText[20] = "_BINARYIMAGEOFFSET_";

// Where this program's payload begins, as the packer patched it.
uint32_t PatchedPayloadOffset();
