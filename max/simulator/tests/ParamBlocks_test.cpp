/*
 * Checks the simulator's parameter tables against a golden listing and literal values, then checks
 * what happens when a value in a block is set. A set passes through the accessor attached to the
 * parameter, which copies between one shown value and the hidden value of the channel picked by a
 * selector, and may hand on to a hook. TestOwner supplies the blocks and records the hook's calls
 * in hookCalls, so tests that set values build their own owner. The script host and the hold are
 * global, so their tests depend on the order of clearing, beginning and accepting.
 */
#include "max/simulator/params/ParamBlocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Utf.h"
#include "max/framework/BaseComponent.h"
#include "max/simulator/SimulatorDescriptor.h"
#include "max/simulator/panels/SimulatorStrings.h"
#include "max/simulator/params/ParamBlockDump.h"
#include "max/simulator/params/ParamRow.h"
#include "max/simulator/scripts/DefaultScript.h"
#include "max/simulator/tests/TestOwner.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/ScriptHost.h"

namespace {

// Reads in binary mode so that line ends arrive unchanged for the byte comparisons. A file that
// cannot be opened gives an empty string, so callers assert that the text is not empty before
// comparing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks a parameter up by its internal name. An unknown name is reported as a failure and entry 0
// is returned to keep the reference valid, so later mismatches in the same test may concern the
// wrong parameter.
const ParamDef& Def(const ParamBlockDesc2& desc, const wchar_t* name)
{
    int index = desc.NameToIndex(name);
    EXPECT_GE(index, 0) << "no parameter named " << WideToUtf8(name);
    return desc.ParamAt(index < 0 ? 0 : index);
}


TEST(SimulatorParamBlocksTest, TheDumpEqualsTheGoldenListing)
{
    std::string golden = ReadFile(SIMULATOR_TEST_DATA "/param_blocks.txt");
    ASSERT_FALSE(golden.empty());
    std::string dump = DumpParamBlocks(SimulatorDescriptor());
    // Line by line first, so that a difference names its parameter.
    std::istringstream want(golden), got(dump);
    std::string wantLine, gotLine;
    // The loop is driven by the golden lines, so a dump that ends early stops here, while surplus
    // lines in the dump pass unnoticed.
    for (int line = 1; std::getline(want, wantLine); ++line) {
        ASSERT_TRUE(std::getline(got, gotLine)) << "dump ends before golden line " << line;
        EXPECT_EQ(gotLine, wantLine) << "line " << line;
    }
    // Catches what the loop cannot see: extra lines at the end of the dump, or a last line that
    // differs only in its newline.
    EXPECT_EQ(dump, golden);
}

TEST(SimulatorParamBlocksTest, FourTablesInDeclarationOrderOwnedByTheSimulatorsDescriptor)
{
    CSimulator::Descriptor& owner = SimulatorDescriptor();
    ASSERT_EQ(owner.NumParamBlockDescs(), 4);
    // Tables are compared by address, so the descriptor has to hand out these very objects and not
    // equal copies.
    const ParamBlockDesc2* order[] = {&ObjectPB(), &CommonPB(), &SimPB(), &RendPB()};
    // The last three counts add up to the 344 parameters that the next test expects: 54 + 172 +
    // 118.
    const int counts[] = {6, 54, 172, 118};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(owner.GetParamBlockDesc(i), order[i]);
        EXPECT_EQ(order[i]->Count(), counts[i]);
        EXPECT_EQ(order[i]->Owner(), &owner);
    }
    EXPECT_EQ(ObjectPB().Flags(), 0);
    EXPECT_TRUE(ObjectPB().Maps().empty());
    for (const ParamBlockDesc2* desc : {&CommonPB(), &SimPB(), &RendPB()})
        EXPECT_EQ(desc->Flags(), 38);
    // Reference numbers run against the declaration order: RendPB is table 3 but reference 0, and
    // CommonPB is table 1 but reference 2. An index into the tables therefore cannot stand in for
    // a reference number.
    EXPECT_EQ(RendPB().RefNo(), 0);
    EXPECT_EQ(SimPB().RefNo(), 1);
    EXPECT_EQ(CommonPB().RefNo(), 2);
    EXPECT_EQ(ClassDescriptorAt(0), &owner) << "the host is handed the descriptor that owns the tables";
    EXPECT_STREQ(owner.ClassName(), L"KVQSimulator");
    EXPECT_STREQ(owner.InternalName(), L"KindralSimulator");
    EXPECT_EQ(owner.ClassID(), Class_ID(0x36CE56E3, 0x293601BD));
    EXPECT_EQ(owner.SuperClassID(), GEOMOBJECT_CLASS_ID);
}

