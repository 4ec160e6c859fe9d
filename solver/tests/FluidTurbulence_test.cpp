/*
 * Checks the turbulence operator at two levels: sampled directly at points in its own space, and
 * applied to a small grid through ApplyOperators in phase 1. Prepare fills the grid with patterned
 * velocities and solid cells and registers the operator with its two transforms; the grid tests
 * then compare the cells from before and after, several of them against what direct sampling gives
 * at the cell's position. Sampling overwrites the point passed in, so a point needed afterwards
 * has to be copied.
 */
#include "solver/FluidTurbulence.h"
#include "solver/stages/Operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

const IntPoint kGrid(16, 15, 4);
constexpr float kSceneUnitsPerCell = 10.0f;
constexpr float kDt = 0.01f;

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vector Along(int axis, float distance)
{
    return Vector(axis == 0 ? distance : 0.0f, axis == 1 ? distance : 0.0f, axis == 2 ? distance : 0.0f);
}

// The direction has unit length, so the falloff alone sets the magnitude.
float ForceMagnitude(const FluidTurbulence& turbulence, const Vector& at)
{
    Vector copy = at;
    return Length(turbulence.SampleVelocity(copy));
}

// Grid cells to operator space: ten scene units per cell, turned a quarter
// about z, the grid's centre at the operator's origin.
Transform GridToOperator()
{
    const float s = kSceneUnitsPerCell;
    // The rows are the images of the grid axes: x goes to +y and y to -x, each ten units long. The
    // centre (7.5, 7, 1.5) must land on the origin, which takes the offset (70, -75, -15); that
    // offset is also where cell (0, 0, 0) lands.
    const Matrix m(Vector(0, s, 0), Vector(-s, 0, 0), Vector(0, 0, s));
    const float cx = (kGrid.x - 1) * 0.5f, cy = (kGrid.y - 1) * 0.5f, cz = (kGrid.z - 1) * 0.5f;
    return Transform(m, Vector(cy * s, -cx * s, -cz * s));
}

Transform OperatorToGrid()
{
    Transform t = GridToOperator();
    EXPECT_TRUE(t.MakeInverse());
    return t;
}

Vector OperatorPosition(int cell)
{
    // Undoes the cell order, x fastest and z slowest: cell 250 is x = 10, y = 0, z = 1, which
    // GridToOperator puts at (70, 25, -5).
    const int x = cell % kGrid.x, y = (cell / kGrid.x) % kGrid.y, z = cell / (kGrid.x * kGrid.y);
    return GridToOperator().PointTransform(Vector(float(x), float(y), float(z)));
}

bool SolidByPattern(int cell) { return cell % 7 == 3; }

// Lays the grid with a pattern of velocities and solid cells and lists the
// operator in phase 1.
void Prepare(CFluidCore& core, FluidTurbulence& turbulence)
{
    LayGrid(core, kGrid);
    core.dt = kDt;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        CELL& c = core.cells[i];
        c.vx = Pattern(i, 1);
        c.vy = Pattern(i, 2);
        c.vz = Pattern(i, 3);
        if (SolidByPattern(i))
            c.solid = uint16_t(c.solid | 1u);
    }
    // The operator-to-grid transform comes first, then its inverse; both have the same type, so
    // the compiler would not notice a swap. The entry is given a pointer, so the turbulence has to
    // outlive the calls that apply it.
    core.operators.Append(IFluidCore::Operator{&turbulence, OperatorToGrid(), GridToOperator()});
}

std::vector<float> Velocities(const CFluidCore& core)
{
    std::vector<float> out;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        out.push_back(core.cells[i].vx);
        out.push_back(core.cells[i].vy);
        out.push_back(core.cells[i].vz);
    }
    return out;
}

std::vector<float> RunOnThreads(int threads, FluidTurbulence& turbulence)
{
    StageHost run;
    Prepare(*run.solver, turbulence);
    // Each thread passes its own index, where the single-threaded tests pass -1, and then waits at
    // the barrier until the others have finished too.
    run.solver->body = [](StageSolver& s, int t) {
        ApplyOperators(s, t, 1);
        s.BarrierAndTestStop();
    };
    EXPECT_TRUE(run.Run(threads));
    return Velocities(*run.solver);
}

TEST(FluidTurbulence, FalloffScalesTheUnitDirection)
{
    FluidTurbulence turbulence;
    turbulence.strength = 2.5f;
    struct Case {
        int32_t mode;
        float distance;  // scene units from the origin, size 100
        float fraction;  // of the strength
    };
    // The distance counts as a ratio d to the size. The figures fit 1 / (1 + d) for mode 1 and 1 /
    // (1 + d * d) for mode 2: distance 200 gives d = 2, a fraction of 0.2 and, with strength 2.5,
    // a force of 0.5. Mode 3 cuts off at sqrt(0.5) * 100, about 70.7, hence the pair 70 and 71. An
    // unknown mode such as 9 acts like mode 0.
    for (const Case& c : {Case{0, 0.0f, 1.0f}, Case{0, 350.0f, 1.0f}, Case{1, 0.0f, 1.0f}, Case{1, 100.0f, 0.5f},
                          Case{2, 100.0f, 0.5f}, Case{2, 200.0f, 0.2f}, Case{3, 70.0f, 1.0f}, Case{3, 71.0f, 0.0f},
                          Case{3, 300.0f, 0.0f}, Case{9, 300.0f, 1.0f}}) {
        turbulence.falloffMode = c.mode;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(ForceMagnitude(turbulence, Along(axis, c.distance)), c.fraction * turbulence.strength, 1e-5f)
                << "mode " << c.mode << " distance " << c.distance << " axis " << axis;
    }
}

