// Values interpolated at an arbitrary point of the grid, over the eight
// cells around it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "solver/FluidCore.h"

namespace {

// Blends the values around a point with trilinear weights into the slots of a SourceSample that
// its mask asks for. The low 16 mask bits pick values[0..15], the high 16 pick raw words of the
// cell record, delivered from values[16] up. The result is the number of corners used, and 0 means
// there is no usable value. With fluidOnly, solid corners are left out and the remaining weights
// are scaled back to a sum of one.
constexpr uint32_t kTemperatureBit = 1u << 1;
constexpr uint32_t kVelocityBits = (1u << 4) | (1u << 5) | (1u << 6);
constexpr uint32_t kChannelBits = 0xffffu;
constexpr int kRecordWords = 11;
constexpr int kRecordValues = 16;  // values[16 + k] is record word k

// The memcpy reads the word's bits as a float whatever the member's declared type is; word must
// lie in [0, kRecordWords).
float RecordWord(const CFluidCore::CELL& cell, int word)
{
    static_assert(sizeof(CFluidCore::CELL) == 4 * kRecordWords, "eleven words per cell");
    float value;
    std::memcpy(&value, reinterpret_cast<const char*>(&cell) + 4 * word, sizeof value);
    return value;
}

}  // namespace

int CFluidCore::ProbePoint(const GlimraUtils::Vector& cellPosition, SourceSample& record, bool fluidOnly)
{
    const uint32_t request = record.mask;
    const uint32_t channelBits = request & channelMask & kChannelBits;
    const uint32_t extraBits = request >> 16;
    // Cleared ahead of the range checks, so that a caller with a point outside the grid finds
    // zeros here and not old values.
    record.values[1] = 0.0f;
    for (int i = 4; i <= 6; ++i)
        record.values[i] = 0.0f;
    if (channelBits != 0 || extraBits != 0)
        std::fill_n(record.values, 32, 0.0f);

    // Compared before any conversion: a coordinate that is not finite, or
    // too large for an int, must not reach the cast.
    const double p[3] = {cellPosition.x, cellPosition.y, cellPosition.z};
    const int extent[3] = {gridSize.x, gridSize.y, gridSize.z};
    int base[3];
    float fraction[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (!(p[axis] >= 0.0 && p[axis] < double(extent[axis])))
            return 0;
        base[axis] = int(p[axis]);
        fraction[axis] = float(p[axis] - double(base[axis]));
    }
    if (cells == nullptr)
        return 0;

    const int origin = IntPoint(base[0], base[1], base[2]).LinearIndex(gridSize);
    int count = 0;
    double weightSum = 0.0;
    // Bit k of corner picks the upper neighbour on axis k. With fractions (0.25, 0.5, 0), corner 3
    // is one up in x and y and weighs 0.25 * 0.5 * 1 = 0.125.
    for (int corner = 0; corner < 8; ++corner) {
        int cell = origin;
        float w = 1.0f;
        for (int axis = 0; axis < 3; ++axis) {
            if (corner & (1 << axis)) {
                cell = Neighbour(cell, axis + 3);
                w *= fraction[axis];
            } else {
                w *= 1.0f - fraction[axis];
            }
        }
        const CELL& c = cells[cell];
        if (fluidOnly && c.IsSolid())
            continue;
        if (request & kTemperatureBit)
            record.values[1] += w * c.T;
        if (request & kVelocityBits) {
            record.values[4] += w * c.vx;
            record.values[5] += w * c.vy;
            record.values[6] += w * c.vz;
        }
        for (int ch = 0; channelBits != 0 && ch < kChannelSlots; ++ch)
            if ((channelBits & (1u << ch)) && channels[kStateSet][ch] != nullptr)
                record.values[ch] += w * channels[kStateSet][ch][cell];
        for (int k = 0; extraBits != 0 && k < kRecordWords; ++k)
            if (extraBits & (1u << k))
                record.values[kRecordValues + k] += w * RecordWord(c, k);
        ++count;
        weightSum += w;
    }
    if (!fluidOnly)
        return count;
    // Here the point lies practically on solid corners alone, and the division below would blow
    // up.
    if (weightSum < 1e-12)
        return 0;
    // Each delivered value once, though a channel may add to a cell value.
    uint32_t delivered = (request & kTemperatureBit) | channelBits | (extraBits << kRecordValues);
    if (request & kVelocityBits)
        delivered |= kVelocityBits;
    const float inverse = float(1.0 / weightSum);
    for (int i = 0; i < 32; ++i)
        if (delivered & (1u << i))
            record.values[i] *= inverse;
    return count;
}
