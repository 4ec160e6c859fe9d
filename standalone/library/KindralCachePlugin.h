#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/CriticalSection.h"
#include "foundation/cache/FramePlayer.h"
#include "platform/glimra/sdk/CharString.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/library/KindralSimInterface.h"

namespace GlimraUtils {
class GlimraRenderer;
class ProgressCallback;
}

namespace Kindral {

// "KindralisCache": turns a render time into a cache frame, loaded once
// per render frame however many clients ask, on whichever threads.
class KindralCachePlugin final : public KindralPlugin<> {
public:
    explicit KindralCachePlugin(KindralPluginDesc* descriptor);
    ~KindralCachePlugin() override;

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // The frame for a render time in frames (mapped through the playback
    // settings), or null. Within a render frame every call after the first
    // returns the first one's frame.
    KindralFrameData* LoadFrameAtTime(double time);
    // The same for a cache time in ticks, without the playback mapping.
    KindralFrameData* LoadFrameAtTicks(int32_t ticks);
    // The cache time in ticks of a render time; bit 0 of flags set uses the
    // time directly.
    int32_t GetFrameTicks(double time, uint32_t flags, LoopBlend* out);
    // Render frame end: the next load reads anew.
    void EndFrame();
    void Connect(GlimraUtils::GlimraRenderer* r) { renderer = r; }

    // Velocities (cells per simulated second) derived from the uvw
    // movement to the next frame, per axis; null when none were derived.
    // The frame's own channels stay as they were.
    const float* DerivedVelocity(int axis) const;

    const FramePlayer& Player() const { return player; }

private:
    struct SimPart final : KindralSimInterface {
        explicit SimPart(KindralCachePlugin& c) : cache(c) {}
        PluginBase* getPlugin() override { return &cache; }
        KindralFrameData* loadFrameAtTicks(int32_t ticks) override { return cache.LoadFrameAtTicks(ticks); }
        KindralFrameData* loadFrameAtTime(double time) override { return cache.LoadFrameAtTime(time); }
        int32_t getFrameTicks(double time, uint32_t flags, LoopBlend* out) override
        {
            return cache.GetFrameTicks(time, flags, out);
        }
        KindralCachePlugin& cache;
    };
    struct ModifierPart final : GlimraUtils::GlimraSceneModifierInterface {
        explicit ModifierPart(KindralCachePlugin& c) : cache(c) {}
        PluginBase* getPlugin() override { return &cache; }
        void modifierConnect(GlimraUtils::GlimraRenderer* r) override { cache.Connect(r); }
        void modifierFrameEnd(GlimraUtils::GlimraRenderer*) override { cache.EndFrame(); }
        KindralCachePlugin& cache;
    };

    enum class LoadKind { kByTime, kByTicks };

    KindralFrameData* Load(LoadKind kind, double time, int32_t ticks);
    KindralFrameData* LoadLocked(LoadKind kind, double time, int32_t ticks);
    const char* RepairedPath();
    int32_t MapTime(double time, bool direct, float* loopWeight, int* loopFrame) const;
    int LoadInto(FramePlayer& target, int32_t cacheTime, bool sizeIsScale);
    void ApplySmoothing(double time);
    bool MotionBlurWanted() const;
    void DeriveVelocities(int32_t cacheTime);
    void Report(LoadKind kind, int32_t cacheTime);
    void ReportNeighbourShown(GlimraUtils::ProgressCallback& progress, int32_t cacheTime) const;

    std::atomic<int32_t> loaded{0};
    int32_t loadFlags = 0;
    GlimraUtils::CriticalSection lock;
    GlimraUtils::CharString cachePath;
    std::vector<char> pathBuffer;
    int32_t blendMethod = 0, readOffset = 0, playAt = 0, maxLength = 0, flipYZ = 0, ticksPerFrame = 1000;
    float t2f = 0.0f, playSpeed = 1.0f;
    FramePlayer player;
    float gridSize[3] = {1, 1, 1};
    float cellSize = 1.0f;
    GlimraUtils::GlimraRenderer* renderer = nullptr;
    int32_t smoothMask = 0, velocitiesFromUvw = 0, animMode = 0, loopOverlap = 0;
    std::array<std::vector<float>, 3> derived;
    SimPart simPart{*this};
    SimFrameReport frameReport{simPart};
    ModifierPart modifierPart{*this};
};

// Flips the y and z axes of the shown frame's grid; a second flip undoes
// the first, and every load starts unflipped.
void FlipYZ(FramePlayer& player);

}  // namespace Kindral
