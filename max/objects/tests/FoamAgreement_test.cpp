/*
 * Writes one cache frame with two particle groups and checks that two readers of it, the host's
 * foam object and the stand-alone plug-in, end up with matching records in the same order. The
 * frame is written once; for each of two modes the test then builds a host scene and a chain of
 * plug-ins over it. The host collects in BeginFrame, and the comparison runs inside the
 * stand-alone frame, where the shader's records can be read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Random.h"
#include "max/objects/Foam.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "standalone/library/KindralFoamPlugin.h"
#include "standalone/library/tests/FoamFrames.h"
#include "standalone/library/tests/TextureTestSupport.h"

// The host's foam object and the stand-alone renderer's foam plug-in over
// the foam group of one cache frame: the same particles, the same records.

namespace {

using foamframes::Particle;
using GlimraUtils::Vector;
using kindraltest::Int;
using kindraltest::Reference;
using kindraltest::Text;
using P = Foam::Param;

// n foam particles of the same frame: sizes 0.1 to 0.5 cells, moving.
std::vector<Particle> Bubbles(int n)
{
    // The fixed seed repeats the sequence on each run. The compiler may choose the order of the
    // u() calls within one Vector, which does no harm here, since both sides read the same written
    // frame.
    uint32_t s = 75;
    auto u = [&s] { return float(RandomUniform(s)); };
    std::vector<Particle> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Particle{Vector(8 * u(), 8 * u(), 8 * u()), Vector(u() - 0.5f, u() - 0.5f, u()),
                               0.1f + 0.4f * u(), 10 * u(), i + 1});
    return out;
}

// Records are matched by index, so a different order fails as well as a different value. The count
// is asserted first because the loop indexes both arrays by the host's count.
template <class T>
void ExpectSameRecords(const iArray<T>& host, const iArray<T>& alone)
{
    ASSERT_EQ(host.Count(), alone.Count());
    for (int i = 0; i < host.Count(); ++i) {
        EXPECT_NEAR(host[i].position.x, alone[i].position.x, 1e-4f) << i;
        EXPECT_NEAR(host[i].position.y, alone[i].position.y, 1e-4f) << i;
        EXPECT_NEAR(host[i].position.z, alone[i].position.z, 1e-4f) << i;
        EXPECT_NEAR(host[i].radius, alone[i].radius, 1e-5f) << i;
    }
}

class FoamAgreementTest : public SimulatorFixture {};

TEST_F(FoamAgreementTest, TheHostCollectsTheFoamGroupAsTheStandAlonePluginDoes)
{
    const std::string prefix = (folder / "foam").string();
    // The second group is there to be left out: collecting both would give 507 records instead of
    // 500.
    foamframes::WriteFrame(prefix, 8, 4.0f, GlimraUtils::Transform(1), [](IFluidCore::VisualData& frame) {
        foamframes::AddGroup(frame, "Foam", Bubbles(500));
        foamframes::AddGroup(frame, "Splashes", Bubbles(7));
    });
    // Mode 3 fills the points and mode 0 the particles, so the two passes cover both record
    // arrays.
    for (int mode : {3, 0}) {
        SCOPED_TRACE(mode);
        // The host: a simulator reading the frame, the foam on the node of
        // its "Foam" group, as the particle-group choice makes it.
        INode* simulatorNode = nullptr;
        CSimulator* simulator = NewSimulator(L"Sim01", &simulatorNode);
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        INode* group = core().CreateObjectNode(simulator, L"PG [Foam] of system [Sim01]");
        // These two properties tie the node to its source: the group's name in the frame and the
        // handle of the simulator's node.
        group->SetUserPropString("kvqgroupname", "Foam");
        group->SetUserPropString("kvq_system_id", std::to_string(simulatorNode->GetHandle()));
        auto* foam = new Foam;
        foam->node = core().CreateObjectNode(foam, L"Foam001");
        IParamBlock2& pb = *foam->GetParamBlock(0);
        pb.SetValue(P::system, 0, group);
        pb.SetValue(P::mode, 0, mode);
        pb.SetValue(P::optimize, 0, 0);
        foam->BeginFrame(0);

        // The stand-alone plug-ins over the same frame.
        kindraltest::MadePlugins made;
        kindraltest::Parameters parameters;
        auto set = [&](GlimraUtils::GlimraPlugin* plugin, const char* name, std::vector<GlimraUtils::ParamValue> v) {
            kindraltest::SetParam(parameters, plugin, name, std::move(v));
        };
        // The plug-ins form a chain by reference: the foam reads the group, the group the
        // simulator, and the simulator the cache with the file prefix.
        GlimraUtils::GlimraPlugin* cache = made.Make("KindralisCache");
        GlimraUtils::GlimraPlugin* sim = made.Make("KindralisSim");
        GlimraUtils::GlimraPlugin* particles = made.Make("KindralisPGroup");
        GlimraUtils::GlimraPlugin* alone = made.Make("KindralisFoam");
        set(cache, "cache_path", {Text(prefix)});
        set(sim, "cache", {Reference(cache)});
        set(particles, "kindral_sim", {Reference(sim)});
        set(particles, "pgroup", {Text("Foam")});
        set(alone, "particle_source", {Reference(particles)});
        set(alone, "mode", {Int(mode)});
        set(alone, "optimize", {Int(0)});
        // Without this flag the test would pass unseen if the callback never ran.
        bool compared = false;
        kindraltest::DuringFrame({cache, sim, particles, alone}, 2, nullptr, [&](GlimraUtils::GlimraRenderer&) {
            compared = true;
            auto& shader = static_cast<Kindral::KindralFoamPlugin*>(alone)->Shader();
            // The fixed count of 500 keeps two empty arrays from passing as equal.
            if (mode == 3) {
                EXPECT_EQ(foam->points.Count(), 500);
                ExpectSameRecords(foam->points, shader.points);
            } else {
                EXPECT_EQ(foam->particles.Count(), 500);
                ExpectSameRecords(foam->particles, shader.particles);
            }
        });
        EXPECT_TRUE(compared);
        made.DeleteAll();
    }
}

}  // namespace
