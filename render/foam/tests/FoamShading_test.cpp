// Single march steps of the surface modes, on contexts of the stand-in
// renderer.

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "render/bridge/tests/BridgeTestSupport.h"
#include "render/foam/FoamOptics.h"
#include "foundation/TriangleTree.h"
#include "shading/ChannelSampler.h"
#include "render/foam/tests/FoamTestSupport.h"

using foam::RenderMode;
using foamtest::TestFoam;
using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// Counts the foam's secondary rays by their type and lets them pass.
class RayCounter final : public GlimraUtils::BuiltinSurface {
public:
    RayCounter() : BuiltinSurface(Color(0, 0, 0)) {}
    // It never reports a hit, so the counter cannot change what the foam's rays see.
    bool Hit(const DVector&, const Vector&, double, double, double&) const override { return false; }
    Vector NormalAt(const DVector&) const override { return Vector(0, 0, 1); }
    // The box reaches 1e6 from the origin each way, far beyond the coordinates used in these
    // tests, so their rays cannot pass it by.
    void getBox(float box[6]) override
    {
        for (int a = 0; a < 3; ++a) {
            box[a] = -1e6f;
            box[a + 3] = 1e6f;
        }
    }
    // Returns 0, no hit, after counting, so the ray goes on to whatever else the scene holds.
    int32_t intersectOne(GlimraUtils::RSRay& ray) override
    {
        const int32_t bits = ray.context ? ray.context->rayTypeBits : 0;
        // Both bits of a mask must be set: 0x8000 alone gives 0x8000 here, not 0x8002, and is not
        // counted. A ray without a context has bits 0 and counts as neither type.
        if ((bits & 0x8002) == 0x8002)
            ++reflections;
        if ((bits & 0x8004) == 0x8004)
            ++refractions;
        return 0;
    }
    std::atomic<int> reflections{0}, refractions{0};
};

// What one march leaves behind, copied out of the ray record because that record ends with March.
struct Step {
    int result;
    Color colour, opacity;
    bool done;
};

// One foam, a render core with a light, and a camera context.
struct Bench {
    // The scene, the ray caster and the foam are given the addresses of this object's own members,
    // so a Bench has to stay where it was made; a copy would still point into the first one. The
    // context is taken once the light and the counter are in place.
    Bench()
    {
        render.scene.lights.push_back(&light);
        render.core.getRayCaster().addPrimitive(0, &counter, nullptr, 0);
        context = render.Context();
        foam.renderCore = &render.core;
    }

    // Call it after the last particle or point is added and before the first March. Shading
    // settings may still change afterwards, as the highlight test does.
    void Build() { foam.BuildTree(); }

    // Runs one MarchShade over the ray range 0 to 1e18 with a fresh record, so marches share
    // nothing but the foam, the context and the counter. With colour false, the flag that asks for
    // colour stays unset.
    Step March(const DVector& from, const Vector& dir, bool colour = true)
    {
        GlimraUtils::RSRay r;
        r.Init(from, dir, 0.0, 1e18);
        CGlimraBridge::RayRecord record;
        record.march.Set(r, &foam);
        if (colour)
            record.march.flags |= CGlimraBridge::RayData::kColorWanted;
        record.illum.context = &context;
        record.illum.SetShader(&foam);
        record.illum.SetupFlags();
        // Added with |= after SetupFlags, so the extra requests join those already set instead of
        // replacing them.
        record.illum.requests |= extraRequests;
        Step s{};
        s.result = foam.MarchShade(record.march, &record.illum, 0.0f, 1);
        s.colour = record.march.color;
        s.opacity = record.march.opacity;
        s.done = record.march.Has(CGlimraBridge::RayData::kEndReached);
        return s;
    }

    TestFoam foam;
    bridgetest::Render render;
    GlimraUtils::PointLight light{DVector(0, 20, 0), Color(1, 1, 1), 400.0f};
    RayCounter counter;
    GlimraUtils::GlimraContext context;
    uint32_t extraRequests = 0;
};

