#include "shading/DefaultEmissionKeys.h"

#include <algorithm>

#include "shading/Blackbody.h"

std::array<EmissionKey, 5> DefaultEmissionKeys()
{
    std::array<EmissionKey, 5> keys{};
    for (int j = 0; j < 5; ++j) {
        EmissionKey& key = keys[size_t(j)];
        key.kelvin = 1100.0f + 475.0f * j;
        GlimraUtils::Color xyz;
        BlackbodyXYZ(key.kelvin, xyz);
        GlimraUtils::Color rgb = xyz;
        XYZToRGB(rgb, 0);
        const float largest = std::max({rgb.r, rgb.g, rgb.b});
        if (largest > 0)
            rgb = GlimraUtils::Color(rgb.r / largest, rgb.g / largest, rgb.b / largest);
        key.colour = rgb;
        key.power = 683.0f * xyz.g;
    }
    return keys;
}
