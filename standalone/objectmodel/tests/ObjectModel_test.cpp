/*
 * Checks how plugin objects find their parts by interface id, how they keep their name, and how a
 * descriptor registers with a host. Small final classes fill in the abstract methods so that the
 * base classes' own behaviour can be run. A table of cases puts the plugin kinds through the same
 * lookup checks, and the registration test has its host and parameter list write to one call log,
 * so that their order can be compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standalone/objectmodel/KindBases.h"
#include "standalone/objectmodel/PluginDesc.h"

namespace GlimraUtils {
namespace {

namespace Ids = InterfaceIds;

// A descriptor with fixed answers; setParameterList exists to set the inherited parameterList,
// which registerWith reads.
class TestDesc final : public GlimraPluginDesc {
public:
    uint64_t pluginTypeId() override { return 42; }
    GlimraPlugin* createPlugin() override { return nullptr; }
    void deletePlugin(PluginBase*) override {}
    int supportsInterface(InterfaceId) override { return 0; }
    const char* pluginName() override { return "TestPlugin"; }
    void setParameterList(GlimraParameterListDesc* list) { parameterList = list; }
};

// Adds nothing to the lookup, as do the three classes after it; the inherited constructor takes
// the descriptor.
class Texture final : public GlimraTexture {
public:
    using GlimraTexture::GlimraTexture;
    AColor getTexColor(const GlimraContext&) override { return AColor(); }
    void getTexColorBounds(AColor&, AColor&) override {}
};

class Volumetric final : public GlimraVolumetric {
public:
    using GlimraVolumetric::GlimraVolumetric;
    void shadeSegment(GlimraContext&, double, double) override {}
    float getScatterScale() override { return 1.0f; }
    float getDensityScale() override { return 1.0f; }
};

class GeomSource final : public GlimraStaticGeomSource {
public:
    using GlimraStaticGeomSource::GlimraStaticGeomSource;
    PluginBase* newInstance(const InstanceArguments&) override { return nullptr; }
    void deleteInstance(PluginBase*) override {}
};

class Channel final : public RenderChannelBase {
public:
    using RenderChannelBase::RenderChannelBase;
    const char* getChannelName() override { return "test"; }
    PluginBase* getChannelCallback() override { return nullptr; }
};

// A part that answers whatever id it is given and belongs to no object, to be told apart from a
// class's own parts by address.
class ForeignPart final : public PluginInterface {
public:
    explicit ForeignPart(InterfaceId id) : id(id) {}
    InterfaceId getInterfaceID() const override { return id; }
    PluginBase* getPlugin() override { return nullptr; }

private:
    InterfaceId id;
};

struct KindCase {
    std::string kind;
    // A factory and not an object, so a case gets a fresh plugin with no added parts.
    std::function<std::unique_ptr<GlimraPlugin>(PluginDesc*)> make;
    std::vector<InterfaceId> ownIds;  // in the order the class compares them
    // Runs parallel to ownIds; a null entry means that the part must have no name.
    std::vector<const char*> names;
};

// The captureless lambdas return pointers to the derived classes, which convert to the common base
// pointer. A new kind needs as many names as ids, since the test indexes both lists together.
std::vector<KindCase> KindCases()
{
    return {
        {"GlimraPlugin", [](PluginDesc* d) { return std::make_unique<GlimraPlugin>(d); }, {Ids::kGlimraPlugin},
         {"EXT_GLIMRA_PLUGIN"}},
        {"GlimraTexture", [](PluginDesc* d) { return std::make_unique<Texture>(d); },
         {Ids::kTexture, Ids::kGlimraPlugin}, {"EXT_TEXTURE", "EXT_GLIMRA_PLUGIN"}},
        {"GlimraVolumetric", [](PluginDesc* d) { return std::make_unique<Volumetric>(d); },
         {Ids::kVolumetric, Ids::kGlimraPlugin}, {"EXT_VOLUMETRIC", "EXT_GLIMRA_PLUGIN"}},
        {"GlimraStaticGeomSource", [](PluginDesc* d) { return std::make_unique<GeomSource>(d); },
         {Ids::kStaticGeomSource, Ids::kGlimraPlugin}, {"EXT_STATIC_GEOM_SOURCE", "EXT_GLIMRA_PLUGIN"}},
        {"RenderChannelBase", [](PluginDesc* d) { return std::make_unique<Channel>(d); },
         {Ids::kRenderChannel, Ids::kGlimraPlugin}, {nullptr, "EXT_GLIMRA_PLUGIN"}},
    };
}

TEST(ObjectModel, EachKindAnswersItsOwnPartsThenTheList)
{
    // Declared outside the loop because the plugins point to it.
    TestDesc desc;
    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.kind);
        auto plugin = c.make(&desc);
        for (size_t i = 0; i < c.ownIds.size(); ++i) {
            PluginInterface* part = plugin->getInterface(c.ownIds[i]);
            // The part is used on the next lines, so a null one ends the whole test, later kinds
            // included.
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->getInterfaceID(), c.ownIds[i]);
            EXPECT_EQ(part->getPlugin(), plugin.get()) << "a part finds its object back";
            if (c.names[i])
                EXPECT_STREQ(part->getInterfaceName(), c.names[i]);
            else
                EXPECT_EQ(part->getInterfaceName(), nullptr);
        }
        // A registered part with an id the class answers itself stays hidden;
        // one with a new id is found.
        ForeignPart shadow(c.ownIds[0]), extra(Ids::kSceneModifier);
        plugin->addInterface(&shadow, 0);
        plugin->addInterface(&extra, 0);
        // The class's own ids are compared before the added parts, so shadow cannot replace the
        // built-in answer.
        EXPECT_NE(plugin->getInterface(c.ownIds[0]), &shadow);
        EXPECT_EQ(plugin->getInterface(Ids::kSceneModifier), &extra);
        // An id that is neither built in nor added ends in null.
        EXPECT_EQ(plugin->getInterface(Ids::kKindralSimulator), nullptr);
        EXPECT_EQ(plugin->getPluginDesc(), &desc);
        EXPECT_STREQ(plugin->getPluginTypeName(), "TestPlugin");
    }
}

TEST(ObjectModel, VolumetricIdIsComparedInAllSixtyFourBits)
{
    TestDesc desc;
    Volumetric volumetric(&desc);
    // The id is 32 * 2^32 + 84354064, so it does not fit in 32 bits. A comparison cut to 32 bits
    // would also accept the low half, 84354064, which must find nothing.
    auto* part = dynamic_cast<VolumetricInterface*>(volumetric.getInterface(137523307536ull));
    ASSERT_NE(part, nullptr);
    EXPECT_NE(part->getVolume(), nullptr);
    EXPECT_EQ(volumetric.getInterface(137523307536ull & 0xFFFFFFFFu), nullptr);
}

TEST(ObjectModel, PluginNameIsCopiedAndReplaced)
{
    Plugin plugin;
    EXPECT_EQ(plugin.getPluginName(), nullptr);
    // A plugin made without a descriptor has no type name to give.
    EXPECT_EQ(plugin.getPluginTypeName(), nullptr);
    std::string name = "first";
    plugin.setPluginName(name.c_str());
    // Same length as the old text, so the characters are overwritten in place; a plugin that had
    // kept the pointer would now show them.
    name = "xxxxx";
    EXPECT_STREQ(plugin.getPluginName(), "first");
    plugin.setPluginName("second");
    EXPECT_STREQ(plugin.getPluginName(), "second");
}

// Logs calls in order. Its null answer from unregisterPlugin differs from the descriptor's own
// address, so the caller can tell which of the two it got.
class RecordingHost final : public GlimraPluginHost {
public:
    int registerPlugin(PluginDesc* d) override
    {
        calls.push_back("register");
        last = d;
        return 1;
    }
    PluginDesc* unregisterPlugin(PluginDesc*) override
    {
        calls.push_back("unregister");
        return nullptr;
    }
    std::vector<std::string> calls;
    PluginDesc* last = nullptr;
};

// Writes to the host's log, not one of its own, which makes the order between the two visible.
class RecordingParameters final : public GlimraParameterListDesc {
public:
    explicit RecordingParameters(RecordingHost& host) : host(host) {}
    void registerParameters(GlimraPluginHost*, PluginDesc*) override { host.calls.push_back("parameters"); }
    RecordingHost& host;
};

TEST(ObjectModel, DescriptorRegistersItselfThenItsParameters)
{
    TestDesc desc;
    RecordingHost host;
    RecordingParameters parameters(host);
    // A null host is allowed: registering does nothing, and unregistering hands back the
    // descriptor itself.
    desc.registerWith(nullptr);
    EXPECT_EQ(desc.unregisterFrom(nullptr), &desc);
    desc.registerWith(&host);
    desc.setParameterList(&parameters);
    desc.registerWith(&host);
    EXPECT_EQ(desc.unregisterFrom(&host), nullptr);
    // The first "register" comes from the call without a parameter list; the second call adds
    // "parameters" after its own entry. The calls with a null host leave no entry.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"register", "register", "parameters", "unregister"}));
    EXPECT_EQ(host.last, &desc);
}

}  // namespace
}  // namespace GlimraUtils
