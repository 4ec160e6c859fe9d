// ylk_info: prints one JSON line per cache frame file, loaded through the
// same loader the plug-ins use (.ylk, and the foreign formats whose importer
// is present). Exits non-zero, with the reason, at the first file that does
// not load.

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ImporterLibraries.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"

namespace {

std::string JsonString(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

// Non-finite values have no JSON form; they print as null.
std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string ChannelStats(int id, const float* values, int cells)
{
    double sum = 0;
    float low = values[0], high = values[0];
    for (int i = 0; i < cells; ++i) {
        low = std::fmin(low, values[i]);
        high = std::fmax(high, values[i]);
        sum += values[i];
    }
    return "{\"id\":" + std::to_string(id) + ",\"min\":" + JsonNumber(low) + ",\"max\":" + JsonNumber(high) +
           ",\"mean\":" + JsonNumber(sum / cells) + ",\"count\":" + std::to_string(cells) + "}";
}

// Returns false with the reason when a stored channel does not decode.
bool ChannelsJson(const IFluidCore::VisualData& frame, uint32_t& mask, std::string& json, std::string& error)
{
    const int cells = frame.CellCount();
    json = "[";
    for (int id = 1; id < GridChannel::kFrameChannels && cells > 0; ++id) {
        if (!frame.HasChannel(id))
            continue;
        const float* values = frame.GetChannel(id);
        if (!values) {
            error = "channel " + std::to_string(id) + " does not decode";
            return false;
        }
        mask |= GridChannel::Bit(id);
        json += (json.size() > 1 ? "," : "") + ChannelStats(id, values, cells);
    }
    json += "]";
    return true;
}

std::string GroupsJson(IFluidCore::VisualData& frame)
{
    std::string json = "[";
    for (int g = 0; g < frame.GetParticleGroupCount(); ++g) {
        IFluidCore::VisualData::PGroup* group = frame.GetParticleGroup(g);
        std::string channels;
        for (int c = 0; c < ParticleChannel::kCount; ++c)
            if (group->HasChannel(c))
                channels += (channels.empty() ? "" : ",") + std::to_string(c);
        json += std::string(g ? "," : "") + "{\"name\":" + JsonString(group->GetName()) +
                ",\"count\":" + std::to_string(group->GetCount()) + ",\"channels\":[" + channels + "]}";
    }
    return json + "]";
}

bool PrintFrame(const char* path, std::string& error)
{
    IFluidCore::VisualData frame;
    if (!frame.Load(path, true)) {
        error = "cannot load the frame (missing, unknown format or broken file)";
        return false;
    }
    uint32_t mask = frame.resumable ? 0x80000000u : 0;
    std::string channels;
    if (!ChannelsJson(frame, mask, channels, error))
        return false;
    std::printf("{\"file\":%s,\"grid\":[%d,%d,%d],\"mask\":%u,\"time\":%d,\"frame_duration\":%s,"
                "\"channels\":%s,\"particle_groups\":%s}\n",
                JsonString(path).c_str(), frame.gridSize.x, frame.gridSize.y, frame.gridSize.z, mask, frame.time,
                JsonNumber(frame.frameDuration).c_str(), channels.c_str(), GroupsJson(frame).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ylk_info FILE...\n");
        return 2;
    }
    // A missing importer only makes its format unreadable; the log says why.
    LoadImporterLibraries(ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB);
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (!PrintFrame(argv[i], error)) {
            std::fprintf(stderr, "ylk_info: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    return 0;
}
