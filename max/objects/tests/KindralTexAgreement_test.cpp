// The host's simulation map and the stand-alone renderer's simulation
// texture read one cache frame; at the same points of it they give the same
// colour, channel by channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Utf.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/objects/KindralTexmap.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/glimra/standalone/UvwGenPlugin.h"
#include "standalone/library/KindralTexPlugin.h"
#include "standalone/library/tests/TextureTestSupport.h"

namespace {

using GlimraUtils::AColor;
using GlimraUtils::Vector;

struct Deleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
};

const IntPoint kSize{24, 20, 28};
constexpr int kTpf = 160;

// A plume: hot and smoky along a rising column, burning fuel low, swirling
// and coloured across it.
std::map<int, std::vector<float>> PlumeChannels()
{
    std::map<int, std::vector<float>> channels;
    for (int k = 0; k < kSize.z; ++k)
        for (int j = 0; j < kSize.y; ++j)
            for (int i = 0; i < kSize.x; ++i) {
                const float x = (i - 12.0f) / 6.0f, y = (j - 10.0f) / 5.0f, z = k / 28.0f;
                const float core = std::exp(-(x * x + y * y) * (1.0f + z));
                channels[GridChannel::kTemperature].push_back(3000.0f * std::sqrt(core) * (1.0f - 0.3f * z));
                channels[GridChannel::kSmoke].push_back(core * z * 1.5f);
                channels[GridChannel::kFuel].push_back(core * std::max(0.0f, 0.5f - z));
                channels[GridChannel::kVelocityX].push_back(-y * core);
                channels[GridChannel::kVelocityY].push_back(x * core);
                channels[GridChannel::kVelocityZ].push_back(3.0f * core);
                channels[GridChannel::kRed].push_back(0.5f + 0.5f * x * core);
                channels[GridChannel::kGreen].push_back(z);
                channels[GridChannel::kBlue].push_back(core);
            }
    return channels;
}

class KindralTexAgreementTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        prefix = (folder / "plume").string();
        IFluidCore::VisualData frame;
        frame.gridSize = kSize;
        frame.gridTransform.MakeIdentity();
        frame.frameDuration = 0.04f;
        const std::map<int, std::vector<float>> plume = PlumeChannels();
        const int32_t bits = ylktest::StoreGridChannels(frame, ylktest::ChannelList(plume.begin(), plume.end()));
        ASSERT_TRUE(SaveCacheFrame(frame, prefix.c_str(), bits, kTpf));
        host.reset(new KindralTexmap(false));
    }

    std::string prefix;
    std::unique_ptr<KindralTexmap, Deleter> host;
};

using SetParam = std::function<void(const char* name, std::vector<GlimraUtils::ParamValue> values)>;

std::vector<GlimraUtils::ParamValue> Colors(const GlimraUtils::Color* table)
{
    std::vector<GlimraUtils::ParamValue> list;
    for (int i = 0; i < KindralParams::kTableSize; ++i)
        list.push_back(kindraltest::Rgb(table[i].r, table[i].g, table[i].b));
    return list;
}

// The stand-alone simulator's raw transparency list holds transparencies,
// or opacities under "transpmode" 1, whose transparency's logarithm times
// "tmult" it keeps: the host's table holds that logarithm.
std::vector<GlimraUtils::ParamValue> Transparencies(const float* logTable, bool opacities)
{
    std::vector<GlimraUtils::ParamValue> list;
    for (int i = 0; i < KindralParams::kTableSize; ++i) {
        const double transparency = std::exp(double(logTable[i]));
        list.push_back(kindraltest::Number(opacities ? 1.0 - transparency : transparency));
    }
    return list;
}

// The host simulator's render settings that the map's channels read, given
// to the stand-alone simulator as a scene gives them: the sampler, the
// mapped channels, and the emission, diffuse and opacity tables the host
// built from its curves as the raw lists over the same ranges. The host's
// tables already carry its emission multiplier.
void GiveHostSettings(KindralParams& host, const SetParam& set)
{
    auto integer = [&](const wchar_t* name) { return kindraltest::Int(host.GetParamInt(name, 0.0, 0)); };
    auto number = [&](double v) { return std::vector<GlimraUtils::ParamValue>{kindraltest::Number(v)}; };
    for (const wchar_t* name : {L"sampler", L"earg", L"darg", L"targ", L"transpmode"})
        set(WideToUtf8(name).c_str(), {integer(name)});
    set("smoketransp", number(host.GetParamFloat(L"smoketransp", 0.0, 0)));
    Vector simple;
    host.GetParamPoint3(simple, L"simple_color", 0.0, 0);
    set("simple_color", {kindraltest::Rgba(simple.x, simple.y, simple.z, 1.0f)});
    set("emult", number(1.0));
    set("no_alpha_e", {kindraltest::Int(0)});
    set("tmult", number(1.0));
    set("ecolor", Colors(host.emissionTable.get()));
    set("dcolor", Colors(host.diffuseTable.get()));
    set("transp", Transparencies(host.opacityTable.get(), host.GetParamInt(L"transpmode", 0.0, 0) != 0));
    const std::pair<const char*, const KindralParams::Range*> ranges[] = {
        {"ecolor", &host.emissionRange}, {"dcolor", &host.diffuseRange}, {"transp", &host.transparencyRange}};
    for (const auto& [base, range] : ranges) {
        set((std::string(base) + "_offset").c_str(), number(range->min));
        set((std::string(base) + "_scale").c_str(), number(range->width));
    }
}

