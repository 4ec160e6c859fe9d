#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Color.h"
#include "platform/glimra/GlimraContext.h"
#include "platform/glimra/Image.h"

namespace GlimraUtils {

// The render channels of one frame: per channel id an image that shaded
// samples add their colours to, averaged over the pixel's samples.
class RenderChannels {
public:
    // Keeps the given ids, each as a black image of width x height.
    void Reset(const std::vector<int32_t>& ids, int width, int height);

    int32_t Count() const { return int32_t(channels.size()); }
    int32_t IdAt(int32_t i) const { return channels[size_t(i)].id; }
    // The channel's image, or null when the render does not keep it.
    const Image* Find(int32_t id) const;
    Image* Find(int32_t id);

private:
    struct Channel {
        int32_t id;
        Image image;
    };
    std::vector<Channel> channels;
};

// The channel writer of one sample of one pixel: adds weight times the
// colour. Each pixel belongs to one render thread, so adding needs no lock.
class PixelChannelWriter final : public RenderChannelWriter {
public:
    PixelChannelWriter(RenderChannels& channels, int x, int y, float weight)
        : channels(channels), x(x), y(y), weight(weight)
    {
    }
    void writeColor(int32_t channelId, const Color& color) override;
    // The diffuse filter is the renderer's own: every sample has it, kept
    // as an image or not.
    int32_t hasChannel(int32_t channelId) override
    {
        return channelId == kDiffuseFilter || channels.Find(channelId) ? 1 : 0;
    }

    static constexpr int32_t kDiffuseFilter = 101;

private:
    RenderChannels& channels;
    int x, y;
    float weight;
};

}  // namespace GlimraUtils
