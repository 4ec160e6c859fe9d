/*
 * Checks CBaseComponent through a small subclass that records what its hooks receive. The
 * parameter blocks declared first supply sizes and limits, and the tests build components from one
 * of them or from none. They then set parameters, feed mouse messages, open the rollup or clone
 * the component, and compare the results with values worked out from the defaults. Component and
 * class descriptor refer to each other, so the function joining them is defined after both.
 */
#include "max/framework/BaseComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

enum : ParamID { kSize = 1, kWidth, kLength, kHeight, kLow, kHigh, kIconSize, kFloor, kCeiling };

CBaseComponent::MinMaxConstrain lowHigh(kLow, kHigh);
CBaseComponent::MinMaxConstrain floorCeiling(kFloor, kCeiling);

ParamDef Float(ParamID id, const wchar_t* name, float value, PBAccessor* accessor = &CBaseComponent::nrc)
{
    return {id, name, TYPE_FLOAT, PB2Value::Float(value), 0, 0, 0, accessor};
}

const ParamBlockDesc2 sizeBlock(0, L"PB", nullptr, 101, nullptr, {Float(kSize, L"size", 10)});
const ParamBlockDesc2 boxBlock(0, L"PB", nullptr, 102, nullptr,
                               {Float(kWidth, L"width", 4), Float(kLength, L"length", 2), Float(kHeight, L"height", 3),
                                Float(kIconSize, L"iconsize", 6)});
const ParamBlockDesc2 flatBlock(0, L"PB", nullptr, 103, nullptr,
                                {Float(kWidth, L"width", 4), Float(kLength, L"length", 2)});
const ParamBlockDesc2 rangeBlock(
    0, L"PB", nullptr, 104, nullptr,
    {Float(kLow, L"low", 3, &lowHigh), Float(kHigh, L"high", 5, &lowHigh),
     {kFloor, L"floor", TYPE_INT, PB2Value::Int(3), 0, 0, 0, &floorCeiling},
     {kCeiling, L"ceiling", TYPE_INT, PB2Value::Int(5), 0, 0, 0, &floorCeiling}});

class TestComponentDesc;

// Hands its constructor's icon type back to the base class and appends each hook call to a vector,
// in order of arrival. A null descriptor makes a component without a block.
class TestComponent : public CBaseComponent {
public:
    TestComponent(const ParamBlockDesc2* desc, int iconType) : iconType_(iconType)
    {
        if (desc)
            MakeParamBlock(*desc);
    }
    ClassDesc2* GetDescriptor() override;
    int GetIconType() override { return iconType_; }
    void OnParamSet(ParamID id, IParamBlock2* block, PB2Value& value, int, TimeValue) override
    {
        // Only the float member is kept, so the recorded value means something for float
        // parameters alone.
        sets.push_back({id, block, value.f});
    }
    void OnCommand(int id) override { commands.push_back(id); }
    void OnDialogMessage(HWND, UINT message, WPARAM, LPARAM) override { messages.push_back(message); }

    struct Set {
        ParamID id;
        IParamBlock2* block;
        float value;
    };
    std::vector<Set> sets;
    std::vector<int> commands;
    std::vector<UINT> messages;

private:
    int iconType_;
};

class TestComponentDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The result travels as void*, so it is converted to Animatable* first; the receiver has to
    // cast back to that same type.
    void* Create(int) override { return static_cast<Animatable*>(new TestComponent(&boxBlock, 0x8003)); }
    const wchar_t* ClassName() override { return L"KVQFoam"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x2CCD1923, 0x342E7058); }
    const wchar_t* Category() override { return L"Kindralis"; }
} testDesc;

ClassDesc2* TestComponent::GetDescriptor() { return &testDesc; }

