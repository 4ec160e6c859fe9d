#pragma once

#include <cstdint>

#include "platform/glimra/sdk/RenderChannels.h"

namespace GlimraUtils {
class RenderChannelList;
}

namespace CGlimraBridge {

// A render channel of the volumetric plug-in: registered with the render
// only when a simulator asks for it; -1 as index until then.
class KindralChannel : public GlimraUtils::ChannelCallback {
public:
    int32_t Index() const { return index; }
    // Back to unregistered, for a render that may not ask for it.
    void Forget() { index = -1; }
    // Appends the channel to the render's list; nothing without a list.
    virtual void Register(GlimraUtils::RenderChannelList* list);

protected:
    KindralChannel(const char* name, int32_t type) : name(name), type(type) {}

    const char* const name;
    const int32_t type;
    int32_t index = -1;
};

// "Kindralis_normals": the volume's normal of the pixel's camera ray.
class RenderChannelNormal final : public KindralChannel {
public:
    RenderChannelNormal() : KindralChannel(kName, kType) {}
    GlimraUtils::Color SampleColor(const float* values, int32_t count) const override;

    static constexpr const char* kName = "Kindralis_normals";
    static constexpr int32_t kType = 1000;
};

// "Kindralis_zDepth": the camera distance mapped from black at the black
// depth to white at the white depth. Its type is not the renderer's own
// z-depth type, so a search for that never finds it.
class RenderChannelZDepth final : public KindralChannel {
public:
    RenderChannelZDepth() : KindralChannel(kName, kType) {}
    GlimraUtils::Color SampleColor(const float* values, int32_t count) const override;
    void SetRange(float black, float white, bool clamp);

    static constexpr const char* kName = "Kindralis_zDepth";
    static constexpr int32_t kType = 1000;

private:
    float black = 0.0f;
    float white = 1.0f;
    bool clamp = true;
};

// "Kindralis_age": the particle age of the pixel; one channel is shared by
// every plug-in that registers it.
class RenderChannelAge final : public KindralChannel {
public:
    RenderChannelAge() : KindralChannel(kName, kType) {}
    GlimraUtils::Color SampleColor(const float* values, int32_t count) const override;
    void Register(GlimraUtils::RenderChannelList* list) override;

    static constexpr const char* kName = "Kindralis_age";
    static constexpr int32_t kType = 5078;
};

}  // namespace CGlimraBridge
