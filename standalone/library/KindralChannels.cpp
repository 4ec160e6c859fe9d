/*
 * Registers the normal, depth and age channels with a renderer's list and turns their sample
 * values into colours. A sample with too few values gives black. The index that Register stores
 * links a channel to its list until it is forgotten.
 */
#include "standalone/library/KindralChannels.h"

#include <algorithm>

#include "platform/glimra/sdk/GlimraCore.h"

using GlimraUtils::Color;

namespace CGlimraBridge {

void KindralChannel::Register(GlimraUtils::RenderChannelList* list)
{
    if (list)
        index = list->registerChannel(name, type, this);
}

Color RenderChannelNormal::SampleColor(const float* values, int32_t count) const
{
    if (count < 3)
        return Color(0, 0, 0);
    return Color(values[0], values[1], values[2]);
}

void RenderChannelZDepth::SetRange(float blackDepth, float whiteDepth, bool clampToUnit)
{
    black = blackDepth;
    white = whiteDepth;
    clamp = clampToUnit;
}

// The sample's first value is the negated depth.
Color RenderChannelZDepth::SampleColor(const float* values, int32_t count) const
{
    if (count < 1 || white == black)
        return Color(0, 0, 0);
    // With black 10 and white 20, a first value of -15 gives 0.5. Equal depths, which would divide
    // by zero, have returned above.
    float v = (-values[0] - black) / (white - black);
    if (clamp)
        v = std::clamp(v, 0.0f, 1.0f);
    return Color(v, v, v);
}

Color RenderChannelAge::SampleColor(const float* values, int32_t count) const
{
    const float v = count > 0 ? values[0] : 0.0f;
    return Color(v, v, v);
}

void RenderChannelAge::Register(GlimraUtils::RenderChannelList* list)
{
    if (!list)
        return;
    // An age channel already in the list is shared by taking its index, so no second one is added.
    for (int32_t i = list->channelCount() - 1; i >= 0; --i) {
        if (list->channelType(i) == kType) {
            index = i;
            return;
        }
    }
    KindralChannel::Register(list);
}

}  // namespace CGlimraBridge
