// Scenes of every earlier format load converted: the conversion of each
// format step, and a saved scene of an old version opened through the host.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "max/objects/FuelSource.h"
#include "max/objects/Mapper.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

namespace fs = std::filesystem;

class Grey : public Texmap {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x10); }
    AColor EvalColor(ShadeContext&) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
};

// Geometry a source may emit from.
class Solid : public Object {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x11); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int CanConvertToType(Class_ID id) override { return id == triObjectClassID ? 1 : 0; }
};

// The cases of the table read the scene through these, so they are public.
class PostLoadConvertTest : public SimulatorFixture {
public:
    // The base fixture has to be set up first, since the class directory and NewSimulator both
    // work on the host it prepares.
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        ClassDirectory& classes = core().GetClassDirectory();
        // A descriptor is added only if the directory does not hold its class yet, so a class
        // registered earlier is not entered twice.
        for (int index : {1, 11})
            if (!classes.FindClass(ClassDescriptorAt(index)->SuperClassID(), ClassDescriptorAt(index)->ClassID()))
                classes.AddClass(ClassDescriptorAt(index));
        // NewSimulator also hands back the simulator's node through the pointer, so both members
        // are replaced together.
        simulator = NewSimulator(L"Fire", &node);
    }

    // The mappers of the scene, in the order of their nodes.
    std::vector<IParamBlock2*> Mappers() const
    {
        // Only direct children of the root are looked at, and nodes whose object is no Mapper are
        // passed over. The blocks still belong to their mappers, so the pointers hold only until
        // the scene is reset.
        std::vector<IParamBlock2*> found;
        INode* root = core().GetRootNode();
        for (int i = 0; i < root->NumberOfChildren(); ++i)
            if (auto* mapper = dynamic_cast<Mapper*>(root->GetChildNode(i)->GetObjectRef()))
                found.push_back(mapper->GetParamBlock(0));
        return found;
    }
    // Taking the texts also empties the record. A case that expects a message must therefore
    // collect it itself, before the loop's closing check that none is left.
    static std::vector<std::string> Messages()
    {
        std::vector<std::string> texts;
        for (const auto& shown : MessageBoxes::TakeShown())
            texts.push_back(shown.text);
        return texts;
    }
    // These accessors follow the simulator pointer at each call, so after a scene reset they may
    // be used only once a new simulator is assigned.
    IParamBlock2& Sim() { return *simulator->SimPB(); }
    IParamBlock2& Rend() { return *simulator->RendPB(); }
    IParamBlock2& Common() { return *simulator->CommonPB(); }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
};