TEST(SimulatorParamBlocksTest, IdsRepeatAcrossBlocksButNamesDoNot)
{
    // Collects the ids found in more than one of the three attached blocks. Pairs are visited
    // once, with b above a, and the set absorbs an id that turns up in several pairs.
    std::set<int> twice;
    const ParamBlockDesc2* attached[] = {&CommonPB(), &SimPB(), &RendPB()};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            for (int i = 0; i < attached[a]->Count(); ++i)
                if (attached[b]->IDtoIndex(attached[a]->ParamAt(i).id) >= 0)
                    twice.insert(attached[a]->ParamAt(i).id);
    // Because these ids repeat, an id identifies a parameter only together with its block.
    EXPECT_EQ(twice, (std::set<int>{30, 81, 82, 130}));
    std::set<std::wstring> names;
    int total = 0;
    for (const ParamBlockDesc2* desc : attached)
        for (int i = 0; i < desc->Count(); ++i, ++total)
            names.insert(desc->ParamAt(i).internalName);
    // The sizes agree only if no name occurs twice, within a block or across the three.
    EXPECT_EQ(static_cast<int>(names.size()), total);
    EXPECT_EQ(total, 344);
    int named_a = 0;
    // ObjectPB is left out of the check above because five of its six parameters share one name;
    // they can be told apart by id but not by name.
    for (int i = 0; i < ObjectPB().Count(); ++i)
        named_a += ObjectPB().ParamAt(i).internalName == L"a";
    EXPECT_EQ(named_a, 5);
    // Id 30 means a different parameter in each of these two blocks.
    EXPECT_EQ(Def(CommonPB(), L"prv_smoke_color").id, 30);
    EXPECT_EQ(Def(RendPB(), L"simple_color").id, 30);
    EXPECT_EQ(CommonPB().NameToIndex(L"simple_color"), -1);
    EXPECT_EQ(RendPB().NameToIndex(L"prv_smoke_color"), -1);
    // Spelled as scenes and scripts know them.
    for (const wchar_t* name : {L"adv step", L"REYNOLDS", L"grid_treshold", L"keep t", L"ATTRACT_uvw"})
        EXPECT_GE(SimPB().NameToIndex(name), 0) << WideToUtf8(name);
}

TEST(SimulatorParamBlocksTest, AnObjectPBBlockHoldsZeros)
{
    // The block is built without an owner, and its parameters declare no default, so zero is what
    // a value holds when nothing else is given.
    IParamBlock2 block(ObjectPB(), nullptr);
    for (ParamID id : {objectpb::clear_inside, objectpb::deformable, objectpb::solid, objectpb::voxels})
        EXPECT_EQ(block.GetInt(id), 0) << id;
    EXPECT_EQ(block.GetFloat(objectpb::vel_mult), 0.0f);
    EXPECT_EQ(block.GetFloat(objectpb::attract), 0.0f);
    for (int i = 0; i < ObjectPB().Count(); ++i) {
        EXPECT_FALSE(ObjectPB().ParamAt(i).declaresDefault);
        EXPECT_EQ(ObjectPB().ParamAt(i).ui.mapId, kNoMap);
    }
}

// One expected row: the reference number that finds the block, the parameter's name, its starting
// value and its range. Integers are held as floats too; the starting values here are small enough
// to convert exactly.
struct Expected {
    int ref;
    const wchar_t* name;
    float value;
    float low, high;  // low > high: no range declared
};

