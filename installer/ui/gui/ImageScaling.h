#pragma once

#include <forward_list>
#include <vector>

class wxImage;

// Fits the wizard's pictures to the sizes its pages ask for. Shrinking is
// an area-averaging resampler, separable in x and y, whose per-size weight
// tables are kept for the whole run; enlarging is the toolkit's own.

// A working pixel: R, G, B, A in 0..1.
struct WorkPixel {
    float r = 0, g = 0, b = 0, a = 0;
};

// The weight tables met so far, one per (source length, target length)
// pair, newest first; an entry never changes once made.
class ResampleWeightCache {
public:
    struct Entry {
        int sourceLength;
        int targetLength;
        std::vector<float> weights;  // targetLength reciprocals of the summed weights
    };
    const Entry* Find(int sourceLength, int targetLength) const;
    const Entry& Add(Entry entry);
    int Count() const { return count; }

private:
    std::forward_list<Entry> entries;
    int count = 0;
};

// The cached table for n source and m target pixels, made on first use.
const std::vector<float>& GetResampleWeights(ResampleWeightCache& cache, int sourceLength, int targetLength);

// Spreads each source pixel over the two target pixels its position falls
// between, then scales each target by its weight: a weighted mean.
void ResampleLine(const WorkPixel* source, int sourceLength, WorkPixel* target, int targetLength,
                  const std::vector<float>& weights);

// Shrinks with the resampler, or hands enlargements to the toolkit's
// high-quality rescale. A target side of 0 or less gives an empty image.
void ResampleImage(ResampleWeightCache& cache, wxImage& result, const wxImage& source, int targetWidth,
                   int targetHeight);

// The main frame's fitting rule: a picture is shown at `scale` times its own
// size, or smaller when a positive wanted side asks for less, and is only
// resampled when that differs from its size by more than 2 pixels.
void ScaleImage(ResampleWeightCache& cache, wxImage& result, const wxImage& source, int wantedWidth,
                int wantedHeight, double scale);
