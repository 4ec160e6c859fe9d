#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Color.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/Image.h"
#include "platform/glimra/sdk/RenderChannelType.h"

namespace GlimraUtils {

// How a plug-in's named channel turns the values one sample writes under
// its index into a colour for the pixel.
class ChannelCallback {
public:
    virtual ~ChannelCallback() = default;
    virtual Color SampleColor(const float* values, int32_t count) const = 0;
};

// The render channels of one frame: per channel id an image that shaded
// samples add their colours to, averaged over the pixel's samples.
class RenderChannels {
public:
    // Keeps the given ids, each as a black image of width x height.
    void Reset(const std::vector<int32_t>& ids, int width, int height);
    // Blackens every image, registered channels included.
    void Clear();
    // Appends a plug-in's named channel and answers its index. Its id is
    // kFirstNamedId plus the index, so that it never meets a renderer id.
    int32_t Register(const char* name, int32_t type, const ChannelCallback* callback);
    // Adds weight times the callback's colour of the values to channel
    // index's pixel; nothing for an index without a callback.
    void AddValues(int32_t index, int x, int y, float weight, const float* values, int32_t count);

    int32_t Count() const { return int32_t(channels.size()); }
    int32_t IdAt(int32_t i) const { return channels[size_t(i)].id; }
    // The channel's type number; a renderer channel's is its id.
    int32_t TypeAt(int32_t i) const { return channels[size_t(i)].type; }
    // The name of a registered channel; empty for a renderer channel.
    const std::string& NameAt(int32_t i) const { return channels[size_t(i)].name; }

    static constexpr int32_t kFirstNamedId = 1000;
    // The channel's image, or null when the render does not keep it.
    const Image* Find(int32_t id) const;
    Image* Find(int32_t id);

private:
    struct Channel {
        int32_t id;
        Image image;
        int32_t type = 0;
        std::string name;
        const ChannelCallback* callback = nullptr;
    };
    void Append(Channel channel);

    std::vector<Channel> channels;
    // The first channel of each id: every shaded sample looks its channels
    // up, and a render may keep thousands.
    std::unordered_map<int32_t, size_t> indexOfId;
    int width = 0, height = 0;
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
        return channelId == kChannelDiffuseFilter || channels.Find(channelId) ? 1 : 0;
    }

private:
    RenderChannels& channels;
    int x, y;
    float weight;
};

// The fragment writer of one sample of one pixel: custom values written
// under a registered channel's index.
class PixelFragmentWriter final : public FragmentWriter {
public:
    PixelFragmentWriter(RenderChannels& channels, int x, int y, float weight)
        : channels(channels), x(x), y(y), weight(weight)
    {
    }
    void writeValues(int32_t index, const float* values, int32_t count) override
    {
        channels.AddValues(index, x, y, weight, values, count);
    }

private:
    RenderChannels& channels;
    int x, y;
    float weight;
};

}  // namespace GlimraUtils
