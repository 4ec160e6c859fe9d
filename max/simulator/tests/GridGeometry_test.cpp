// The simulator's grid in object space: its box, the adaptive limits and
// the transform to cell coordinates.
#include "max/simulator/tests/SimulatorFixture.h"

namespace {

// Checks the simulator's grid geometry through its parameter block: each test sets cell size and
// counts with SetGrid, then compares GetGridBox, GetAdaptiveLimits, GetGridResolution or
// ObjectToGridTM with hand-computed values. The box and the transform are tested against each
// other, since the transform has to take the box's corners to 0 and to the cell counts. The
// extender's worker and resolutionScale are the state that changes the answers between calls, so
// tests that set worker clear it again.
class GridGeometryTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because NewSimulator relies on what it sets up.
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Sim01");
    }
    // The cell size first: a new cell size rescales the counts.
    void SetGrid(float cellSize, int nx, int ny, int nz)
    {
        Sim().SetValue(simpb::cellsz, 0, cellSize);
        Sim().SetValue(simpb::xc, 0, nx);
        Sim().SetValue(simpb::yc, 0, ny);
        Sim().SetValue(simpb::zc, 0, nz);
    }
    IParamBlock2& Sim() { return *simulator->SimPB(); }
    CSimulator::NodeExtender& Extender() { return simulator->GetNodeExtender(); }

    CSimulator* simulator = nullptr;
};

