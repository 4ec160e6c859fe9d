/*
 * Pins down what the library tells its host: its name, the descriptors with their order, type ids
 * and table sizes, and the interfaces they claim. It then creates a plug-in from each descriptor
 * and checks that the interface pointers lead back to the same object, also where the plug-in base
 * is not at the object's start. The tests share one table in registration order, and the type ids
 * are matched to it by index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standalone/library/LibDesc.h"
#include "standalone/library/tests/LibraryTestSupport.h"
#include "standalone/objectmodel/GlimraPlugin.h"

namespace {

using GlimraUtils::InterfaceId;
namespace Ids = GlimraUtils::InterfaceIds;

// The descriptors in the order of their registration, with their table sizes.
const std::vector<std::pair<std::string, size_t>> kRegistered = {
    {"KindralisSimGeom", 1}, {"KindralisSimMesh", 2},  {"KindralisTex", 36},    {"KindralisOceanTex", 42},
    {"KindralisCache", 22},  {"KindralisSim", 133},    {"KindralisFoam", 64},   {"KindralisPGroup", 6},
    {"KindralisSimVol", 1},  {"KindralisTexAlpha", 3},
};

// Collects names and ends the enumeration by returning 0 once `stopAt` names are in. The default
// of -1 never equals a size, so everything is visited.
class Recorder final : public GlimraUtils::EnumDescriptorsCallback {
public:
    explicit Recorder(int stopAt = -1) : stopAt(stopAt) {}
    int onDescriptor(GlimraUtils::GlimraPluginDesc* d) override
    {
        names.push_back(d->pluginName());
        return int(names.size()) == stopAt ? 0 : 1;
    }
    int stopAt;
    std::vector<std::string> names;
};

TEST(LibDesc, NamesAndDescription)
{
    EXPECT_STREQ(Kindral::TheLibDesc().libraryName(), "Kindralis");
    EXPECT_STREQ(Kindral::TheLibDesc().libraryDescription(), "Kindralis plugin for Glimra");
}

TEST(LibDesc, EnumeratesInReverseOfRegistration)
{
    // Without a callback the call still gives the number of descriptors.
    EXPECT_EQ(Kindral::TheLibDesc().enumDescriptors(nullptr), 10);
    Recorder all;
    EXPECT_EQ(Kindral::TheLibDesc().enumDescriptors(&all), 10);
    ASSERT_EQ(all.names.size(), kRegistered.size());
    // The last registered comes first: entry 0, "KindralisSimGeom", is expected at names[9].
    for (size_t i = 0; i < kRegistered.size(); ++i)
        EXPECT_EQ(all.names[kRegistered.size() - 1 - i], kRegistered[i].first);
    Recorder first(1);
    // The descriptor at which the callback stops is counted too, so stopping at the first gives 1
    // and not 0.
    EXPECT_EQ(Kindral::TheLibDesc().enumDescriptors(&first), 1);
    EXPECT_EQ(first.names, std::vector<std::string>{"KindralisTexAlpha"});
    Recorder three(3);
    EXPECT_EQ(Kindral::TheLibDesc().enumDescriptors(&three), 3);
}

TEST(LibDesc, TypeIdsAndTableSizes)
{
    // Same order as kRegistered; a new entry there needs its id at the same place here.
    const uint64_t ids[] = {2011022301, 2013040101, 2011022302, 2013061302, 2011022305,
                            2011022303, 2011093001, 2011093002, 2011022304, 2011112402};
    for (size_t i = 0; i < kRegistered.size(); ++i) {
        Kindral::KindralPluginDesc* d = kindraltest::DescriptorNamed(kRegistered[i].first);
        ASSERT_NE(d, nullptr) << kRegistered[i].first;
        EXPECT_EQ(d->pluginTypeId(), ids[i]) << kRegistered[i].first;
        EXPECT_EQ(d->table().rows().size(), kRegistered[i].second) << kRegistered[i].first;
    }
}

TEST(LibDesc, SupportedInterfaces)
{
    struct Case {
        const char* name;
        InterfaceId own;
    };
    const Case cases[] = {
        {"KindralisSimGeom", Ids::kStaticGeomSource}, {"KindralisSimMesh", Ids::kStaticGeomSource},
        {"KindralisTex", Ids::kTexture},              {"KindralisOceanTex", Ids::kTexture},
        {"KindralisCache", Ids::kKindralSimulator},   {"KindralisSim", Ids::kKindralSimulator},
        {"KindralisFoam", Ids::kKindralSimulator},    {"KindralisPGroup", Ids::kKindralSimulator},
        {"KindralisSimVol", Ids::kRenderSettings},    {"KindralisTexAlpha", Ids::kTexture},
    };
    // None of the descriptors has kVolumetric as its own. Its low 32 bits are tried as well,
    // because the ids are wider than that and must be compared in full.
    const InterfaceId others[] = {Ids::kStaticGeomSource, Ids::kTexture, Ids::kKindralSimulator,
                                  Ids::kRenderSettings,   Ids::kVolumetric, Ids::kVolumetric & 0xFFFFFFFFu,
                                  0};
    for (const Case& c : cases) {
        Kindral::KindralPluginDesc* d = kindraltest::DescriptorNamed(c.name);
        EXPECT_EQ(d->supportsInterface(Ids::kGlimraPlugin), 1) << c.name;
        for (InterfaceId id : others)
            EXPECT_EQ(d->supportsInterface(id), id == c.own ? 1 : 0) << c.name << " " << id;
    }
}

// Every plug-in is made and freed by its descriptor (leaks show under
// ASan), and its plug-in part leads back to the object.
TEST(LibDesc, CreatesAndDeletesEveryPlugin)
{
    for (const auto& [name, rows] : kRegistered) {
        Kindral::KindralPluginDesc* d = kindraltest::DescriptorNamed(name);
        GlimraUtils::GlimraPlugin* plugin = d->createPlugin();
        ASSERT_NE(plugin, nullptr) << name;
        PluginBase* object = plugin;
        PluginInterface* part = object->getInterface(Ids::kGlimraPlugin);
        ASSERT_NE(part, nullptr) << name;
        EXPECT_EQ(part->getPlugin(), object) << name;
        EXPECT_EQ(plugin->getPluginDesc(), d) << name;
        // dynamic_cast to void* gives the start of the whole object, static_cast the address of
        // the GlimraPlugin part. They differ for "KindralisTexAlpha" alone, which has another base
        // in front, so a GlimraPlugin pointer to it must not be reinterpreted as the object's
        // address.
        const bool startsObject = dynamic_cast<void*>(plugin) == static_cast<void*>(plugin);
        EXPECT_EQ(startsObject, name != "KindralisTexAlpha") << name;
        d->deletePlugin(plugin);
    }
    // Deleting null has to be accepted, as with the delete operator.
    kindraltest::DescriptorNamed("KindralisCache")->deletePlugin(nullptr);
}

TEST(LibDesc, TexAlphaAnswersTextureFromItsFirstBase)
{
    Kindral::KindralPluginDesc* d = kindraltest::DescriptorNamed("KindralisTexAlpha");
    GlimraUtils::GlimraPlugin* plugin = d->createPlugin();
    PluginBase* object = plugin;
    PluginInterface* texture = object->getInterface(Ids::kTexture);
    ASSERT_NE(texture, nullptr);
    // The texture part sits at the very start of the object, ahead of the plug-in part. getPlugin
    // must therefore convert back to the PluginBase pointer, which the next check compares.
    EXPECT_EQ(static_cast<void*>(texture), dynamic_cast<void*>(plugin));
    EXPECT_EQ(texture->getPlugin(), object);
    d->deletePlugin(plugin);
}

}  // namespace
