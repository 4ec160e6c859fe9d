/*
 * Checks parameter descriptions that belong to a class descriptor, and parameters that hold a
 * table of values. The two descriptions add themselves to owner as they are constructed, and
 * MakeAutoParamBlocks then builds a block for the one flagged for it and puts it into the object's
 * reference. The remaining tests work on the block: table sizes and growth, undo, and Assign from
 * one parameter to another.
 */
#include <gtest/gtest.h>

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"

namespace {

class Descriptor : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(int) override { return nullptr; }
    const wchar_t* ClassName() override { return L"Test"; }
    SClass_ID SuperClassID() override { return 0; }
    Class_ID ClassID() override { return Class_ID(1, 2); }
    const wchar_t* Category() override { return L""; }
};

ParamDef Row(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, int tableSize = 0)
{
    ParamDef def{id, name, type, value};
    def.tableSize = tableSize;
    return def;
}

// Holds two blocks as its references 0 and 1 and counts the changes it hears of.
class TwoRefs : public ReferenceMaker {
public:
    // The blocks made for this object are its own to delete; references never filled stay null.
    ~TwoRefs() override
    {
        for (ReferenceTarget* ref : refs)
            if (ref)
                ref->DeleteThis();
    }
    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override { return refs[i]; }
    RefResult NotifyRefChanged(const Interval&, ReferenceTarget*, int) override
    {
        ++changes;
        return REF_SUCCEED;
    }
    IParamBlock2* Block(int i) { return static_cast<IParamBlock2*>(refs[i]); }

    ReferenceTarget* refs[2] = {nullptr, nullptr};
    int changes = 0;

protected:
    void SetReference(int i, ReferenceTarget* target) override { refs[i] = target; }
};

// Has to be defined before the two descriptions: objects at namespace scope are constructed in
// order of definition, and they register with it from their constructors.
Descriptor owner;
const ParamBlockDesc2 hidden(7, L"Hidden PB", 0, &owner, 0, 1, {},
                             {Row(1, L"size", TYPE_FLOAT, PB2Value::Float(2))});
// colours gives no size and starts empty, while box starts with three entries.
const ParamBlockDesc2 curves(
    8, L"Curves PB", 0, &owner, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 1, {{5, 5}, {6, 6}},
    {Row(1, L"box", TYPE_FLOAT_TAB, PB2Value::Float(0), 3), Row(2, L"colours", TYPE_POINT3_TAB, PB2Value::Point({0.5f, 0.5f, 0.5f})),
     Row(3, L"level", TYPE_FLOAT, PB2Value::Float(1)), Row(4, L"shown", TYPE_FLOAT, PB2Value::Float(7))});

TEST(ParamTablesTest, TablesRegisterWithTheirOwnerInDeclarationOrder)
{
    ASSERT_EQ(owner.NumParamBlockDescs(), 2);
    EXPECT_EQ(owner.GetParamBlockDesc(0), &hidden);
    EXPECT_EQ(owner.GetParamBlockDesc(1), &curves);
    EXPECT_EQ(owner.GetParamBlockDesc(2), nullptr);
    EXPECT_EQ(owner.GetParamBlockDescByID(8), &curves);
    EXPECT_EQ(owner.GetParamBlockDescByID(9), nullptr);
    // All three flags given above, combined.
    EXPECT_EQ(curves.Flags(), 38);
    ASSERT_EQ(curves.Maps().size(), 2u);
    EXPECT_EQ(curves.Maps()[1].mapId, 6);
}

TEST(ParamTablesTest, OnlyAutoConstructedTablesMakeBlocksAtTheirReference)
{
    TwoRefs object;
    owner.MakeAutoParamBlocks(&object);
    EXPECT_EQ(object.refs[0], nullptr);
    ASSERT_NE(object.Block(1), nullptr);
    EXPECT_EQ(object.Block(1)->GetDesc(), &curves);
    EXPECT_EQ(object.Block(1)->GetOwner(), &object);
}

TEST(ParamTablesTest, TablesStartAtTheirSizeAndGrowWithTheirDefault)
{
    IParamBlock2 block(curves, nullptr);
    EXPECT_EQ(block.Count(1), 3);
    EXPECT_EQ(block.Count(2), 0);
    EXPECT_EQ(block.Count(3), 0) << "not a table";
    EXPECT_TRUE(block.SetValue(1, 0, 4.0f, 2));
    EXPECT_FALSE(block.SetValue(1, 0, 4.0f, 3)) << "past the end";
    EXPECT_FALSE(block.SetValue(1, 0, 4.0f, -1));
    EXPECT_EQ(block.GetFloat(1, 0, 2), 4.0f);
    // An index past the end reads as zero and does not grow the table.
    EXPECT_EQ(block.GetFloat(1, 0, 3), 0.0f);
    EXPECT_TRUE(block.SetCount(2, 2));
    // The new entries take the default of the definition, not zero.
    EXPECT_EQ(block.GetPoint3(2, 0, 1), Point3(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(block.SetCount(3, 2));
    EXPECT_FALSE(block.SetCount(2, -1));
}

TEST(ParamTablesTest, UndoRestoresATable)
{
    IParamBlock2 block(curves, nullptr);
    theHold.Begin();
    block.SetCount(2, 4);
    block.SetValue(1, 0, 9.0f, 0);
    theHold.Accept("grow");
    theHold.Undo();
    EXPECT_EQ(block.Count(2), 0);
    EXPECT_EQ(block.GetFloat(1, 0, 0), 0.0f);
}

TEST(ParamTablesTest, AssignCopiesValueAndKeysWithoutHooksAndCanBeUndone)
{
    TwoRefs object;
    owner.MakeAutoParamBlocks(&object);
    IParamBlock2& block = *object.Block(1);
    // Drops what construction may have reported, so the next check sees the assignment alone.
    object.changes = 0;
    EXPECT_TRUE(block.Assign(3, &block, 4));
    EXPECT_EQ(block.GetFloat(3), 7.0f);
    EXPECT_EQ(object.changes, 1);
    SetAnimateMode(true);
    block.SetValue(4, 0, 0.0f);
    block.SetValue(4, 100, 10.0f);
    SetAnimateMode(false);
    theHold.Begin();
    // This time the source has keys, 0 at time 0 and 10 at time 100, and they come along: level
    // reads 5 at 50. The undo takes the keys away again and brings back the 7.
    EXPECT_TRUE(block.Assign(3, &block, 4));
    theHold.Accept("assign");
    EXPECT_TRUE(block.IsKeyed(3));
    EXPECT_EQ(block.GetFloat(3, 50), 5.0f);
    theHold.Undo();
    EXPECT_FALSE(block.IsKeyed(3));
    EXPECT_EQ(block.GetFloat(3), 7.0f);
    // level is one float and colours a table of points.
    EXPECT_FALSE(block.Assign(3, &block, 2)) << "types differ";
    EXPECT_FALSE(block.Assign(3, &block, 99));
    EXPECT_FALSE(block.Assign(3, nullptr, 4));
}

}  // namespace