// Compares each axis within 1e-4, and a miss on one axis still lets the others report.
void ExpectPoint(const Point3& got, const Point3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST_F(GridGeometryTest, TheGridBoxStandsOnThePivotAndTheLimitsGrowIt)
{
    // 20 cells of 0.5 are 10 units, centred on the pivot as -5 .. 5; 31 cells give 15.5, so -7.75
    // .. 7.75. Along z the box is not centred but rises from 0 to 5.
    SetGrid(0.5f, 20, 31, 10);
    Box3 box;
    simulator->GetGridBox(0, &box);
    ExpectPoint(box.pmin, Point3(-5, -7.75f, 0), "grid minimum");
    ExpectPoint(box.pmax, Point3(5, 7.75f, 5), "grid maximum");
    // Limits are in cells, the three negative sides first, then the three positive. With cells of
    // 0.5, x goes from -5 - 1 * 0.5 = -5.5 to 5 + 4 * 0.5 = 7.
    const int32_t limits[6] = {1, 2, 3, 4, 5, 6};
    simulator->GetGridBox(0, &box, limits);
    ExpectPoint(box.pmin, Point3(-5.5f, -8.75f, -1.5f), "limits minimum");
    ExpectPoint(box.pmax, Point3(7, 10.25f, 8), "limits maximum");
    // Counts outside 1 .. 10000 are read within them.
    Sim().SetValue(simpb::xc, 0, 0);
    simulator->GetGridBox(0, &box);
    // A count of 0 is read as 1, so x spans one cell of 0.5, or -0.25 .. 0.25.
    ExpectPoint(box.pmin, Point3(-0.25f, -7.75f, 0), "one cell along x");
}

TEST_F(GridGeometryTest, LimitsCountOnlyWhileTheGridExpandsToAMaximum)
{
    // The same order as the limits array; the distinct values 10 to 60 would expose two swapped
    // sides.
    const ParamID ids[6] = {simpb::expxneg, simpb::expyneg, simpb::expzneg,
                            simpb::expxpos, simpb::expypos, simpb::expzpos};
    for (int i = 0; i < 6; ++i)
        Sim().SetValue(ids[i], 0, 10 * (i + 1));
    const struct {
        int adaptive, maxexp;
        // True just where both adaptive and maxexp are nonzero.
        bool counted;
    } cases[] = {{0, 0, false}, {2, 0, false}, {0, 1, false}, {2, 1, true}, {10, 1, true}};
    for (const auto& c : cases) {
        Sim().SetValue(simpb::adaptive, 0, c.adaptive);
        Sim().SetValue(simpb::maxexp, 0, c.maxexp);
        // Starting from -1 shows that the call writes zeros when the limits do not count, rather
        // than leaving the array alone.
        int32_t limits[6] = {-1, -1, -1, -1, -1, -1};
        simulator->GetAdaptiveLimits(0, limits);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(limits[i], c.counted ? 10 * (i + 1) : 0) << c.adaptive << " " << c.maxexp << " " << i;
    }
}

TEST_F(GridGeometryTest, ObjectToGridMapsTheBoxCornersToTheCellCounts)
{
    SetGrid(0.5f, 20, 31, 10);
    Box3 box;
    simulator->GetGridBox(0, &box);
    Matrix3 tm;
    Extender().ObjectToGridTM(&tm);
    ExpectPoint(tm.PointTransform(box.pmin), Point3(0, 0, 0), "minimum corner");
    ExpectPoint(tm.PointTransform(box.pmax), Point3(20, 31, 10), "maximum corner");
    // The pivot lies halfway along x and y, so it maps to half the counts, 15.5 for the odd 31,
    // and to 0 along z.
    ExpectPoint(tm.PointTransform(Point3(0, 0, 0)), Point3(10, 15.5f, 0), "the pivot");
    // The scale is 1 / 0.5 = 2, exact in float, so the rows can be compared without a tolerance.
    EXPECT_EQ(tm.GetRow(0), Point3(2, 0, 0));
    EXPECT_EQ(tm.GetRow(1), Point3(0, 2, 0));
    EXPECT_EQ(tm.GetRow(2), Point3(0, 0, 2));
}

TEST_F(GridGeometryTest, ARunsResolutionScaleCountsInTheTransform)
{
    SetGrid(1.0f, 5, 10, 3);
    Extender().resolutionScale = 1.5f;
    Matrix3 tm;
    Box3 box;
    simulator->GetGridBox(0, &box);
    Extender().ObjectToGridTM(&tm);
    // The scale is already 1.5, but without a worker it has no effect.
    ExpectPoint(tm.PointTransform(box.pmax), Point3(5, 10, 3), "no run: the settings' cells");
    alignas(16) static char standIn[16];
    // A non-null worker is what marks a run. These bytes hold no CFluidSimW, so nothing called
    // before the reset may use the object behind the pointer.
    Extender().worker = reinterpret_cast<CFluidSimW*>(standIn);
    Extender().ObjectToGridTM(&tm);
    // The box keeps its size while the counts become 8, 15 and 5, so the axes scale by 8/5, 15/10
    // and 5/3 instead of a uniform 1.5.
    ExpectPoint(tm.PointTransform(box.pmax), Point3(8, 15, 5), "the run's cells, rounded up");
    // Cleared so that teardown does not meet a pointer to no real worker.
    Extender().worker = nullptr;
}

TEST_F(GridGeometryTest, ARunsResolutionScaleRoundsTheCountsUp)
{
    SetGrid(1.0f, 5, 10, 3);
    int32_t counts[3] = {};
    // The return value is the count along z; x and y are read from the array.
    EXPECT_EQ(Extender().GetGridResolution(counts, 0), 3);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 10);
    // The scale counts only while a run holds its worker.
    Extender().resolutionScale = 1.5f;
    EXPECT_EQ(Extender().GetGridResolution(counts, 0), 3);
    EXPECT_EQ(counts[0], 5);
    alignas(16) static char standIn[16];
    Extender().worker = reinterpret_cast<CFluidSimW*>(standIn);
    EXPECT_EQ(Extender().GetGridResolution(counts, 0), 5) << "4.5 rounds up";
    EXPECT_EQ(counts[0], 8) << "7.5 rounds up";
    EXPECT_EQ(counts[1], 15) << "a whole product stays";
    Matrix3 tm;
    Extender().ObjectToGridTM(&tm);
    Box3 box;
    simulator->GetGridBox(0, &box);
    ExpectPoint(tm.PointTransform(box.pmax), Point3(8, 15, 5), "the run's cells");
    Extender().worker = nullptr;
    // Counts read within 1 .. 10000 before they are scaled.
    Sim().SetValue(simpb::xc, 0, -4);
    Sim().SetValue(simpb::yc, 0, 12000);
    // With the worker cleared, the leftover 1.5 does not apply: -4 gives 1, 12000 gives 9999 and z
    // stays 3.
    EXPECT_EQ(Extender().GetGridResolution(counts, 0), 3);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 9999) << "the settings rule keeps 9999";
}

// A scene may hold a cell size of 0: no axis of the transform may become
// infinite.
TEST_F(GridGeometryTest, ACellSizeOfZeroGivesAFiniteTransform)
{
    SetGrid(1.0f, 4, 4, 4);
    // Only the cell size goes to 0 after an ordinary grid is set; a plain 1 / cell size would now
    // be infinite.
    Sim().SetValue(simpb::cellsz, 0, 0.0f);
    Matrix3 tm;
    Extender().ObjectToGridTM(&tm);
    // Row 3 is the translation, checked along with the three axes; isfinite rejects NaN as well as
    // infinity.
    for (int r = 0; r < 4; ++r) {
        const Point3 row = tm.GetRow(r);
        EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z)) << r;
    }
}

}  // namespace