TEST(BaseComponentTest, LocalBoxesFollowTheIconType)
{
    struct Case {
        const ParamBlockDesc2* block;
        int iconType;
        Box3 box;
    };
    // Type 0x8001 is a cube standing on z = 0: size 10 gives -5 to 5 and a top of 10, iconsize 6
    // gives -3 to 3 and a top of 6. Type 0x8003 centres width and length and rises by the height,
    // or by 1 when the block declares none. Type 0x8002 rises by 1 even if there is a height, and
    // takes a missing width or length as 0. Types 0x0001 and 0x8000 give a unit cube whatever the
    // size parameter says.
    for (const Case& c : {
             Case{&sizeBlock, 0x8001, Box3({-5, -5, 0}, {5, 5, 10})},
             Case{&boxBlock, 0x8001, Box3({-3, -3, 0}, {3, 3, 6})},
             Case{&sizeBlock, 0x0001, Box3({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1})},
             Case{&sizeBlock, 0x8000, Box3({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1})},
             Case{&boxBlock, 0x8003, Box3({-2, -1, 0}, {2, 1, 3})},
             Case{&flatBlock, 0x8003, Box3({-2, -1, 0}, {2, 1, 1})},
             Case{&boxBlock, 0x8002, Box3({-2, -1, 0}, {2, 1, 1})},
             Case{&sizeBlock, 0x8002, Box3({0, 0, 0}, {0, 0, 1})},
         }) {
        TestComponent component(c.block, c.iconType);
        Box3 box;
        component.GetLocalBoundBox(0, nullptr, nullptr, box);
        EXPECT_EQ(box.pmin, c.box.pmin) << std::hex << c.iconType;
        EXPECT_EQ(box.pmax, c.box.pmax) << std::hex << c.iconType;
    }
}

TEST(BaseComponentTest, WorldBoxEnclosesTheTransformedCorners)
{
    TestComponent component(&boxBlock, 0x8003);
    INode node(1, L"n");
    Matrix3 tm;
    // The rows send x to y and y to -x, so the local box of -2 to 2 by -1 to 1 by 0 to 3 becomes
    // -1 to 1 by -2 to 2 by 0 to 3. Adding the translation gives 9 to 11, 18 to 22 and 30 to 33.
    tm.SetRow(0, {0, 1, 0});
    tm.SetRow(1, {-1, 0, 0});
    tm.SetTrans({10, 20, 30});
    node.SetNodeTM(0, tm);
    Box3 box;
    component.GetWorldBoundBox(0, &node, nullptr, box);
    EXPECT_EQ(box.pmin, Point3(9, 18, 30));
    EXPECT_EQ(box.pmax, Point3(11, 22, 33));
}

TEST(BaseComponentTest, MinimumAndMaximumHoldEachOtherAtTimeZero)
{
    TestComponent component(&rangeBlock, 0);
    IParamBlock2* block = component.pblock2;
    // The minimums start at 3 and the maximums at 5, so a set beyond the partner stops at the
    // partner's value: 7 becomes 5.
    block->SetValue(kLow, 0, 7.0f);
    EXPECT_EQ(block->GetFloat(kLow), 5.0f);
    // Puts the minimum back to 3, so that the next set of 2 stops at 3 and not at the 5 the clamp
    // left.
    block->SetValue(kLow, 0, 3.0f);
    block->SetValue(kHigh, 160, 2.0f);
    EXPECT_EQ(block->GetFloat(kHigh), 3.0f);
    block->SetValue(kFloor, 0, 9);
    EXPECT_EQ(block->GetInt(kFloor), 5);
    // The floor was clamped to 5 above, so the ceiling stops at 5 and not at the floor's default
    // of 3.
    block->SetValue(kCeiling, 0, 1);
    EXPECT_EQ(block->GetInt(kCeiling), 5);
}