// Each case writes values as an old format meant them, stamps that format's number on the
// simulator, converts it in place and reads the result back.
TEST_F(PostLoadConvertTest, EachFormatStepGivesTheCurrentMeaning)
{
    struct Case {
        const char* what;
        int version;
        // Both functions get the fixture as a parameter because the table is built without
        // capturing it. The first writes the old values, the second checks the converted ones.
        std::function<void(PostLoadConvertTest&)> before, after;
    };
    const Case cases[] = {
        {"variations become relative", 0,
         [](auto& t) {
             t.Sim().SetValue(simpb::fsize, 0, 0.3f);
             t.Sim().SetValue(simpb::fsizevar, 0, 3.0f);
             t.Sim().SetValue(simpb::spsize, 0, 0.0f);
             t.Sim().SetValue(simpb::spsizevar, 0, 2.0f);
         },
         [](auto& t) {
             // The absolute variation is divided by its size: 3.0 / 0.3 = 10. The tolerance covers
             // 0.3 having no exact float.
             EXPECT_NEAR(t.Sim().GetFloat(simpb::fsizevar, 0), 10.0f, 1e-4f);
             EXPECT_EQ(t.Sim().GetFloat(simpb::spsizevar, 0), 2.0f) << "a size of 0 keeps the variation";
             // The setup leaves this value alone, so 1 is what a converted scene of version 0 ends
             // up with.
             EXPECT_EQ(t.Sim().GetFloat(simpb::lqsharpness, 0), 1.0f);
         }},
        {"sizes follow the cells", 6,
         [](auto& t) {
             const int cells[3] = {100, 50, 20};
             t.Sim().SetValue(simpb::cellsz, 0, 2.0f);
             // Adding the axis to xc relies on the three cell count ids being consecutive.
             for (int a = 0; a < 3; ++a)
                 t.Sim().SetValue(simpb::xc + a, 0, cells[a]);
         },
         [](auto& t) {
             // Each size is the cell count times the cell size of 2: 100, 50 and 20 cells become
             // 200, 100 and 40.
             const float sizes[3] = {200, 100, 40};
             for (int a = 0; a < 3; ++a) {
                 EXPECT_NEAR(t.Sim().GetFloat(simpb::boxsz, 0, a), sizes[a], 1e-3f) << a;
                 EXPECT_EQ(t.Sim().GetFloat(simpb::boxszlimneg, 0, a), 0.0f) << a;
                 EXPECT_EQ(t.Sim().GetFloat(simpb::boxszlimpos, 0, a), 0.0f) << a;
             }
         }},
        {"a meshed ocean", 3,
         [](auto& t) {
             t.Rend().SetValue(rendpb::mesher, 0, 1);
             t.Rend().SetValue(rendpb::ocean, 0, 1);
             t.Sim().SetValue(simpb::strongsurf, 0, 1);
         },
         [](auto& t) {
             // The separate mesher and ocean switches merge into the single render mode 2.
             EXPECT_EQ(t.Rend().GetInt(rendpb::rendmode, 0), 2);
             EXPECT_EQ(t.Sim().GetInt(simpb::strongsurf, 0), 1) << "set after version 2";
             // Reading the question here also removes it, otherwise the loop's final check would
             // fail.
             EXPECT_EQ(t.Messages().size(), 1u) << "the ocean's question about its geometry";
         }},
        {"a heat haze", 3,
         [](auto& t) {
             t.Rend().SetValue(rendpb::geommode, 0, 1);
             t.Rend().SetValue(rendpb::heathaze, 0, 1);
         },
         [](auto& t) { EXPECT_EQ(t.Rend().GetInt(rendpb::rendmode, 0), 5); }},
        {"interaction settings move", 4,
         [](auto& t) {
             // The old settings are written to the common block and are expected in the simulation
             // block under the ids ending in _new.
             t.Common().SetValue(commonpb::iemode, 0, 1);
             t.Common().SetValue(commonpb::exclhidden, 0, 1);
             t.Common().Append(commonpb::ielist, t.core().CreateObjectNode(nullptr, L"Wall"));
         },
         [](auto& t) {
             EXPECT_EQ(t.Sim().GetInt(simpb::iemode_new, 0), 1);
             EXPECT_EQ(t.Sim().GetInt(simpb::exclhidden_new, 0), 1);
             // This stops the case if the list did not move, so that entry 0 is read only when it
             // exists.
             ASSERT_EQ(t.Sim().Count(simpb::ielist_new), 1);
             EXPECT_EQ(t.Sim().GetINode(simpb::ielist_new, 0, 0), t.core().GetINodeByName(L"Wall"));
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty scene. The simulator and node of the previous round go
        // with it, so both have to be made anew before the setup runs.
        core().ResetScene();
        simulator = NewSimulator(L"Fire", &node);
        c.before(*this);
        // The version has to be set before converting, as it decides which steps apply. A scene at
        // 3 keeps its strongsurf value, for example, because the step concerning it belongs to
        // earlier versions.
        simulator->formatVersion = c.version;
        simulator->PostLoadConvert();
        // The trace lives until the end of the round, so it names the case in failures from the
        // checks inside the lambda and from the message check below.
        SCOPED_TRACE(c.what);
        c.after(*this);
        // No case may leave an unexpected message, and taking them here lets the next case start
        // with an empty record.
        EXPECT_EQ(Messages(), std::vector<std::string>());
    }
}

TEST_F(PostLoadConvertTest, MapsBecomeMappersWithAFiniteInfluence)
{
    // Blocks refer to maps without owning them.
    Grey maps[3];
    Sim().SetValue(simpb::sm_map, 0, static_cast<Texmap*>(&maps[0]));
    Sim().SetValue(simpb::attr_sm, 0, 0.5f);
    Sim().SetValue(simpb::t_map, 0, static_cast<Texmap*>(&maps[1]));
    Sim().SetValue(simpb::attr_t, 0, 1.0f);
    Sim().SetValue(simpb::uvw_map, 0, static_cast<Texmap*>(&maps[2]));
    Sim().SetValue(simpb::init_uvw, 0, 1);
    // With the current version no format step is due, yet the maps are converted all the same:
    // this part does not depend on the version.
    simulator->formatVersion = CSimulator::kFormatVersion;
    simulator->PostLoadConvert();
    const std::vector<IParamBlock2*> mappers = Mappers();
    ASSERT_EQ(mappers.size(), 3u);
    // Rows follow the mappers' nodes, not the order of the assignments above. The attr value 0.5
    // gives 2.885, numerically 2 / ln 2. The value 1.0 gives 0, where a division by ln 1 would not
    // be finite.
    const struct {
        int channel;
        float influence;
        int init;
    } expected[] = {{1, 0.0f, 0}, {2, 2.885f, 0}, {101, 0.0f, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mappers[i]->GetInt(Mapper::channelParam, 0), expected[i].channel) << i;
        EXPECT_NEAR(mappers[i]->GetFloat(Mapper::influence, 0), expected[i].influence, 5e-4f) << i;
        EXPECT_EQ(mappers[i]->GetInt(Mapper::init, 0), expected[i].init) << i;
        EXPECT_NE(mappers[i]->GetTexmap(Mapper::mapParam, 0), nullptr) << i;
    }
    // Once a mapper holds the map, the simulator's own slot must be empty. The v_map slot was
    // never filled and has to stay so.
    for (ParamID slot : {simpb::t_map, simpb::sm_map, simpb::v_map, simpb::uvw_map})
        EXPECT_EQ(Sim().GetTexmap(slot, 0), nullptr);
    // The mappers still point at the local maps, so the scene has to let go of them before the
    // array leaves scope.
    core().ResetScene();
}

TEST_F(PostLoadConvertTest, AnOldEmissionCurveIsResampledOverItsWidenedRange)
{
    Rend().SetValue(rendpb::earg, 0, 1);
    Rend().SetCount(rendpb::epower_t, 9);
    // Three entries make one key: incoming handle, key, outgoing handle. The first key gives x =
    // 999, 1000 and 1001, and the others sit at 2000 and 3000.
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            Rend().SetValue(rendpb::epower_t, 0, Point3(1000.0f * float(k + 1) + float(p - 1), 1.0f, 0), 3 * k + p);
    simulator->formatVersion = 5;
    simulator->PostLoadConvert();
    // Twenty keys of three entries each.
    ASSERT_EQ(Rend().Count(rendpb::epower_t), 60);
    for (int k : {0, 1, 19}) {
        const Point3 in = Rend().GetPoint3(rendpb::epower_t, 0, 3 * k);
        const Point3 key = Rend().GetPoint3(rendpb::epower_t, 0, 3 * k + 1);
        const Point3 out = Rend().GetPoint3(rendpb::epower_t, 0, 3 * k + 2);
        // The range 1000 to 3000 grows by 100 at each end to 900 to 3100, and 2200 / 20 = 110 per
        // key. Key 0 is at 900, key 1 at 1010 and the last at 2990, one step short of the end.
        EXPECT_NEAR(key.x, 900.0f + 110.0f * float(k), 1e-2f) << k;
        // Handles lie a quarter of the step from their key: 110 / 4 = 27.5.
        EXPECT_NEAR(key.x - in.x, 27.5f, 1e-3f) << k;
        EXPECT_NEAR(out.x - key.x, 27.5f, 1e-3f) << k;
        // The first key lies below the old curve's start, so its height has to be extrapolated.
        // Only its being finite is required.
        EXPECT_TRUE(std::isfinite(key.y)) << k;
    }
}

TEST_F(PostLoadConvertTest, SourceGeometryTurnsNonSolidAndInstancingIsReportedOnce)
{
    // Included, the source is listed and its emitter joins it; excluded, the
    // emitter is listed and leaves the list.
    for (int excluding : {0, 1}) {
        core().ResetScene();
        simulator = NewSimulator(L"Fire", &node);
        INode* emitter = core().CreateObjectNode(new Solid, L"Emitter");
        auto* source = new CFuelSource(false);
        INode* sourceNode = core().CreateObjectNode(source, L"Source");
        // The list needs its entry before a node can be stored at index 0.
        source->GetParamBlock(0)->SetCount(CFuelSource::sources, 1);
        source->GetParamBlock(0)->SetValue(CFuelSource::sources, 0, emitter, 0);
        Sim().SetValue(simpb::iemode_new, 0, excluding);
        Sim().Append(simpb::ielist_new, excluding ? emitter : sourceNode);
        // A second node on the same simulator object is what makes it instanced and brings up the
        // first message.
        core().CreateObjectNode(simulator, L"Fire copy");
        simulator->formatVersion = 5;
        simulator->PostLoadConvert();
        // Starting from true shows that the property was really written as false, and not merely
        // left unread.
        bool solid = true;
        EXPECT_TRUE(emitter->GetUserPropBool("KVQ_Solid", solid));
        EXPECT_FALSE(solid);
        std::vector<INode*> listed;
        for (int k = 0; k < Sim().Count(simpb::ielist_new); ++k)
            listed.push_back(Sim().GetINode(simpb::ielist_new, 0, k));
        const std::vector<INode*> expected =
            excluding ? std::vector<INode*>() : std::vector<INode*>({sourceNode, emitter});
        EXPECT_EQ(listed, expected);
        // Comparing the whole list fixes the order, instancing before non-solid objects, and that
        // each is reported once although the simulator has two nodes.
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "Multiple instancing is no longer supported!\nTry to make unique the instanced "
                                  "simulators and to save/reload the scene",
                                  "Converted from an old Kindral format.\nThe following objects were set in "
                                  "non-solid mode:\nEmitter"}));
    }
}