// Every channel, the host simulator at its shipped settings and the
// stand-alone one set alike, within float steps; the diffuse colour and the
// opacity also from the smoke through their curves, which the shipped
// settings leave constant.
TEST_F(KindralTexAgreementTest, TheHostMapGivesTheStandAloneTextureAtRandomPoints)
{
    struct Case {
        int channel;
        ParamID source = 0;  // a mapping the case changes from its shipped value, or none
        int value = 0;
    };
    const Case cases[] = {{KindralTexmap::kEmissive},
                          {KindralTexmap::kDiffuse},
                          {KindralTexmap::kDiffuse, rendpb::darg, kMapSmoke},
                          {KindralTexmap::kAlpha},
                          {KindralTexmap::kAlpha, rendpb::targ, kMapSmoke},
                          {KindralTexmap::kVelocity},
                          {KindralTexmap::kRGB},
                          {KindralTexmap::kTemperature},
                          {KindralTexmap::kSmoke},
                          {KindralTexmap::kFuel}};
    for (const Case& c : cases) {
        const int channel = c.channel;
        SCOPED_TRACE("channel " + std::to_string(channel) + " source " + std::to_string(c.source));
        // A simulator of its own: one readied for a time keeps its shader
        // at that time.
        INode* simulatorNode = nullptr;
        CSimulator* simulator = NewSimulatorReading(prefix, &simulatorNode);
        if (c.source)
            simulator->RendPB()->SetValue(c.source, 0, c.value);
        host->GetParamBlock(0)->SetValue(KindralTexmap::node, 0, simulatorNode);
        kindraltest::MadePlugins made;
        kindraltest::Parameters parameters;
        auto set = [&](GlimraUtils::GlimraPlugin* p, const char* name, GlimraUtils::ParamValue v) {
            kindraltest::SetParam(parameters, p, name, std::move(v));
        };
        GlimraUtils::GlimraPlugin* cache = made.Make("KindralisCache");
        GlimraUtils::GlimraPlugin* sim = made.Make("KindralisSim");
        GlimraUtils::GlimraPlugin* tex = made.Make("KindralisTex");
        GlimraUtils::UvwGenDesc generatorDesc;
        GlimraUtils::UvwGenPlugin generator(&generatorDesc);
        set(cache, "cache_path", kindraltest::Text(prefix));
        set(sim, "cache", kindraltest::Reference(cache));
        set(tex, "kindral_sim", kindraltest::Reference(sim));
        set(tex, "channel", kindraltest::Int(channel));
        set(tex, "uvwgen", kindraltest::Reference(&generator));
        auto* texture =
            static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));

        host->GetParamBlock(0)->SetValue(KindralTexmap::channel, 0, channel);
        Interval valid;
        host->Update(0, valid);
        GiveHostSettings(*simulator, [&](const char* name, std::vector<GlimraUtils::ParamValue> values) {
            kindraltest::SetParam(parameters, sim, name, std::move(values));
        });
        std::mt19937 random(75);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int lit = 0;
        kindraltest::DuringFrame({&generator, cache, sim, tex}, 1, nullptr, [&](GlimraUtils::GlimraRenderer& r) {
            for (int i = 0; i < 1000; ++i) {
                const Vector cells(unit(random) * kSize.x, unit(random) * kSize.y, unit(random) * kSize.z);
                const Vector uvw(2 * cells.x / kSize.x - 1, 2 * cells.y / kSize.y - 1, 2 * cells.z / kSize.z - 1);
                const AColor alone = texture->getTexColor(kindraltest::ContextAt(r, 0, uvw, uint32_t(i + 1)));
                ShadeContext context;
                context.pObj = Point3(cells.x, cells.y, cells.z);
                const AColor mine = host->EvalColor(context);
                const float tolerance = 1e-5f * std::max({1.0f, std::fabs(alone.r), std::fabs(alone.g),
                                                          std::fabs(alone.b), std::fabs(alone.a)});
                ASSERT_NEAR(mine.r, alone.r, tolerance) << cells.x << " " << cells.y << " " << cells.z;
                ASSERT_NEAR(mine.g, alone.g, tolerance) << cells.x << " " << cells.y << " " << cells.z;
                ASSERT_NEAR(mine.b, alone.b, tolerance) << cells.x << " " << cells.y << " " << cells.z;
                ASSERT_NEAR(mine.a, alone.a, tolerance) << cells.x << " " << cells.y << " " << cells.z;
                lit += std::fabs(mine.r) + std::fabs(mine.g) + std::fabs(mine.b) > 1e-3f;
            }
        });
        EXPECT_GT(lit, 100) << "a dark frame proves nothing";
        made.DeleteAll();
    }
}

}  // namespace