TEST(SimulatorParamBlocksTest, ANewOwnersBlocksHoldTheDefaultsAndDeclareTheRanges)
{
    TestOwner owner;
    const Expected cases[] = {
        {kSimPBRef, L"cellsz", 1, 1e-5f, 1000},
        {kSimPBRef, L"xc", 1, 1, 100000},
        {kSimPBRef, L"yc", 1, 1, 100000},
        {kSimPBRef, L"zc", 1, 1, 100000},
        {kSimPBRef, L"maxthreads", 0, 0, 32},
        {kSimPBRef, L"storage_quality", 14, 8, 20},
        {kSimPBRef, L"backup", 15, 0, 10000},
        {kSimPBRef, L"iemode_new", 1, 1, 0},
        {kSimPBRef, L"adaptive", 0, 1, 0},
        {kSimPBRef, L"spflimit0", 2, 0.05f, 2000},
        {kSimPBRef, L"spflimit1", 10, 0.05f, 500},
        {kSimPBRef, L"nearzone", 3, 3, 1000},
        {kSimPBRef, L"nearstr", 1, -1e18f, 1e18f},
        {kSimPBRef, L"spszdstrb", 100, 1, 1e22f},
        {kSimPBRef, L"fszdstrb", 200, 1, 10000},
        {kSimPBRef, L"fcycles", 3000, 0, 1000000},
        {kSimPBRef, L"liquid", 0, 1, 0},
        {kSimPBRef, L"foam", 0, 1, 0},
        {kSimPBRef, L"splashes", 0, 1, 0},
        {kRendPBRef, L"rendmode", 0, 1, 0},
        {kRendPBRef, L"earg", 1, 1, 0},
        {kRendPBRef, L"darg", 5, 1, 0},
        {kRendPBRef, L"targ", 0, 1, 0},
        {kRendPBRef, L"smoketransp", 0.5f, 0, 0.9999f},
        {kRendPBRef, L"rendstep", 50, 1, 1000},
        {kRendPBRef, L"lights", 20, 1, 20000},
        {kRendPBRef, L"sm_ch", 1, 1, 0},
        {kCommonPBRef, L"gpudown", 1, 1, 100},
        {kCommonPBRef, L"prv_t_threshold", 1000, -100000, 100000},
    };
    for (const Expected& c : cases) {
        IParamBlock2& block = *owner.GetParamBlock(c.ref);
        const ParamDef& def = Def(*block.GetDesc(), c.name);
        std::string what = WideToUtf8(c.name);
        // The getter has to match the parameter's base type, so integer parameters are read with
        // GetInt and converted for the comparison.
        float stored = BaseType(def.type) == TYPE_FLOAT || BaseType(def.type) == TYPE_WORLD
                           ? block.GetFloat(def.id)
                           : static_cast<float>(block.GetInt(def.id));
        EXPECT_EQ(stored, c.value) << what;
        // A row such as liquid, with low 1 and high 0, demands that no range is declared; xc, with
        // 1 and 100000, demands one and has both ends checked below.
        EXPECT_EQ(def.declaresRange, c.low <= c.high) << what;
        if (c.low <= c.high) {
            EXPECT_EQ(def.rangeMin, c.low) << what;
            EXPECT_EQ(def.rangeMax, c.high) << what;
        }
    }
    // Points and strings do not fit the float column of the table, so they are checked one by one.
    EXPECT_EQ(owner.Common().GetPoint3(commonpb::prv_t_color2), Point3(0, 0, 1));
    EXPECT_EQ(owner.Rend().GetPoint3(rendpb::simple_color), Point3(0.2f, 0.2f, 0.2f));
    // The macros are stored as plain text; reading the block does not expand them.
    EXPECT_EQ(owner.Sim().GetStr(simpb::simoutput), L"$(implicit)");
    EXPECT_EQ(owner.Sim().GetStr(simpb::resim_inpath), L"$(simoutput)");
    EXPECT_EQ(owner.Rend().GetStr(rendpb::rendinput), L"$(simoutput)");
    EXPECT_EQ(owner.Sim().GetStr(simpb::datapath), L"");
}

