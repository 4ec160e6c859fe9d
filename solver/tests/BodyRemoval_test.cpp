/*
 * Checks that the threaded solver makes no call into a rigid body once the host has removed it.
 * The test starts a host on a small smoke grid and answers its messages; on step messages it adds,
 * refreshes or removes the body, and a counter inside the body records calls that arrive after
 * removal. Both orders of removal and hand-over are run, each with one and with three threads.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/cache/GridChannel.h"
#include "solver/FluidSimW.h"
#include "solver/tests/SolverTestSupport.h"
#include "solver/tests/TestBodies.h"

namespace {

using namespace solver_test;
using bodytest::TriangleBody;
using GlimraUtils::Vector;

// A body the host deletes: once gone, every call into it is counted, each a
// call into freed memory in the host.
class GoneBody : public TriangleBody {
public:
    using TriangleBody::TriangleBody;

    // The overrides count first and then forward. The object itself stays alive in the test, so a
    // late call is recorded instead of crashing.
    int Intersect(const float origin[3], const float direction[3], float maxDistance, SourceSample& hit,
                  int* counters) override
    {
        Touch();
        return TriangleBody::Intersect(origin, direction, maxDistance, hit, counters);
    }
    void GetBox(BBox& out) override
    {
        Touch();
        TriangleBody::GetBox(out);
    }
    void GetTransform(GlimraUtils::Transform& out) override
    {
        Touch();
        TriangleBody::GetTransform(out);
    }
    void Release() override
    {
        Touch();
        TriangleBody::Release();
    }
    float GetVelocityMultiplier() override
    {
        Touch();
        return TriangleBody::GetVelocityMultiplier();
    }
    int GetFlags() override
    {
        Touch();
        return TriangleBody::GetFlags();
    }
    int ClearInside() override
    {
        Touch();
        return TriangleBody::ClearInside();
    }
    void Sample(const IntPoint& cell, SourceSample& out) override
    {
        Touch();
        TriangleBody::Sample(cell, out);
    }
    const char* GetName() override
    {
        Touch();
        return TriangleBody::GetName();
    }
    int GetVoxelMode() override
    {
        Touch();
        return TriangleBody::GetVoxelMode();
    }
    void SetMotion(const float linear[3], const float angular[3], const float pivot[3]) override
    {
        Touch();
        TriangleBody::SetMotion(linear, angular, pivot);
    }
    float GetAttraction() override
    {
        Touch();
        return TriangleBody::GetAttraction();
    }
    int GetCounts(float* life, float* lifeVariation) override
    {
        Touch();
        return TriangleBody::GetCounts(life, lifeVariation);
    }

    // Atomic because the message loop sets it while solver threads may be calling the body.
    std::atomic<bool> gone{false};
    std::atomic<int> callsAfterGone{0};

private:
    void Touch()
    {
        if (gone)
            ++callsAfterGone;
    }
};

// What the host does at a step hand-off: refreshes its bodies and hands them
// over, before or after handling a deletion.
enum class Deletion { kBeforeTheHandOff, kAfterTheStepStarts };

// Step 1 registers the body, step 2 deletes it, and later steps only process what is left, since
// gone blocks the refresh. With kAfterTheStepStarts, step 2 still refreshes and processes the body
// before removing it.
void HandOffStep(CFluidCore& core, GoneBody& body, int step, Deletion deletion)
{
    if (step == 1) {
        core.AddRigidBody(&body);
        core.ProcessRigidBodies();
        return;
    }
    if (step == 2 && deletion == Deletion::kBeforeTheHandOff) {
        core.RemoveRigidBody(&body);
        body.gone = true;
    } else if (!body.gone) {
        core.UpdateRigidBody(&body, 0);
    }
    core.ProcessRigidBodies();
    if (step == 2 && deletion == Deletion::kAfterTheStepStarts) {
        // The removal comes before the flag, so a call made into the body by RemoveRigidBody
        // itself would not be counted.
        core.RemoveRigidBody(&body);
        body.gone = true;
    }
}

// A body deleted by the host while the solver still holds its registration,
// an attracting obstacle beside smoke: no stage of the running step and no
// later hand-off calls it, and its registration goes without a release.
TEST(BodyRemoval, NoStepCallsABodyTheHostDeleted)
{
    // The deletion falls on step 2, which leaves steps 3 and 4 for a late call to show up.
    constexpr int kSteps = 4;
    for (const Deletion deletion : {Deletion::kBeforeTheHandOff, Deletion::kAfterTheStepStarts}) {
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message()
                         << "deleted " << (deletion == Deletion::kBeforeTheHandOff ? "before" : "after") << ", threads "
                         << threads);
            // Declared before the host and so destroyed after it: the solver never outlives the
            // object it was given.
            GoneBody body(bodytest::Box(Vector(3.6f, 3.6f, 3.6f), Vector(6.4f, 6.4f, 6.4f)));
            body.attraction = 1.0f;
            CFluidSimW host;
            CFluidCore& core = *host.solver;
            core.SetGridSize(12, 10, 10, 1u << GridChannel::kSmoke);
            float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
            // Smoke starts at x = 8, while the body covers voxels 4 to 6, so the two do not
            // overlap.
            for (int cell = 0; cell < int(core.CellCount()); ++cell)
                smoke[cell] = CellFromIndex(cell, core.gridSize).x >= 8 ? 1.0f : 0.0f;
            QueueWindow window;
            host.Start(threads, &window, 0, 0);
            int steps = 0;
            uint32_t message = 0;
            // A failed wait ends the loop early, and the step count checked below then reports it.
            while (steps < kSteps && window.Next(message, kPatience)) {
                if (message == CFluidSimW::kStepMessage)
                    HandOffStep(core, body, ++steps, deletion);
                host.Continue();
            }
            host.Stop();
            EXPECT_EQ(steps, kSteps);
            EXPECT_EQ(body.callsAfterGone.load(), 0);
            EXPECT_EQ(core.GetRigidBodyCount(), 0);
            // This also catches a release made before gone was set, which the counter would miss.
            EXPECT_EQ(body.released, 0);
        }
    }
}

}  // namespace
