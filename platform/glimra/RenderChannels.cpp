#include "platform/glimra/RenderChannels.h"

namespace GlimraUtils {

void RenderChannels::Reset(const std::vector<int32_t>& ids, int width, int height)
{
    channels.clear();
    for (int32_t id : ids)
        if (!Find(id))
            channels.push_back(Channel{id, Image(width, height)});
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
