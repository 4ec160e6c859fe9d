#pragma once

#include <cstdint>

namespace GlimraUtils {

// The renderer's revision word: the SDK's major version in the high 16 bits,
// its build in the low ones.
uint32_t getGlimraRevision();
// Sets the word getGlimraRevision answers, for tests of plug-ins that check
// the renderer they run beside.
void setGlimraRevision(uint32_t revision);

}  // namespace GlimraUtils