TEST(FluidTurbulence, SamplingLeavesThePointInNoiseUnits)
{
    FluidTurbulence turbulence;
    Vector p(50.0f, -20.0f, 310.0f), q = p;
    // Both calls divide the point in place by the size of 100, so 310 becomes 3.1.
    turbulence.SampleVelocity(p);
    turbulence.SampleScalar(q);
    for (const Vector& v : {p, q}) {
        EXPECT_FLOAT_EQ(v.x, 0.5f);
        EXPECT_FLOAT_EQ(v.y, -0.2f);
        EXPECT_FLOAT_EQ(v.z, 3.1f);
    }
}

TEST(FluidTurbulence, SameSeedsGiveTheSameFieldAndOtherSeedsAnother)
{
    FluidTurbulence a, b, c;
    // Only the second noise gets another seed, so one noise alone must be enough to change the
    // result at every point.
    ASSERT_TRUE(c.noises[1].Build(5, 0.3f, 0.045f, 77, 0.0f));
    int differ = 0;
    for (int i = 0; i < 50; ++i) {
        const Vector p(13.0f * i - 300.0f, 7.5f * i, -4.25f * i + 90.0f);
        Vector pa = p, pb = p, pc = p;
        const Vector va = a.SampleVelocity(pa), vb = b.SampleVelocity(pb), vc = c.SampleVelocity(pc);
        ASSERT_EQ(std::memcmp(&va, &vb, sizeof va), 0) << i;
        differ += std::memcmp(&va, &vc, sizeof va) != 0;
    }
    EXPECT_EQ(differ, 50);
}

// In its base octave the field repeats every size scene units; a size of
// 128 keeps the shifted points exact so the comparison can ask for bits.
TEST(FluidTurbulence, WithoutOctavesTheFieldRepeatsEverySize)
{
    FluidTurbulence turbulence;
    turbulence.size = 128.0f;
    ASSERT_TRUE(turbulence.noises[0].Build(0, 0.3f, 0.045f, 4576, 0.0f));
    ASSERT_TRUE(turbulence.noises[1].Build(0, 0.3f, 0.045f, 4921, 0.0f));
    for (int i = 0; i < 30; ++i) {
        // Whole numbers divided by 128 are exact in binary: x = 5 becomes 0.0390625 and, shifted,
        // 133 becomes 1.0390625, with the same fraction.
        const Vector p(float(i * 5 % 128), float(i * 11 % 128) - 64.0f, float(i * 3));
        Vector base = p;
        const Vector v = turbulence.SampleVelocity(base);
        for (int axis = 0; axis < 3; ++axis) {
            const Vector s = Along(axis, 128.0f);
            Vector moved(p.x + s.x, p.y + s.y, p.z + s.z);
            const Vector w = turbulence.SampleVelocity(moved);
            ASSERT_EQ(std::memcmp(&v, &w, sizeof v), 0) << i << " axis " << axis;
        }
    }
}

// Each non-solid cell gets the force at its operator-space position, turned
// into grid space (ten scene units per cell: a tenth of the length) and
// times the step; solid cells keep their velocity.
TEST(FluidTurbulence, ForceGoesToEveryNonSolidCellInGridSpace)
{
    FluidTurbulence turbulence;
    turbulence.strength = 3.0f;
    CFluidCore core(nullptr);
    Prepare(core, turbulence);
    const std::vector<float> before = Velocities(core);
    ApplyOperators(core, -1, 1);
    const std::vector<float> after = Velocities(core);
    const Transform toGrid = OperatorToGrid();
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const Vector dv(after[3 * i] - before[3 * i], after[3 * i + 1] - before[3 * i + 1],
                        after[3 * i + 2] - before[3 * i + 2]);
        if (SolidByPattern(i)) {
            ASSERT_EQ(Length(dv), 0.0f) << "solid cell " << i;
            continue;
        }
        Vector at = OperatorPosition(i);
        const Vector v = turbulence.SampleVelocity(at);
        const Matrix& m = toGrid.matrix;
        // Turns the direction by the matrix rows and leaves out the translation, since a force has
        // no position. An operator-space (1, 0, 0) becomes (0, -0.1, 0) in the grid.
        const Vector expected(v.x * m.axis[0].x + v.y * m.axis[1].x + v.z * m.axis[2].x,
                              v.x * m.axis[0].y + v.y * m.axis[1].y + v.z * m.axis[2].y,
                              v.x * m.axis[0].z + v.y * m.axis[1].z + v.z * m.axis[2].z);
        // The change is a difference of two rounded values, so its error grows with the velocity
        // that was there before.
        const float tolerance = 1e-5f * (1.0f + std::fabs(before[3 * i]) + std::fabs(before[3 * i + 1]) +
                                         std::fabs(before[3 * i + 2]));
        ASSERT_NEAR(Length(dv), turbulence.strength * kDt / kSceneUnitsPerCell, tolerance) << "cell " << i;
        ASSERT_NEAR(dv.x, expected.x * kDt, tolerance) << "cell " << i;
        ASSERT_NEAR(dv.y, expected.y * kDt, tolerance) << "cell " << i;
        ASSERT_NEAR(dv.z, expected.z * kDt, tolerance) << "cell " << i;
    }
}