// The simulator's version chunk, 6, followed by its revision chunk.
const unsigned char kVersionChunks[] = {1, 0, 8, 0, 0, 0, 6, 0, 0, 0, 2, 0, 8, 0, 0, 0, 0xBE, 0x5F, 0, 0};

TEST_F(PostLoadConvertTest, AnOldSceneOpensConvertedAndSavesAsCurrent)
{
    // These are values in the oldest meaning, written without converting, so the file holds them
    // as they are under the current version number.
    Sim().SetValue(simpb::fsize, 0, 0.3f);
    Sim().SetValue(simpb::fsizevar, 0, 3.0f);
    const fs::path scene = folder / "old.scn";
    ASSERT_TRUE(core().SaveToFile(scene.string())) << core().LastFileError();
    std::string bytes;
    {
        std::ifstream in(scene, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The range constructor keeps the zero bytes, at which a plain C string would end.
    const std::string chunks(std::begin(kVersionChunks), std::end(kVersionChunks));
    // Searching for both chunks together avoids hitting a stray 6 elsewhere in the file.
    const size_t at = bytes.find(chunks);
    ASSERT_NE(at, std::string::npos);
    // Offset 6 is the low byte of the version number. The three bytes above it are already zero,
    // so the scene now claims version 0.
    bytes[at + 6] = 0;
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(scene, std::ios::binary | std::ios::trunc) << bytes;

    // The first opening converts 3.0 to 10 and saves. The second must leave 10 alone: were the
    // file still marked as old, the division would run again and give about 33.3.
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(core().LoadFromFile(scene.string())) << core().LastFileError();
        CSimulator* loaded = CSimulator::OfNode(core().GetINodeByName(L"Fire"));
        ASSERT_NE(loaded, nullptr);
        EXPECT_NEAR(loaded->SimPB()->GetFloat(simpb::fsizevar, 0), 10.0f, 1e-4f) << opening;
        ASSERT_TRUE(core().SaveToFile(scene.string())) << core().LastFileError();
        EXPECT_EQ(loaded->formatVersion, CSimulator::kFormatVersion);
    }
}

}  // namespace
