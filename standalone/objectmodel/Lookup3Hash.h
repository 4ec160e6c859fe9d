#pragma once

#include <cstddef>
#include <cstdint>

// Bob Jenkins' lookup3 byte-string hash (hashlittle), as the attribute
// tables of render instances hash their names.
uint32_t HashLittle(const void* key, size_t length, uint32_t initval);
