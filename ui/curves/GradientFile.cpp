// The .grd file: magic, key count, per key position and red, green, blue,
// then the range width and start, and a 0 word that is written but never
// read. All fields little-endian, 32 bits.

#include <cmath>
#include <vector>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "ui/curves/CurveFile.h"
#include "ui/curves/GradientControl.h"

namespace {

constexpr int64_t kKeyBytes = 16;
constexpr int64_t kRangeBytes = 8;

struct Key {
    float position;
    GlimraUtils::Color colour;
};

bool IsFinite(const Key& key)
{
    return std::isfinite(key.position) && std::isfinite(key.colour.r) && std::isfinite(key.colour.g) &&
           std::isfinite(key.colour.b);
}

}  // namespace

struct GradientControl::FileContent {
    std::vector<Key> keys;
    float width = 1.0f;
    float start = 0.0f;
};

bool GradientControl::SaveFile(const char* path) const
{
    CurveFileWriter out;
    out.Put<int32_t>(kFileMagic);
    out.Put<int32_t>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        out.Put<float>(position.Value(i));
        for (const CSpline& channel : colour)
            out.Put<float>(channel.Value(i));
    }
    out.Put<float>(rangeWidth);
    out.Put<float>(rangeStart);
    out.Put<int32_t>(0);
    if (out.WriteTo(path))
        return true;
    LogPrintf("%s: Can't write to file\n", kCaption);
    return false;
}

bool GradientControl::LoadFile(const char* path)
{
    FILE* file = FopenUtf8(path, "rb");
    if (!file)
        return false;
    FileContent content;
    bool read = ReadFile(file, content);
    std::fclose(file);
    if (read) {
        AllocateKeys(int(content.keys.size()));
        for (int i = 0; i < GetCount(); ++i)
            SetKey(i, content.keys[i].position, content.keys[i].colour);
        rangeWidth = content.width;
        rangeStart = content.start;
        Select(-1);
        UpdateSplines();
        Notify(kPointsReplaced, 1);
        Notify(kRangeChanged, 0);
    } else
        LogPrintf("%s: Invalid file\n", kCaption);
    ClearMarks();
    return read;
}

// Everything is read and checked before the gradient changes. The count must
// be at least 1 and the file must hold all of its records; a range that
// cannot be mapped through becomes 0 .. 1.
bool GradientControl::ReadFile(FILE* file, FileContent& content) const
{
    CurveFileReader in(file);
    if (in.Get<int32_t>() != kFileMagic)
        return false;
    int32_t count = in.Get<int32_t>();
    if (!in.ok() || count < 1 || in.Remaining() < count * kKeyBytes + kRangeBytes)
        return false;
    content.keys.resize(std::size_t(count));
    for (Key& key : content.keys) {
        key.position = in.Get<float>();
        key.colour.r = in.Get<float>();
        key.colour.g = in.Get<float>();
        key.colour.b = in.Get<float>();
        if (!IsFinite(key))
            return false;
    }
    content.width = in.Get<float>();
    content.start = in.Get<float>();
    if (!IsUsableRange(content.start, content.width)) {
        content.start = 0.0f;
        content.width = 1.0f;
    }
    return in.ok();
}
