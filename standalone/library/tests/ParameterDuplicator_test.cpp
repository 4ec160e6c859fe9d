/*
 * Parameters enter the duplicator through onParameter and come out in Target, a plug-in that only
 * records the pointers it is handed, so order and repeats can be compared directly. The store test
 * begins with a plug-in's table of defaults, overrides entries with Set, and reads them back by
 * time, first through the typed getters and then through variables bound before Cache is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standalone/library/ParameterDuplicator.h"
#include "standalone/library/ParameterStore.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace {

using kindraltest::Number;

// The parameters a copy receives, in order.
class Target final : public GlimraUtils::GlimraPluginInterface {
public:
    Target() : GlimraPluginInterface(nullptr) {}
    PluginBase* getPlugin() override { return nullptr; }
    int setParameter(GlimraUtils::GlimraParameter* p) override
    {
        received.push_back(p);
        return 1;
    }
    std::vector<GlimraUtils::GlimraParameter*> received;
};

// A parameter of a foreign kind, without the handle part.
class Plain final : public GlimraUtils::GlimraParameter {
public:
    const char* getName() override { return "plain"; }
};

TEST(ParameterDuplicator, HandsEveryParameterOnAndCountsEachOnce)
{
    kindraltest::Parameters made;
    Target target;
    kindraltest::RecordingProgress progress;
    Kindral::ParameterDuplicator copy(target, &progress);
    GlimraUtils::SceneParameter* a = made.Make("a", Number(1));
    GlimraUtils::SceneParameter* b = made.Make("b", Number(2));
    Plain plain;
    EXPECT_EQ(copy.onParameter(a), 1);
    EXPECT_EQ(copy.onParameter(&plain), 1);
    EXPECT_EQ(copy.onParameter(b), 1);
    // The repeat of a is handed on again, so the target receives three pointers while the key
    // count stays at 2. The foreign parameter also returns 1, yet it reaches neither the target
    // nor the count and leaves only the one warning.
    EXPECT_EQ(copy.onParameter(a), 1);
    const std::vector<GlimraUtils::GlimraParameter*> expected = {a, b, a};
    EXPECT_EQ(target.received, expected);
    EXPECT_EQ(copy.KeyCount(), 2);
    ASSERT_EQ(progress.Messages().size(), 1u);
    EXPECT_EQ(progress.Messages()[0].level, GlimraUtils::ProgressCallback::kLevelWarning);
}

TEST(ParameterDuplicator, GrowsThroughThePrimes)
{
    kindraltest::Parameters made;
    Target target;
    Kindral::ParameterDuplicator copy(target, nullptr);
    for (int i = 0; i < 100; ++i)
        copy.onParameter(made.Make("p" + std::to_string(i), Number(i)));
    EXPECT_EQ(copy.KeyCount(), 100);
    // The set last grows when the 96th key passes 75 % of 127 buckets (95.25); 100 keys then fit
    // well below the limit of 257.
    EXPECT_EQ(target.received.size(), 100u);
    // above 75 % the set moves to the next prime: 13, 29, 59, 127, 257
    EXPECT_EQ(copy.BucketCount(), 257);
}

TEST(ParameterStore, ReadsGivenValuesOrTheDefaults)
{
    const Kindral::KindralPluginDesc* cacheDesc = kindraltest::DescriptorNamed("KindralisCache");
    Kindral::ParameterStore store(cacheDesc->table());
    kindraltest::Parameters made;
    EXPECT_EQ(store.Int("TPF", 0), 1000);
    EXPECT_EQ(store.Float("play_speed", 0), 1.0f);
    EXPECT_EQ(store.String("cache_path", 0), nullptr);
    EXPECT_EQ(store.Set(made.Make("TPF", Number(250, kindraltest::ValueKind::kInteger))), 1);
    // A name missing from the descriptor's table is refused with 0.
    EXPECT_EQ(store.Set(made.Make("no_such_parameter", Number(1))), 0);
    EXPECT_EQ(store.Int("TPF", 0), 250);
    // keys interpolate numbers
    std::vector<kindraltest::ParamKey> keys(2);
    keys[0] = {0.0, {Number(1.0)}};
    keys[1] = {10.0, {Number(3.0)}};
    GlimraUtils::SceneParameter speed("play_speed", keys);
    store.Set(&speed);
    // Time 5 lies halfway between the keys at 0 and 10, giving 1 + 0.5 * 2 = 2; past the last key
    // its value 3 holds.
    EXPECT_FLOAT_EQ(store.Float("play_speed", 5.0), 2.0f);
    EXPECT_FLOAT_EQ(store.Float("play_speed", 20.0), 3.0f);
    int32_t tpf = 0;
    float playSpeed = 0;
    store.Bind("TPF", &tpf);
    store.Bind("play_speed", &playSpeed);
    // At 2.5, a quarter of the way, the bound speed becomes 1 + 0.25 * 2 = 1.5.
    store.Cache(2.5);
    EXPECT_EQ(tpf, 250);
    EXPECT_FLOAT_EQ(playSpeed, 1.5f);
}

}  // namespace