TEST(BaseComponentTest, ParameterSetsReachTheHookWithTheDeclaringBlock)
{
    TestComponent component(&sizeBlock, 0x8001);
    component.pblock2->SetValue(kSize, 0, 12.0f);
    // A single record also shows that building the block with its default of 10 does not reach the
    // hook.
    ASSERT_EQ(component.sets.size(), 1u);
    EXPECT_EQ(component.sets[0].block, component.pblock2);
    EXPECT_EQ(component.sets[0].value, 12.0f);
    // An id no block declares still reaches the hook with the own block.
    PB2Value value;
    value.f = 1;
    CBaseComponent::nrc.Set(value, &component, 99, 0, 0);
    ASSERT_EQ(component.sets.size(), 2u);
    EXPECT_EQ(component.sets[1].id, 99);
    EXPECT_EQ(component.sets[1].block, component.pblock2);
    TestComponent blockless(nullptr, 0);
    CBaseComponent::nrc.Set(value, &blockless, 99, 0, 0);
    EXPECT_TRUE(blockless.sets.empty());
}

TEST(BaseComponentTest, MouseCreationPerIconKind)
{
    struct Step {
        int message;
        IPoint2 mouse;
        int result;
    };
    struct Case {
        int iconType;
        std::vector<Step> steps;
        float width, length, height;
    };
    // Type 0x8003 takes three clicks: the drag from (-1, 1) to (3, -2) gives width 4 and length 3,
    // and moving on from y -2 to -9 gives height 7. The abort keeps the 1 by 1 already dragged and
    // the default height of 3. Type 0x8001 leaves all three at their defaults, since it writes the
    // icon size.
    for (const Case& c : {
             Case{0x8000, {{MOUSE_POINT, {2, -3}, CREATE_STOP}}, 4, 2, 3},
             Case{0x8001,
                  {{MOUSE_POINT, {0, 0}, CREATE_CONTINUE}, {MOUSE_MOVE, {3, -4}, CREATE_CONTINUE},
                   {MOUSE_POINT, {3, -4}, CREATE_STOP}},
                  4, 2, 3},
             Case{0x8003,
                  {{MOUSE_POINT, {-1, 1}, CREATE_CONTINUE}, {MOUSE_MOVE, {3, -2}, CREATE_CONTINUE},
                   {MOUSE_POINT, {3, -2}, CREATE_CONTINUE}, {MOUSE_MOVE, {3, -9}, CREATE_CONTINUE},
                   {MOUSE_POINT, {3, -9}, CREATE_STOP}},
                  4, 3, 7},
             Case{0x8003,
                  {{MOUSE_POINT, {0, 0}, CREATE_CONTINUE}, {MOUSE_MOVE, {1, 1}, CREATE_CONTINUE},
                   {MOUSE_ABORT, {1, 1}, CREATE_ABORT}},
                  1, 1, 3},
         }) {
        TestComponent component(&boxBlock, c.iconType);
        auto* callback = static_cast<CBaseComponent::CMCB*>(component.GetCreateMouseCallBack());
        ViewExp view;
        Matrix3 matrix;
        for (const Step& step : c.steps)
            EXPECT_EQ(callback->proc(&view, step.message, 0, 0, step.mouse, matrix), step.result) << c.iconType;
        EXPECT_EQ(callback->PointCounter(), 0) << "the next creation starts with its first point";
        EXPECT_EQ(component.pblock2->GetFloat(kWidth), c.width) << c.iconType;
        EXPECT_EQ(component.pblock2->GetFloat(kLength), c.length) << c.iconType;
        EXPECT_EQ(component.pblock2->GetFloat(kHeight), c.height) << c.iconType;
    }
    // Kind 1 sizes the icon: twice the drag's distance, about the start.
    TestComponent icon(&boxBlock, 0x8001);
    auto* callback = icon.GetCreateMouseCallBack();
    ViewExp view;
    Matrix3 matrix;
    callback->proc(&view, MOUSE_POINT, 0, 0, {1, -1}, matrix);
    callback->proc(&view, MOUSE_MOVE, 1, 0, {4, -5}, matrix);
    // The drag covers 3 by 4, a distance of 5, and so gives an icon size of 10. The matrix moves
    // to the first click, whose y changes sign from -1 to 1.
    EXPECT_EQ(icon.pblock2->GetFloat(kIconSize), 10.0f);
    EXPECT_EQ(matrix.GetTrans(), Point3(1, 1, 0));
    EXPECT_EQ(callback->proc(&view, MOUSE_POINT, 1, 0, {4, -5}, matrix), CREATE_STOP);
    // Without sizes in parameters the drag scales the matrix.
    TestComponent mapper(&boxBlock, 1);
    callback = mapper.GetCreateMouseCallBack();
    matrix = Matrix3();
    callback->proc(&view, MOUSE_POINT, 0, 0, {0, 0}, matrix);
    callback->proc(&view, MOUSE_MOVE, 1, 0, {3, 4}, matrix);
    EXPECT_EQ(matrix.GetRow(0), Point3(5, 0, 0));
    EXPECT_EQ(callback->proc(&view, MOUSE_POINT, 1, 0, {3, 4}, matrix), CREATE_STOP);
}

