/*
 * Evaluates the host's ocean map and the stand-alone texture at the same random points and
 * requires equal colours, in scalar and in vector mode. The stand-alone side gets its parameters
 * one by one and is read inside a simulated frame; the host side keeps its defaults apart from the
 * mode and must be updated before it is evaluated. In vector mode the two encode horizontal
 * displacement differently, which the comparison allows for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "max/objects/OceanTex.h"
#include "platform/maxsdk/sdk/Units.h"
#include "standalone/library/KindralOceanTexPlugin.h"
#include "standalone/library/tests/TextureTestSupport.h"

// The host's ocean map and the stand-alone renderer's ocean texture share
// the wave set; with the same settings they show the same ocean.

namespace {

using GlimraUtils::AColor;
using GlimraUtils::Vector;
using kindraltest::Bool;
using kindraltest::Int;
using kindraltest::Number;

struct Deleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
};

// The stand-alone texture set as the host map's defaults, its ocean plane
// spanned by x and y as the host's is.
GlimraUtils::GlimraPlugin* AloneWithHostDefaults(kindraltest::MadePlugins& made, kindraltest::Parameters& parameters,
                                                 bool vector)
{
    // These values have to follow the host map's defaults: a default changed there and not here
    // makes the comparison fail although the wave code is the same.
    GlimraUtils::GlimraPlugin* tex = made.Make("KindralisOceanTex");
    auto set = [&](const char* name, GlimraUtils::ParamValue v) {
        kindraltest::SetParam(parameters, tex, name, std::move(v));
    };
    set("vector", Bool(vector));
    set("usewind", Bool(true));
    set("wind", Number(3.0));
    set("lod", Int(10));
    set("sharpness", Number(0.9));
    set("velmult", Number(1.0));
    set("velcoh", Number(0.0));
    set("rgbmult", Number(1.0));
    set("rgboffset", Number(0.0));
    set("meter_scale", Number(float(GetMasterScale(UNITS_METERS))));
    set("up_vector", Int(2));
    set("seed", Int(345344));
    set("bell", Number(0.0));
    return tex;
}

TEST(OceanTexAgreementTest, TheHostMapShowsTheStandAloneOceanAtRandomPoints)
{
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "scalar");
        kindraltest::MadePlugins made;
        kindraltest::Parameters parameters;
        GlimraUtils::GlimraPlugin* tex = AloneWithHostDefaults(made, parameters, vector);
        auto* texture =
            static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
        std::unique_ptr<OceanTex, Deleter> host(new OceanTex(false));
        host->GetParamBlock(0)->SetValue(OceanTex::vectorMode, 0, vector ? 1 : 0);
        Interval valid;
        host->Update(0, valid);
        std::mt19937 random(75);
        std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
        int moving = 0;
        kindraltest::DuringFrame({tex}, 1, nullptr, [&](GlimraUtils::GlimraRenderer& r) {
            for (int i = 0; i < 1000; ++i) {
                const Vector p(coordinate(random), coordinate(random), coordinate(random));
                const AColor alone = texture->getTexColor(kindraltest::ContextAt(r, 0, p));
                ShadeContext context;
                context.p = Point3(p.x, p.y, p.z);
                const AColor mine = host->EvalColor(context);
                // The host stores horizontal displacement in vector mode as 0.5 * d + 0.5, so -0.4
                // becomes 0.3. The height in blue is the same on both sides.
                const float scale = vector ? 0.5f : 1.0f, offset = vector ? 0.5f : 0.0f;
                // A failed assertion leaves only the lambda, so the frame ends normally and the
                // objects made are still deleted.
                ASSERT_NEAR(mine.r, scale * alone.r + offset, 1e-5f) << p.x << " " << p.y;
                ASSERT_NEAR(mine.g, scale * alone.g + offset, 1e-5f) << p.x << " " << p.y;
                ASSERT_NEAR(mine.b, alone.b, 1e-5f) << p.x << " " << p.y;
                // Counts points whose height is clearly not zero; two flat surfaces would agree
                // whatever the wave code did.
                moving += std::fabs(mine.b) > 1e-3f;
            }
        });
        EXPECT_GT(moving, 250) << "a flat ocean proves nothing";
        made.DeleteAll();
    }
}

}  // namespace
