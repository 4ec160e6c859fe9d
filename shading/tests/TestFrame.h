#pragma once

#include <map>
#include <vector>

#include "foundation/cache/VisualData.h"

namespace shadingtest {

// A cache frame whose channels are plain arrays set by the test.
class TestFrame : public IFluidCore::VisualData {
public:
    explicit TestFrame(const IntPoint& size) { gridSize = size; }

    // Channel id holds f(cell index) in every cell.
    template <typename F>
    const float* Fill(int id, F f)
    {
        std::vector<float>& values = arrays[id];
        values.resize(size_t(CellCount()));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = f(i);
        return values.data();
    }

    const float* GetChannel(int id) const override
    {
        auto found = arrays.find(id);
        return found == arrays.end() ? nullptr : found->second.data();
    }

    std::map<int, std::vector<float>> arrays;
};

}  // namespace shadingtest
