/*
 * Drives a Mapper by hand against a solver reduced to a table of cell values, and checks how far a
 * step pulls a cell towards the colour of a constant map. A test sets parameters in the mapper's
 * block, calls Step, which prepares the mapper and applies it to one cell, and reads the cell
 * back. Where the blend is partial, its expected share is 1 - exp(-2 h / r), with h the time step
 * and r the influence.
 */
#include "max/objects/Mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/tests/InertFluidCore.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

// A solver that is only its cells' values: what operators read and write.
class CellStore : public InertFluidCore {
public:
    // Channels from 100 up hold three floats, the others one. The key channel * 4 + k keeps
    // components of different channels apart because k stays below 4. Reading an unset value
    // inserts a zero, so an empty table proves that the cell was not even read.
    void GetCellValue(int cell, int channel, float* out) override
    {
        const int n = channel >= 100 ? 3 : 1;
        for (int k = 0; k < n; ++k)
            out[k] = values[{cell, channel * 4 + k}];
    }
    void SetCellValue(int cell, int channel, const float* value) override
    {
        const int n = channel >= 100 ? 3 : 1;
        for (int k = 0; k < n; ++k)
            values[{cell, channel * 4 + k}] = value[k];
    }
    std::map<std::pair<int, int>, float> values;
};

class Flat : public Texmap {
public:
    explicit Flat(AColor c) : colour(c) {}
    AColor EvalColor(ShadeContext&) override { return colour; }
    AColor colour;
};

class MapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mapper.GetParamBlock(0)->SetValue(Mapper::mapParam, 0, &map);
        solver.dt = 0.01f;
    }
    void Step(int cell = 0)
    {
        // Prepare runs before each Apply, so whatever it takes from the parameters is fresh when a
        // test has changed them between two steps.
        mapper.Prepare(0.0);
        const float p[3] = {1, 2, 3};
        mapper.Apply(p, cell, GlimraUtils::Transform(1), GlimraUtils::Transform(1), &solver, 0);
    }
    float Temperature(int cell = 0)
    {
        float v = 0;
        solver.GetCellValue(cell, GridChannel::kTemperature, &v);
        return v;
    }
    Mapper mapper;
    Flat map{AColor(600, 600, 600, 1)};
    CellStore solver;
};

}  // namespace

TEST_F(MapperTest, EachStepClosesTheRelaxationsShareOfTheDistance)
{
    IParamBlock2* pb = mapper.GetParamBlock(0);
    pb->SetValue(Mapper::init, 0, 0);
    for (float r : {0.05f, 0.5f, 3.0f}) {
        pb->SetValue(Mapper::influence, 0, r);
        float start = 300.0f;
        solver.SetCellValue(0, GridChannel::kTemperature, &start);
        // For r = 0.05 the exponent is 2 * 0.01 / 0.05 = 0.4, so b is about 0.33 and eight steps
        // leave exp(-3.2), about 4 percent, of the initial distance of 300.
        const double b = 1.0 - std::exp(-2.0 * solver.dt / r);
        // Few enough steps that the distance left stays well above the
        // rounding of the cell value.
        const int n = 8;
        for (int i = 0; i < n; ++i) {
            float before = Temperature();
            Step();
            double closed = (Temperature() - before) / (600.0 - before);
            EXPECT_NEAR(closed, b, 1e-4) << r << " step " << i;
        }
        EXPECT_NEAR((600.0 - Temperature()) / 300.0, std::pow(1.0 - b, n), 1e-3) << r;
    }
    EXPECT_EQ(mapper.GetPhase(), 2);
}

TEST_F(MapperTest, TheInitializerRunsOnceWithAStepOfOne)
{
    IParamBlock2* pb = mapper.GetParamBlock(0);
    EXPECT_EQ(mapper.GetPhase(), 0);
    // The defaults replace the channel outright: r = 1 <= E * E.
    Step();
    EXPECT_FLOAT_EQ(Temperature(), 600.0f);
    pb->SetValue(Mapper::influence, 0, 4.0f);
    float start = 0.0f;
    solver.SetCellValue(0, GridChannel::kTemperature, &start);
    // With a step of one the exponent is 2 * 1 / 4 = 0.5; the solver's dt of 0.01 would give 0.005
    // and hardly move the cell.
    Step();
    EXPECT_NEAR(Temperature() / 600.0f, 1.0 - std::exp(-0.5), 1e-4);
}

TEST_F(MapperTest, TheMaskDividesTheRateAndAZeroMaskLeavesTheCell)
{
    IParamBlock2* pb = mapper.GetParamBlock(0);
    pb->SetValue(Mapper::init, 0, 0);
    pb->SetValue(Mapper::influence, 0, 0.5f);
    Flat mask(AColor(0.5f, 0, 0, 1));
    pb->SetValue(Mapper::maskParam, 0, &mask);
    Step();
    // r / m = 1: the blend of a rate twice the influence.
    EXPECT_NEAR(Temperature() / 600.0f, Mapper::Blend(1.0f, 0.01f), 1e-5);
    EXPECT_NEAR(Temperature() / 600.0f, 1.0 - std::exp(-0.02), 1e-4);

    // Red alone is the weight: green and blue are 1 here, yet the cell must keep its 5 exactly.
    mask.colour = AColor(0.9e-6f, 1, 1, 1);
    float start = 5.0f;
    solver.SetCellValue(0, GridChannel::kTemperature, &start);
    Step();
    EXPECT_EQ(Temperature(), 5.0f);
}

TEST_F(MapperTest, DisabledOrMaplessMappersLeaveTheGrid)
{
    IParamBlock2* pb = mapper.GetParamBlock(0);
    pb->SetValue(Mapper::channelParam, 0, 0);
    Step();
    EXPECT_TRUE(solver.values.empty());
    // A channel is chosen again, so that the missing map is the one reason left for doing nothing.
    pb->SetValue(Mapper::channelParam, 0, 1);
    pb->SetValue(Mapper::mapParam, 0, static_cast<Texmap*>(nullptr));
    Step();
    EXPECT_TRUE(solver.values.empty());
}

TEST_F(MapperTest, VectorsTakeTheMapsColourComponents)
{
    IParamBlock2* pb = mapper.GetParamBlock(0);
    map.colour = AColor(1, 2, 3, 1);
    for (int channel : {GridChannel::kVelocityVector, GridChannel::kColorTriple}) {
        pb->SetValue(Mapper::channelParam, 0, channel);
        Step();
        float v[3];
        solver.GetCellValue(0, channel, v);
        EXPECT_FLOAT_EQ(v[0], 1.0f);
        EXPECT_FLOAT_EQ(v[1], 2.0f);
        EXPECT_FLOAT_EQ(v[2], 3.0f);
    }
}

TEST_F(MapperTest, ActiveFollowsTheSceneTimeAndTheIconIsTheFrame)
{
    IParamBlock2* pb = mapper.GetParamBlock(0);
    EXPECT_TRUE(mapper.IsActive());
    pb->SetValue(Mapper::active, 0, 0);
    EXPECT_FALSE(mapper.IsActive());
    // GetInterface returns an untyped pointer, so it must be the address of the OperatorCallback
    // base, which can differ from that of the mapper itself.
    EXPECT_EQ(mapper.GetInterface(IFluidCore::OperatorCallback::kInterfaceId), static_cast<IFluidCore::OperatorCallback*>(&mapper));
    mapper.BuildMesh(0);
    EXPECT_EQ(mapper.mesh.getNumVerts(), 16);
    EXPECT_EQ(mapper.mesh.getNumFaces(), 12);
}
