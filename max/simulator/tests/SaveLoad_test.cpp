// The three blocks of a simulator saved with the scene and opened again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Utf.h"
#include "foundation/tests/FreshFolder.h"
#include "max/simulator/params/ParamBlocks.h"
#include "max/simulator/tests/TestOwner.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

namespace fs = std::filesystem;

// Saves a scene holding an object with the simulator's three parameter blocks, loads it again and
// compares. The class description here lets the loader create the owner object by its class id, so
// SetUp registers it before a test can load. BuildScene fills the blocks, Snapshot turns a block
// into text that outlives the scene, and ReadBytes compares files where the written form itself
// matters. The scene and the class directory belong to one shared core, hence the reset before and
// after each test.
class OwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    // A void pointer forgets its type, so the conversion to Animatable comes first: whoever casts
    // it back to that base gets the right address even if the base does not lie at the start of
    // the object.
    void* Create(int) override { return static_cast<Animatable*>(new TestOwner); }
    const wchar_t* ClassName() override { return L"Blocks owner"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x7E570001, 0x7E570002); }
    const wchar_t* Category() override { return L"Tests"; }
};

// Lives as long as the program, since the class directory is handed its address and not a
// temporary.
OwnerDesc ownerDesc;

// Nodes are compared by name because a loaded scene has new node objects at other addresses.
std::string NodeName(INode* node) { return node ? WideToUtf8(node->GetName()) : "null"; }

// Picks the one field of the value that fits the type. Numbers print with the stream's default of
// six significant digits, so smaller differences do not show. A texture map is noted only as
// present or absent.
std::string ValueText(int type, const PB2Value& v)
{
    std::ostringstream out;
    switch (BaseType(type)) {
    case TYPE_FLOAT:
    case TYPE_WORLD: out << v.f; break;
    case TYPE_INT:
    case TYPE_BOOL: out << v.i; break;
    case TYPE_POINT3: out << v.p.x << ',' << v.p.y << ',' << v.p.z; break;
    case TYPE_STRING: out << WideToUtf8(v.s); break;
    case TYPE_INODE: out << NodeName(v.n); break;
    default: out << (v.tm ? "map" : "no map"); break;
    }
    return out.str();
}

// Every value of a block's parameters, by id, at two times; transient ones
// only when asked.
std::string Snapshot(IParamBlock2& block, bool transient)
{
    const ParamBlockDesc2& desc = *block.GetDesc();
    std::ostringstream out;
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.ParamAt(i);
        if ((def.flags & P_TRANSIENT) && !transient)
            continue;
        out << def.id << ':';
        int count = IsTabType(def.type) ? block.Count(def.id) : 1;
        // The size is part of the text, so a table that came back longer or shorter is noticed
        // even where its entries look alike.
        if (IsTabType(def.type))
            out << '[' << count << ']';
        for (int k = 0; k < count; ++k) {
            // Two times are read so that an animated parameter shows both its keys; a constant one
            // prints the same value twice.
            for (TimeValue t : {0, 800}) {
                PB2Value v;
                // Each getter is called whatever the parameter's type is, and ValueText then uses
                // the field that matches.
                v.f = block.GetFloat(def.id, t, k);
                v.i = block.GetInt(def.id, t, k);
                v.p = block.GetPoint3(def.id, t, k);
                v.s = block.GetStr(def.id, t, k);
                v.n = block.GetINode(def.id, t, k);
                v.tm = block.GetTexmap(def.id, t, k);
                out << ' ' << ValueText(def.type, v);
            }
        }
        out << '\n';
    }
    return out.str();
}

