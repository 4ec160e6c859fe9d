#include "max/framework/SceneHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <dlfcn.h>

#include "foundation/ProgressCallback.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/Units.h"

namespace {

class QuietProgress : public GlimraUtils::ProgressCallback {
public:
    void SetTotal(int) override {}
    void SetProgress(int) override {}
    void SetText(const char*) override {}
    int GetAbort() override { return 0; }
    bool WantsUpdates() override { return false; }
    void Update() override {}
};

QuietProgress rendererProgress;
int exportCalls = 0;
// Starts false so that the first lookup reaches the export and gets null; the test switches it on
// later to show that null was not remembered.
bool exportAnswers = false;

}  // namespace

// The renderer module's export, found in this program by its name.
namespace GlimraUtils {
// Default visibility keeps the function open to lookup by name through a dlopen handle, even in a
// build that hides symbols by default.
__attribute__((visibility("default"))) ProgressCallback* getGlimraProgressCallback()
{
    ++exportCalls;
    return exportAnswers ? &rendererProgress : nullptr;
}
}  // namespace GlimraUtils

namespace {

class AnyRenderer : public Renderer {
public:
    explicit AnyRenderer(Class_ID id) : id_(id) {}
    Class_ID ClassID() override { return id_; }

private:
    Class_ID id_;
};

// Its module is whatever handle the test passes, null included. Create answers null because the
// test makes its renderers directly.
class RendererDesc : public ClassDesc2 {
public:
    explicit RendererDesc(void* module) : module_(module) {}
    int IsPublic() override { return 1; }
    void* Create(int) override { return nullptr; }
    const wchar_t* ClassName() override { return L"Glimra"; }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    Class_ID ClassID() override { return kGlimraRendererClassID; }
    const wchar_t* Category() override { return L""; }
    HINSTANCE HInstance() override { return module_; }

private:
    void* module_;
};

// The first four lookups fail one step later each time: no renderer, wrong class, no descriptor,
// no module. Only after these does the test supply a module, so the call counter can tell a lookup
// that stopped early from one that reached the export.
TEST(SceneHelpersTest, TheRendererProgressCallbackComesFromTheRenderersModuleOnceFound)
{
    Interface core;
    EXPECT_EQ(GetRendererProgressCallback(core), nullptr) << "no renderer";
    core.AssignCurRenderer(new AnyRenderer(Class_ID(1, 2)));
    EXPECT_EQ(GetRendererProgressCallback(core), nullptr) << "another renderer";
    core.AssignCurRenderer(new AnyRenderer(kGlimraRendererClassID));
    EXPECT_EQ(GetRendererProgressCallback(core), nullptr) << "no descriptor";
    Interface withoutModule;
    RendererDesc noModule(nullptr);
    withoutModule.GetClassDirectory().AddClass(&noModule);
    withoutModule.AssignCurRenderer(new AnyRenderer(kGlimraRendererClassID));
    EXPECT_EQ(GetRendererProgressCallback(withoutModule), nullptr) << "no module";
    EXPECT_EQ(exportCalls, 0);

    // A null file name gives a handle to the running program, where the export defined above can
    // be found.
    void* program = dlopen(nullptr, RTLD_NOW);
    RendererDesc desc(program);
    core.GetClassDirectory().AddClass(&desc);
    EXPECT_EQ(GetRendererProgressCallback(core), nullptr) << "the export answers null";
    EXPECT_EQ(exportCalls, 1);
    exportAnswers = true;
    // The first of these two calls runs the export and keeps its answer, the second reuses it, so
    // the counter goes from 1 to 2 and not to 3.
    EXPECT_EQ(GetRendererProgressCallback(core), &rendererProgress);
    EXPECT_EQ(GetRendererProgressCallback(core), &rendererProgress);
    EXPECT_EQ(exportCalls, 2) << "a found callback is kept, a null one was not";
    core.AssignCurRenderer(new AnyRenderer(Class_ID(1, 2)));
    // The kept callback does not bypass the class check: another current renderer still gets null,
    // and switching back finds the callback without a further export call.
    EXPECT_EQ(GetRendererProgressCallback(core), nullptr);
    core.AssignCurRenderer(new AnyRenderer(kGlimraRendererClassID));
    EXPECT_EQ(GetRendererProgressCallback(core), &rendererProgress);
    EXPECT_EQ(exportCalls, 2);
    dlclose(program);
}

TEST(SceneHelpersTest, UnitsAndTheActiveView)
{
    // One system unit becomes 10 mm, so 2.5 units print as 25 mm.
    ASSERT_TRUE(SetSystemUnitInfo(UNITS_MILLIMETERS, 10));
    EXPECT_EQ(FormatUnits(2.5f), L"25.000mm");
    // The unit setting belongs to no object of this test and outlives it, so it is left at one
    // inch.
    ASSERT_TRUE(SetSystemUnitInfo(UNITS_INCHES, 1));
    EXPECT_EQ(GetActiveViewExp(), &GetCOREInterface()->GetActiveViewExp());
}

// The two largest units are shown and the rest is cut off, not rounded: 90001 s is 1 day, 1 hour
// and 1 second and prints "1d 1h". Below a minute there is one rounded decimal, and the unit is
// chosen before rounding, so 59.96 gives "60.0s" and not "1m 0s". Infinite values, NaN and
// magnitudes such as 1e19, which a signed 64-bit integer cannot hold, print "-".
TEST(SceneHelpersTest, FormatDurationTable)
{
    struct Case {
        float seconds;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (Case c : {Case{86400 + 3600 + 1, "1d 1h"}, Case{3725, "1h 2m"}, Case{125, "2m 5s"}, Case{42.3f, "42.3s"},
                   Case{0.04f, "0.0s"}, Case{59.96f, "60.0s"}, Case{86400.0f * 400, "400d 0h"},
                   Case{1099511627776.0f, "12725829d 0h"}, Case{inf, "-"}, Case{-inf, "-"},
                   Case{std::numeric_limits<float>::quiet_NaN(), "-"}, Case{1e19f, "-"}, Case{-1e19f, "-"}}) {
        char buffer[64];
        int length = FormatDuration(buffer, sizeof buffer, c.seconds);
        EXPECT_STREQ(buffer, c.text) << c.seconds;
        EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
    }
    char small[4];
    // The result is the full length, as with snprintf, even when the text is cut: "1h 2m" has 5
    // characters, while a buffer of 4 holds 3 and the terminator.
    EXPECT_EQ(FormatDuration(small, sizeof small, 3725), 5);
    EXPECT_STREQ(small, "1h ");
}

// A scene object whose class, superclass and one offered interface id are set by the test, so that
// one type can match or miss each form of filter.
class Helper : public Object {
public:
    Helper(Class_ID id, SClass_ID super, ULONG offered) : id_(id), super_(super), offered_(offered) {}
    Class_ID ClassID() override { return id_; }
    SClass_ID SuperClassID() override { return super_; }
    void* GetInterface(ULONG id) override { return id == offered_ ? this : nullptr; }

private:
    Class_ID id_;
    SClass_ID super_;
    ULONG offered_;
};

TEST(SceneHelpersTest, CollectSceneNodesPerFilterForm)
{
    Interface core;
    INode* sim = core.CreateObjectNode(new Helper({0x36CE56E3, 0x293601BD}, GEOMOBJECT_CLASS_ID, 0), L"Sim");
    INode* source = core.CreateObjectNode(new Helper({0x7E366FE0, 0x178F35ED}, HELPER_CLASS_ID, 0x10D0), L"Src");
    // A node without an object. The filters must pass over it without reading a class from null,
    // while the null filter still lists it.
    INode* empty = core.CreateObjectNode(nullptr, L"Group");
    INode* inner = core.CreateObjectNode(new Helper({0x36CE56E3, 0x293601BD}, GEOMOBJECT_CLASS_ID, 0), L"Inner");
    sim->AttachChild(inner);
    struct Case {
        const NodeFilter* filter;
        std::vector<INode*> nodes;
    };
    // A filter is two numbers: either both halves of a class id, or a marker that says how to read
    // the second number as a superclass or an interface id.
    NodeFilter byClass{0x36CE56E3, 0x293601BD}, bySuper{kFilterBySuperClass, HELPER_CLASS_ID},
        byInterface{kFilterByInterface, 0x10D0}, nothing{kFilterBySuperClass, LIGHT_CLASS_ID};
    // The expected order is depth first: inner comes right after its parent sim, although it was
    // created last. The null filter takes the root node as well.
    for (const Case& c : {Case{nullptr, {core.GetRootNode(), sim, inner, source, empty}}, Case{&byClass, {sim, inner}},
                          Case{&bySuper, {source}}, Case{&byInterface, {source}}, Case{&nothing, {}}}) {
        Tab<INode*> found;
        INode* stale = empty;
        // The list starts with a leftover entry, so the test fails if the nodes are appended to
        // old contents instead of replacing them. This matters most for the filter that matches
        // nothing.
        found.Append(1, &stale);
        CollectSceneNodes(core, found, c.filter);
        std::vector<INode*> got;
        for (int i = 0; i < found.Count(); ++i)
            got.push_back(found[i]);
        EXPECT_EQ(got, c.nodes);
    }
}

TEST(SceneHelpersTest, TransformBoxEnclosesTheTurnedCorners)
{
    Matrix3 turn;  // a quarter turn about z, then a shift
    turn.SetRow(0, {0, 1, 0});
    turn.SetRow(1, {-1, 0, 0});
    turn.SetTrans({10, 0, 0});
    // With row vectors a corner (x, y, z) goes to (10 - y, x, z). The x range 0 to 2 thus becomes
    // the y range, and y from 0 to 1 becomes x from 10 down to 9, so minimum and maximum swap and
    // must be sorted again.
    Box3 out = TransformBox(turn, Box3({0, 0, 0}, {2, 1, 3}));
    EXPECT_EQ(out.pmin, Point3(9, 0, 0));
    EXPECT_EQ(out.pmax, Point3(10, 2, 3));
}

}  // namespace

namespace {

// Id 1 appears in both blocks under different names, while id 7 is in the second alone; the
// lookups by id rely on this overlap.
const ParamBlockDesc2 firstBlock(0, L"Object PB", nullptr, 0, nullptr, {{1, L"size", TYPE_FLOAT, PB2Value()}});
const ParamBlockDesc2 secondBlock(1, L"Sim PB", nullptr, 0, nullptr,
                                  {{1, L"dt", TYPE_FLOAT, PB2Value()}, {7, L"steps", TYPE_INT, PB2Value()}});

// An object with two blocks, as the simulator has.
class TwoBlocks : public SimpleObject2 {
public:
    // Block 0 is made by MakeParamBlock and reached through pblock2, while block 1 is a plain
    // member that lives and dies with the object.
    TwoBlocks() : second(secondBlock, this) { MakeParamBlock(firstBlock); }
    int NumParamBlocks() override { return 2; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock2 : i == 1 ? &second : nullptr; }
    IParamBlock2 second;
};

TEST(SceneHelpersTest, ParametersAreFoundInTheFirstBlockThatDeclaresThem)
{
    TwoBlocks object;
    IParamBlock2* block = nullptr;
    ParamID id = 0;
    ASSERT_TRUE(FindParamByName(L"steps", object, block, id));
    EXPECT_EQ(block, &object.second);
    EXPECT_EQ(id, 7);
    EXPECT_TRUE(FindParamByName(L"size", object, block, id));
    EXPECT_EQ(block, object.pblock2);
    EXPECT_FALSE(FindParamByName(L"depth", object, block, id));
    ASSERT_TRUE(FindParamBlockByID(1, object, block));
    EXPECT_EQ(block, object.pblock2) << "id 1 is declared by both; the first wins";
    EXPECT_TRUE(FindParamBlockByID(7, object, block));
    EXPECT_EQ(block, &object.second);
    EXPECT_FALSE(FindParamBlockByID(9, object, block));

    EXPECT_FALSE(IsParamAnimated(7, object.second));
    // A value set at tick 160 makes the parameter animated because animate mode is on at that
    // moment. The mode is global, so it is switched off again at once.
    SetAnimateMode(true);
    object.second.SetValue(7, 160, 3);
    SetAnimateMode(false);
    EXPECT_TRUE(IsParamAnimated(7, object.second));
}

}  // namespace