TEST(SimulatorParamBlocksTest, ScriptDefaultsDifferFromTheBlockDefaults)
{
    // A parameter can carry two defaults. For adaptive a new block holds 0, while the script
    // default is 1, so code that needs the starting value must know which of them it reads.
    const ParamDef& adaptive = Def(SimPB(), L"adaptive");
    ASSERT_TRUE(adaptive.scriptDefault.has_value());
    EXPECT_EQ(adaptive.scriptDefault->i, 1);
    EXPECT_EQ(adaptive.defaultValue.i, 0);
    // The stored value is not the list position: the fifth entry, at index 4, stands for the value
    // 10.
    EXPECT_EQ(adaptive.values, (std::vector<int>{0, 1, 2, 3, 10}));
    EXPECT_STREQ(SimulatorDescriptor().GetRsrcString(adaptive.localNameId), L"Adaptive");
    EXPECT_FALSE(adaptive.flags & P_ANIMATABLE);
    EXPECT_EQ(Def(RendPB(), L"earg").scriptDefault->i, 1);
}

TEST(SimulatorParamBlocksTest, TablesStartEmptyOrAtTheirSizeAndTheTransientOnesAreMarked)
{
    TestOwner owner;
    for (ParamID id : {simpb::boxsz, simpb::boxszlimneg, simpb::boxszlimpos}) {
        EXPECT_EQ(owner.Sim().Count(id), 3);
        const ParamDef& def = SimPB().ParamAt(SimPB().IDtoIndex(id));
        // Comparing with the whole mask requires both flags; a plain nonzero test would accept
        // either one.
        EXPECT_EQ(def.flags & (P_TRANSIENT | P_INVISIBLE), P_TRANSIENT | P_INVISIBLE);
    }
    int transient = 0;
    for (const ParamBlockDesc2* desc : {&CommonPB(), &SimPB(), &RendPB()})
        for (int i = 0; i < desc->Count(); ++i)
            transient += (desc->ParamAt(i).flags & P_TRANSIENT) != 0;
    // The three tables checked above are transient, so a count of three means that no other
    // parameter of these blocks is.
    EXPECT_EQ(transient, 3);
    for (ParamID id : {rendpb::epower_t, rendpb::ecolorx_f, rendpb::dcolory_s, rendpb::transp_v})
        EXPECT_EQ(owner.Rend().Count(id), 0) << id;
    // Growing a table from empty fills the new entry with that parameter's own default: 0 for the
    // x value and mid grey for the colour.
    ASSERT_TRUE(owner.Rend().SetCount(rendpb::dcolorx_t, 1));
    ASSERT_TRUE(owner.Rend().SetCount(rendpb::dcolory_t, 1));
    EXPECT_EQ(owner.Rend().GetFloat(rendpb::dcolorx_t, 0, 0), 0.0f);
    EXPECT_EQ(owner.Rend().GetPoint3(rendpb::dcolory_t, 0, 0), Point3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(owner.Sim().Count(simpb::ielist_new), 0);
    EXPECT_EQ(owner.Common().Count(commonpb::ielist), 0);
}

TEST(SimulatorParamBlocksTest, TheBlockStoresValuesOutsideTheirRangeForTheHookToJudge)
{
    TestOwner owner;
    // The declared minimum of xc is 1, yet 0 is accepted and read back unchanged. Code that reads
    // the block cannot rely on the range.
    EXPECT_TRUE(owner.Sim().SetValue(simpb::xc, 0, 0));
    EXPECT_EQ(owner.Sim().GetInt(simpb::xc), 0);
    EXPECT_TRUE(owner.Rend().SetValue(rendpb::smoketransp, 0, 1.0f));
    EXPECT_EQ(owner.Rend().GetFloat(rendpb::smoketransp), 1.0f);
    EXPECT_EQ(Def(RendPB(), L"smoketransp").rangeMax, 0.9999f) << "the control stops short of 1";
}

TEST(SimulatorParamBlocksTest, TheDefaultScriptIsTheTextByteForByte)
{
    std::string want = ReadFile(SIMULATOR_TEST_DATA "/default_script.ms");
    ASSERT_FALSE(want.empty());
    // The script is compared as UTF-8 with the data file, so a change to either one has to be made
    // in both.
    EXPECT_EQ(WideToUtf8(kDefaultSimulationScript), want);
    EXPECT_EQ(std::string(want).find('\r'), std::string::npos);
    // The tab and the blank before the newline belong to the text; an editor that strips trailing
    // blanks would break the match.
    EXPECT_NE(want.find("\tfor z=0 to zc do \n"), std::string::npos);
    TestOwner owner;
    EXPECT_EQ(owner.Sim().GetStr(simpb::script), std::wstring(kDefaultSimulationScript));
}

TEST(SimulatorParamBlocksTest, TheDefaultScriptDefinesTheFourCallbacksWhichRun)
{
    // The host is shared by the whole process. Without clearing, functions left by an earlier run
    // could satisfy HasFunction, and the count of texts below would be off.
    ScriptHost::Get().Clear();
    ASSERT_TRUE(ExecuteMAXScriptScript(kDefaultSimulationScript, true));
    for (const wchar_t* name : {L"OnSimulationBegin", L"OnSimulationStep", L"OnSimulationEnd", L"OnNewFrame"}) {
        ASSERT_TRUE(ScriptHost::Get().HasFunction(name)) << WideToUtf8(name);
        // A callback is called by running its name followed by brackets as a script of its own.
        EXPECT_TRUE(ExecuteMAXScriptScript((std::wstring(name) + L"()").c_str(), true)) << WideToUtf8(name);
    }
    // One text defines the callbacks and four more call them, which makes five.
    EXPECT_EQ(ScriptHost::Get().Texts().size(), 5u);
    EXPECT_TRUE(ScriptHost::Get().Listener().empty());
    ScriptHost::Get().Clear();
}

TEST(SimulatorParamBlocksTest, TrackNamesAndListItemsAreStringResources)
{
    const ParamDef& xBound = Def(SimPB(), L"x_bound");
    std::vector<std::wstring> items;
    // The list items are held as string ids, so their captions come from the same lookup as the
    // track names.
    for (int id : xBound.ui.itemIds)
        items.push_back(SimulatorString(id));
    EXPECT_EQ(items, (std::vector<std::wstring>{L"Open", L"Jammed (-)", L"Jammed (+)", L"Jammed both", L"Wrap"}));
    EXPECT_STREQ(SimulatorString(Def(SimPB(), L"xc").localNameId), L"Grid X Cells");
    // The double blank is part of the resource string.
    EXPECT_STREQ(SimulatorString(Def(SimPB(), L"spshrink").localNameId), L"Splash down  variation");
    // Ids without a string give null and not an empty string, so callers have to check before
    // using the result.
    EXPECT_EQ(SimulatorString(0), nullptr);
    EXPECT_EQ(SimulatorString(100000), nullptr);
}

// The channel accessors.

TEST(ChannelAccessorTest, InstancesHoldTheirNumbersAndChains)
{
    struct Row {
        int number;
        int selector, shown, base, first, last, block;
        PBAccessor* next;
    };
    // Rows 2 and 3 differ only in what follows them: 2 ends the chain, 3 goes on to the hook. Rows
    // 4 and 5 share a selector but serve different shown values, and 5 hands on to 4 so that one
    // set of the selector updates both.
    const Row rows[] = {
        {1, 55, 56, 290, 0, 4, 0, nullptr},
        {2, 6, 7, 349, 1, 4, 1, nullptr},
        {3, 6, 7, 349, 1, 4, 1, &CBaseComponent::nrc},
        {4, 268, 270, 252, 0, 3, 0, nullptr},
        {5, 268, 269, 256, 0, 3, 0, ChannelAccessor(4)},
    };
    for (const Row& r : rows) {
        const CSimulator::MCAccessor& mc = *ChannelAccessor(r.number);
        EXPECT_EQ(mc.selectorId, r.selector) << r.number;
        EXPECT_EQ(mc.shownId, r.shown) << r.number;
        EXPECT_EQ(mc.baseId, r.base) << r.number;
        EXPECT_EQ(mc.firstIndex, r.first) << r.number;
        EXPECT_EQ(mc.lastIndex, r.last) << r.number;
        EXPECT_EQ(mc.blockIndex, r.block) << r.number;
        EXPECT_EQ(mc.next, r.next) << r.number;
    }
    // Numbers run from 1 to 5; one step outside on either side gives null.
    EXPECT_EQ(ChannelAccessor(0), nullptr);
    EXPECT_EQ(ChannelAccessor(6), nullptr);
}

TEST(ChannelAccessorTest, WhileAdaptiveIsDisabledNothingIsAssigned)
{
    TestOwner owner;
    IParamBlock2& sim = owner.Sim();
    // Adaptive starts at 0, which is list index 0 and lies before the first index, 1, of accessors
    // 2 and 3. The threshold is stored, but no hidden value receives it.
    sim.SetValue(simpb::grid_treshold, 0, 5.0f);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 5.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_t), 1000.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_s), 0.1f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_v), 20.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_fl), 0.1f);
    // Setting the selector to 0 loads nothing either, so the shown 5 stays.
    sim.SetValue(simpb::adaptive, 0, 0);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 5.0f);
}