// The grid's centre is the operator's origin; the sphere reaches 70.7 scene
// units, about seven cells.
TEST(FluidTurbulence, SphereFalloffStirsOnlyCellsInsideIt)
{
    FluidTurbulence turbulence;
    turbulence.falloffMode = FluidTurbulence::kFalloffSphere;
    CFluidCore core(nullptr);
    Prepare(core, turbulence);
    const std::vector<float> before = Velocities(core);
    ApplyOperators(core, -1, 1);
    const std::vector<float> after = Velocities(core);
    int inside = 0, outside = 0;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        if (SolidByPattern(i))
            continue;
        const bool changed = std::memcmp(&before[3 * i], &after[3 * i], 3 * sizeof(float)) != 0;
        // Cell 0 at (70, -75, -15) is about 103.7 units from the origin, a ratio of 1.037 against
        // the limit of 0.707, so it must stay unchanged.
        const bool within = Length(OperatorPosition(i)) / turbulence.size <= std::sqrt(0.5f);
        ASSERT_EQ(changed, within) << "cell " << i;
        (within ? inside : outside)++;
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

// Identical fields have parallel gradients everywhere: no direction, no force.
TEST(FluidTurbulence, ParallelGradientsGiveNoForce)
{
    FluidTurbulence turbulence;
    ASSERT_TRUE(turbulence.noises[1].Build(5, 0.3f, 0.045f, 4576, 0.0f));
    Vector p(12.0f, -40.0f, 7.0f);
    const Vector v = turbulence.SampleVelocity(p);
    // Also excludes NaN, which dividing a zero vector by its length would give and which compares
    // unequal to 0.
    EXPECT_EQ(Length(v), 0.0f);
    CFluidCore core(nullptr);
    Prepare(core, turbulence);
    const std::vector<float> before = Velocities(core);
    ApplyOperators(core, -1, 1);
    EXPECT_EQ(std::memcmp(before.data(), Velocities(core).data(), before.size() * sizeof(float)), 0);
}

TEST(FluidTurbulence, SingleFieldWritesTheScalarIntoTheVolumeAndKeepsTheVelocity)
{
    FluidTurbulence turbulence;
    turbulence.singleField = 1;
    turbulence.falloffMode = FluidTurbulence::kFalloffInverseDistance;
    CFluidCore core(nullptr);
    Prepare(core, turbulence);
    const std::vector<float> before = Velocities(core);
    ApplyOperators(core, -1, 1);
    EXPECT_EQ(std::memcmp(before.data(), Velocities(core).data(), before.size() * sizeof(float)), 0);
    int nonZero = 0;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        Vector at = OperatorPosition(i);
        const float expected = SolidByPattern(i) ? 0.0f : turbulence.SampleScalar(at);
        ASSERT_NEAR(core.cells[i].volume, expected, 1e-5f) << "cell " << i;
        nonZero += core.cells[i].volume != 0.0f;
    }
    // Rules out that the comparison above held only because both sides were zero throughout.
    EXPECT_GT(nonZero, 0);
}

TEST(FluidTurbulence, SameBitsForAnyThreadCount)
{
    // One operator object serves all threads at once, so sampling must not keep state in it, and a
    // cell's result must not depend on how the grid is divided.
    FluidTurbulence turbulence;
    turbulence.falloffMode = FluidTurbulence::kFalloffInverseSquaredDistance;
    CFluidCore alone(nullptr);
    Prepare(alone, turbulence);
    ApplyOperators(alone, -1, 1);
    const std::vector<float> reference = Velocities(alone);
    for (int threads : {1, 2, 3, 5}) {
        const std::vector<float> result = RunOnThreads(threads, turbulence);
        // memcmp reads reference.size() floats from both, so the sizes have to agree first.
        ASSERT_EQ(result.size(), reference.size());
        EXPECT_EQ(std::memcmp(result.data(), reference.data(), reference.size() * sizeof(float)), 0)
            << threads << " threads";
    }
}

}  // namespace
