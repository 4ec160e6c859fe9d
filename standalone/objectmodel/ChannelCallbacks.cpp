/*
 * Pixel arithmetic for two output channels, a depth value held as one float and a normal held as a
 * Vector. Each class sets starting values, merges samples into a pixel, scales by weight and reads
 * a result back from a value source. The depth class branches on mode, where 2 keeps a minimum,
 * while the normal class branches on filterKind and readMode.
 */
#include "standalone/objectmodel/ChannelCallbacks.h"

#include <algorithm>
#include <cstring>

namespace GlimraUtils {

const int32_t ChannelValueSize[7] = {0, 4, 12, 8, 4, 12, 16};

namespace {

float& AsFloat(void* p) { return *static_cast<float*>(p); }
Vector& AsVector(void* p) { return *static_cast<Vector*>(p); }

}  // namespace

void ZDepthChannelCallback::clearBuffer(void* buffer, int32_t count)
{
    std::memset(buffer, 0, size_t(count) * sizeof(float));
}

void ZDepthChannelCallback::initialValue(void* value, int32_t)
{
    // Mode 2 keeps the smallest sample, so it starts high enough for ordinary depths to replace
    // it; sums start at 0.
    AsFloat(value) = mode == 2 ? 1e18f : 0.0f;
}

void ZDepthChannelCallback::combine(void* pixel, const ChannelSample& sample)
{
    // Maps blackDepth to 0 and whiteDepth to 1. With 10 and 20, a sample depth of -15 gives (15 -
    // 10) / 10 = 0.5.
    float v = (-sample.depth - blackDepth) / (whiteDepth - blackDepth);
    if (mode != 0)
        v *= sample.weight;
    // Limits the weighted contribution before it is added, so 1.8 at weight 0.5 passes as 0.9 and
    // the pixel's sum may still exceed 1.
    if (clamp)
        v = v > 1.0f ? 1.0f : std::max(v, 0.0f);
    if (mode != 0)
        v += AsFloat(pixel);
    AsFloat(pixel) = v;
}

void ZDepthChannelCallback::accumulate(void* pixel, const void* sample, const Color& weight, int32_t flag,
                                       int32_t filterKind)
{
    const float s = *static_cast<const float*>(sample);
    float& value = AsFloat(pixel);
    if (mode == 0) {
        // Kind 0 sums by weight, kind 1 takes the latest sample whose flag is 0, and other kinds
        // leave the pixel alone.
        if (filterKind == 0)
            value += weight.Average() * s;
        else if (filterKind == 1 && flag == 0)
            value = s;
    } else if (mode == 2) {
        value = std::min(value, s);
    } else {
        value += weight.Average() * s;
    }
}

void ZDepthChannelCallback::scaleByWeight(void* pixel, const Color& weight)
{
    // A minimum is not a weighted sum, so scaling would distort it.
    if (mode != 2)
        AsFloat(pixel) *= weight.Average();
}

void ZDepthChannelCallback::readPixel(void*, void*, void* out, ChannelValueSource* first, ChannelValueSource* second,
                                      void*, int32_t index)
{
    if (!out)
        return;
    // Stays the result when the source for the current mode is null.
    float result = blackDepth;
    if (mode != 0 && second) {
        second->readPixel(index, &result);
    } else if (mode == 0 && first) {
        first->readPixel(index, &result);
        // Turns the weighted sum into an average: 3 at accumulated weight 4 gives 0.75. The second
        // source is read without this division.
        result /= first->accumulatedWeight;
    }
    AsFloat(out) = result;
}

void BumpNormalChannelCallback::clearBuffer(void* buffer, int32_t count)
{
    Vector* values = static_cast<Vector*>(buffer);
    std::fill(values, values + count, Vector(0, 0, 1));
}

void BumpNormalChannelCallback::initialValue(void* value, int32_t filterKind)
{
    // Kind 1 replaces the value, so (0, 0, 1) remains if no sample arrives; a sum must start from
    // zero or it would lean towards z.
    AsVector(value) = filterKind == 1 ? Vector(0, 0, 1) : Vector(0, 0, 0);
}

void BumpNormalChannelCallback::combine(void* pixel, const ChannelSample& sample) { AsVector(pixel) = sample.value; }

void BumpNormalChannelCallback::accumulate(void* pixel, const void* sample, const Color& weight, int32_t flag,
                                           int32_t filterKind)
{
    const Vector& s = *static_cast<const Vector*>(sample);
    if (filterKind == 2)
        return;
    // Unlike the depth channel, kind 1 with a nonzero flag still adds the weighted sample.
    if (filterKind == 1 && flag == 0)
        AsVector(pixel) = s;
    else
        AsVector(pixel) += s * weight.Average();
}

void BumpNormalChannelCallback::scaleByWeight(void* pixel, const Color& weight)
{
    AsVector(pixel) *= weight.Average();
}

void BumpNormalChannelCallback::readPixel(void*, void*, void* out, ChannelValueSource* first,
                                          ChannelValueSource* second, void*, int32_t index)
{
    Vector result(0, 0, 0);
    ChannelValueSource* source = readMode != 0 ? second : first;
    // Leaves out untouched, whereas the depth channel writes blackDepth in this case.
    if (!source)
        return;
    source->readPixel(index, &result);
    // Averages without normalising: (1, 0, 0) and (0, 0, 1) at equal weight give (0.5, 0, 0.5).
    if (readMode == 0)
        result /= source->accumulatedWeight;
    if (out)
        AsVector(out) = result;
}

}  // namespace GlimraUtils
