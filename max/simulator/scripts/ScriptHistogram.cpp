/*
 * Counts an array of floats into bins over a value range, then draws the counts as bars scaled to
 * the fullest bin.
 */
#include "max/simulator/scripts/ScriptHistogram.h"

#include <algorithm>

namespace {

// Leaves min and max untouched for an empty array; the caller's 0 and 0 then widen to -1 and 1.
void ValueRange(const float* values, int count, float& min, float& max)
{
    if (count <= 0)
        return;
    const auto [low, high] = std::minmax_element(values, values + count);
    min = *low;
    max = *high;
}

void DrawBars(ChannelHistogram& histogram)
{
    const int peak = *std::max_element(histogram.counts.begin(), histogram.counts.end());
    const int bottom = ChannelHistogram::kHeight - 1;
    for (int bin = 0; bin < ChannelHistogram::kBins; ++bin) {
        // Widened to 64 bits because a count above about 8.4 million times 255 overflows an int.
        // Half the peak gives 127, so rows 128 to 255 are filled; an empty bin still gets the
        // bottom row.
        const int h = peak > 0 ? int(int64_t(histogram.counts[bin]) * bottom / peak) : 0;
        for (int row = bottom - h; row <= bottom; ++row)
            histogram.image[size_t(row) * ChannelHistogram::kBins + bin] = ChannelHistogram::kBarColour;
    }
}

}  // namespace

ChannelHistogram MakeChannelHistogram(const float* values, int count, std::optional<float> givenMin,
                                      std::optional<float> givenMax)
{
    float min = 0.0f;
    float max = 0.0f;
    // A single given bound is ignored.
    if (givenMin && givenMax) {
        min = *givenMin;
        max = *givenMax;
    } else {
        ValueRange(values, count, min, max);
    }
    if (min == max) {
        min -= 1.0f;
        max += 1.0f;
    }
    ChannelHistogram histogram;
    histogram.counts.assign(ChannelHistogram::kBins, 0);
    histogram.image.assign(size_t(ChannelHistogram::kBins) * ChannelHistogram::kHeight, 0);
    // Puts min in bin 0 and max in bin 511; over 0 to 1, the value 0.5 lands at 255.5, bin 255.
    const double scale = double(ChannelHistogram::kBins - 1) / (double(max) - double(min));
    for (int i = 0; i < count; ++i) {
        // Compared before the cast: the bin is the position truncated.
        const double position = (double(values[i]) - double(min)) * scale;
        // A NaN fails both comparisons and is not counted.
        if (position > -1.0 && position < double(ChannelHistogram::kBins))
            ++histogram.counts[int(position)];
    }
    DrawBars(histogram);
    return histogram;
}