TEST(ChannelAccessorTest, TheThresholdGoesToTheHiddenValueOfThePickedChannelAlone)
{
    TestOwner owner;
    IParamBlock2& sim = owner.Sim();
    // Setting the selector copies the picked channel's hidden value into the shown one, here 0.1
    // from adapt_s.
    sim.SetValue(simpb::adaptive, 0, 2);
    EXPECT_EQ(sim.GetInt(simpb::adaptive), 2);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 0.1f) << "shows the smoke threshold";
    // The copy now runs the other way: the shown value is written through to the picked channel,
    // and the other three keep their defaults.
    sim.SetValue(simpb::grid_treshold, 0, 0.25f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_s), 0.25f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_t), 1000.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_v), 20.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_fl), 0.1f);
    // The value 10 is looked up in the list and found at index 4, the last index the accessor
    // covers. Using the value itself as the index would miss the channel.
    sim.SetValue(simpb::adaptive, 0, 10);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 0.1f) << "fuel, list index 4";
    // The 0.25 set earlier comes back, so switching channels loses no edits.
    sim.SetValue(simpb::adaptive, 0, 2);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 0.25f);
}

TEST(ChannelAccessorTest, AHiddenValueSetDirectlyShowsOnlyOnceTheSelectorIsSetAgain)
{
    TestOwner owner;
    IParamBlock2& sim = owner.Sim();
    sim.SetValue(simpb::adaptive, 0, 1);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 1000.0f);
    // Writing the hidden value directly does not refresh the shown one, which keeps 1000 until the
    // selector is set.
    sim.SetValue(simpb::adapt_t, 0, 700.0f);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 1000.0f);
    // The selector is set to the value it already has, and that must still reload. Skipping
    // unchanged values would leave the shown threshold stale.
    sim.SetValue(simpb::adaptive, 0, 1);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 700.0f);
}

