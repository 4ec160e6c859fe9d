/*
 * Checks how VisualData::Blend makes one frame out of two, either cell by cell or along the
 * velocity, with particles matched by id, chosen by age or left out. A test fills a and b with
 * Store, may shift them with PlaceAt, blends into result and compares that with the source cells
 * the placement brings together. MotionBlendTest and ParticleBlendTest build on the same fixture,
 * adding a moving blob of smoke and particle groups. In every blend t runs from 0 at a to 1 at b.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/cache/FrameBlend.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using VisualData = IFluidCore::VisualData;
using PGroup = VisualData::PGroup;
using Field = std::vector<float>;
using ylktest::Ramp;

// A mode joins one grid choice with one particle choice in a single int, so each constant here
// names both.
constexpr int kLinearById = FrameBlend::kLinear | FrameBlend::kParticlesById;
constexpr int kMotion = FrameBlend::kAlongMotion | FrameBlend::kNoParticles;

// Stores the channels exactly (quality 20) as the frame's blob.
void Store(VisualData& frame, const IntPoint& size, const std::vector<std::pair<int, Field>>& channels)
{
    // Tests store into the same frame repeatedly with different sizes, so channels held from the
    // earlier contents must go before gridSize changes.
    frame.FreeChannels();
    frame.gridSize = size;
    std::vector<int32_t> blob;
    for (const auto& [id, values] : channels)
        ylktest::AppendRecord(blob, id, ylktest::Compressed(values, size));
    ylktest::SetBlob(frame, blob);
}

// A frame whose object space is its cells moved by shift: its cell c is
// object point c - shift.
void PlaceAt(VisualData& frame, float sx, float sy, float sz)
{
    // The reset drops any scale or rotation left in the matrix, so that only the offset separates
    // the two grids.
    frame.gridTransform.MakeIdentity();
    frame.gridTransform.offset.Set(sx, sy, sz);
}

Field Values(VisualData& frame, int id)
{
    // A channel the frame lacks gives an empty field. Otherwise the values are copied, so they can
    // still be compared after the frame is blended into again.
    const float* values = frame.GetChannel(id);
    return values ? Field(values, values + frame.CellCount()) : Field();
}

// x runs fastest, then y, then z: cell (1, 2, 3) of a 4 x 5 x 6 grid is (3 * 5 + 2) * 4 + 1 = 69.
// The cast comes first so that the products are formed in 64 bits.
int64_t Index(const IntPoint& c, const IntPoint& size) { return (int64_t(c.z) * size.y + c.y) * size.x + c.x; }

// Every result cell against a's cell r + inA (or b's r + inB).
void ExpectCellsOf(VisualData& result, VisualData& source, int id, const IntPoint& shift)
{
    const float* r = result.GetChannel(id);
    const float* s = source.GetChannel(id);
    // A failed ASSERT leaves only this helper, so the calling test carries on with its other
    // checks.
    ASSERT_TRUE(r && s) << id;
    IntPoint c;
    // The loops cover the result's grid, so the caller must pass a shift that keeps every c +
    // shift inside the source. Nothing here checks that range. The two grids may differ in size,
    // which is why each index uses its own.
    for (c.z = 0; c.z < result.gridSize.z; ++c.z)
        for (c.y = 0; c.y < result.gridSize.y; ++c.y)
            for (c.x = 0; c.x < result.gridSize.x; ++c.x)
                ASSERT_EQ(r[Index(c, result.gridSize)], s[Index(c + shift, source.gridSize)])
                    << id << " at " << c.x << "," << c.y << "," << c.z;
}

class FrameBlendTest : public ylktest::CacheFileTest {
protected:
    // Tests often blend into the same result several times, so they also show that contents from
    // an earlier blend do not survive.
    VisualData a, b, result;
};

// ----------------------------------------------------------------- grids

TEST_F(FrameBlendTest, LinearEndsReproduceEachFrameOnTheOverlap)
{
    IntPoint sizeA(7, 5, 4), sizeB(6, 6, 3);
    Field smokeA = Ramp(sizeA, 1.0f, 0.5f), smokeB = Ramp(sizeB, 2.0f, 1.0f);
    Store(a, sizeA,
          {{GridChannel::kTemperature, Ramp(sizeA, 3.0f, 1.0f)},
           {GridChannel::kSmoke, smokeA},
           {GridChannel::kRed, Ramp(sizeA, -1.0f, 9.0f)},
           {GridChannel::kFuel, Ramp(sizeA, 1.0f, 0.0f)}});
    Store(b, sizeB,
          {{GridChannel::kTemperature, Ramp(sizeB, 0.5f, 7.0f)},
           {GridChannel::kSmoke, smokeB},
           {GridChannel::kRed, Ramp(sizeB, 4.0f, -3.0f)}});
    PlaceAt(a, 0, 0, 0);
    PlaceAt(b, -2, 1, 0);  // a's cell (2, 0, 0) is b's cell (0, 1, 0)

    for (float t : {0.0f, 1.0f}) {
        ASSERT_EQ(result.Blend(a, b, t, kLinearById, 0, 0.0f), 1);
        // The overlap starts at a's (2, 0, 0) and b's (0, 1, 0). That leaves min(7 - 2, 6) = 5
        // cells along x, min(5, 6 - 1) = 5 along y and min(4, 3) = 3 along z.
        EXPECT_EQ(result.gridSize.x, 5);
        EXPECT_EQ(result.gridSize.y, 5);
        EXPECT_EQ(result.gridSize.z, 3);
        VisualData& source = t == 0.0f ? a : b;
        IntPoint shift = t == 0.0f ? IntPoint(2, 0, 0) : IntPoint(0, 1, 0);
        ExpectCellsOf(result, source, GridChannel::kTemperature, shift);
        ExpectCellsOf(result, source, GridChannel::kSmoke, shift);  // smoke is above 0.0001 everywhere
        // At either end the other frame's smoke has no weight, so the red comes from one frame
        // alone.
        ExpectCellsOf(result, source, GridChannel::kRed, shift);
        EXPECT_FALSE(result.HasChannel(GridChannel::kFuel)) << "only a has it";
    }
}

TEST_F(FrameBlendTest, ColourIsWeightedBySmokeAndZeroWithoutIt)
{
    IntPoint size(2, 1, 1);
    Store(a, size, {{GridChannel::kSmoke, {3.0f, 0.0f}}, {GridChannel::kGreen, {1.0f, 5.0f}}});
    Store(b, size, {{GridChannel::kSmoke, {1.0f, 0.0f}}, {GridChannel::kGreen, {9.0f, 7.0f}}});
    // Cell 0 comes to (1.5 + 4.5) / 2 = 3, where an average that ignored the smoke would give 5.
    ASSERT_EQ(result.Blend(a, b, 0.5f, kLinearById, 0, 0.0f), 1);
    // weights 1.5 and 0.5
    EXPECT_FLOAT_EQ(Values(result, GridChannel::kGreen)[0], (1.5f * 1.0f + 0.5f * 9.0f) / 2.0f);
    // Neither frame has smoke in this cell, so the weights sum to 0. The colour must then be 0,
    // neither the plain average 6 nor the outcome of dividing by zero.
    EXPECT_EQ(Values(result, GridChannel::kGreen)[1], 0.0f);
}

// On each axis inB - inA is the rounded shift and at least one of the two is 0, because the
// overlap begins where the later of the two grids begins. A shift of -1.5 rounds to -2 and gives
// inA 2 and inB 0; a shift of 2.5 rounds to 3 and gives inA 0 and inB 3. New cases must keep to
// this.
struct OverlapCase {
    float shift[3];  // b's transform offset; a's is 0
    IntPoint sizeA, sizeB;
    IntPoint size;   // expected result
    IntPoint inA;    // expected: result cell 0 is a's cell inA
    IntPoint inB;
};

TEST_F(FrameBlendTest, GridOffsetsGiveTheOverlap)
{
    const OverlapCase cases[] = {
        // a starts 3 cells before b: 3 narrower, cell 0 is a's cell 3
        {{-3, 0, 0}, {10, 4, 4}, {10, 4, 4}, {7, 4, 4}, {3, 0, 0}, {0, 0, 0}},
        {{3, 0, 0}, {10, 4, 4}, {10, 4, 4}, {7, 4, 4}, {0, 0, 0}, {3, 0, 0}},
        // rounded to the nearest cell, halves away from zero
        {{0.4f, -1.5f, 2.5f}, {5, 6, 7}, {5, 6, 7}, {5, 4, 4}, {0, 2, 0}, {0, 0, 3}},
        // a inside a larger b, and a larger a around b
        {{2, 1, 0}, {3, 3, 3}, {8, 8, 8}, {3, 3, 3}, {0, 0, 0}, {2, 1, 0}},
        {{-2, -1, 0}, {8, 8, 8}, {3, 3, 3}, {3, 3, 3}, {2, 1, 0}, {0, 0, 0}},
    };
    for (const OverlapCase& c : cases) {
        Store(a, c.sizeA, {{GridChannel::kSmoke, Ramp(c.sizeA, 1.0f, 0.0f)}});
        Store(b, c.sizeB, {{GridChannel::kSmoke, Ramp(c.sizeB, 2.0f, 100.0f)}});
        PlaceAt(a, 0, 0, 0);
        PlaceAt(b, c.shift[0], c.shift[1], c.shift[2]);
        // Blending at t = 0 and again at t = 1 shows each frame's cells in turn, which tests inA
        // and inB separately on the same overlap.
        ASSERT_EQ(result.Blend(a, b, 0.0f, kLinearById, 0, 0.0f), 1);
        ASSERT_EQ(result.gridSize.x, c.size.x);
        ASSERT_EQ(result.gridSize.y, c.size.y);
        ASSERT_EQ(result.gridSize.z, c.size.z);
        ExpectCellsOf(result, a, GridChannel::kSmoke, c.inA);
        ASSERT_EQ(result.Blend(a, b, 1.0f, kLinearById, 0, 0.0f), 1);
        ExpectCellsOf(result, b, GridChannel::kSmoke, c.inB);
        // the result's transform puts a's cell inA at the result's cell 0
        EXPECT_EQ(result.gridTransform.offset.x, -float(c.inA.x));
        // Only whole cells of a are cut away, so the fraction in b's offset does not reach the
        // result: a y shift of -1.5 leaves the result's offset at exactly -2.
        EXPECT_EQ(result.gridTransform.offset.y, -float(c.inA.y));
        EXPECT_EQ(result.gridTransform.offset.z, -float(c.inA.z));
    }
}

TEST_F(FrameBlendTest, GridsThatDoNotOverlapGiveAnEmptyResult)
{
    IntPoint size(4, 4, 4);
    // A shift of 4 makes grids of 4 cells touch without sharing one. 1e30 is far beyond the range
    // of an int, and NAN compares false with everything, so neither may be turned into a cell
    // count unchecked.
    for (float shift : {4.0f, -4.0f, 1e30f, NAN}) {
        Store(a, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
        Store(b, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
        PlaceAt(b, 0, shift, 0);
        // Having no overlap counts as a successful blend, unlike the refusals in the next test:
        // the call returns 1 and the result has size 0 on all axes.
        ASSERT_EQ(result.Blend(a, b, 0.5f, kLinearById, 0, 0.0f), 1) << shift;
        EXPECT_EQ(result.gridSize.x, 0);
        EXPECT_EQ(result.gridSize.y, 0);
        EXPECT_EQ(result.gridSize.z, 0);
        EXPECT_FALSE(result.HasChannel(GridChannel::kSmoke));
    }
}

TEST_F(FrameBlendTest, RefusedBlendsLeaveTheResultAlone)
{
    IntPoint size(3, 3, 3);
    Store(a, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
    Store(b, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
    Store(result, IntPoint(2, 2, 2), {{GridChannel::kFuel, Ramp(IntPoint(2, 2, 2), 1.0f, 0.0f)}});
    // The pointer is compared later rather than the values, so a channel that was released and
    // rebuilt at another address would be noticed too.
    const float* kept = result.GetChannel(GridChannel::kFuel);

    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*prepare)(VisualData& a, VisualData& b);
        int mode;
        float t;
    };
    const Case cases[] = {
        {"b twice as fine", [](VisualData&, VisualData& b) { b.gridTransform.matrix.axis[0].x = 2; }, 0, 0.5f},
        // x and y swapped: (1, 1, 1) stays (1, 1, 1), the cells do not
        {"axes swapped",
         [](VisualData&, VisualData& b) {
             b.gridTransform.matrix.axis[0].Set(0, 1, 0);
             b.gridTransform.matrix.axis[1].Set(1, 0, 0);
         },
         0, 0.5f},
        {"a singular", [](VisualData& a, VisualData&) { a.gridTransform.MakeZero(); }, 0, 0.5f},
        {"no velocity in a", [](VisualData&, VisualData&) {}, kMotion, 0.5f},
        {"unknown grid mode", [](VisualData&, VisualData&) {}, 7, 0.5f},
        {"t not a number", [](VisualData&, VisualData&) {}, 0, NAN},
    };
    for (const Case& c : cases) {
        // Both transforms are reset before each case. Otherwise the scale set by the first case
        // would still be there, and later cases would be refused for that instead of for their own
        // reason.
        a.gridTransform.MakeIdentity();
        b.gridTransform.MakeIdentity();
        c.prepare(a, b);
        EXPECT_EQ(result.Blend(a, b, c.t, c.mode, 1, 0.0f), 0) << c.what;
        EXPECT_EQ(result.gridSize.x, 2) << c.what;
        EXPECT_EQ(result.GetChannel(GridChannel::kFuel), kept) << c.what;
        EXPECT_FALSE(result.HasChannel(GridChannel::kSmoke)) << c.what;
    }
    // The log is read once after all the cases, so this shows that at least one of them wrote the
    // message, not which one.
    EXPECT_NE(Log().find("blending frames with different scale\n"), std::string::npos);
}

TEST_F(FrameBlendTest, AFrameIsNotBlendedIntoItself)
{
    IntPoint size(3, 3, 3);
    Field smoke = Ramp(size, 1.0f, 0.0f);
    Store(a, size, {{GridChannel::kSmoke, smoke}});
    Store(b, size, {{GridChannel::kSmoke, smoke}});
    // The target may be neither of the sources, since its channels would be replaced while they
    // are still being read. Passing one frame as both sources is allowed, because the sources are
    // only inputs.
    EXPECT_EQ(a.Blend(a, b, 0.5f, kLinearById, 0, 0.0f), 0);
    EXPECT_EQ(b.Blend(a, b, 0.5f, kLinearById, 0, 0.0f), 0);
    EXPECT_EQ(Values(a, GridChannel::kSmoke), smoke);
    EXPECT_EQ(result.Blend(a, a, 0.5f, kLinearById, 0, 0.0f), 1) << "a frame with itself is fine";
}

TEST_F(FrameBlendTest, TimeAndDurationLieBetweenTheFrames)
{
    IntPoint size(2, 2, 2);
    Store(a, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
    Store(b, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
    a.time = 4800;
    b.time = 9600;
    a.frameDuration = 0.04f;
    b.frameDuration = 0.02f;
    // At t = 0.25 the time is 4800 + 0.25 * 4800 = 6000 and the duration 0.75 * 0.04 + 0.25 * 0.02
    // = 0.035.
    const struct {
        float t;
        int32_t time;
        float duration;
    } cases[] = {{0.0f, 4800, 0.04f}, {0.25f, 6000, 0.035f}, {1.0f, 9600, 0.02f}};
    for (const auto& c : cases) {
        ASSERT_EQ(result.Blend(a, b, c.t, kLinearById, 0, 0.0f), 1);
        EXPECT_EQ(result.time, c.time) << c.t;
        EXPECT_FLOAT_EQ(result.frameDuration, c.duration) << c.t;
        // The same result is used on each round, so the count would grow if a blend added to the
        // blob instead of replacing it.
        EXPECT_EQ(result.blob.Count(), 1);
    }
}

// ----------------------------------------------------------------- motion

// A Gaussian blob carried at a uniform velocity: b is a moved by v times
// a's frame duration.
class MotionBlendTest : public FrameBlendTest {
protected:
    static constexpr float kSigma = 2.5f;
    static constexpr float kSpeed = 40.0f;     // cells per second along x
    static constexpr float kDuration = 0.1f;  // 4 cells in one frame
    // The blob's centre moves from x = 10 to x = 14, so it stays at least 4 sigma from both ends
    // of the grid. The smoke there is at most exp(-8), about 0.0003, and the cut-off tails barely
    // shift the centroid.
    const IntPoint size{32, 12, 12};

    static float Blob(const IntPoint& c, float centreX)
    {
        // 5.5 is the middle of cells 0 to 11, so the blob is symmetric in y and z and peaks
        // between cells.
        float dx = c.x - centreX, dy = c.y - 5.5f, dz = c.z - 5.5f;
        return std::exp(-(dx * dx + dy * dy + dz * dz) / (2 * kSigma * kSigma));
    }

    Field BlobField(float centreX) const
    {
        Field f(size_t(size.x) * size.y * size.z);
        IntPoint c;
        for (c.z = 0; c.z < size.z; ++c.z)
            for (c.y = 0; c.y < size.y; ++c.y)
                for (c.x = 0; c.x < size.x; ++c.x)
                    f[size_t(Index(c, size))] = Blob(c, centreX);
        return f;
    }

    void SetUp() override
    {
        FrameBlendTest::SetUp();
        // The velocity is the same in every cell, with or without smoke, so a path traced from
        // anywhere in the grid covers the same 4 cells per frame.
        Field vx(size_t(size.x) * size.y * size.z, kSpeed), still(vx.size(), 0.0f);
        Store(a, size,
              {{GridChannel::kSmoke, BlobField(10)},
               {GridChannel::kVelocityX, vx},
               {GridChannel::kVelocityY, still},
               {GridChannel::kVelocityZ, still}});
        // b's blob is centred at 10 + 40 * 0.1 = 14, exactly where a's velocity carries it.
        Store(b, size,
              {{GridChannel::kSmoke, BlobField(10 + kSpeed * kDuration)},
               {GridChannel::kVelocityX, vx},
               {GridChannel::kVelocityY, still},
               {GridChannel::kVelocityZ, still}});
        a.frameDuration = b.frameDuration = kDuration;
    }

    static double CentroidX(VisualData& frame)
    {
        Field smoke = Values(frame, GridChannel::kSmoke);
        double mass = 0, moment = 0;
        for (size_t i = 0; i < smoke.size(); ++i) {
            mass += smoke[i];
            // x runs fastest, so the remainder by the grid's width is the cell's x. The smoke must
            // not sum to 0, or the centroid would be 0 / 0.
            moment += smoke[i] * double(i % size_t(frame.gridSize.x));
        }
        return moment / mass;
    }

    // Root mean square difference to the blob where the motion puts it.
    double ErrorTo(VisualData& frame, const Field& expected) const
    {
        // expected is indexed by the frame's cells, so it must cover the same grid. With a and b
        // unshifted, the result keeps the fixture's full size and BlobField fits.
        Field smoke = Values(frame, GridChannel::kSmoke);
        double sum = 0;
        for (size_t i = 0; i < smoke.size(); ++i)
            sum += (smoke[i] - expected[i]) * (smoke[i] - expected[i]);
        return std::sqrt(sum / double(smoke.size()));
    }
};

// The linear blend has the right centroid too, by symmetry, but it is two
// half blobs 4 cells apart; the motion blend is one blob in between.
TEST_F(MotionBlendTest, HalfwayTheBlobIsWhereTheMotionPutsIt)
{
    VisualData linear;
    ASSERT_EQ(result.Blend(a, b, 0.5f, kMotion, 1, 0.0f), 1);
    ASSERT_EQ(linear.Blend(a, b, 0.5f, FrameBlend::kLinear | FrameBlend::kNoParticles, 0, 0.0f), 1);
    // Half of the 4 cells travelled puts the centre at 10 + 2 = 12.
    Field expected = BlobField(12);
    EXPECT_NEAR(CentroidX(result), 12.0, 0.05);
    double motionError = ErrorTo(result, expected), linearError = ErrorTo(linear, expected);
    EXPECT_LT(motionError, 0.8 * linearError) << motionError << " vs " << linearError;
    Field smoke = Values(result, GridChannel::kSmoke), halves = Values(linear, GridChannel::kSmoke);
    // The grid's nearest cells miss the centre by 0.5 in y and z, so a whole blob peaks at
    // exp(-0.04), about 0.96. Two halves centred 2 cells to either side reach only about 0.70
    // between them. The margin of 0.1 tells the two apart and leaves room for interpolation loss.
    float peak = *std::max_element(smoke.begin(), smoke.end());
    EXPECT_GT(peak, *std::max_element(halves.begin(), halves.end()) + 0.1f);
}

TEST_F(MotionBlendTest, AtZeroEveryCellIsTheEarlierFrame)
{
    // ExpectCellsOf compares exactly, so at t = 0 the motion must not leave even a rounding
    // difference in the cells.
    ASSERT_EQ(result.Blend(a, b, 0.0f, kMotion, 1, 0.0f), 1);
    for (int id : {GridChannel::kSmoke, GridChannel::kVelocityX, GridChannel::kVelocityY})
        ExpectCellsOf(result, a, id, IntPoint(0, 0, 0));
}

TEST_F(MotionBlendTest, TheResultDoesNotDependOnTheThreadCount)
{
    // The shift trims the overlap to 31 x 12 x 11 and gives the two frames different starting
    // cells, so the threads also work on grids whose indices do not line up.
    PlaceAt(b, -1, 0, 1);
    VisualData single;
    ASSERT_EQ(single.Blend(a, b, 0.4f, kMotion, 1, 0.0f, 0), 1);
    size_t cells = size_t(single.CellCount());
    for (int threads : {1, 3, 8}) {
        VisualData threaded;
        ASSERT_EQ(threaded.Blend(a, b, 0.4f, kMotion, 1, 0.0f, threads), 1);
        for (int id : {GridChannel::kSmoke, GridChannel::kVelocityX}) {
            EXPECT_EQ(Values(threaded, id), Values(single, id)) << threads;
            // The pointer is checked first because memcmp would read through it. Comparing bytes
            // is stricter than comparing floats, since it also tells 0 from -0.
            ASSERT_NE(threaded.blendOffsets[id], nullptr);
            EXPECT_EQ(std::memcmp(threaded.blendOffsets[id], single.blendOffsets[id], cells * 12), 0) << threads;
        }
    }
}

TEST_F(MotionBlendTest, OffsetsAreReusedOnlyForTheirOwnGrid)
{
    VisualData fresh;
    ASSERT_EQ(fresh.Blend(a, b, 0.7f, kMotion, 1, 0.0f), 1);
    // Offsets left by a smaller pair must not be read for this one, nor
    // may a blend without offsets read missing ones.
    VisualData smallA, smallB;
    IntPoint small(4, 3, 2);
    // 24 is 4 * 3 * 2, one value for each cell of the small grid.
    Field zeros(24, 0.0f);
    Store(smallA, small,
          {{GridChannel::kSmoke, Ramp(small, 1.0f, 0.0f)},
           {GridChannel::kVelocityX, zeros},
           {GridChannel::kVelocityY, zeros},
           {GridChannel::kVelocityZ, zeros}});
    // smallB has no velocity channels and the blend still succeeds: the motion is taken from the
    // earlier frame.
    Store(smallB, small, {{GridChannel::kSmoke, Ramp(small, 1.0f, 0.0f)}});
    ASSERT_EQ(result.Blend(smallA, smallB, 0.2f, kMotion, 1, 0.0f), 1);
    // The fifth argument is now 0, so new offsets are not asked for. Those in result belong to 24
    // cells while this pair has 32 * 12 * 12 = 4608, so the blend has to match fresh without
    // relying on them.
    ASSERT_EQ(result.Blend(a, b, 0.7f, kMotion, 0, 0.0f), 1);
    EXPECT_EQ(Values(result, GridChannel::kSmoke), Values(fresh, GridChannel::kSmoke));

    // same pair, other t: the offsets found before serve
    ASSERT_EQ(fresh.Blend(a, b, 0.3f, kMotion, 1, 0.0f), 1);
    // The offsets in result come from the blend at t = 0.7. Matching fresh, which was told to find
    // them again at 0.3, requires that they carry nothing that depends on t.
    ASSERT_EQ(result.Blend(a, b, 0.3f, kMotion, 0, 0.0f), 1);
    EXPECT_EQ(Values(result, GridChannel::kSmoke), Values(fresh, GridChannel::kSmoke));
}

// ----------------------------------------------------------------- particles

struct Particle {
    int64_t id;
    float x;
    float age;
};

// A group storing position (x, 1, 2) and age, with or without ids.
void AddGroup(VisualData& frame, const char* name, const std::vector<Particle>& particles, bool withIds)
{
    PGroup& group = *frame.particleGroups.AddItem();
    group.name = name;
    group.type = 3;
    group.count = int(particles.size());
    group.frame = &frame;
    // Offsets are positions in the pool, not pointers, because the pool is still growing. All
    // positions come first, three floats to a particle, and then all ages: three particles in an
    // empty pool have positions from 0 and ages from 9.
    group.channelOffsets[ParticleChannel::kPosition] = frame.particlePool.Count();
    for (const Particle& p : particles)
        for (float v : {p.x, 1.0f, 2.0f})
            frame.particlePool.Append(v);
    group.channelOffsets[ParticleChannel::kAge] = frame.particlePool.Count();
    std::vector<int64_t> ids;
    for (const Particle& p : particles) {
        frame.particlePool.Append(p.age);
        ids.push_back(p.id);
    }
    if (withIds) {
        ASSERT_TRUE(group.EncodeIds(ids.data(), group.count));
    }
}

void AttachAll(VisualData& frame)
{
    // Groups are attached only after all of them have been added, because appending to the pool
    // can move its data and leave earlier pointers behind.
    for (int g = 0; g < frame.particleGroups.Count(); ++g)
        frame.particleGroups[g].AttachPool(frame.particlePool.Data());
}

void ExpectFloats(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // The sizes are asserted first so that the loop cannot index past expected. The values may
    // differ by a few units in the last place, since a blend may round in another order than the
    // expectation.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
}

std::vector<float> ChannelOf(VisualData& frame, int group, int channel, int component)
{
    std::vector<float> values;
    // A missing group gives an empty list. The buffer holds three floats, so only float channels
    // with up to three components may be asked for, and component must be below the channel's own
    // count.
    PGroup* g = frame.GetParticleGroup(group);
    for (int i = 0; g && i < g->GetCount(); ++i) {
        float v[3] = {};
        EXPECT_EQ(g->GetChannelValue(i, channel, v), 1);
        values.push_back(v[component]);
    }
    return values;
}

class ParticleBlendTest : public FrameBlendTest {
protected:
    void SetUp() override
    {
        FrameBlendTest::SetUp();
        IntPoint size(8, 4, 4);
        Store(a, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
        Store(b, size, {{GridChannel::kSmoke, Ramp(size, 1.0f, 0.0f)}});
        PlaceAt(b, -1, 0, 0);  // result cell r is a's r + (1, 0, 0) and b's r
        // The groups cover the ways two frames can differ. Foam shares ids 2 and 5, while id 1 has
        // left by b and id 9 is new there. Spray is in both frames but has no ids, and the third
        // group has no partner in b.
        AddGroup(a, "Foam", {{1, 3.0f, 0.01f}, {2, 4.0f, 0.02f}, {5, 5.0f, 0.03f}}, true);
        AddGroup(a, "Spray", {{1, 1.0f, 0.01f}}, false);
        AddGroup(a, "Only in a", {{1, 1.0f, 0.01f}}, true);
        AddGroup(b, "Foam", {{2, 4.5f, 0.015f}, {5, 6.0f, 0.02f}, {9, 7.0f, 0.05f}}, true);
        AddGroup(b, "Spray", {{1, 2.0f, 0.04f}}, false);
        AttachAll(a);
        AttachAll(b);
    }
};

TEST_F(ParticleBlendTest, ById_SharedParticlesMoveLinearlyInTheResultsCells)
{
    ASSERT_EQ(result.Blend(a, b, 0.25f, kLinearById, 0, 0.0f), 1);
    ASSERT_EQ(result.GetParticleGroupCount(), 1) << "groups without ids or without a partner are dropped";
    PGroup* foam = result.FindParticleGroup("Foam");
    ASSERT_NE(foam, nullptr);
    EXPECT_EQ(foam->type, 3);
    ASSERT_EQ(foam->GetCount(), 2) << "id 1 is not in b, id 9 not in a";
    // ids 2 and 5: a's x (4 and 5) minus 1, b's x as it is
    ExpectFloats(ChannelOf(result, 0, ParticleChannel::kPosition, 0),
                 {0.75f * 3.0f + 0.25f * 4.5f, 0.75f * 4.0f + 0.25f * 6.0f});
    // The grids are shifted along x only, so y stays 1 on both sides and the blend of equal values
    // is exact.
    EXPECT_EQ(ChannelOf(result, 0, ParticleChannel::kPosition, 1), (std::vector<float>{1.0f, 1.0f}));
    // Ages blend with the same weights as positions: id 2 gets 0.015 + 0.00375 = 0.01875.
    ExpectFloats(ChannelOf(result, 0, ParticleChannel::kAge, 0),
                 {0.75f * 0.02f + 0.25f * 0.015f, 0.75f * 0.03f + 0.25f * 0.02f});
    ASSERT_EQ(foam->decodedIds.Count(), 2);
    EXPECT_EQ(foam->decodedIds[0], 2);
    EXPECT_EQ(foam->decodedIds[1], 5);
    // ids held without a coded stream are not offered
    EXPECT_FALSE(foam->HasChannel(ParticleChannel::kId));
    EXPECT_EQ(foam->FindIndex(2), -1);
    int64_t id = 0;
    EXPECT_EQ(foam->GetChannelValue(0, ParticleChannel::kId, &id), 0);
}

TEST_F(ParticleBlendTest, ByAge_YoungFromTheEarlierOldFromTheLater)
{
    // the cut is (1 - 0.5) * 0.04 = 0.02 s
    ASSERT_EQ(result.Blend(a, b, 0.5f, FrameBlend::kLinear | FrameBlend::kParticlesByAge, 0, 0.04f), 1);
    ASSERT_EQ(result.GetParticleGroupCount(), 2);
    // a gives particles younger than the cut and b those at or above it. Id 1 comes from a, ids 5
    // and 9 from b. Id 2 appears in neither part: at 0.02 it is too old in a, and at 0.015 too
    // young in b.
    EXPECT_EQ(ChannelOf(result, 0, ParticleChannel::kAge, 0), (std::vector<float>{0.01f, 0.02f, 0.05f}));
    // positions move into the result's cells here too: a's by 1, b's not
    EXPECT_EQ(ChannelOf(result, 0, ParticleChannel::kPosition, 0), (std::vector<float>{2.0f, 6.0f, 7.0f}));
    PGroup* foam = result.FindParticleGroup("Foam");
    ASSERT_EQ(foam->decodedIds.Count(), 3);
    EXPECT_EQ(foam->decodedIds[0], 1);
    EXPECT_EQ(foam->decodedIds[1], 5);
    EXPECT_EQ(foam->decodedIds[2], 9);
    // without ids on either side the group still blends, without ids
    EXPECT_STREQ(result.GetParticleGroup(1)->GetName(), "Spray");
    // With no ids to match, age alone decides: a's particle at 0.01 is below the cut and b's at
    // 0.04 above it, so both stay.
    EXPECT_EQ(ChannelOf(result, 1, ParticleChannel::kAge, 0), (std::vector<float>{0.01f, 0.04f}));
    EXPECT_EQ(result.GetParticleGroup(1)->decodedIds.Count(), 0);
}

TEST_F(ParticleBlendTest, OtherParticleModesGiveNoGroups)
{
    // This first blend fills result with a group, so the next one has to remove the group and its
    // pool data, not merely add none.
    ASSERT_EQ(result.Blend(a, b, 0.5f, kLinearById, 0, 0.0f), 1);
    ASSERT_EQ(result.Blend(a, b, 0.5f, FrameBlend::kLinear | FrameBlend::kNoParticles, 0, 0.0f), 1);
    EXPECT_EQ(result.GetParticleGroupCount(), 0);
    EXPECT_EQ(result.particlePool.Count(), 0);
}

}  // namespace
