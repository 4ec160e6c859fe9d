#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/ChannelValueSource.h"
#include "platform/glimra/sdk/CharString.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "standalone/objectmodel/GlimraPlugin.h"

namespace GlimraUtils {

// Bytes of one per-pixel value, by value kind 0 to 6.
extern const int32_t ChannelValueSize[7];

// A sample handed to a channel: a depth or a vector, and its weight.
struct ChannelSample {
    float depth = 0.0f;
    Vector value{0, 0, 0};
    float weight = 1.0f;
};

// Turns the samples of a render channel into its pixels. Pixel values are
// opaque bytes of the channel's value kind.
class RegionChannelCallback : public PluginBase {
public:
    virtual void clearBuffer(void* buffer, int32_t count) = 0;
    virtual void initialValue(void* value, int32_t filterKind) = 0;
    virtual void combine(void* pixel, const ChannelSample& sample) = 0;
    virtual void accumulate(void* pixel, const void* sample, const Color& weight, int32_t flag, int32_t filterKind) = 0;
    virtual void scaleByWeight(void* pixel, const Color& weight) = 0;
    virtual void beginRegion() {}
    virtual void endRegion() {}
    virtual void readPixel(void*, void*, void* out, ChannelValueSource* first, ChannelValueSource* second, void*,
                           int32_t index) = 0;
    virtual int32_t valueKind() = 0;
    virtual int32_t typeNumber() = 0;
    virtual const char* name() = 0;
    virtual int32_t getOptions() { return 0; }
    virtual void getRange(int32_t out[4])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = 0;
    }
};

class RTZDepthChannelData : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kRTZDepthChannelData; }
    const char* getInterfaceName() const override { return "RTZDepthChannelData"; }
    virtual float getWhiteDepth() = 0;
    virtual float getBlackDepth() = 0;
};

// Depth mapped between a black and a white depth; accumulation mode 0
// filters, 2 keeps the nearest, others sum weighted values.
class ZDepthChannelCallback : public RegionChannelCallback {
public:
    ZDepthChannelCallback() = default;

    // Only the depth data part; the registered list is not consulted.
    PluginInterface* getInterface(InterfaceId id) override
    {
        return id == InterfaceIds::kRTZDepthChannelData ? &depthPart : nullptr;
    }

    void clearBuffer(void* buffer, int32_t count) override;
    void initialValue(void* value, int32_t filterKind) override;
    void combine(void* pixel, const ChannelSample& sample) override;
    void accumulate(void* pixel, const void* sample, const Color& weight, int32_t flag, int32_t filterKind) override;
    void scaleByWeight(void* pixel, const Color& weight) override;
    void readPixel(void*, void*, void* out, ChannelValueSource* first, ChannelValueSource* second, void*,
                   int32_t index) override;
    int32_t valueKind() override { return 1; }
    int32_t typeNumber() override { return kChannelZDepth; }
    const char* name() override { return channelName.empty() ? nullptr : channelName.ptr(); }

    float blackDepth = 0.0f;
    float whiteDepth = 1000.0f;
    int32_t clamp = 1;
    int32_t mode = 1;

private:
    struct DepthPart final : OwnedPart<RTZDepthChannelData> {
        explicit DepthPart(ZDepthChannelCallback& c) : OwnedPart(c), callback(c) {}
        float getWhiteDepth() override { return callback.whiteDepth; }
        float getBlackDepth() override { return callback.blackDepth; }
        ZDepthChannelCallback& callback;
    };
    DepthPart depthPart{*this};
    CharString channelName{"ZDepth"};
};

// Per-pixel bump normals, three floats a value.
class BumpNormalChannelCallback : public RegionChannelCallback {
public:
    void clearBuffer(void* buffer, int32_t count) override;
    void initialValue(void* value, int32_t filterKind) override;
    void combine(void* pixel, const ChannelSample& sample) override;
    void accumulate(void* pixel, const void* sample, const Color& weight, int32_t flag, int32_t filterKind) override;
    void scaleByWeight(void* pixel, const Color& weight) override;
    void readPixel(void*, void*, void* out, ChannelValueSource* first, ChannelValueSource* second, void*,
                   int32_t index) override;
    int32_t valueKind() override { return 5; }
    int32_t typeNumber() override { return kChannelBumpNormals; }
    const char* name() override { return channelName.ptr(); }

    // Set by the channel that uses the callback: 0 reads filtered values.
    int32_t readMode = 0;

private:
    CharString channelName{"BumpNormals"};
};

}  // namespace GlimraUtils
