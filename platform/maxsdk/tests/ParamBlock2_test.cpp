/*
 * Checks how a parameter block takes a value and gives it back. A set passes the validator, then
 * the accessor, is stored and then reported to the owner, and the hooks write to the shared events
 * list so that their order can be compared. The later tests cover undo through the global theHold
 * and keys set while animate mode is on, which is global too and is switched off again.
 */
#include "platform/maxsdk/sdk/ParamBlock2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Hold.h"

namespace {

std::vector<std::string> events;

class Doubling : public PBAccessor {
public:
    // The value comes by reference, so the doubling is what gets stored: a set of 2 reads back as
    // 4.
    void Set(PB2Value& value, ReferenceMaker*, ParamID, int, TimeValue) override
    {
        events.push_back("accessor " + std::to_string(value.f));
        value.f *= 2;
    }
};

class NoNegatives : public PBValidator {
public:
    // Returning false ends the set: no accessor runs, nothing is stored and the owner hears
    // nothing.
    bool Validate(PB2Value& value, ReferenceMaker*, ParamID, int) override
    {
        events.push_back("validator " + std::to_string(value.f));
        return value.f >= 0;
    }
};

class Owner : public ReferenceMaker {
public:
    RefResult NotifyRefChanged(const Interval&, ReferenceTarget*, int message) override
    {
        events.push_back("notified " + std::to_string(message));
        return REF_SUCCEED;
    }
};

Doubling doubling;
NoNegatives noNegatives;
const ParamBlockDesc2 desc(0, L"Object PB", nullptr, 0, nullptr,
                           {{1, L"radius", TYPE_FLOAT, PB2Value::Float(1.5f), 0, 10, 0, &doubling, &noNegatives},
                            {2, L"count", TYPE_INT, PB2Value::Int(3), 0, 5},
                            {3, L"name", TYPE_STRING, PB2Value::Str(L"fire")},
                            {4, L"file", TYPE_FILENAME, PB2Value()}});

TEST(ParamBlock2Test, ValidatorThenAccessorThenStoreThenNotification)
{
    Owner owner;
    IParamBlock2 block(desc, &owner);
    EXPECT_EQ(block.GetFloat(1), 1.5f);
    EXPECT_EQ(block.GetInt(2), 3);
    events.clear();
    EXPECT_TRUE(block.SetValue(1, 0, 2.0f));
    EXPECT_EQ(block.GetFloat(1), 4.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"validator 2.000000", "accessor 2.000000", "notified 80"}));
    events.clear();
    EXPECT_FALSE(block.SetValue(1, 0, -1.0f));
    EXPECT_EQ(block.GetFloat(1), 4.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"validator -1.000000"}));
    EXPECT_TRUE(block.SetValue(2, 0, 99)) << "ranges are declared, not enforced";
    EXPECT_EQ(block.GetInt(2), 99);
    EXPECT_FALSE(block.SetValue(7, 0, 1));
    EXPECT_EQ(block.GetParameterType(7), -1);
    EXPECT_EQ(desc.NameToIndex(L"count"), 1);
    EXPECT_EQ(desc.IDtoIndex(3), 2);
}

TEST(ParamBlock2Test, UndoRestoresEveryHeldValue)
{
    Owner owner;
    IParamBlock2 block(desc, &owner);
    theHold.Begin();
    block.SetValue(2, 0, 4);
    block.SetValue(2, 0, 5);
    block.SetValue(3, 0, std::wstring(L"smoke"));
    theHold.Accept("Kindralis resolution change");
    // Made outside a hold, this 1 is in no undo step; the undo below still goes back to the 3 from
    // before the hold.
    block.SetValue(2, 0, 1);  // not held
    theHold.Begin();
    block.SetValue(1, 0, 3.0f);
    theHold.Cancel();
    EXPECT_EQ(block.GetFloat(1), 1.5f) << "a cancelled hold takes its changes back";
    ASSERT_EQ(theHold.StepNames().back(), "Kindralis resolution change");
    events.clear();
    EXPECT_TRUE(theHold.Undo());
    EXPECT_EQ(block.GetInt(2), 3);
    EXPECT_EQ(block.GetStr(3), L"fire");
    // One event for each of the three held sets; count was set twice and is restored twice.
    EXPECT_EQ(events.size(), 3u) << "each restore tells the owner";
    EXPECT_FALSE(theHold.Undo());
}

}  // namespace

namespace {

TEST(ParamBlock2Test, AnimatedSetsKeyValuesThatReadLinearlyBetweenKeys)
{
    IParamBlock2 block(desc, nullptr);
    SetAnimateMode(true);
    block.SetValue(2, 0, 0);
    block.SetValue(2, 320, 10);
    block.SetValue(3, 160, std::wstring(L"smoke"));
    block.SetValue(4, 160, std::wstring(L"fire.prt"));
    SetAnimateMode(false);
    EXPECT_FALSE(block.IsKeyed(4)) << "nor are file names";
    EXPECT_EQ(block.GetStr(4, 0), L"fire.prt");
    EXPECT_TRUE(block.IsKeyed(2));
    EXPECT_FALSE(block.IsKeyed(3)) << "texts are not keyed";
    EXPECT_EQ(block.GetInt(2, -100), 0);
    // A quarter of the way from 0 to 10 is 2.5, and an integer read rounds it to 3.
    EXPECT_EQ(block.GetInt(2, 80), 3);
    EXPECT_EQ(block.GetInt(2, 160), 5);
    EXPECT_EQ(block.GetInt(2, 1000), 10);
    theHold.Begin();
    // Animate mode is off, yet the set adds a key at 160, so time 240 reads 8.5, rounded to 9.
    block.SetValue(2, 160, 7);  // a keyed value stays keyed
    theHold.Accept("key");
    EXPECT_EQ(block.GetInt(2, 160), 7);
    EXPECT_EQ(block.GetInt(2, 240), 9);
    theHold.Undo();
    EXPECT_EQ(block.GetInt(2, 160), 5);
}

}  // namespace
