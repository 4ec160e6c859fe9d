#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A channel's histogram as A_Exec puts it on the clipboard: 512 bins over
// a value range, drawn as green bars in a 512 x 256 picture, top row first.
struct ChannelHistogram {
    static constexpr int kBins = 512;
    static constexpr int kHeight = 256;
    static constexpr uint32_t kBarColour = 0x0000FF00;

    std::vector<int> counts;      // per bin
    std::vector<uint32_t> image;  // kBins x kHeight pixels
};

// The histogram of count values over [min, max], or over the values' own
// range when none is given; equal bounds widen to min - 1, max + 1. Values
// outside the bins are not counted.
ChannelHistogram MakeChannelHistogram(const float* values, int count, std::optional<float> min,
                                      std::optional<float> max);