TEST(ChannelAccessorTest, AnUnlistedSelectorValueAssignsNothing)
{
    TestOwner owner;
    IParamBlock2& sim = owner.Sim();
    // 7 is not among the listed values 0, 1, 2, 3 and 10, so it has no index: nothing is loaded
    // now and nothing is written through below.
    sim.SetValue(simpb::adaptive, 0, 7);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 1000.0f);
    sim.SetValue(simpb::grid_treshold, 0, 3.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_t), 1000.0f);
    EXPECT_EQ(sim.GetFloat(simpb::adapt_fl), 0.1f);
}

TEST(ChannelAccessorTest, TheSmoothingChannelRunsMC5ThenMC4)
{
    TestOwner owner;
    IParamBlock2& rend = owner.Rend();
    // These hidden values are set while another channel is picked, so the shown pair is not
    // affected yet.
    rend.SetValue(rendpb::smoothuvw, 0, Point3(1, 2, 3));
    rend.SetValue(rendpb::enablesmoothuvw, 0, 1);
    // One set of the selector loads both the point and the enable flag, because accessor 5 fills
    // one and hands on to accessor 4 for the other.
    rend.SetValue(rendpb::sm_ch, 0, 101);
    EXPECT_EQ(rend.GetPoint3(rendpb::smoothprm_face), Point3(1, 2, 3));
    EXPECT_EQ(rend.GetInt(rendpb::smoothenable_face), 1);
    rend.SetValue(rendpb::smoothprm_face, 0, Point3(4, 5, 6));
    rend.SetValue(rendpb::smoothenable_face, 0, 0);
    EXPECT_EQ(rend.GetPoint3(rendpb::smoothuvw), Point3(4, 5, 6));
    EXPECT_EQ(rend.GetInt(rendpb::enablesmoothuvw), 0);
    EXPECT_EQ(rend.GetPoint3(rendpb::smoothtemp), Point3(0, 0.5f, 0.1f));
    // Picking another channel loads its defaults into the shown pair. The edited values must stay
    // behind in smoothuvw.
    rend.SetValue(rendpb::sm_ch, 0, 10);
    EXPECT_EQ(rend.GetPoint3(rendpb::smoothprm_face), Point3(0, 0.5f, 0.1f));
    EXPECT_EQ(rend.GetInt(rendpb::smoothenable_face), 0);
    EXPECT_EQ(rend.GetPoint3(rendpb::smoothuvw), Point3(4, 5, 6));
}