TEST(BaseComponentTest, EditingOpensOneMapAndEndingClearsIt)
{
    TestComponent component(&boxBlock, 0x8003);
    int before = OpenParamMapCount();
    component.BeginEditParams(GetCOREInterface(), 0, nullptr);
    IParamMap2* map = component.CommandPanelMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(OpenParamMapCount(), before + 1);
    EXPECT_EQ(map->dialogTemplate, 102);
    EXPECT_EQ(map->category, ROLLUP_CAT_STANDARD);
    EXPECT_EQ(map->block, component.pblock2);
    // The high word 5 is the notification code and the low word 1234 the control's id. Only the id
    // reaches OnCommand, while OnDialogMessage gets both messages, WM_COMMAND included.
    map->dlgProc->DlgProc(0, map, nullptr, WM_COMMAND, (5u << 16) | 1234u, 0);
    map->dlgProc->DlgProc(0, map, nullptr, WM_TIMER, 0, 0);
    EXPECT_EQ(component.commands, std::vector<int>{1234});
    EXPECT_EQ(component.messages, (std::vector<UINT>{WM_COMMAND, WM_TIMER}));
    component.EndEditParams(GetCOREInterface(), 0, nullptr);
    EXPECT_EQ(component.CommandPanelMap(), nullptr);
    EXPECT_EQ(OpenParamMapCount(), before);
    TestComponent blockless(nullptr, 0);
    blockless.BeginEditParams(GetCOREInterface(), 0, nullptr);
    EXPECT_EQ(blockless.CommandPanelMap(), nullptr);
}

TEST(BaseComponentTest, CloneCopiesTheClassAndClonesTheBlock)
{
    GetCOREInterface()->GetClassDirectory().AddClass(&testDesc);
    TestComponent source(&boxBlock, 0x8003);
    // Create starts a component at width 4, so the 8 expected in the copy shows that the source's
    // values were carried over.
    source.pblock2->SetValue(kWidth, 0, 8.0f);
    RemapDir remap;
    std::unique_ptr<ReferenceTarget> clone(source.Clone(remap));
    auto* copy = dynamic_cast<TestComponent*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ClassID(), source.ClassID());
    ASSERT_NE(copy->pblock2, nullptr);
    EXPECT_NE(copy->pblock2, source.pblock2);
    EXPECT_EQ(copy->pblock2->GetFloat(kWidth), 8.0f);
    EXPECT_EQ(copy->pblock2->GetOwner(), copy);
    std::wstring name;
    copy->InitNodeName(name);
    EXPECT_EQ(name, L"KVQFoam");
    EXPECT_EQ(copy->ObjectValidity(160), Interval(160, 161));
    EXPECT_EQ(copy->GetParamIDByName(L"height"), kHeight);
    EXPECT_EQ(copy->GetParamIDByName(L"depth"), -1);
}

}  // namespace
