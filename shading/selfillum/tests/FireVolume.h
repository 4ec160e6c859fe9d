#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "foundation/ProgressCallback.h"
#include "foundation/Transform.h"
#include "shading/VolumeShader.h"

namespace selfillumtest {

// Asks to stop from its `abortAfter`-th poll on.
class StoppingProgress : public GlimraUtils::ProgressCallback {
public:
    explicit StoppingProgress(int abortAfter) : abortAfter(abortAfter) {}
    void SetTotal(int t) override { total = t; }
    void SetProgress(int) override {}
    void SetText(const char*) override {}
    int GetAbort() override { return ++polls >= abortAfter ? 1 : 0; }
    bool WantsUpdates() override { return true; }
    void Update() override {}

    int abortAfter;
    int polls = 0;
    int total = -1;
};

// A fire volume: emission from the table entry of the raw emission channel
// at full opacity, smoke of ln 0.5 per cell wherever the density channel
// is 1, and a progress display that records the caption.
class FireVolume : public VolumeShader {
public:
    FireVolume(const IntPoint& n, float cellSize) : size(n), emission(Count(n), 0.0f), density(Count(n), 1.0f)
    {
        flags = emissionOn | noAlphaEmission;
        InitVolume(n);
        table.resize(8000);
        for (int k = 0; k < 8000; ++k)
            table[size_t(k)] = GlimraUtils::Color(k / 8000.0f, k / 16000.0f, k / 32000.0f);
        emissionTable = table.data();
        channels.slot[kEmissionSlot] = emission.data();
        channels.slot[kTransparencySlot] = density.data();
        smokeDensity = std::log(0.5f);
        skipTransparency = 0.01f;
        stopTransparency = 1e-5f;
        selfShadowAdditional = 1;
        noScatter = 0;
        GlimraUtils::Transform worldToCells(1);
        worldToCells.matrix *= 1.0f / cellSize;
        SetTransforms(worldToCells, nullptr);
    }

    static size_t Count(const IntPoint& n) { return size_t(n.x) * n.y * n.z; }
    size_t Index(int x, int y, int z) const { return size_t(x + size.x * (y + size.y * z)); }
    // A cube of fire of side 2 at c.
    void Ignite(const IntPoint& c, int entry)
    {
        for (int z = c.z; z < c.z + 2; ++z)
            for (int y = c.y; y < c.y + 2; ++y)
                for (int x = c.x; x < c.x + 2; ++x)
                    emission[Index(x, y, z)] = entry / 8000.0f;
    }

    void SetProgressText(const char* caption) override { text = caption; }
    GlimraUtils::ProgressCallback* BeginProgress() override
    {
        ++begun;
        return progress;
    }
    void EndProgress() override { ++ended; }

    IntPoint size;
    std::vector<float> emission;
    std::vector<float> density;
    std::vector<GlimraUtils::Color> table;
    std::string text;
    GlimraUtils::ProgressCallback* progress = nullptr;
    int begun = 0;
    int ended = 0;
};

}  // namespace selfillumtest
