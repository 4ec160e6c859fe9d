#pragma once

#include <cstdint>

namespace GlimraUtils {

// The renderer's render-channel types. A renderer channel's id is its type;
// the named channels plug-ins register get ids of their own
// (RenderChannels::kFirstNamedId on).
enum RenderChannelType : int32_t {
    kChannelDiffuseFilter = 101,  // what a shaded point scatters
    kChannelSelfIllumination = 104,
    kChannelShadow = 105,
    kChannelDirectLighting = 107,
    kChannelGlobalIllumination = 108,
    kChannelRawGlobalIllumination = 110,
    kChannelRawDirectLighting = 111,
    kChannelRawShadow = 112,
    kChannelVelocity = 113,
    kChannelZDepth = 117,
    kChannelMaterialId = 118,  // the material colour of the front hit, by weight
    kChannelLighting = 129,
    kChannelRawLighting = 130,
    kChannelBumpNormals = 131,
};

}  // namespace GlimraUtils
