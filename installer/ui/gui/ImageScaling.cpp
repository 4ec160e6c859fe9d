/*
 * Fits a picture to a size: ScaleImage works out the target sides and either copies the source or
 * calls ResampleImage. That one shrinks in two passes over float pixels, rows first and then
 * columns, with ResampleLine doing each line. The weight tables come from a cache the caller owns
 * and passes in. A table fits a line because both are computed from the same SpacingOf and
 * LandingOf, so a change to either function must keep serving both.
 */
#include "installer/ui/gui/ImageScaling.h"

#include <algorithm>
#include <cstdlib>

#include <wx/image.h>

#include "installer/ui/gui/wxImageBuffer.h"

namespace {

constexpr int kUnscaledSlack = 2;  // differences the eye does not miss a resample for

// Where source pixel i lands on the target: integer part and fraction.
struct Landing {
    int index;
    float fraction;
};

// The cast rounds down because neither factor is negative. Shrinking 5 pixels to 3 gives a spacing
// of 0.5, so pixel 3 lands at 1.5: index 1, fraction 0.5.
Landing LandingOf(int i, float spacing)
{
    const float p = spacing * static_cast<float>(i);
    const int k = static_cast<int>(p);
    return {k, p - static_cast<float>(k)};
}

// A one-pixel source lands whole on the first target pixel.
float SpacingOf(int sourceLength, int targetLength)
{
    if (sourceLength <= 1)
        return 0.0f;
    // Ends map to ends: the first source pixel lands at 0 and the last at targetLength - 1. A
    // target of one pixel gives spacing 0, which gathers the whole line there.
    return static_cast<float>(targetLength - 1) / static_cast<float>(sourceLength - 1);
}

// The four channels take the same weight; colour is not multiplied by alpha first.
void AddScaled(WorkPixel& to, const WorkPixel& from, float w)
{
    to.r += w * from.r;
    to.g += w * from.g;
    to.b += w * from.b;
    to.a += w * from.a;
}

std::vector<WorkPixel> ToWorkPixels(const wxImage& image)
{
    const int count = image.GetWidth() * image.GetHeight();
    std::vector<WorkPixel> pixels(static_cast<size_t>(count));
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (int i = 0; i < count; ++i) {
        pixels[i].r = rgb[3 * i] / 255.0f;
        pixels[i].g = rgb[3 * i + 1] / 255.0f;
        pixels[i].b = rgb[3 * i + 2] / 255.0f;
        pixels[i].a = alpha ? alpha[i] / 255.0f : 1.0f;
    }
    return pixels;
}

// The image adopts the planes, as the decoders' images do.
void FromWorkPixels(wxImage& result, const std::vector<WorkPixel>& pixels, int width, int height)
{
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // These must come from malloc, because wxImage releases the planes it adopts with free.
    auto* rgb = static_cast<unsigned char*>(std::malloc(count * 3));
    auto* alpha = static_cast<unsigned char*>(std::malloc(count));
    if (!rgb || !alpha) {
        std::free(rgb);
        std::free(alpha);
        result.Destroy();
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = FloatToByte(pixels[i].r);
        rgb[3 * i + 1] = FloatToByte(pixels[i].g);
        rgb[3 * i + 2] = FloatToByte(pixels[i].b);
        alpha[i] = FloatToByte(pixels[i].a);
    }
    // The final false hands both planes to the image, so they must not be freed here afterwards.
    result.Create(width, height, rgb, alpha, false);
}

}  // namespace

const ResampleWeightCache::Entry* ResampleWeightCache::Find(int sourceLength, int targetLength) const
{
    for (const Entry& e : entries)
        if (e.sourceLength == sourceLength && e.targetLength == targetLength)
            return &e;
    return nullptr;
}

const ResampleWeightCache::Entry& ResampleWeightCache::Add(Entry entry)
{
    // Adding to a forward_list moves no existing entry, so references given out earlier stay
    // valid. ResampleImage depends on this: it still holds the row table when it asks for the
    // column table.
    entries.push_front(std::move(entry));
    ++count;
    return entries.front();
}

