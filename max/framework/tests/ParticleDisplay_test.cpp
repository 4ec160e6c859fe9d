/*
 * Checks how a particle carrier draws itself: DrawParticles takes the particles from the carrier's
 * interfaces, asks for the positions of a chosen fraction and passes them to a window, a bounding
 * box or both. A plain window gets a short line per particle, a buffered one gets points in
 * batches.
 */
#include <gtest/gtest.h>

#include <vector>

#include "max/framework/BaseComponent.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

namespace {

// Ten particles, particle i at (i, 2i, 3).
class Carrier : public CBaseComponent, public IParticleObjectExt, public ParticleObject {
public:
    explicit Carrier(int count) : count_(count) {}
    void* GetInterface(ULONG id) override { return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(this) : nullptr; }
    void* GetInterface(const Interface_ID& id) override
    {
        return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
    }
    int NumParticles() override { return count_; }
    Point3 ParticlePosition(TimeValue, int i) override
    {
        // Noted so that the tests can tell which particles were asked for.
        used.push_back(i);
        return Point3(float(i), 2.0f * i, 3);
    }
    std::vector<int> used;

private:
    int count_;
};

TEST(ParticleDisplayTest, HalfOfTenParticlesUsesEveryOther)
{
    Carrier carrier(10);
    GraphicsWindow window;
    Box3 box;
    // Half of 10 is 5 particles, hence a stride of 2.
    carrier.DrawParticles(0x00336699, 0.5f, &window, &box);
    EXPECT_EQ(carrier.used, (std::vector<int>{0, 2, 4, 6, 8}));
    ASSERT_EQ(window.Polylines().size(), 5u);
    // The tick of particle 2 runs from 0.1 below its position up to it.
    const GraphicsWindow::Polyline& tick = window.Polylines()[1];
    ASSERT_EQ(tick.points.size(), 2u);
    EXPECT_EQ(tick.points[1], Point3(2, 4, 3));
    EXPECT_FLOAT_EQ(tick.points[0].z, 2.9f);
    EXPECT_FLOAT_EQ(tick.colour.x, 0x99 / 255.0f) << "red is the low byte";
    EXPECT_FLOAT_EQ(tick.colour.z, 0x33 / 255.0f);
    // The box takes the positions alone: z starts at 3, not at the tick's lower end 2.9.
    EXPECT_EQ(box.pmin, Point3(0, 0, 3));
    EXPECT_EQ(box.pmax, Point3(8, 16, 3));
}

TEST(ParticleDisplayTest, NoParticleDrawnLeavesTheBoxAlone)
{
    // 0.04 x 10 is 0.4 of a particle and counts as none, as does a negative fraction.
    for (float fraction : {0.0f, 0.04f, -1.0f}) {
        Carrier carrier(10);
        Box3 box(Point3(-1, -1, -1), Point3(1, 1, 1));
        GraphicsWindow window;
        carrier.DrawParticles(0xFF, fraction, &window, &box);
        EXPECT_TRUE(carrier.used.empty()) << fraction;
        EXPECT_EQ(box.pmin, Point3(-1, -1, -1));
        EXPECT_EQ(box.pmax, Point3(1, 1, 1));
        EXPECT_TRUE(window.Polylines().empty());
    }
    Carrier none(0);
    Box3 box(Point3(-1, -1, -1), Point3(1, 1, 1));
    none.DrawParticles(0xFF, 1.0f, nullptr, &box);
    EXPECT_EQ(box.pmax, Point3(1, 1, 1));
}

TEST(ParticleDisplayTest, ABufferedWindowTakesFullBuffersThenTheRest)
{
    Carrier carrier(10);
    GraphicsWindow window(4);
    carrier.DrawParticles(0x00336699, 2.0f, &window, nullptr);
    EXPECT_EQ(carrier.used.size(), 10u) << "more than all is all";
    // Ten points through a buffer of 4 go as 4, 4 and 2.
    EXPECT_EQ(window.BufferHandOvers(), 3);
    ASSERT_EQ(window.BatchedPoints().size(), 10u);
    const auto& last = window.BatchedPoints().back();
    EXPECT_EQ(last.position, Point3(9, 18, 3));
    EXPECT_EQ(std::vector<int>(last.bgra, last.bgra + 4), (std::vector<int>{0x33, 0x66, 0x99, 255}));
    EXPECT_TRUE(window.Polylines().empty());
}

}  // namespace