bool Finite(const Color& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

}  // namespace

// The ray meets the droplet head-on at z = 4. Zero bounces must still send the refracted ray, or
// the droplet would hide what lies behind it; one bounce adds exactly one reflected ray.
TEST(FoamShading, BouncesZeroTracesOnlyTheRefraction)
{
    Bench b;
    b.foam.settings.mode = RenderMode::Splashes;  // refraction wanted
    b.foam.settings.bounces = 0;
    b.foam.AddParticle(Vector(0, 0, 5), 1.0f);
    b.Build();
    const Step s = b.March(DVector(0, 0, 0), Vector(0, 0, 1));
    ASSERT_EQ(s.result, 1);
    EXPECT_EQ(b.counter.reflections.load(), 0);
    EXPECT_EQ(b.counter.refractions.load(), 1);
    EXPECT_EQ(s.opacity.g, 1.0f);  // what lies behind came with the refracted ray

    Bench one;
    one.foam.settings.mode = RenderMode::Splashes;
    one.foam.settings.bounces = 1;
    one.foam.AddParticle(Vector(0, 0, 5), 1.0f);
    one.Build();
    // The step itself is not looked at; this run is made for the counters alone.
    one.March(DVector(0, 0, 0), Vector(0, 0, 1));
    EXPECT_EQ(one.counter.reflections.load(), 1);
    EXPECT_EQ(one.counter.refractions.load(), 1);
}

// The ray leaves the unit sphere at z = sqrt(1 - 0.99²) = 0.141, where the sine of its angle to
// the normal is 0.99. Any index above about 1.01 then gives total internal reflection, so no
// refracted ray may start and the step has to end the march as opaque.
TEST(FoamShading, AGrazingExitIsOpaqueWithoutRefraction)
{
    Bench b;
    b.foam.settings.mode = RenderMode::Splashes;
    b.foam.settings.bounces = 2;
    b.foam.AddParticle(Vector(0, 0, 0), 1.0f);
    b.Build();
    // From inside the droplet, nearly along its surface.
    const Step s = b.March(DVector(0, 0.99, 0), Vector(0, 0, 1));
    ASSERT_EQ(s.result, 1);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.opacity.r, 1.0f);
    EXPECT_EQ(b.counter.refractions.load(), 0);
}

// A highlight shows only if both its width and its multiplier are large enough to matter. The two
// failing cases compare with EXPECT_EQ, so even a tiny contribution would fail them.
TEST(FoamShading, HighlightNeedsWidthAndMultiplier)
{
    struct Case {
        float width, multiplier;
        bool adds;
    } cases[] = {{0.3f, 2.0f, true}, {1e-4f, 2.0f, false}, {0.3f, 1e-6f, false}};
    for (const Case& c : cases) {
        Bench plain, lit;
        for (Bench* b : {&plain, &lit}) {
            b->foam.AddParticle(Vector(0, 0, 5), 1.0f);
            b->Build();
        }
        // Changed after the loop, so the two benches differ in these two settings alone.
        lit.foam.settings.highlightWidth = c.width;
        lit.foam.settings.highlightMultiplier = c.multiplier;
        // A ray that mirrors towards the light above.
        const Vector dir(0, 0, 1);
        // At height 0.7 the normal is (0, 0.7, -0.714) and the mirrored ray (0, 1.0, -0.02),
        // almost straight up. The light at (0, 20, 0) lies about 11 degrees from it, near enough
        // for a width of 0.3.
        const DVector from(0, 0.7, 0);
        const Step a = plain.March(from, dir), h = lit.March(from, dir);
        ASSERT_EQ(a.result, 1);
        if (c.adds)
            EXPECT_GT(h.colour.g, a.colour.g) << c.width;
        else
            EXPECT_EQ(h.colour.g, a.colour.g) << c.width;
    }
}

