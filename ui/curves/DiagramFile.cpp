// The .dgm file: magic, point count, the curve's points (x, y normalised and
// the flag word), the scales, the offsets, the 16 style bits, four floats
// kept for the file, and a 0 word that is written but never read. All fields
// little-endian, packed.

#include <cmath>
#include <vector>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "ui/curves/CurveFile.h"
#include "ui/curves/DiagramControl.h"

namespace {

constexpr int64_t kPointBytes = 12;
constexpr int64_t kTailBytes = 8 + 8 + 2 + 16;  // scales, offsets, style, the four floats

}  // namespace

struct CDiagramControl::FileContent {
    std::vector<Bezier::Point> points;
    float scale[2];
    float offset[2];
    uint16_t style;
    float extra[4];
};

bool CDiagramControl::SaveFile(const char* path) const
{
    CurveFileWriter out;
    out.Put<int32_t>(kFileMagic);
    out.Put<int32_t>(curve.Count());
    for (int i = 0; i < curve.Count(); ++i) {
        out.Put<float>(curve.points[i].x);
        out.Put<float>(curve.points[i].y);
        out.Put<uint32_t>(curve.points[i].flags);
    }
    for (float s : scale)
        out.Put<float>(s);
    for (float o : offset)
        out.Put<float>(o);
    out.Put<uint16_t>(uint16_t(flags & kStyleMask));
    for (float e : extra)
        out.Put<float>(e);
    out.Put<int32_t>(0);
    if (out.WriteTo(path))
        return true;
    LogPrintf("%s: Can't write to file\n", kCaption);
    return false;
}

bool CDiagramControl::LoadFile(const char* path)
{
    FILE* file = FopenUtf8(path, "rb");
    if (!file)
        return false;
    FileContent content;
    bool read = ReadFile(file, content);
    std::fclose(file);
    if (read) {
        SetNumPoints(int(content.points.size()));
        for (int i = 0; i < curve.Count(); ++i)
            curve.points[i] = content.points[i];
        for (int axis = 0; axis < 2; ++axis) {
            scale[axis] = content.scale[axis];
            offset[axis] = content.offset[axis];
        }
        flags = (flags & ~uint32_t(kStyleMask)) | content.style;  // the constrained flag stays
        for (int k = 0; k < 4; ++k)
            extra[k] = content.extra[k];
        Select(-1);
        ConvertCurve(1);
        Invalidate();
        Notify(kPointsReplaced, 1);
        Notify(kRangeChanged, 0);
    } else
        LogPrintf("%s: Invalid file\n", kCaption);
    ClearMarks();
    return read;
}

// Everything is read and checked before the diagram changes. The count must
// be at least 1 (a whole number of keys on a constrained curve) and the file
// must hold all of its points and the fields after them; the points must be
// finite. An axis that cannot be mapped through becomes 0 .. 1.
bool CDiagramControl::ReadFile(FILE* file, FileContent& content) const
{
    CurveFileReader in(file);
    if (in.Get<int32_t>() != kFileMagic)
        return false;
    int32_t count = in.Get<int32_t>();
    if (!in.ok() || count < 1 || (curve.IsConstrained() && count % 3 != 0))
        return false;
    if (in.Remaining() < count * kPointBytes + kTailBytes)
        return false;
    content.points.resize(std::size_t(count));
    for (Bezier::Point& p : content.points) {
        p.x = in.Get<float>();
        p.y = in.Get<float>();
        p.flags = in.Get<uint32_t>();
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    for (float& s : content.scale)
        s = in.Get<float>();
    for (float& o : content.offset)
        o = in.Get<float>();
    for (int axis = 0; axis < 2; ++axis)
        if (!IsUsableRange(content.offset[axis], content.scale[axis])) {
            content.offset[axis] = 0.0f;
            content.scale[axis] = 1.0f;
        }
    content.style = in.Get<uint16_t>();
    for (float& e : content.extra)
        e = in.Get<float>();
    return in.ok();
}