// Binary mode keeps the bytes as they are on disk, which the comparison and the patching of a
// count both rely on.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SimulatorSaveLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = testsupport::FreshFolder("simulator_saveload");
        // Has to come before a load, as the loader needs the description to create the saved
        // owner.
        core().GetClassDirectory().AddClass(&ownerDesc);
        core().ResetScene();
    }
    void TearDown() override
    {
        core().ResetScene();
        fs::remove_all(folder_);
    }
    static Interface& core() { return *GetCOREInterface(); }

    // A simulator-like object beside a target node, with values changed in
    // every kind of parameter of its three blocks.
    static TestOwner* BuildScene()
    {
        auto* target = new TestOwner;
        INode* targetNode = core().CreateObjectNode(target, L"Target");
        auto* owner = new TestOwner;
        core().CreateObjectNode(owner, L"Sim001");
        IParamBlock2& sim = owner->Sim();
        IParamBlock2& rend = owner->Rend();
        IParamBlock2& common = owner->Common();
        sim.SetValue(simpb::cellsz, 0, 2.5f);
        sim.SetValue(simpb::xc, 0, 64);
        sim.SetValue(simpb::liquid, 0, 1);
        sim.SetValue(simpb::extgrav, 0, Point3(0, 0, -9.8f));
        sim.SetValue(simpb::simoutput, 0, std::wstring(L"/cache/fire"));
        sim.SetValue(simpb::script, 0, std::wstring(L"fn OnSimulationBegin=(\n\t-- ours\n)\n"));
        sim.SetValue(simpb::gridgizmo, 0, targetNode);
        sim.SetCount(simpb::ielist_new, 2);
        // Only the second entry is set, so the table also carries an empty node entry through the
        // file.
        sim.SetValue(simpb::ielist_new, 0, targetNode, 1);
        // With animate mode on, the two values become keys at 0 and 800. It is switched off at
        // once so that the values after it stay constant.
        SetAnimateMode(true);
        sim.SetValue(simpb::vorticity, 0, 0.1f);
        sim.SetValue(simpb::vorticity, 800, 0.9f);
        SetAnimateMode(false);
        // The table gets its size before its entries are set. They become (0,0,1), (1,1,1) and
        // (2,4,1), and the last of these is checked after loading.
        rend.SetCount(rendpb::epower_t, 3);
        for (int k = 0; k < 3; ++k)
            rend.SetValue(rendpb::epower_t, 0, Point3(float(k), float(k * k), 1), k);
        rend.SetCount(rendpb::ecolorx_s, 2);
        rend.SetValue(rendpb::ecolorx_s, 0, 0.75f, 1);
        rend.SetValue(rendpb::smoothuvw, 0, Point3(1, 2, 3));
        rend.SetValue(rendpb::gizmo, 0, targetNode);
        common.SetValue(commonpb::prv_smoke_color, 0, Point3(0.1f, 0.2f, 0.3f));
        common.SetValue(commonpb::gpu_save_to, 0, 120);
        // These tables are transient: the 7.0 in their last entry must be gone after a load.
        for (ParamID id : {simpb::boxsz, simpb::boxszlimneg, simpb::boxszlimpos})
            sim.SetValue(id, 0, 7.0f, 2);
        return owner;
    }

    fs::path folder_;
};

