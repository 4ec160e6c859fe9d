/*
 * Checks how a fluid solver's state is captured into a VisualData frame with Fill and handed back
 * with RestoreSolver or SendToSolver. FakeSolver serves grid channels from held and collects
 * returned cells in written, so a test can compare what went in with what came out without running
 * a simulation. FakeParticles does the same for particles through one set of arrays that it both
 * reads from and writes to. A test loads a fake, calls Fill, then inspects the frame or passes it
 * to a second fake acting as the target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/Log.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/InertFluidCore.h"

namespace {

using GridChannel::Bit;

// A solver of a 2x2x2 grid that holds whole channels by id and records what
// is written back into it.
class FakeSolver : public InertFluidCore {
public:
    FakeSolver() { gridSize.Set(2, 2, 2); }

    // The whole-channel read goes through the ranged one, so the stop trigger and the
    // missing-channel answer are the same for either call.
    bool GetChannel(float* out, int channel) override { return GetChannelCells(out, channel, 0, 8); }
    bool GetChannelCells(float* out, int channel, int64_t first, int64_t count) override
    {
        // The stop is raised but the data is still delivered, so a Fill that fails here fails
        // because of the stop and not because a channel is missing.
        if (channel == stopAtChannel)
            RequestStop();
        auto it = held.find(channel);
        if (it == held.end())
            return false;
        // The offset applies to both sides: out is the array of the whole channel, not of the
        // slice. With first 4 and count 2, cells 4 and 5 land in out[4] and out[5].
        std::copy_n(it->second.begin() + first, count, out + first);
        return true;
    }
    void SetCellValue(int cell, int channel, const float* value) override
    {
        // The first write to a channel creates its entry, zero-filled to 8 cells; later calls
        // leave the size alone. An id absent from written therefore means that no cell of that
        // channel was sent.
        written[channel].resize(8);
        written[channel][size_t(cell)] = *value;
    }
    int GetParticleSystemCount() override { return int(systems.size()); }
    IParticleSystem* GetParticleSystem(int index) override { return systems[size_t(index)]; }
    IParticleSystem* FindParticleSystem(const char* name, bool) override
    {
        // Names are compared by content, and the first match wins. The second argument is ignored,
        // so an unknown name gives nullptr and creates nothing.
        for (IParticleSystem* s : systems)
            if (std::string(s->GetName()) == name)
                return s;
        return nullptr;
    }

    // Gives each cell its own value, base plus the cell index, so a shifted or swapped cell shows
    // up in a comparison. Calling it again for the same channel overwrites the old values.
    void Hold(int channel, float base)
    {
        std::vector<float>& v = held[channel];
        v.resize(8);
        for (int i = 0; i < 8; ++i)
            v[size_t(i)] = base + float(i);
    }

    std::map<int, std::vector<float>> held;
    std::map<int, std::vector<float>> written;
    // Not owned: the tests put pointers to local FakeParticles here, which must outlive the calls
    // that use the solver.
    std::vector<IParticleSystem*> systems;
    // -1 matches no channel id, so by default no read raises a stop.
    int stopAtChannel = -1;
};

// Particles with a position and, optionally, ids.
class FakeParticles : public IFluidCore::IParticleSystem {
public:
    FakeParticles(std::vector<int64_t> ids, bool deliversIds) : ids(std::move(ids)), deliversIds(deliversIds)
    {
        // The parameter of the same name has been moved from by now, so the size must come from
        // the member. Positions count up through the array: particle 1 sits at (3, 4, 5).
        positions.resize(this->ids.size() * 3);
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = float(i);
    }

    int GetCount() override { return int(ids.size()); }
    const char* GetName() override { return "Foam"; }
    // Returning false is how a channel is reported as not available; here that covers everything
    // but the position, and the ids too when deliversIds is off.
    bool GetChannel(int index, int channel, void* out) override
    {
        if (channel == ParticleChannel::kPosition) {
            std::copy_n(&positions[size_t(index) * 3], 3, static_cast<float*>(out));
            return true;
        }
        if (channel == ParticleChannel::kId && deliversIds) {
            *static_cast<int64_t*>(out) = ids[size_t(index)];
            return true;
        }
        return false;
    }
    void Resize(int count) override
    {
        // Ids and coordinates are reset to -1, a value the tests never store, so whatever a
        // restore fails to write afterwards stays recognisable.
        ids.assign(size_t(count), -1);
        positions.assign(size_t(count) * 3, -1.0f);
    }
    void SetChannel(int index, int channel, const void* value) override
    {
        if (channel == ParticleChannel::kPosition)
            std::copy_n(static_cast<const float*>(value), 3, &positions[size_t(index) * 3]);
        else if (channel == ParticleChannel::kId)
            ids[size_t(index)] = *static_cast<const int64_t*>(value);
    }
    int GetType() override { return kFoam; }
    // The overrides from here to MemoryUsage are inert: they return fixed values and leave the
    // arrays untouched.
    IFluidCore::BaseParticle* GetParticle(int) override { return nullptr; }
    int AddParticle(const GlimraUtils::Vector&, uint32_t*, float) override { return 0; }
    void Advect(int) override {}
    void Update(int) override {}
    int64_t MemoryUsage() override { return 0; }

    std::vector<int64_t> ids;
    std::vector<float> positions;
    bool deliversIds;
};

// Lists the ids in ascending order, so the expected lists in the tests must be sorted as well.
std::vector<int> StoredChannels(const IFluidCore::VisualData& frame)
{
    std::vector<int> ids;
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        if (frame.HasChannel(id))
            ids.push_back(id);
    return ids;
}

TEST(SolverFrameTransfer, FillStoresByTheChannelRules)
{
    struct Case {
        const char* what;
        int mask;
        bool backup;
        int reflectionSubMode;
        std::vector<int> stored;
    };
    // Bit n of the mask asks for channel n: 0x0A is bits 1 and 3, 0x7A is bits 1 and 3 to 6,
    // 0x2000 is bit 13. Channels 2, 7 and 10 appear in every row because the mask does not govern
    // them. In the sixth row speed is asked for with 0x08 but still dropped, since the backup
    // frame brings in velocity.
    const Case cases[] = {
        {"mask 0: only channels outside the selected set", 0, false, 0, {2, 7, 10}},
        {"temperature and speed when asked", 0x0A, false, 0, {1, 2, 3, 7, 10}},
        {"velocity drops speed", 0x7A, false, 0, {1, 2, 4, 5, 6, 7, 10}},
        {"pressure when asked", 0x2000, false, 0, {2, 7, 10, 13}},
        {"a backup frame adds velocity", 0, true, 0, {2, 4, 5, 6, 7, 10}},
        {"and pressure with a reflection sub-mode", 0x08, true, 1, {2, 4, 5, 6, 7, 10, 13}},
        {"a sub-mode alone adds nothing", 0x10, false, 2, {2, 4, 7, 10}},
    };
    for (const Case& c : cases) {
        FakeSolver solver;
        for (int id : {1, 2, 3, 4, 5, 6, 7, 10, 13})
            solver.Hold(id, float(id) * 10.0f);
        solver.runFlags.Assign(RunFlag::kBackupFrame, c.backup);
        solver.params.reflectionSubMode = c.reflectionSubMode;
        IFluidCore::VisualData frame;
        // A clamp channel of -1 selects none, so the limit of 0 has no effect and the smoke value
        // checked below, 20 + 7 = 27, arrives unchanged.
        ASSERT_TRUE(frame.Fill(&solver, 20, c.mask, -1, 0.0f)) << c.what;
        EXPECT_EQ(StoredChannels(frame), c.stored) << c.what;
        const float* smoke = frame.GetChannel(GridChannel::kSmoke);
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(smoke[7], 27.0f) << c.what;
    }
}

// The frame-end analysis fills the wavelet band: a solver that offers it
// has it stored whatever the mask, as every channel outside the selected
// ones.
TEST(SolverFrameTransfer, FillStoresTheWaveletBand)
{
    FakeSolver solver;
    for (int id : {2, 14})
        solver.Hold(id, float(id));
    // The second mask asks for channels 0 to 15, yet the stored list stays the same: channels the
    // solver cannot deliver are left out without failing the fill.
    for (int mask : {0, 0xFFFF}) {
        IFluidCore::VisualData frame;
        ASSERT_TRUE(frame.Fill(&solver, 20, mask, -1, 0.0f));
        EXPECT_EQ(StoredChannels(frame), (std::vector<int>{2, 14})) << mask;
    }
}

TEST(SolverFrameTransfer, FillCopiesStateAndClampsTheClampChannel)
{
    FakeSolver solver;
    // The values straddle the limit of 2000 passed to Fill. Only those strictly above it change,
    // and they become 4000: 2500 goes up to it and 4000.5 comes down, while 2000 and 1999 are
    // kept.
    solver.held[1] = {2500, 2000, 1999, 300, 300, 300, 300, 4000.5f};
    solver.state.cycle = 77;
    solver.state.time = 1.25;
    solver.dt = 0.02f;
    solver.params.frameDuration = 0.04f;
    solver.containerMotion = GlimraUtils::Transform(1);
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0x2, 1, 2000.0f));
    const float* t = frame.GetChannel(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 4000.0f);
    EXPECT_EQ(t[1], 2000.0f);
    EXPECT_EQ(t[2], 1999.0f);
    EXPECT_EQ(t[7], 4000.0f);
    EXPECT_EQ(frame.parameterBlock.cycle, 77);
    EXPECT_EQ(frame.parameterBlock.time, 1.25);
    EXPECT_EQ(frame.simulationStep, 0.02f);
    EXPECT_EQ(frame.frameDuration, 0.04f);
    EXPECT_EQ(frame.gridSize.z, 2);
    // Container motion counts only when it acts on the fluid.
    EXPECT_EQ(frame.containerMotion.matrix.axis[0].x, 0.0f);
    // The same frame is filled again with only this flag changed, so the difference in the stored
    // motion comes from the flag alone.
    solver.featureFlags.Set(FeatureFlag::kContainerMotion);
    ASSERT_TRUE(frame.Fill(&solver, 20, 0x2, 1, 2000.0f));
    EXPECT_EQ(frame.containerMotion.matrix.axis[0].x, 1.0f);
}

// The arrays a run's fills share are freed when the run ends; the next fill
// makes new ones and stores the same.
TEST(SolverFrameTransfer, AFillAfterTheArraysWereReleasedStoresTheSame)
{
    FakeSolver solver;
    for (int id : {1, 2, 4})
        solver.Hold(id, float(id) * 10.0f);
    IFluidCore::VisualData before, after;
    // Mask 0x12 is bits 1 and 4, so temperature and velocity x are stored beside smoke and the
    // comparison covers both masked and unmasked channels.
    ASSERT_TRUE(before.Fill(&solver, 20, 0x12, -1, 0.0f));
    IFluidCore::VisualData::ReleaseFillArrays();
    ASSERT_TRUE(after.Fill(&solver, 20, 0x12, -1, 0.0f));
    ASSERT_EQ(StoredChannels(after), StoredChannels(before));
    const int cells = IFluidCore::VisualData::CellsOf(solver.gridSize);
    for (int id : StoredChannels(before)) {
        const float* a = before.GetChannel(id);
        const float* b = after.GetChannel(id);
        ASSERT_TRUE(a != nullptr && b != nullptr) << id;
        EXPECT_TRUE(std::equal(a, a + cells, b)) << id;
    }
}

TEST(SolverFrameTransfer, StopDuringFillKeepsThePreviousFrame)
{
    FakeSolver solver;
    solver.Hold(2, 5.0f);
    solver.Hold(10, 50.0f);
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0, -1, 0.0f));
    // A copy of the stored words is needed, since the next Fill works on the same frame and could
    // change the blob in place.
    const std::vector<int32_t> before(frame.blob.Data(), frame.blob.Data() + frame.blob.Count());

    solver.Hold(2, 9.0f);
    solver.state.cycle = 5;
    // The stop comes up in the middle of the fill, when channel 10 is read. The new smoke values
    // and cycle 5 must not reach the frame: the old blob and cycle 0 have to survive together.
    solver.stopAtChannel = 10;
    EXPECT_FALSE(frame.Fill(&solver, 20, 0, -1, 0.0f));
    EXPECT_EQ(std::vector<int32_t>(frame.blob.Data(), frame.blob.Data() + frame.blob.Count()), before);
    EXPECT_EQ(frame.parameterBlock.cycle, 0);
}

TEST(SolverFrameTransfer, ParticlesAreStoredInIdOrder)
{
    FakeSolver solver;
    FakeParticles foam({30, 10, 20}, true);
    solver.systems = {&foam};
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0, -1, 0.0f));
    ASSERT_EQ(frame.GetParticleGroupCount(), 1);
    IFluidCore::VisualData::PGroup* group = frame.GetParticleGroup(0);
    EXPECT_STREQ(group->GetName(), "Foam");
    EXPECT_EQ(group->type, IFluidCore::IParticleSystem::kFoam);
    const int expectedIds[] = {10, 20, 30};
    // Position must travel with its id when the order changes. Id 10 was particle 1, so slot 0 has
    // to hold x = 1 * 3 = 3 and z = 3 + 2 = 5.
    const int source[] = {1, 2, 0};  // where each id came from
    for (int k = 0; k < 3; ++k) {
        int64_t id = -1;
        ASSERT_EQ(group->GetChannelValue(k, ParticleChannel::kId, &id), 1);
        EXPECT_EQ(id, expectedIds[k]);
        float position[3];
        ASSERT_EQ(group->GetChannelValue(k, ParticleChannel::kPosition, position), 1);
        EXPECT_EQ(position[0], float(source[k] * 3));
        EXPECT_EQ(position[2], float(source[k] * 3 + 2));
    }
    EXPECT_FALSE(group->HasChannel(ParticleChannel::kSize));
}

TEST(SolverFrameTransfer, RestoreNumbersParticlesWithoutIds)
{
    FakeSolver solver;
    // Velocity x has to be in the frame, because RestoreSolver refuses one without it.
    solver.Hold(4, 0.0f);
    FakeParticles foam({7, 8, 9}, false);
    solver.systems = {&foam};
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0x10, -1, 0.0f));
    EXPECT_FALSE(frame.GetParticleGroup(0)->HasChannel(ParticleChannel::kId));

    FakeParticles restored({}, false);
    FakeSolver target;
    target.systems = {&restored};
    ASSERT_TRUE(frame.RestoreSolver(&target));
    // The source ids 7, 8 and 9 were never delivered, so the restore numbers the particles from 0
    // in stored order.
    EXPECT_EQ(restored.ids, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(restored.positions, foam.positions);

    // A resimulation hands over only the asked channels and invents no ids.
    FakeParticles sent({}, false);
    target.systems = {&sent};
    // Ids are asked for although the frame has none. They stay at the -1 set by Resize, unlike in
    // RestoreSolver, while the positions are still sent.
    frame.SendToSolver(&target, 0, int(Bit(ParticleChannel::kId) | Bit(ParticleChannel::kPosition)), false);
    EXPECT_EQ(sent.ids, (std::vector<int64_t>{-1, -1, -1}));
    EXPECT_EQ(sent.positions, foam.positions);
}

TEST(SolverFrameTransfer, RestoreWithoutVelocityStopsAtVelocityX)
{
    FakeSolver solver;
    solver.Hold(1, 300.0f);
    solver.Hold(10, 1.0f);
    solver.state.cycle = 9;
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0x2, -1, 0.0f));

    FakeSolver target;
    EXPECT_FALSE(target.Stopped());
    // Channels are written back before the missing velocity is noticed, so a failed restore leaves
    // the target partly changed: temperature is in, channel 10 and the cycle are not.
    EXPECT_FALSE(frame.RestoreSolver(&target));
    EXPECT_EQ(target.written.count(1), 1u) << "temperature comes before velocity";
    EXPECT_EQ(target.written.count(10), 0u);
    EXPECT_EQ(target.state.cycle, 0);

    FakeSolver wrongSize;
    wrongSize.gridSize.Set(2, 2, 3);
    // The grid size is compared before anything is written. Otherwise temperature would show up in
    // written, as it did for the target above.
    EXPECT_FALSE(frame.RestoreSolver(&wrongSize));
    EXPECT_TRUE(wrongSize.written.empty());
}

// Exact comparison is enough here, since an identity that was set rather than computed holds plain
// zeros and ones.
bool IsIdentity(const GlimraUtils::Transform& t)
{
    const GlimraUtils::Vector* a = t.matrix.axis;
    return a[0].x == 1 && a[0].y == 0 && a[0].z == 0 && a[1].x == 0 && a[1].y == 1 && a[1].z == 0 && a[2].x == 0 &&
           a[2].y == 0 && a[2].z == 1 && t.offset.x == 0 && t.offset.y == 0 && t.offset.z == 0;
}

// A stored inverse transform that is singular (a flattened axis) would be
// handed to the solver as it is; the solver keeps the identity instead.
TEST(SolverFrameTransfer, ASingularStoredTransformRestoresAsTheIdentity)
{
    // The process id keeps test processes running at the same time from sharing one log file.
    const std::string logPath =
        (std::filesystem::temp_directory_path() / ("singular-" + std::to_string(getpid()) + ".log")).string();
    SetLogFilePath(logPath);
    FakeSolver solver;
    solver.Hold(4, 0.0f);
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0x10, -1, 0.0f));
    frame.inverseGridTransform.MakeIdentity();
    frame.inverseGridTransform.matrix.axis[2] = GlimraUtils::Vector(0.0f, 0.0f, 0.0f);
    // The offset is made non-zero so that the check also catches a restore that replaces only the
    // matrix and keeps the stored offset.
    frame.inverseGridTransform.offset = GlimraUtils::Vector(5.0f, 6.0f, 7.0f);

    FakeSolver target;
    ASSERT_TRUE(frame.RestoreSolver(&target));
    SetLogFilePath("");
    EXPECT_TRUE(IsIdentity(target.gridTransform));
    EXPECT_TRUE(IsIdentity(target.inverseGridTransform));
    std::ifstream in(logPath);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(logPath);
    EXPECT_NE(log.find("the stored grid transform has no inverse; the identity is kept"), std::string::npos) << log;
}

TEST(SolverFrameTransfer, SendSkipsColourAndWaveletUnderWaveletTurbulence)
{
    FakeSolver solver;
    for (int id : {2, 4, 7, 8, 9})
        solver.Hold(id, float(id));
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Fill(&solver, 20, 0x10, -1, 0.0f));

    FakeSolver target;
    target.outputFlags.Set(OutputFlag::kWaveletTurbulence);
    // 0x394 is bits 2, 4, 7, 8 and 9, which are all the channels held. With wavelet turbulence on,
    // only 2 and 4 arrive; cell 3 of each reads 2 + 3 = 5 and 4 + 3 = 7.
    frame.SendToSolver(&target, 0x394, 0, true);
    EXPECT_EQ(target.written.size(), 2u);
    EXPECT_EQ(target.written[2][3], 5.0f);
    EXPECT_EQ(target.written[4][3], 7.0f);

    FakeSolver noVelocity;
    IFluidCore::VisualData smokeOnly;
    solver.held.erase(4);
    ASSERT_TRUE(smokeOnly.Fill(&solver, 20, 0, -1, 0.0f));
    // Smoke is stored and asked for with bit 2, but a frame without velocity sends no grid channel
    // at all.
    smokeOnly.SendToSolver(&noVelocity, 0x4, 0, true);
    EXPECT_TRUE(noVelocity.written.empty());
}

}  // namespace