TEST(FoamShading, AHitBetweenTwoParticlesAveragesTheirLightByInverseArea)
{
    Bench b;
    b.foam.flags |= VolumeShader::lightCacheOn;
    b.foam.settings.mode = RenderMode::Cellular;
    // The weight is passed explicitly because AddParticle would otherwise take the radius, giving
    // the second particle 2 instead of 1.
    b.foam.AddParticle(Vector(0, 0, 0), 1.0f, 1.0f);
    b.foam.AddParticle(Vector(1.5f, 0, 0), 2.0f, 1.0f);
    b.Build();
    // Seed the two caches with known lights.
    b.foam.particles[0].scratchA = Vector(1, 1, 1);
    b.foam.particles[1].scratchA = Vector(5, 5, 5);
    // The lit flag marks both caches as filled. The march then has to use the seeded values 1 and
    // 5, not light of its own, for the expected sum to come out.
    for (int i = 0; i < 2; ++i) {
        b.foam.particles[i].scratchB = Vector(0, 1, 0);
        b.foam.particles[i].flag = foam::kParticleLit;
    }
    b.extraRequests = CGlimraBridge::Illuminator::ElementBit(CGlimraBridge::Illuminator::kAccLighting);
    // The record is built by hand because the test reads illum.elements, which a Step does not
    // carry.
    GlimraUtils::RSRay r;
    r.Init(DVector(-0.2, 0.1, 0.05), Vector(1, 0, 0), 0.0, 1e18);
    CGlimraBridge::RayRecord record;
    record.march.Set(r, &b.foam);
    record.march.flags |= CGlimraBridge::RayData::kColorWanted;
    record.illum.context = &b.context;
    record.illum.SetupFlags();
    // Assigned, not added as in March, so the lighting element is the one request left.
    record.illum.requests = b.extraRequests;
    ASSERT_EQ(b.foam.MarchShade(record.march, &record.illum, 0.0f, 1), 1);
    // The wall between cell 0 and cell 1: weights 1 and 1/4.
    const float expected = (1.0f * 1.0f + 5.0f * 0.25f) / 1.25f;
    // The element holds light already scaled by opacity. The average is 2.25 / 1.25 = 1.8, so the
    // element should read 1.8 times this opacity.
    const float a = record.march.opacity.g;
    EXPECT_NEAR(record.illum.elements[CGlimraBridge::Illuminator::kAccLighting].g, expected * a, 1e-5f);
}

// At index 1 the two sides of a surface are optically the same: reflectance is zero and rays go
// straight on. Code that divides by reflectance or by the change of direction would give NaN or
// infinity here, so each mode is run with the light cache off and on.
TEST(FoamShading, RefractiveIndexOneStaysFinite)
{
    for (RenderMode mode : {RenderMode::Bubbles, RenderMode::Cellular, RenderMode::Splashes}) {
        for (bool cache : {false, true}) {
            Bench b;
            b.foam.settings.mode = mode;
            b.foam.settings.refractiveIndex = 1.0f;
            b.foam.settings.bounces = 2;
            if (cache)
                b.foam.flags |= VolumeShader::lightCacheOn;
            b.foam.AddParticle(Vector(0, 0, 5), 1.0f);
            // The centres are 1.118 apart with radii of 1, so the spheres overlap and a cellular
            // foam has a wall between them.
            b.foam.AddParticle(Vector(0, 0.5f, 6), 1.0f);
            b.Build();
            const Step s = b.March(DVector(0, 0.2, 0), Vector(0, 0, 1));
            EXPECT_EQ(s.result, 1);
            EXPECT_TRUE(Finite(s.colour)) << int(mode);
            EXPECT_TRUE(Finite(s.opacity)) << int(mode);
            // Only a splash refracts; with no interface the rest is transparent.
            EXPECT_EQ(s.opacity.g, mode == RenderMode::Splashes ? 1.0f : 0.0f) << int(mode);
        }
    }
}

