#include "foundation/cache/FrameBlend.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "foundation/Log.h"
#include "foundation/MTJobs.h"
#include "foundation/cache/VisualData.h"

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using VisualData = IFluidCore::VisualData;
using PGroup = VisualData::PGroup;

namespace {

constexpr int kChannels = GridChannel::kFrameChannels;
constexpr int64_t kChannelSlack = 4;  // as the frame's own channels: readers may step one value past the end
constexpr float kScaleTolerance = 0.001f;
constexpr float kNoSmoke = 0.0001f;
constexpr int kSearchSteps = 20;
constexpr float kFlatGradient = 0.0001f;
constexpr float kSearchGain = 0.7f;
// Offsets beyond this cannot overlap any grid an int32 cell count allows.
constexpr float kFarOffset = 1e9f;

// ---------------------------------------------------------------- vectors

bool IsFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// ---------------------------------------------------------------- grid correspondence

// Maps a's cell coordinates to b's: b's transform after the inverse of a's.
// False when a's transform cannot be inverted.
bool RelativeTransform(const VisualData& a, const VisualData& b, Transform& relative)
{
    Transform cellToObject = a.gridTransform;
    if (!cellToObject.MakeInverse())
        return false;
    const Matrix& m = b.gridTransform.matrix;
    for (int k = 0; k < 3; ++k)
        relative.matrix.axis[k] = m.Apply(cellToObject.matrix.axis[k]);
    relative.offset = m.Apply(cellToObject.offset) + b.gridTransform.offset;
    return true;
}

bool Near(const Vector& a, const Vector& b) { return (a - b).Length() <= kScaleTolerance; }

// Cells correspond by an offset alone, so the relative matrix must be the
// identity: testing (1, 1, 1) alone would let axis swaps and rotations
// about that diagonal through.
bool KeepsScale(const Matrix& m)
{
    if (!Near(m.Apply(Vector(1, 1, 1)), Vector(1, 1, 1)))
        return false;
    const Vector units[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
    for (int k = 0; k < 3; ++k)
        if (!Near(m.axis[k], units[k]))
            return false;
    return true;
}

// Result cell r is a's cell r + inA and b's cell r + inB.
struct GridMatch {
    IntPoint size{0, 0, 0};
    IntPoint inA{0, 0, 0};
    IntPoint inB{0, 0, 0};
};

// One axis: a's cells placed at offset among b's cells [0, sizeB).
bool MatchAxis(float offset, int sizeA, int sizeB, int& size, int& inA, int& inB)
{
    if (!(std::fabs(offset) < kFarOffset))
        return false;
    int64_t o = RoundToInt(offset);
    int64_t low = std::max<int64_t>(o, 0);
    int64_t high = std::min<int64_t>(o + sizeA, sizeB);
    if (high <= low)
        return false;
    size = int(high - low);
    inA = int(std::max<int64_t>(-o, 0));
    inB = int(low);
    return true;
}

GridMatch MatchGrids(const Vector& offset, const IntPoint& sizeA, const IntPoint& sizeB)
{
    GridMatch match;
    bool overlap = MatchAxis(offset.x, sizeA.x, sizeB.x, match.size.x, match.inA.x, match.inB.x) &&
                   MatchAxis(offset.y, sizeA.y, sizeB.y, match.size.y, match.inA.y, match.inB.y) &&
                   MatchAxis(offset.z, sizeA.z, sizeB.z, match.size.z, match.inA.z, match.inB.z);
    if (!overlap)
        match.size = IntPoint(0, 0, 0);
    return match;
}

int64_t IndexIn(const IntPoint& cell, const IntPoint& size)
{
    return (int64_t(cell.z) * size.y + cell.y) * size.x + cell.x;
}

int64_t CellCount(const IntPoint& size) { return int64_t(size.x) * size.y * size.z; }

bool SameSize(const IntPoint& a, const IntPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Where the result's cells lie in a and b.
struct Layout {
    IntPoint sizeA;
    IntPoint sizeB;
    GridMatch match;

    int64_t Cells() const { return CellCount(match.size); }
    IntPoint CellAt(int64_t r) const
    {
        int64_t row = r / match.size.x;
        return IntPoint(int(r % match.size.x), int(row % match.size.y), int(row / match.size.y));
    }
    int64_t IndexA(const IntPoint& r) const { return IndexIn(r + match.inA, sizeA); }
    int64_t IndexB(const IntPoint& r) const { return IndexIn(r + match.inB, sizeB); }
};

// ---------------------------------------------------------------- channels

// The channels both frames have, and the result's arrays for them.
struct Channels {
    const float* a[kChannels] = {};
    const float* b[kChannels] = {};
    float* out[kChannels] = {};
};

float* AllocateChannel(int64_t cells)
{
    float* values = new (std::nothrow) float[size_t(cells + kChannelSlack)];
    if (values == nullptr)
        LogPrintf("Frame blending: cannot allocate %lld MB for a channel\n",
                  (long long)((cells + kChannelSlack) * 4 / 1048576));
    else
        std::fill(values, values + cells + kChannelSlack, 0.0f);
    return values;
}

// Asking both frames for every channel decompresses what they store. An
// empty overlap allocates nothing.
Channels AllocateChannels(VisualData& a, VisualData& b, int64_t cells)
{
    Channels channels;
    if (cells == 0)
        return channels;
    for (int c = 0; c < kChannels; ++c) {
        channels.a[c] = a.GetChannel(c);
        channels.b[c] = b.GetChannel(c);
        if (channels.a[c] != nullptr && channels.b[c] != nullptr)
            channels.out[c] = AllocateChannel(cells);
    }
    return channels;
}

bool IsColour(int c) { return c >= GridChannel::kRed && c <= GridChannel::kBlue; }

// Weights rather than a weighted sum over the total, so that t = 0 and
// t = 1 give exactly one frame's colour.
float SmokeWeighted(float smokeA, float colourA, float smokeB, float colourB)
{
    float total = smokeA + smokeB;
    if (!(total > kNoSmoke))
        return 0.0f;
    return smokeA / total * colourA + smokeB / total * colourB;
}

template <typename Visit>
void ForEachCell(const Layout& grid, Visit visit)
{
    int64_t r = 0;
    IntPoint cell;
    for (cell.z = 0; cell.z < grid.match.size.z; ++cell.z)
        for (cell.y = 0; cell.y < grid.match.size.y; ++cell.y)
            for (cell.x = 0; cell.x < grid.match.size.x; ++cell.x, ++r)
                visit(cell, r);
}

void BlendLinear(const Channels& ch, const Layout& grid, float t)
{
    const int smoke = GridChannel::kSmoke;
    bool weightBySmoke = ch.out[smoke] != nullptr;
    ForEachCell(grid, [&](const IntPoint& cell, int64_t r) {
        int64_t ia = grid.IndexA(cell), ib = grid.IndexB(cell);
        for (int c = 0; c < kChannels; ++c) {
            if (ch.out[c] == nullptr)
                continue;
            if (weightBySmoke && IsColour(c))
                ch.out[c][r] = SmokeWeighted((1.0f - t) * ch.a[smoke][ia], ch.a[c][ia], t * ch.b[smoke][ib],
                                             ch.b[c][ib]);
            else
                ch.out[c][r] = (1.0f - t) * ch.a[c][ia] + t * ch.b[c][ib];
        }
    });
}

// ---------------------------------------------------------------- job pools

// A pool that splits a range of cells over its workers; with no worker
// (asked for none, or none could start) the caller's thread does the pass.
class BlendPool : public MTJobs {
public:
    explicit BlendPool(int threads)
    {
        if (threads != 0)
            Start(threads);
    }

    void RunOver(int pass, int64_t total)
    {
        if (threadCount > 0 && total <= INT_MAX) {
            Split(int(total));
            MTJobs::Run(pass, nullptr);
        } else
            Process(pass, 0, total);
    }

protected:
    void Run(Job& job) override { Process(job.pass, job.first, job.count); }
    virtual void Process(int pass, int64_t first, int64_t count) = 0;
};

// Finds, for every result cell and one channel, the point of a whose value
// matches b's value of the cell, searching from a's cell backwards along
// a's velocity and down the channel's gradient.
class MTCalcBlendSource : public BlendPool {
public:
    // velocity: a's three velocity channels.
    MTCalcBlendSource(const VisualData& a, const Layout& grid, const float* const* velocity, int threads)
        : BlendPool(threads), a(a), grid(grid), duration(a.frameDuration), velocity(velocity)
    {
    }

    // Writes three floats per result cell to offsets: the matched point in
    // a's cell coordinates. Throws std::bad_alloc without room for the
    // gradient.
    void Search(int c, const float* valuesA, const float* valuesB, float* offsets)
    {
        channel = c;
        source = valuesA;
        target = valuesB;
        out = offsets;
        gradient.assign(size_t(CellCount(grid.sizeA)) * 3, 0.0f);
        RunOver(kGradientPass, CellCount(grid.sizeA));
        RunOver(kSearchPass, grid.Cells());
    }

    void FreeGradient() { std::vector<float>().swap(gradient); }

private:
    enum Pass : int { kGradientPass, kSearchPass };

    void Process(int pass, int64_t first, int64_t count) override
    {
        for (int64_t i = first; i < first + count; ++i)
            if (pass == kGradientPass)
                StoreGradient(i);
            else
                StoreSource(i);
    }

    // Forward differences, 0 on a's last cell of an axis.
    void StoreGradient(int64_t i)
    {
        const IntPoint& size = grid.sizeA;
        int64_t row = i / size.x;
        int x = int(i % size.x), y = int(row % size.y), z = int(row / size.y);
        float* g = gradient.data() + i * 3;
        g[0] = x + 1 < size.x ? source[i + 1] - source[i] : 0.0f;
        g[1] = y + 1 < size.y ? source[i + size.x] - source[i] : 0.0f;
        g[2] = z + 1 < size.z ? source[i + int64_t(size.x) * size.y] - source[i] : 0.0f;
    }

    void StoreSource(int64_t r)
    {
        Vector found = FindSource(grid.CellAt(r));
        out[r * 3] = found.x;
        out[r * 3 + 1] = found.y;
        out[r * 3 + 2] = found.z;
    }

    Vector FindSource(const IntPoint& cell) const
    {
        IntPoint start = cell + grid.match.inA;
        float wanted = target[grid.IndexB(cell)];
        Vector s = start.ToVector();
        Vector back = Displacement(start);
        float reach = Dot(back, back);
        Vector point = s + back * 0.5f;
        Vector best = point;
        float bestError = 0.0f;
        for (int step = 0; step < kSearchSteps; ++step) {
            float value = Sample(point);
            float error = std::fabs(value - wanted);
            if (step == 0 || error < bestError) {
                best = point;
                bestError = error;
            }
            IntPoint at;
            if (!CellOf(point, at))
                break;
            Vector g = GradientAt(at);
            float steepness = Dot(g, g);
            if (steepness >= kFlatGradient)
                point = point + LimitedToOneCell(g * (-kSearchGain * (value - wanted) / steepness));
            else if (Dot(point - s, point - s) < reach)
                point = point + back * (1.0f / std::sqrt(reach));
            else {
                // Nothing left to follow: the content stays put, unless a
                // point already met matches better than the cell's own value
                // (dropping it would leave the faint edges of a moving
                // field behind).
                if (!(bestError < std::fabs(source[IndexIn(start, grid.sizeA)] - wanted)))
                    best = s;
                break;
            }
        }
        return Clamped(best, s);
    }

    // a's motion over one frame, backwards; a velocity that is not a number
    // moves nothing.
    Vector Displacement(const IntPoint& cell) const
    {
        int64_t i = IndexIn(cell, grid.sizeA);
        Vector v(velocity[0][i], velocity[1][i], velocity[2][i]);
        v = v * -duration;
        return IsFinite(v) ? v : Vector(0, 0, 0);
    }

    float Sample(const Vector& point) const
    {
        float p[3] = {point.x, point.y, point.z};
        float value = 0.0f;
        a.SampleTrilinear(p, channel, 1, &value);
        return value;
    }

    bool CellOf(const Vector& point, IntPoint& cell) const
    {
        for (int k = 0; k < 3; ++k) {
            float i = std::floor(point[k]);
            if (!(i >= 0.0f && i < float(grid.sizeA[k])))
                return false;
        }
        cell = IntPoint::FromVectorFloor(point);
        return true;
    }

    Vector GradientAt(const IntPoint& cell) const
    {
        const float* g = gradient.data() + IndexIn(cell, grid.sizeA) * 3;
        return Vector(g[0], g[1], g[2]);
    }

    static Vector LimitedToOneCell(const Vector& move)
    {
        float length = move.Length();
        return length > 1.0f ? move * (1.0f / length) : move;
    }

    Vector Clamped(Vector point, const Vector& fallback) const
    {
        for (int k = 0; k < 3; ++k) {
            float& p = point[k];
            p = std::isfinite(p) ? std::clamp(p, 0.0f, float(grid.sizeA[k] - 1)) : fallback[k];
        }
        return point;
    }

    const VisualData& a;
    const Layout& grid;
    const float duration;
    const float* const* velocity;
    int channel = 0;
    const float* source = nullptr;
    const float* target = nullptr;
    float* out = nullptr;
    std::vector<float> gradient;  // three per cell of a
};

// Samples a's channels at t of the way from each result cell's own place in
// a to its blend offset.
class MTInterpUsingVelocity : public BlendPool {
public:
    MTInterpUsingVelocity(const VisualData& a, const Layout& grid, const Channels& ch, float* const* offsets,
                          float t, int threads)
        : BlendPool(threads), a(a), grid(grid), ch(ch), offsets(offsets), t(t)
    {
    }

    void Interpolate() { RunOver(0, grid.Cells()); }

private:
    void Process(int, int64_t first, int64_t count) override
    {
        for (int64_t r = first; r < first + count; ++r) {
            Vector own = (grid.CellAt(r) + grid.match.inA).ToVector();
            for (int c = 0; c < kChannels; ++c)
                if (ch.out[c] != nullptr)
                    ch.out[c][r] = Sample(c, SamplePoint(c, r, own));
        }
    }

    // A channel whose offsets could not be found keeps a's value.
    Vector SamplePoint(int c, int64_t r, const Vector& own) const
    {
        if (offsets[c] == nullptr)
            return own;
        const float* o = offsets[c] + r * 3;
        return Vector(o[0], o[1], o[2]) * t + own * (1.0f - t);
    }

    float Sample(int c, const Vector& point) const
    {
        float p[3] = {point.x, point.y, point.z};
        float value = 0.0f;
        a.SampleTrilinear(p, c, 1, &value);
        return value;
    }

    const VisualData& a;
    const Layout& grid;
    const Channels& ch;
    float* const* offsets;
    const float t;
};

bool AnyMissing(const Channels& ch, float* const* offsets)
{
    for (int c = 0; c < kChannels; ++c)
        if (ch.out[c] != nullptr && offsets[c] == nullptr)
            return true;
    return false;
}

void SearchMissingOffsets(const VisualData& a, const Layout& grid, const Channels& ch, float** offsets,
                          int threads)
{
    if (!AnyMissing(ch, offsets))
        return;
    MTCalcBlendSource search(a, grid, ch.a + GridChannel::kVelocityX, threads);
    int64_t cells = grid.Cells();
    for (int c = 0; c < kChannels; ++c) {
        if (ch.out[c] == nullptr || offsets[c] != nullptr)
            continue;
        float* found = new (std::nothrow) float[size_t(cells) * 3];
        try {
            if (found == nullptr)
                throw std::bad_alloc();
            search.Search(c, ch.a[c], ch.b[c], found);
            offsets[c] = found;
        } catch (const std::bad_alloc&) {
            LogPrintf("Frame blending: out of memory searching the motion of channel %d\n", c);
            delete[] found;
        }
        search.FreeGradient();
    }
}

void BlendAlongMotion(const VisualData& a, const Layout& grid, const Channels& ch, float t, float** offsets,
                      int threads)
{
    if (grid.Cells() == 0)
        return;
    SearchMissingOffsets(a, grid, ch, offsets, threads);
    MTInterpUsingVelocity(a, grid, ch, offsets, t, threads).Interpolate();
}

// ---------------------------------------------------------------- particles

// The values of a channel the group stores, or null; values that would run
// past the pool count as not stored.
const float* StoredValues(const PGroup& group, int c, const iArray<float>& pool)
{
    int width = ParticleChannel::Width(c);
    int32_t offset = group.channelOffsets[c];
    if (c == ParticleChannel::kId || width == 0 || offset < 0 ||
        int64_t(offset) + int64_t(group.count) * width > pool.Count())
        return nullptr;
    return pool.Data() + offset;
}

bool HasIds(PGroup& group)
{
    group.DecodeIds();
    return group.HasChannel(ParticleChannel::kId);
}

// One side of a blend: a frame's group and the shift of its positions into
// the result's cells.
struct Side {
    VisualData& frame;
    PGroup& group;
    const IntPoint& shift;

    const float* Values(int c) const { return StoredValues(group, c, frame.particlePool); }
    float Value(const float* values, int c, int particle, int k) const
    {
        float v = values[int64_t(particle) * ParticleChannel::Width(c) + k];
        return c == ParticleChannel::kPosition ? v - float(shift[k]) : v;
    }
};

// Builds the result's groups one after another into a fresh pool.
class ParticleBlend {
public:
    explicit ParticleBlend(VisualData& result) : result(result) {}

    // Particles of a whose id b's group of the same name finds, in a's order.
    void AddById(const Side& a, const Side& b, float t)
    {
        std::vector<int> inA, inB;
        std::vector<int64_t> ids;
        for (int i = 0; i < a.group.count; ++i) {
            const int64_t* id = a.group.DecodedId(i);
            int j = id != nullptr ? b.group.FindIndex(*id) : -1;
            if (j < 0)
                continue;
            inA.push_back(i);
            inB.push_back(j);
            ids.push_back(*id);
        }
        int g = NewGroup(a.group, int(ids.size()), CommonWidth(a, b), &ids);
        if (g < 0)
            return;
        for (int c = 0; c < ParticleChannel::kCount; ++c)
            if (const float *va = a.Values(c), *vb = b.Values(c); va != nullptr && vb != nullptr) {
                float* out = NewChannel(g, c);
                int width = ParticleChannel::Width(c);
                for (size_t p = 0; p < inA.size(); ++p)
                    for (int k = 0; k < width; ++k)
                        *out++ = (1.0f - t) * a.Value(va, c, inA[p], k) + t * b.Value(vb, c, inB[p], k);
            }
    }

    // a's particles younger than the cut, then b's at least as old.
    void AddByAge(const Side& a, const Side& b, float cut)
    {
        std::vector<int> fromA = Taken(a, [cut](float age) { return age < cut; });
        std::vector<int> fromB = Taken(b, [cut](float age) { return age >= cut; });
        std::vector<int64_t> ids;
        bool withIds = HasIds(a.group) && HasIds(b.group) && AppendIds(a, fromA, ids) && AppendIds(b, fromB, ids);
        int g = NewGroup(a.group, int(fromA.size() + fromB.size()), CommonWidth(a, b), withIds ? &ids : nullptr);
        if (g < 0)
            return;
        for (int c = 0; c < ParticleChannel::kCount; ++c)
            if (const float *va = a.Values(c), *vb = b.Values(c); va != nullptr && vb != nullptr) {
                float* out = NewChannel(g, c);
                out = Copy(a, va, c, fromA, out);
                Copy(b, vb, c, fromB, out);
            }
    }

    // Points every group into the pool once it has stopped growing.
    void Attach()
    {
        for (int g = 0; g < result.particleGroups.Count(); ++g)
            result.particleGroups[g].AttachPool(result.particlePool.Data());
    }

private:
    static bool AppendIds(const Side& side, const std::vector<int>& taken, std::vector<int64_t>& ids)
    {
        for (int i : taken) {
            const int64_t* id = side.group.DecodedId(i);
            if (id == nullptr)
                return false;
            ids.push_back(*id);
        }
        return true;
    }

    template <typename Keep>
    static std::vector<int> Taken(const Side& side, Keep keep)
    {
        const float* ages = side.Values(ParticleChannel::kAge);
        std::vector<int> taken;
        for (int i = 0; i < side.group.count; ++i)
            if (keep(ages[i]))
                taken.push_back(i);
        return taken;
    }

    static float* Copy(const Side& side, const float* values, int c, const std::vector<int>& taken, float* out)
    {
        int width = ParticleChannel::Width(c);
        for (int i : taken)
            for (int k = 0; k < width; ++k)
                *out++ = side.Value(values, c, i, k);
        return out;
    }

    // Floats per particle of the channels both groups store.
    static int CommonWidth(const Side& a, const Side& b)
    {
        int width = 0;
        for (int c = 0; c < ParticleChannel::kCount; ++c)
            if (a.Values(c) != nullptr && b.Values(c) != nullptr)
                width += ParticleChannel::Width(c);
        return width;
    }

    // Appends a group named and typed as from, holding ids (if any) as
    // decoded ids without coded ones; -1 when its values would not fit a pool.
    int NewGroup(const PGroup& from, int count, int width, const std::vector<int64_t>* ids)
    {
        if (int64_t(result.particlePool.Count()) + int64_t(count) * width > INT_MAX) {
            LogPrintf("Frame blending: particle group %s is too large to blend\n", from.GetName());
            return -1;
        }
        PGroup& group = *result.particleGroups.AddItem();
        group.name = from.name;
        group.type = from.type;
        group.count = count;
        group.frame = &result;
        if (ids != nullptr) {
            group.decodedIds.SetCount(count, nullptr, true);
            std::copy(ids->begin(), ids->end(), group.decodedIds.Data());
        }
        group.decodeState.store(PGroup::kIdsDecoded, std::memory_order_relaxed);
        return result.particleGroups.Count() - 1;
    }

    // Room for channel c of group g at the end of the pool; valid until the
    // pool grows again.
    float* NewChannel(int g, int c)
    {
        PGroup& group = result.particleGroups[g];
        int32_t offset = result.particlePool.Count();
        group.channelOffsets[c] = offset;
        result.particlePool.SetCount(offset + group.count * ParticleChannel::Width(c), nullptr, true);
        return result.particlePool.Data() + offset;
    }

    VisualData& result;
};

void BlendParticles(VisualData& result, VisualData& a, VisualData& b, int particleMode, float t, float ageScale,
                    const GridMatch& match)
{
    ParticleBlend blend(result);
    float cut = (1.0f - t) * ageScale;
    for (int i = 0; i < a.particleGroups.Count(); ++i) {
        PGroup& groupA = a.particleGroups[i];
        PGroup* groupB = b.FindParticleGroup(groupA.GetName());
        if (groupB == nullptr)
            continue;
        Side sideA{a, groupA, match.inA}, sideB{b, *groupB, match.inB};
        if (particleMode == FrameBlend::kParticlesById >> 8 && HasIds(groupA) && HasIds(*groupB))
            blend.AddById(sideA, sideB, t);
        else if (particleMode == FrameBlend::kParticlesByAge >> 8 && sideA.Values(ParticleChannel::kAge) &&
                 sideB.Values(ParticleChannel::kAge))
            blend.AddByAge(sideA, sideB, cut);
    }
    blend.Attach();
}

// ---------------------------------------------------------------- checks

bool CanBlend(const VisualData& result, VisualData& a, VisualData& b, float t, int gridMode)
{
    if (&a == &result || &b == &result) {
        LogPrintf("Frame blending: a frame cannot be blended into itself\n");
        return false;
    }
    if (std::isnan(t)) {
        LogPrintf("Frame blending: the blend fraction is not a number\n");
        return false;
    }
    if (gridMode != FrameBlend::kLinear && gridMode != FrameBlend::kAlongMotion) {
        LogPrintf("Frame blending: unknown grid blend mode %d\n", gridMode);
        return false;
    }
    if (gridMode == FrameBlend::kAlongMotion)
        for (int c = GridChannel::kVelocityX; c <= GridChannel::kVelocityZ; ++c)
            if (a.GetChannel(c) == nullptr) {
                LogPrintf("Frame blending: the earlier frame has no velocity to blend along\n");
                return false;
            }
    return true;
}

bool RelativeOffset(const VisualData& a, const VisualData& b, Vector& offset)
{
    Transform relative;
    if (!RelativeTransform(a, b, relative)) {
        LogPrintf("Frame blending: the earlier frame's grid transform cannot be inverted\n");
        return false;
    }
    if (!KeepsScale(relative.matrix)) {
        LogPrintf("blending frames with different scale\n");
        return false;
    }
    offset = relative.offset;
    return true;
}

}  // namespace

int IFluidCore::VisualData::Blend(VisualData& a, VisualData& b, float t, int mode, int recompute, float ageScale,
                                  int threads)
{
    int gridMode = mode & 0xff;
    Vector offset;
    if (!CanBlend(*this, a, b, t, gridMode) || !RelativeOffset(a, b, offset))
        return 0;
    t = std::clamp(t, 0.0f, 1.0f);
    Layout grid{a.gridSize, b.gridSize, MatchGrids(offset, a.gridSize, b.gridSize)};
    bool sameGrid = SameSize(gridSize, grid.match.size);
    gridSize = grid.match.size;
    gridTransform = a.gridTransform;
    gridTransform.offset = gridTransform.offset - grid.match.inA.ToVector();

    FreeChannels();
    Channels ch = AllocateChannels(a, b, grid.Cells());
    if (gridMode == FrameBlend::kLinear)
        BlendLinear(ch, grid, t);
    else {
        if (recompute != 0 || !sameGrid)
            FreeBlendOffsets();
        BlendAlongMotion(a, grid, ch, t, blendOffsets, threads);
    }
    for (int c = 0; c < kChannels; ++c)
        channels[c].store(ch.out[c], std::memory_order_release);

    particlePool.Free();
    particleGroups.Free();
    blob.Free();
    try {
        BlendParticles(*this, a, b, mode >> 8, t, ageScale, grid.match);
        const int32_t noRecords = 0;
        blob.SetCount(1, &noRecords, true);
    } catch (const std::bad_alloc&) {
        LogPrintf("Frame blending: out of memory blending the particles\n");
        particlePool.Free();
        particleGroups.Free();
    }
    time = int32_t((1.0 - t) * a.time + double(t) * b.time);
    // between the two frames' durations: t times a's alone would make the
    // frame at a's own time last no time at all
    frameDuration = (1.0f - t) * a.frameDuration + t * b.frameDuration;
    return 1;
}