const std::vector<float>& GetResampleWeights(ResampleWeightCache& cache, int sourceLength, int targetLength)
{
    if (const ResampleWeightCache::Entry* known = cache.Find(sourceLength, targetLength))
        return known->weights;
    std::vector<float> weights(static_cast<size_t>(targetLength), 0.0f);
    const float spacing = SpacingOf(sourceLength, targetLength);
    for (int i = 0; i < sourceLength; ++i) {
        const Landing at = LandingOf(i, spacing);
        weights[at.index] += 1.0f - at.fraction;
        // The last source pixel can land on the last target pixel, which has no right-hand
        // neighbour to take a share.
        if (at.index + 1 < targetLength)
            weights[at.index + 1] += at.fraction;
    }
    // For 5 to 3 the sums are 1.5, 2 and 1.5, giving weights 0.667, 0.5 and 0.667. When shrinking,
    // landings are at most one pixel apart, so no sum is zero; enlarging 2 to 5 would leave the
    // middle three at zero.
    for (float& w : weights)
        w = 1.0f / w;
    return cache.Add({sourceLength, targetLength, std::move(weights)}).weights;
}

void ResampleLine(const WorkPixel* source, int sourceLength, WorkPixel* target, int targetLength,
                  const std::vector<float>& weights)
{
    // Shares are added up in the target, so leftovers of the previous line must go first. The
    // source must not overlap the target, or it would be wiped here.
    std::fill(target, target + targetLength, WorkPixel{});
    const float spacing = SpacingOf(sourceLength, targetLength);
    for (int i = 0; i < sourceLength; ++i) {
        const Landing at = LandingOf(i, spacing);
        AddScaled(target[at.index], source[i], 1.0f - at.fraction);
        if (at.index + 1 < targetLength)
            AddScaled(target[at.index + 1], source[i], at.fraction);
    }
    for (int j = 0; j < targetLength; ++j) {
        WorkPixel& t = target[j];
        const float w = weights[j];
        t = {t.r * w, t.g * w, t.b * w, t.a * w};
    }
}

void ResampleImage(ResampleWeightCache& cache, wxImage& result, const wxImage& source, int targetWidth,
                   int targetHeight)
{
    if (targetWidth <= 0 || targetHeight <= 0 || !source.IsOk()) {
        result.Destroy();
        return;
    }
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    // One longer side is enough to send both to the toolkit: 100 by 50 to 80 by 60 goes this way.
    if (targetWidth > width || targetHeight > height) {
        result = source.Scale(targetWidth, targetHeight, wxIMAGE_QUALITY_HIGH);
        return;
    }
    std::vector<WorkPixel> pixels = ToWorkPixels(source);

    // Each row shrinks into its own first targetWidth pixels.
    const std::vector<float>& across = GetResampleWeights(cache, width, targetWidth);
    // Both passes write here, so it has room for the longer source side; the targets are no longer
    // than that.
    std::vector<WorkPixel> line(static_cast<size_t>(std::max(width, height)));
    for (int y = 0; y < height; ++y) {
        WorkPixel* row = pixels.data() + static_cast<size_t>(y) * width;
        ResampleLine(row, width, line.data(), targetWidth, across);
        std::copy(line.begin(), line.begin() + targetWidth, row);
    }

    const std::vector<float>& down = GetResampleWeights(cache, height, targetHeight);
    std::vector<WorkPixel> column(static_cast<size_t>(height));
    std::vector<WorkPixel> grid(static_cast<size_t>(targetWidth) * targetHeight);
    for (int x = 0; x < targetWidth; ++x) {
        // Rows still start a full source width apart, although only their first targetWidth pixels
        // now count.
        for (int y = 0; y < height; ++y)
            column[y] = pixels[static_cast<size_t>(y) * width + x];
        ResampleLine(column.data(), height, line.data(), targetHeight, down);
        for (int y = 0; y < targetHeight; ++y)
            grid[static_cast<size_t>(y) * targetWidth + x] = line[y];
    }
    FromWorkPixels(result, grid, targetWidth, targetHeight);
}

void ScaleImage(ResampleWeightCache& cache, wxImage& result, const wxImage& source, int wantedWidth,
                int wantedHeight, double scale)
{
    int width = static_cast<int>(source.GetWidth() * scale);
    int height = static_cast<int>(source.GetHeight() * scale);
    // A wanted side can only lower the scaled one, and each side is limited by itself, so the
    // proportions may change.
    if (wantedWidth > 0 && wantedWidth < width)
        width = wantedWidth;
    if (wantedHeight > 0 && wantedHeight < height)
        height = wantedHeight;
    // From 100 pixels, a target of 98 still gives a copy at the source's own size, while 97
    // resamples. One side beyond the slack is enough.
    if (std::abs(width - source.GetWidth()) > kUnscaledSlack || std::abs(height - source.GetHeight()) > kUnscaledSlack)
        ResampleImage(cache, result, source, width, height);
    else
        result = source.Copy();
}