TEST_F(SimulatorSaveLoadTest, EveryValueComesBackUnderItsIdTablesIncluded)
{
    TestOwner* owner = BuildScene();
    // Kept as text because ResetScene below does away with the blocks it describes.
    std::string before[3];
    for (int r = 0; r < 3; ++r)
        before[r] = Snapshot(*owner->GetParamBlock(r), false);
    // Shows that the snapshot holds what it should before it is trusted: parameter 82 has two
    // entries at two times each, so the empty one prints null twice and the other prints Target
    // twice.
    EXPECT_NE(before[kSimPBRef].find("\n82:[2] null null Target Target\n"), std::string::npos);
    fs::path scene = folder_ / "sim.scene";
    ASSERT_TRUE(core().SaveToFile(scene.string())) << core().LastFileError();
    core().ResetScene();
    ASSERT_TRUE(core().LoadFromFile(scene.string())) << core().LastFileError();
    INode* node = core().GetINodeByName(L"Sim001");
    ASSERT_NE(node, nullptr);
    auto* loaded = dynamic_cast<TestOwner*>(node->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    const ParamBlockDesc2* tables[3] = {&RendPB(), &SimPB(), &CommonPB()};
    for (int r = 0; r < 3; ++r) {
        ASSERT_NE(loaded->GetParamBlock(r), nullptr);
        // Compares addresses: a loaded block must use the program's own description, not an equal
        // copy.
        EXPECT_EQ(loaded->GetParamBlock(r)->GetDesc(), tables[r]);
        EXPECT_EQ(Snapshot(*loaded->GetParamBlock(r), false), before[r]) << "block at reference " << r;
    }
    // The reference must lead to the node in the loaded scene, not merely to one with the same
    // name in print.
    EXPECT_EQ(loaded->Sim().GetINode(simpb::ielist_new, 0, 1), core().GetINodeByName(L"Target"));
    EXPECT_TRUE(loaded->Sim().IsKeyed(simpb::vorticity));
    EXPECT_EQ(loaded->Rend().GetPoint3(rendpb::epower_t, 0, 2), Point3(2, 4, 1));
    // The transient tables are the simulator's to recompute: back at their
    // declared size and zero.
    for (ParamID id : {simpb::boxsz, simpb::boxszlimneg, simpb::boxszlimpos}) {
        EXPECT_EQ(loaded->Sim().Count(id), 3);
        EXPECT_EQ(loaded->Sim().GetFloat(id, 0, 2), 0.0f);
    }
}

TEST_F(SimulatorSaveLoadTest, TransientValuesAreNotWritten)
{
    TestOwner* owner = BuildScene();
    fs::path first = folder_ / "first.scene", second = folder_ / "second.scene";
    ASSERT_TRUE(core().SaveToFile(first.string())) << core().LastFileError();
    for (ParamID id : {simpb::boxsz, simpb::boxszlimneg, simpb::boxszlimpos}) {
        // Changes both the size, from 3 to 5, and a value of each transient table. If either were
        // written, the two files would differ.
        owner->Sim().SetCount(id, 5);
        owner->Sim().SetValue(id, 0, -1.0f, 4);
    }
    ASSERT_TRUE(core().SaveToFile(second.string())) << core().LastFileError();
    EXPECT_EQ(ReadBytes(first), ReadBytes(second));
    // The counter-check: going from 64 to 65 in a saved parameter must show in the bytes, which
    // proves that the comparison above can fail.
    owner->Sim().SetValue(simpb::xc, 0, 65);
    ASSERT_TRUE(core().SaveToFile(second.string())) << core().LastFileError();
    EXPECT_NE(ReadBytes(first), ReadBytes(second)) << "a saved parameter does change the file";
}

TEST_F(SimulatorSaveLoadTest, ATableCountPastItsChunkIsRefusedAndTheOpenSceneStays)
{
    BuildScene();
    fs::path scene = folder_ / "sim.scene";
    ASSERT_TRUE(core().SaveToFile(scene.string())) << core().LastFileError();
    std::string bytes = ReadBytes(scene);
    // epower_t's chunk: its id, its type and its count of 3.
    std::string pattern(10, '\0');
    int16_t id = rendpb::epower_t;
    int32_t type = TYPE_POINT3_TAB;
    uint32_t count = 3;
    std::memcpy(&pattern[0], &id, 2);
    std::memcpy(&pattern[2], &type, 4);
    std::memcpy(&pattern[6], &count, 4);
    size_t at = bytes.find(pattern);
    ASSERT_NE(at, std::string::npos);
    uint32_t huge = 0xFFFFFFFFu;
    // Overwrites the count alone, six bytes into the match. The file keeps its length and its
    // other bytes, so the impossible count is the one thing wrong with it.
    std::memcpy(&bytes[at + 6], &huge, 4);
    fs::path bad = folder_ / "bad.scene";
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before it is loaded.
    std::ofstream(bad, std::ios::binary) << bytes;
    // Unlike the other load test, the scene is not reset first: the refused load has to leave the
    // open nodes as they were.
    int nodes = core().NodeCount();
    EXPECT_FALSE(core().LoadFromFile(bad.string()));
    EXPECT_EQ(core().NodeCount(), nodes);
    ASSERT_NE(core().GetINodeByName(L"Sim001"), nullptr);
}

}  // namespace