TEST(ChannelAccessorTest, TheSurfaceLevelFollowsItsChannelWithoutAHook)
{
    TestOwner owner;
    IParamBlock2& rend = owner.Rend();
    rend.SetValue(rendpb::sarg, 0, 0);
    EXPECT_EQ(rend.GetFloat(rendpb::surflevel), 0.5f) << "the texture's level";
    rend.SetValue(rendpb::surflevel, 0, 0.75f);
    EXPECT_EQ(rend.GetFloat(rendpb::surflevel_m), 0.75f);
    rend.SetValue(rendpb::sarg, 0, 3);
    EXPECT_EQ(rend.GetFloat(rendpb::surflevel), 20.0f);
    // This accessor has no successor, so neither the selector nor the level reaches the hook. Code
    // that must react to them cannot depend on it.
    EXPECT_TRUE(owner.hookCalls.empty());
}

TEST(ChannelAccessorTest, ASetOfAdaptiveReachesTheHookThroughMC3AndNRC)
{
    TestOwner owner;
    owner.Sim().SetValue(simpb::adaptive, 0, 3);
    // The accessor also sets the shown threshold on the way, yet one call is recorded, since a set
    // of the threshold does not reach the hook.
    ASSERT_EQ(owner.hookCalls.size(), 1u);
    EXPECT_EQ(owner.hookCalls[0].first, simpb::adaptive);
    EXPECT_EQ(owner.hookCalls[0].second, &owner.Sim());
    owner.hookCalls.clear();
    owner.Sim().SetValue(simpb::grid_treshold, 0, 1.0f);
    EXPECT_TRUE(owner.hookCalls.empty()) << "MC2 hands on to nothing";
    owner.Sim().SetValue(simpb::xc, 0, 40);
    ASSERT_EQ(owner.hookCalls.size(), 1u);
    EXPECT_EQ(owner.hookCalls[0].first, simpb::xc);
}

TEST(ChannelAccessorTest, UndoTakesBackTheShownAndTheHiddenValue)
{
    TestOwner owner;
    IParamBlock2& sim = owner.Sim();
    // The channel is picked before the hold begins, so Undo takes back the threshold and leaves
    // the selection alone.
    sim.SetValue(simpb::adaptive, 0, 1);
    theHold.Begin();
    // This single call changes two parameters, the shown and the hidden one; both changes have to
    // land in the same hold for Undo to restore them together.
    sim.SetValue(simpb::grid_treshold, 0, 42.0f);
    theHold.Accept("Kindralis threshold");
    EXPECT_EQ(sim.GetFloat(simpb::adapt_t), 42.0f);
    theHold.Undo();
    EXPECT_EQ(sim.GetFloat(simpb::adapt_t), 1000.0f);
    EXPECT_EQ(sim.GetFloat(simpb::grid_treshold), 1000.0f);
}

TEST(ChannelAccessorTest, AnOwnerWithoutTheBlockOnlyHandsOn)
{
    CSimulator::MCAccessor& mc3 = *ChannelAccessor(3);
    PB2Value value = PB2Value::Int(2);
    // There is no owner and so no result to check; the call passes by returning.
    mc3.Set(value, nullptr, simpb::adaptive, 0, 0);
    TestOwner owner;
    // Set is called directly here, without a SetValue on the block, and the chain must still reach
    // the hook once.
    mc3.Set(value, &owner, simpb::adaptive, 0, 0);
    EXPECT_EQ(owner.hookCalls.size(), 1u);
}

}  // namespace
