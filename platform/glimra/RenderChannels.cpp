/*
 * Holds the extra images of a render, found by id or by index. Reset creates the channels with
 * fixed ids, Register adds named ones with a callback, and samples are added up by weight until
 * Clear.
 */
#include "platform/glimra/sdk/RenderChannels.h"

#include <algorithm>

namespace GlimraUtils {

void RenderChannels::Reset(const std::vector<int32_t>& ids, int width, int height)
{
    channels.clear();
    indexOfId.clear();
    this->width = width;
    this->height = height;
    // A repeated id gets only one channel. Registered channels are gone after a Reset and must be
    // registered again.
    for (int32_t id : ids)
        if (!Find(id))
            Append(Channel{id, Image(width, height), id, std::string(), nullptr});
}

void RenderChannels::Append(Channel channel)
{
    // Has to run before the push, while the size is still the new channel's index.
    indexOfId.emplace(channel.id, channels.size());
    channels.push_back(std::move(channel));
}

void RenderChannels::Clear()
{
    // Only the pixels go black; ids and indices stay valid.
    for (Channel& c : channels)
        std::fill(c.image.pixels.begin(), c.image.pixels.end(), Color(0, 0, 0));
}

int32_t RenderChannels::Register(const char* name, int32_t type, const ChannelCallback* callback)
{
    const int32_t index = Count();
    Append(Channel{kFirstNamedId + index, Image(width, height), type, name ? name : "", callback});
    // Callers pass this index to AddValues, whereas Find expects the id, which is kFirstNamedId
    // higher.
    return index;
}

void RenderChannels::AddValues(int32_t index, int x, int y, float weight, const float* values, int32_t count)
{
    // Channels made by Reset have no callback to turn values into a colour, so they are skipped
    // like a bad index.
    if (index < 0 || index >= Count() || !channels[size_t(index)].callback)
        return;
    Channel& c = channels[size_t(index)];
    c.image.At(x, y) += c.callback->SampleColor(values, count) * weight;
}

const Image* RenderChannels::Find(int32_t id) const
{
    const auto found = indexOfId.find(id);
    return found != indexOfId.end() ? &channels[found->second].image : nullptr;
}

Image* RenderChannels::Find(int32_t id)
{
    return const_cast<Image*>(static_cast<const RenderChannels*>(this)->Find(id));
}

void PixelChannelWriter::writeColor(int32_t channelId, const Color& color)
{
    // Colours for an id without a channel are dropped.
    if (Image* image = channels.Find(channelId))
        image->At(x, y) += color * weight;
}

}  // namespace GlimraUtils
