#pragma once

// Test fixtures for the stages: a grid laid out by hand the way the grid
// allocation lays it (fresh cells, border bits on the six faces, chosen
// channel arrays), and a real simulation host running a stage on n threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/AlignedAlloc.h"
#include "solver/FluidCore.h"
#include "solver/FluidSimW.h"

namespace stagetest {

using CELL = CFluidCore::CELL;

// Gives core a grid of size with fresh cells (T = 1, or 0 in liquid mode),
// border bits on its faces and one zeroed set-A and set-B array per channel
// bit of mask. The solver frees all of it.
inline void LayGrid(CFluidCore& core, const IntPoint& size, uint32_t mask = 0, int capacity = 0)
{
    const int n = size.x * size.y * size.z;
    core.gridSize = size;
    core.capacity = capacity > n ? capacity : n;
    core.channelMask = mask;
    core.cells = static_cast<CELL*>(AlignedAlloc(sizeof(CELL) * size_t(core.capacity)));
    for (int i = 0; i < core.capacity; ++i) {
        CELL& c = core.cells[i];
        std::memset(&c, 0, sizeof c);
        c.T = core.params.liquidMode != 0 ? 0.0f : 1.0f;
        c.neighbours = CELL::kOpenBits;
        c.solid = CELL::kNeighbourhoodUnchanged;
    }
    const int record = int(sizeof(CELL));
    const int strides[3] = {1, size.x, size.x * size.y};
    for (int axis = 0; axis < 3; ++axis) {
        core.neighbourStride[axis] = -record * strides[axis];
        core.neighbourStride[axis + 3] = record * strides[axis];
    }
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const int p[3] = {x, y, z};
                const int extent[3] = {size.x, size.y, size.z};
                CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(size)];
                for (int axis = 0; axis < 3; ++axis) {
                    if (p[axis] == 0)
                        c.neighbours |= CELL::BorderBit(axis);
                    if (p[axis] == extent[axis] - 1)
                        c.neighbours |= CELL::BorderBit(axis + 3);
                    if (extent[axis] == 1)
                        c.neighbours &= uint16_t(~(CELL::OpenBit(axis) | CELL::OpenBit(axis + 3)));
                }
            }
    for (int ch = 0; ch < CFluidCore::kChannelSlots; ++ch) {
        if ((mask & (1u << ch)) == 0 || ch == 14)
            continue;
        for (auto& set : core.channels) {
            set[ch] = static_cast<float*>(AlignedAlloc(sizeof(float) * size_t(core.capacity)));
            std::memset(set[ch], 0, sizeof(float) * size_t(core.capacity));
        }
    }
}

// A small deterministic value per index, spread over a few magnitudes so
// that a different order of additions shows in the bits.
inline float Pattern(int i, int salt = 0)
{
    uint32_t h = uint32_t(i) * 2654435761u + uint32_t(salt) * 40503u + 12345u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const float unit = float(h & 0xffffu) / 65536.0f;
    return unit * (1.0f + float(h % 7) * 37.0f);
}

// A solver whose simulation threads run one stage body and return.
class StageSolver : public CFluidCore {
public:
    using Body = std::function<void(StageSolver&, int thread)>;

    explicit StageSolver(ISynchronizer* host) : CFluidCore(host) {}

    void RunThread(int thread) override
    {
        body(*this, thread);
        returned.fetch_add(1);
    }

    Body body;
    std::atomic<int> returned{0};
};

// A real host whose threads run the solver's body once each.
class StageHost {
public:
    // Every thread takes part in the sweeps, however busy the machine is.
    StageHost() : solver(new StageSolver(&host))
    {
        host.solver = solver;
        solver->freeCores = [](int threads) { return threads; };
    }

    // Lay the grid before, read the results after. A body that sets the stop
    // flag leaves the others waiting at a barrier until the host stops them,
    // as the user-interface thread would. True when every thread returned
    // within a generous bound.
    bool Run(int threads)
    {
        host.Start(threads, nullptr, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (solver->returned.load() < threads && !solver->Stopped() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.Stop();
        return solver->returned.load() == threads;
    }

    CFluidSimW host{CFluidSimW::SolverSource::kAssignedByCreator};
    StageSolver* solver;
};

}  // namespace stagetest
