#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/KDTree.h"
#include "foundation/iArray.h"
#include "solver/particles/FoamBase.h"

// Foam on a liquid: bubbles born in partly filled cells where thin air lies
// between liquid, floating with the liquid and rising under its surface,
// falling and drifting with the air above it, sticking to obstacles,
// forming a cellular pattern at the surface and fading with a half-life in
// air.
class CFluidCore::Foam : public CFluidCore::FoamBase {
public:
    struct P : FoamBase::P {
        float wetness;       // 0 .. 0.9
        float patternState;  // below -90 waiting; above 0 active (counts down); -1 not joining
    };
    static constexpr float kWaiting = -100.0f;
    static constexpr float kNotJoining = -1.0f;

    // A kd-tree over its own point list.
    class GTree : public iKDTree {
    public:
        GlimraUtils::Vector GetItemPoint(int index) const override { return points[index]; }
        iArray<GlimraUtils::Vector> points{0, 4};
    };

    explicit Foam(CFluidCore& core) : FoamBase(core) {}

    int GetCount() override { return particles.Count(); }
    const char* GetName() override { return "Foam"; }
    int GetType() override { return kFoam; }
    BaseParticle* GetParticle(int index) override { return &particles[index]; }
    void Resize(int count) override;
    // Wetness and pattern state on backup frames only; the rest as the base.
    bool GetChannel(int index, int channel, void* out) override;
    void SetChannel(int index, int channel, const void* value) override;
    // Born under the surface at the simulation time, its size drawn from
    // random (advanced in place; null draws from a fixed stream).
    int AddParticle(const GlimraUtils::Vector& position, uint32_t* random, float value) override;
    // Pattern, sticky field, motion and the contact relaxation.
    void Advect(int thread) override;
    // Births from the air sheet measure, submersion, removal of the dead.
    void Update(int thread) override;
    int64_t MemoryUsage() override
    {
        return FoamBase::MemoryUsage() + int64_t(particles.Count()) * int64_t(sizeof(P));
    }

    void ApplyDisplacement(int index, const float displacement[3]) override;
    void AfterRelax(int index, const float velocity[3], const float start[3]) override;
    float ContactWeight(const FoamBase::P& particle) override
    {
        return particle.size * particle.size * (0.01f + particle.submersion);
    }
    void VelocityChanged(int index) override;
    float Wetness(int index) override { return particles[index].wetness; }
    int ExtraContacts(int index, float (*points)[3], float* weights, float* restFactors) override;

    P& Particle(int index) { return particles[index]; }

    // The surface search of the pattern along a grid of cells along the
    // gravity axis: the half depth of the band counted as near the surface,
    // and the cells the search starts below the particle less 2.
    static void PatternBand(int cells, float& depth, int& start);
    // Which way is up: against gravity, +z without any.
    static GlimraUtils::Vector Up(const SolverParams& params);
    // The size law of births: the foam size, spread by the variation and
    // the shrink factor.
    float DrawSize(uint32_t& random) const;
    // The births of Update from the measure already in the cells' work
    // values, into the thread's list (appended by Update).
    void Births(int thread);
    int PendingBirths(int thread) const { return int(births[size_t(thread)].size()); }

private:
    P Blank() const;
    void FindSurface(int index, float depth, int start, int axis, std::vector<GlimraUtils::Vector>& waiting,
                     std::vector<GlimraUtils::Vector>& active);
    void MergePatternPoints(int thread, const std::vector<GlimraUtils::Vector>& waiting,
                            const std::vector<GlimraUtils::Vector>& active);
    void StickyField(int thread);
    void Move(int index, uint32_t& random);

    GTree activeTree;
    GTree waitingTree;
    iArray<P> particles{0, 4};
    std::atomic<int32_t> mergeTurn{0};
    // Each thread's births of the step, appended in thread order.
    std::vector<std::vector<P>> births;
};