// The ray passes at height 3, two units above the top of the sphere. A miss has to return 0 and
// leave the opacity at zero.
TEST(FoamShading, AMissReportsNothing)
{
    Bench b;
    b.foam.AddParticle(Vector(0, 0, 5), 1.0f);
    b.Build();
    const Step s = b.March(DVector(0, 3, 0), Vector(0, 0, 1));
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.opacity.g, 0.0f);
}

// Marches the same bubble twice, first without and then with a liquid around it. Inside the liquid
// the ray goes from the dense side to the thin one, so the index ratio has to be 1 / 1.33.
TEST(FoamShading, ABubbleInTheLiquidIsEnteredWithTheInverseIndex)
{
    const IntPoint n(20, 20, 20);
    const std::vector<float> field = bridgetest::BallField(n, Vector(10, 10, 10), 8.0f);
    CGlimraBridge::Bridge liquid;
    bridgetest::MakeReady(liquid, n);
    liquid.samplerMode = kLinearSampler;
    // The channel slot holds a bare pointer into field, which therefore has to outlive every march
    // through the liquid.
    liquid.channels.slot[kSurfaceSlot] = const_cast<float*>(field.data());
    const float index = 1.33f;
    float opacity[2];
    for (int inLiquid = 0; inLiquid < 2; ++inLiquid) {
        Bench b;
        b.foam.settings.refractiveIndex = index;
        b.foam.settings.bounces = 2;
        b.foam.settings.minimumWeight = 10.0f;  // no secondary rays: the opacity stays F
        if (inLiquid)
            b.foam.settings.liquid = &liquid;
        b.foam.AddParticle(Vector(10, 10, 10), 1.0f);
        b.Build();
        // At height 10.6 the ray is 0.6 off the bubble's axis and meets it at z = 9.2, well inside
        // the ball of radius 8, with a cosine of 0.8.
        const Step s = b.March(DVector(10, 10.6, 5), Vector(0, 0, 1));
        ASSERT_EQ(s.result, 1);
        opacity[inLiquid] = s.opacity.g;
    }
    // The hit's normal is (0, 0.6, -0.8).
    EXPECT_NEAR(opacity[0], foam::FresnelDielectric(0.8f, index), 1e-5f);
    EXPECT_NEAR(opacity[1], foam::FresnelDielectric(0.8f, 1.0f / index), 1e-5f);
    // By Fresnel's equations the two values are about 0.023 and 0.038. This check makes sure that
    // they differ, so the index in use really depends on the liquid.
    EXPECT_GT(std::fabs(opacity[0] - opacity[1]), 1e-3f);
}

// The first part covers how points add up and which one caches its light; the second covers a
// light cache that cannot get memory.
TEST(FoamShading, PointsAbsorbTheirShareAndCacheTheirLight)
{
    Bench b;
    b.foam.settings.mode = RenderMode::Point;
    b.foam.settings.refractiveIndex = 1.5f;
    for (int i = 0; i < 50; ++i)
        b.foam.AddPoint(Vector(0, 0, 5 + 0.01f * float(i)), 5.0f);  // radii beyond any gather
    b.Build();
    const float a = b.foam.settings.pointOpacity;
    const Step s = b.March(DVector(0, 0, 0), Vector(0, 0, 1));
    ASSERT_EQ(s.result, 1);
    // Each point in the gather took its full reflectance.
    EXPECT_GT(s.opacity.g, a);
    EXPECT_LE(s.opacity.g, 1.0f);
    // An index of -1 means that a point has no cache entry. Several points are shaded, yet one
    // entry is expected.
    int cachedEntries = 0;
    for (int i = 0; i < b.foam.lightCacheIndices.Count(); ++i)
        cachedEntries += b.foam.lightCacheIndices[i].index >= 0;
    EXPECT_EQ(cachedEntries, 1);  // the gather's nearest point

    Bench failing;
    failing.foam.settings.mode = RenderMode::Point;
    for (int i = 0; i < 50; ++i)
        failing.foam.AddPoint(Vector(0, 0, 5 + 0.01f * float(i)), 0.5f);
    failing.Build();
    // Makes the pool's allocation fail; it has to be set before the march. Points must then keep
    // index -1, and the light must be computed without being stored.
    failing.foam.lcPool.SetBlockSource([]() -> foam::LCpoint* { return nullptr; });
    const Step f = failing.March(DVector(0, 0, 0), Vector(0, 0, 1));
    EXPECT_EQ(f.result, 1);
    EXPECT_TRUE(Finite(f.colour));
    for (int i = 0; i < failing.foam.lightCacheIndices.Count(); ++i)
        EXPECT_EQ(failing.foam.lightCacheIndices[i].index, -1);
    EXPECT_GT(f.colour.g, 0.0f);  // lit all the same
}

