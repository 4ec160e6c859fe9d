/*
 * Checks how the depth and bump normal channel callbacks start, gather and finish a pixel. The
 * depth callback is driven through its modes: mapping to a grey value, keeping the nearest depth,
 * and reading a filtered source. Settings are plain members that a test changes before the call,
 * so a fresh callback shows the defaults.
 */
#include "standalone/objectmodel/ChannelCallbacks.h"

#include <gtest/gtest.h>

namespace GlimraUtils {
namespace {

// Runs one sample of full weight into a pixel that starts at 0, so the result is the mapped depth
// itself.
float Combined(ZDepthChannelCallback& callback, float depth)
{
    float pixel = 0.0f;
    ChannelSample sample;
    sample.depth = depth;
    sample.weight = 1.0f;
    callback.combine(&pixel, sample);
    return pixel;
}

TEST(ZDepthChannelCallback, MapsDepthsBetweenBlackAndWhite)
{
    ZDepthChannelCallback callback;
    // The figures below hold only for these defaults, so a changed default stops the test here.
    ASSERT_EQ(callback.mode, 1);
    ASSERT_EQ(callback.clamp, 1);
    // The depth is negated, then mapped from black 0 to white 1000: -500 gives 500 / 1000 = 0.5,
    // -2000 gives 2, clamped to 1, and 10 gives -0.01, clamped to 0.
    EXPECT_FLOAT_EQ(Combined(callback, -500.0f), 0.5f);
    EXPECT_FLOAT_EQ(Combined(callback, -2000.0f), 1.0f);
    EXPECT_FLOAT_EQ(Combined(callback, 10.0f), 0.0f);
    EXPECT_STREQ(callback.name(), "ZDepth");
    EXPECT_EQ(ChannelValueSize[callback.valueKind()], 4);
}

TEST(ZDepthChannelCallback, NearestModeStartsFarAndKeepsTheSmallest)
{
    ZDepthChannelCallback callback;
    callback.mode = 2;
    float pixel;
    callback.initialValue(&pixel, 0);
    // The start lies far beyond the depths fed in, so the first sample replaces it; the 7 after
    // the 2 shows that a larger one does not.
    EXPECT_EQ(pixel, 1e18f);
    const Color white(1, 1, 1);
    for (float s : {5.0f, 2.0f, 7.0f})
        callback.accumulate(&pixel, &s, white, 0, 0);
    EXPECT_EQ(pixel, 2.0f);
}

TEST(ZDepthChannelCallback, AnswersOnlyItsDepthPart)
{
    ZDepthChannelCallback callback;
    auto* depth = dynamic_cast<RTZDepthChannelData*>(callback.getInterface(InterfaceIds::kRTZDepthChannelData));
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getWhiteDepth(), 1000.0f);
    EXPECT_EQ(depth->getBlackDepth(), 0.0f);
    EXPECT_EQ(depth->getPlugin(), &callback);
    struct Part final : PluginInterface {
        InterfaceId getInterfaceID() const override { return 77; }
        PluginBase* getPlugin() override { return nullptr; }
    } part;
    callback.addInterface(&part, 0);
    // This callback does not look in the list of added parts, even for an id it does not answer
    // itself.
    EXPECT_EQ(callback.getInterface(77), nullptr);
}

struct FixedSource final : ChannelValueSource {
    // Ignores the pixel index and writes one float, so result must point to a float.
    void readPixel(int32_t, void* result) override { *static_cast<float*>(result) = value; }
    float value = 0.0f;
};

TEST(ZDepthChannelCallback, FilteredReadDividesByTheAccumulatedWeight)
{
    ZDepthChannelCallback callback;
    callback.mode = 0;
    FixedSource source;
    source.value = 3.0f;
    source.accumulatedWeight = 2.0f;
    float out = -1.0f;
    callback.readPixel(nullptr, nullptr, &out, &source, nullptr, nullptr, 0);
    // 3 divided by the accumulated weight 2.
    EXPECT_EQ(out, 1.5f);
    // Without a source the read still writes its result: the black depth replaces the 1.5 left
    // from before.
    callback.readPixel(nullptr, nullptr, &out, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(out, callback.blackDepth);
}

TEST(BumpNormalChannelCallback, ClearWritesUpWhileTheInitialValueIsZero)
{
    BumpNormalChannelCallback callback;
    Vector buffer[3];
    callback.clearBuffer(buffer, 3);
    for (const Vector& v : buffer)
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 1);
    // Starts from non-zero numbers so that a missing write would show.
    Vector value(5, 5, 5);
    callback.initialValue(&value, 0);
    EXPECT_TRUE(value.x == 0 && value.y == 0 && value.z == 0);
    // The second argument picks the start value: 0 gives the zero vector, 1 the up vector that
    // clearBuffer writes.
    callback.initialValue(&value, 1);
    EXPECT_EQ(value.z, 1.0f);
}

}  // namespace
}  // namespace GlimraUtils
