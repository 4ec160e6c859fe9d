#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SGCompressor.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/VisualData.h"

// The texture benchmarks' frame: a smoke ball of 32^3 cells, smoke 1 at the
// middle and 0 at the faces, the grid in the simulator's own space, written
// as the first frame of the sequence prefix.
constexpr int kSmokeBallCells = 32;

inline void WriteSmokeBall(const std::string& prefix)
{
    constexpr int n = kSmokeBallCells;
    IFluidCore::VisualData frame;
    frame.gridSize = IntPoint(n, n, n);
    frame.frameDuration = 1.0f;
    frame.gridTransform.MakeIdentity();
    std::vector<float> smoke;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float r = std::sqrt(float((x - 16) * (x - 16) + (y - 16) * (y - 16) + (z - 16) * (z - 16)));
                smoke.push_back(std::max(0.0f, 1.0f - r / 16.0f));
            }
    SGCompressor<3> compressor;
    compressor.Compress(smoke.data(), frame.gridSize, 20, 0.0f, 1);
    const int32_t words = int32_t(compressor.ByteCount() / 4 + 1);
    std::vector<int32_t> blob = {GridChannel::kSmoke, words};
    blob.resize(blob.size() + size_t(words), 0);
    std::memcpy(blob.data() + 2, compressor.Bytes(), size_t(compressor.ByteCount()));
    frame.blob.SetCount(int(blob.size()), nullptr, true);
    std::memcpy(frame.blob.Data(), blob.data(), blob.size() * 4);
    SaveCacheFrame(frame, prefix.c_str(), int32_t(GridChannel::Bit(GridChannel::kSmoke)), 1000);
}
