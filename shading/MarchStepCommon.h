#pragma once

#include <algorithm>

#include "foundation/AColor.h"
#include "foundation/Color.h"

// Small colour helpers of the march steps and Shade.
namespace march {

inline GlimraUtils::Color Black() { return GlimraUtils::Color(0.0f, 0.0f, 0.0f); }
inline GlimraUtils::Color White() { return GlimraUtils::Color(1.0f, 1.0f, 1.0f); }
inline GlimraUtils::Color ToColor(const GlimraUtils::AColor& c) { return GlimraUtils::Color(c.r, c.g, c.b); }
inline float MaxOf3(const GlimraUtils::Color& c) { return std::max(c.r, std::max(c.g, c.b)); }
inline float MinOf3(const GlimraUtils::Color& c) { return std::min(c.r, std::min(c.g, c.b)); }

// a / b per channel, 0 where b is 0: the raw light of a black scatterer is none.
inline GlimraUtils::Color DivideOrZero(const GlimraUtils::Color& a, const GlimraUtils::Color& b)
{
    return GlimraUtils::Color(b.r != 0.0f ? a.r / b.r : 0.0f, b.g != 0.0f ? a.g / b.g : 0.0f,
                              b.b != 0.0f ? a.b / b.b : 0.0f);
}

}  // namespace march
