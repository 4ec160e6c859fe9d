/*
 * Checks that the layout table has the expected templates without repeated ids, and that
 * registering makes them findable by module and id.
 */
#include "max/resources/RolloutLayouts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RolloutLayouts, EveryTemplateOnceWithDistinctControlIds)
{
    std::set<int> ids;
    for (const DialogLayout& layout : RolloutLayouts()) {
        // The insertion reports false for an id already in the set.
        EXPECT_TRUE(ids.insert(layout.id).second) << layout.id;
        std::set<int> controls;
        for (const DialogControl& control : layout.items) {
            EXPECT_TRUE(controls.insert(control.id).second) << layout.id << " " << control.id;
            EXPECT_NE(control.className, nullptr);
        }
    }
    // Compares the whole set, so a template added or dropped needs its id changed here too.
    EXPECT_EQ(ids, (std::set<int>{7, 9, 103, 104, 106, 107, 108, 109, 110, 111, 112, 114, 115, 116, 117, 118, 119, 127,
                                  129, 131, 135, 136, 143, 144, 146, 149, 150, 151, 152, 153, 154, 155, 289, 290}));
}

TEST(RolloutLayouts, RegisteredForTheModule)
{
    // Its address serves as a module handle of the test's own.
    static int moduleTag;
    RegisterRolloutLayouts(&moduleTag);
    const DialogLayout* about = FindDialogLayout(&moduleTag, 131);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(about->title, L"About Kindralis");
    EXPECT_EQ(FindDialogLayout(&moduleTag, 8), nullptr);
}

}  // namespace