// Both points lie at z = 5, behind a ray that starts at z = 10 and runs away from them.
TEST(FoamShading, APointRayThatMissesReportsNothingInGeometryMode)
{
    Bench b;
    b.foam.settings.mode = RenderMode::Point;
    b.foam.AddPoint(Vector(0, 0, 5), 0.1f);
    b.foam.AddPoint(Vector(0, 0.5f, 5), 0.1f);
    b.Build();
    const Step s = b.March(DVector(0, 0, 10), Vector(0, 0, 1));
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.opacity.g, 0.0f);
}

// A ray in a glass that holds the foam sees what lies beyond the glass.
TEST(FoamShading, ARayFromInsideTheGlassSeesBeyondIt)
{
    iArray<TriangleTree::Triangle> faces;
    const Vector lo(-2, -2, -2), hi(2, 2, 8);
    // Bit 0 of i picks x, bit 1 y and bit 2 z: corner(5) is (2, -2, 8).
    const auto corner = [&](int i) { return Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    // Each face lists its corners counter-clockwise as seen from outside, so the normals point out
    // of the box. Keep that order when editing: the two triangles made from a face inherit it.
    const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto& q : quads) {
        faces.Append(TriangleTree::Triangle{{corner(q[0]), corner(q[1]), corner(q[2])}});
        faces.Append(TriangleTree::Triangle{{corner(q[0]), corner(q[2]), corner(q[3])}});
    }
    TriangleTree glass;
    ASSERT_TRUE(glass.SetTriangles(faces));
    // The first run has an empty volume list; the second has one entry, standing for a ray that is
    // already inside the glass.
    for (int inList = 0; inList < 2; ++inList) {
        Bench b;
        b.render.scene.background = Color(0.25f, 0.5f, 0.75f);
        b.foam.settings.glass = &glass;
        b.foam.settings.glassTm[0].MakeIdentity();
        b.foam.settings.glassTm[1].MakeIdentity();
        b.foam.AddParticle(Vector(0, 0, 5), 1.0f);
        b.Build();
        GlimraUtils::VolumeListEntry entry;
        GlimraUtils::VolumeList list;
        if (inList) {
            list.head = &entry;
            list.count = 1;
        }
        // The context keeps a pointer to the local list, so the list has to live until the march
        // is over.
        b.context.volumeList = &list;
        // Off the diagonals of the glass's faces.
        const Step s = b.March(DVector(0.3, 0.1, 0), Vector(0, 0, 1));
        ASSERT_EQ(s.result, 1);
        // Whatever the march does to the list on its way out of the glass, it has to hand it back
        // as it found it.
        EXPECT_EQ(list.head, inList ? &entry : nullptr);
        EXPECT_EQ(list.count, inList);
        if (inList) {
            // Opacity 1 and the exact background blue show that the view beyond the glass was
            // traced and folded into this step.
            EXPECT_EQ(s.opacity.g, 1.0f);
            EXPECT_EQ(s.colour.b, 0.75f);
        } else {
            EXPECT_LT(s.opacity.g, 0.1f);  // the bubble's own reflectance
        }
    }
}
