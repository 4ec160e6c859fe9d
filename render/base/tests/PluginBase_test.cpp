/*
 * Pins down how PluginBase keeps its list of parts: lookup by id finds the newest first, removal
 * takes one entry at a time, and destruction hands back the owned parts. The second argument of
 * addInterface decides ownership. A release goes to interfaceReleased on the object that the
 * part's getPlugin returns, so the recording owner sees what was released and in which order.
 */
#include "platform/glimra/sdk/PluginBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An object that records which parts were handed back to it.
class RecordingOwner : public PluginBase {
public:
    // Refers to the caller's list, so the record can still be read after the owner is gone.
    explicit RecordingOwner(std::vector<PluginInterface*>& released) : released(released) {}
    void interfaceReleased(PluginInterface* part) override { released.push_back(part); }

private:
    std::vector<PluginInterface*>& released;
};

class Part : public PluginInterface {
public:
    Part(GlimraUtils::InterfaceId id, PluginBase* owner) : id(id), owner(owner) {}
    GlimraUtils::InterfaceId getInterfaceID() const override { return id; }
    PluginBase* getPlugin() override { return owner; }

private:
    GlimraUtils::InterfaceId id;
    PluginBase* owner;
};

TEST(PluginBase, EmptyListAnswersNull)
{
    PluginBase object;
    EXPECT_EQ(object.getInterface(0), nullptr);
    EXPECT_EQ(object.getInterface(2004287487), nullptr);
}

TEST(PluginBase, NewestOfTwoEqualIdsIsFoundFirst)
{
    PluginBase object;
    Part older(7, nullptr), newer(7, nullptr), other(8, nullptr);
    ASSERT_EQ(object.addInterface(&older, 0), 1);
    ASSERT_EQ(object.addInterface(&other, 0), 1);
    // A second part with the same id is accepted and hides the older one; other ids stay
    // reachable.
    ASSERT_EQ(object.addInterface(&newer, 0), 1);
    EXPECT_EQ(object.getInterface(7), &newer);
    EXPECT_EQ(object.getInterface(8), &other);
    EXPECT_EQ(object.getInterface(9), nullptr);
}

TEST(PluginBase, PartAddedTwiceIsListedTwiceAndRemovedOneNodeAtATime)
{
    std::vector<PluginInterface*> released;
    {
        RecordingOwner owner(released);
        PluginBase object;
        Part part(5, &owner);
        ASSERT_EQ(object.addInterface(&part, 1), 1);
        ASSERT_EQ(object.addInterface(&part, 1), 1);
        EXPECT_EQ(object.removeInterface(&part), 1);
        EXPECT_EQ(object.getInterface(5), &part);  // the older node is still there
        EXPECT_EQ(object.removeInterface(&part), 1);
        EXPECT_EQ(object.getInterface(5), nullptr);
        EXPECT_EQ(object.removeInterface(&part), 0);
    }
    EXPECT_TRUE(released.empty()) << "removing a part must not release it";
}

TEST(PluginBase, RemoveTakesTheMostRecentNodeOnly)
{
    std::vector<PluginInterface*> released;
    RecordingOwner owner(released);
    // Declared outside the block because the object's destructor still calls into the part, so
    // part and owner must outlive the object.
    Part part(5, &owner);
    {
        PluginBase object;
        object.addInterface(&part, 1);  // owned
        object.addInterface(&part, 0);  // not owned, newest
        ASSERT_EQ(object.removeInterface(&part), 1);
    }
    // The owned node survived the removal, so destruction released it.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], &part);
}

TEST(PluginBase, DestructionReleasesEachOwnedPartOnceOldestFirst)
{
    std::vector<PluginInterface*> released;
    RecordingOwner owner(released);
    Part first(1, &owner), second(2, &owner), notOwned(3, &owner), orphan(4, nullptr);
    {
        PluginBase object;
        object.addInterface(&first, 1);
        object.addInterface(&notOwned, 0);
        object.addInterface(&second, 1);
        object.addInterface(&orphan, 1);  // owned, but it has no owner to tell
        // A null part, even when passed as owned, must leave no trace in the releases.
        object.addInterface(nullptr, 1);
    }
    // Releases follow the order of adding, although lookup goes newest first.
    EXPECT_EQ(released, (std::vector<PluginInterface*>{&first, &second}));
}

}  // namespace
