#include "platform/glimra/sdk/RenderChannels.h"

namespace GlimraUtils {

void RenderChannels::Reset(const std::vector<int32_t>& ids, int width, int height)
{
    channels.clear();
    this->width = width;
    this->height = height;
    for (int32_t id : ids)
        if (!Find(id))
            channels.push_back(Channel{id, Image(width, height), id, std::string(), nullptr});
}

void RenderChannels::Clear()
{
    for (Channel& c : channels)
        c.image = Image(c.image.width, c.image.height);
}

int32_t RenderChannels::Register(const char* name, int32_t type, const ChannelCallback* callback)
{
    const int32_t index = Count();
    channels.push_back(Channel{kFirstNamedId + index, Image(width, height), type, name ? name : "", callback});
    return index;
}

void RenderChannels::AddValues(int32_t index, int x, int y, float weight, const float* values, int32_t count)
{
    if (index < 0 || index >= Count() || !channels[size_t(index)].callback)
        return;
    Channel& c = channels[size_t(index)];
    c.image.At(x, y) += c.callback->SampleColor(values, count) * weight;
}

const Image* RenderChannels::Find(int32_t id) const
{
    for (const Channel& c : channels)
        if (c.id == id)
            return &c.image;
    return nullptr;
}

Image* RenderChannels::Find(int32_t id)
{
    return const_cast<Image*>(static_cast<const RenderChannels*>(this)->Find(id));
}

void PixelChannelWriter::writeColor(int32_t channelId, const Color& color)
{
    if (Image* image = channels.Find(channelId))
        image->At(x, y) += color * weight;
}

}  // namespace GlimraUtils
