#pragma once

#include <cstdint>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/CharString.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/library/KindralSimInterface.h"
#include "standalone/objectmodel/PerParticleDataSource.h"

class KindralFrameData;

namespace Kindral {

// "KindralisPGroup": one named particle group of a simulation's frame as a
// renderer particle source, filtered by an optional randomised lifespan,
// in simulator or world space.
class KindralPGroupPlugin final : public KindralPlugin<> {
public:
    explicit KindralPGroupPlugin(KindralPluginDesc* descriptor);

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // --- The particle source; each operation brackets its reads with the
    // simulator's frame lock and works on its own outputs only.
    int32_t Count(double t);
    void Positions(GlimraUtils::VectorArray& out, double t);
    void Velocities(GlimraUtils::VectorArray& out, double t);
    void Sizes(GlimraUtils::FloatArray& out, double t);
    void Ids(GlimraUtils::IntArray& out, double t);
    void Fill(GlimraUtils::PerParticleData& out, double t, uint32_t flags);
    void Ages(GlimraUtils::PerParticleData& out, double t);
    int32_t SetWorldSpace(int32_t on)
    {
        worldSpace = on;
        return 1;
    }
    int32_t WorldSpace() const { return worldSpace; }

protected:
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

private:
    struct SourcePart final : GlimraUtils::PerParticleDataSourceInterface {
        explicit SourcePart(KindralPGroupPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        int32_t getCount(double t) override { return plugin.Count(t); }
        void getPositions(GlimraUtils::VectorArray& out, double t) override { plugin.Positions(out, t); }
        void getVelocities(GlimraUtils::VectorArray& out, double t) override { plugin.Velocities(out, t); }
        void getSizes(GlimraUtils::FloatArray& out, double t) override { plugin.Sizes(out, t); }
        void getIds(GlimraUtils::IntArray& out, double t) override { plugin.Ids(out, t); }
        void release(GlimraUtils::VectorArray& p, GlimraUtils::VectorArray& v, GlimraUtils::FloatArray& s) override
        {
            p.Release();
            v.Release();
            s.Release();
        }
        void fill(GlimraUtils::PerParticleData& out, double t, uint32_t flags) override { plugin.Fill(out, t, flags); }
        void getAges(GlimraUtils::PerParticleData& out, double t) override { plugin.Ages(out, t); }
        KindralPGroupPlugin& plugin;
    };
    struct SourcePart2 final : GlimraUtils::PerParticleDataSourceInterface2 {
        explicit SourcePart2(KindralPGroupPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        int32_t setWorldSpace(int32_t on) override { return plugin.SetWorldSpace(on); }
        KindralPGroupPlugin& plugin;
    };

    class Access;
    // Runs body on the locked frame's group; false (nothing run) without
    // an interface, a lock, a frame or the group.
    template <typename Body>
    bool WithGroup(double t, Body&& body);

    PluginBase* simulator = nullptr;
    KindralSimInterface* sim = nullptr;
    GlimraUtils::CharString groupName;
    int32_t worldSpace = 0;
    int32_t lifespanMode = 0;
    int32_t lifespanSeed = 0;
    float lifespan = 0.0f;
    float lifespanRandom = 0.0f;
    GlimraUtils::GlimraRenderer* renderer = nullptr;
    SourcePart sourcePart{*this};
    SourcePart2 sourcePart2{*this};
};

}  // namespace Kindral
