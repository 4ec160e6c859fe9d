/*
 * Checks a texture map that colours a point from the particles around it. The fixture owns the map
 * and the scene nodes; its helpers put motionless particles into a node, set the parameters, run
 * Update and then evaluate single points. Small stub maps stand in as the sub-texture, so that
 * expected colours can be worked out by hand. A parameter change is followed by an Update before
 * the next lookup. Later tests compare lookups with a brute-force sum and across threads, and
 * check which nodes the system parameter accepts.
 */
#include "max/objects/ParticleTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/Random.h"
#include "max/objects/PFExpander.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"

namespace {

// Particles that stand still at the given places, all alive.
class StillParticles : public SimpleParticle {
public:
    explicit StillParticles(std::vector<Point3> at) : places(std::move(at)) {}
    void UpdateParticles(TimeValue, INode*) override
    {
        // The arrays must stay equally long, one entry per particle. The time is ignored, so the
        // same particles come back whatever time is asked for. Age 0 counts as alive because dead
        // particles carry a negative age.
        parts.points = places;
        parts.vels.assign(places.size(), Point3());
        parts.ages.assign(places.size(), 0);
        valid = 1;
    }
    std::vector<Point3> places;
};

// Ignores the context, so any variation in a result over this map comes from the blending alone.
class Flat : public Texmap {
public:
    explicit Flat(AColor c) : colour(c) {}
    AColor EvalColor(ShadeContext&) override { return colour; }
    AColor colour;
};

// Shows where it is looked up: its first vector, or its point.
class Lookup : public Texmap {
public:
    explicit Lookup(bool point) : showsPoint(point) {}
    AColor EvalColor(ShadeContext& context) override
    {
        // The tests fill in only the point, so a vector read here was put into the context by the
        // particle map. Returned as a colour, it can be checked through the final result.
        const Point3 p = showsPoint ? context.P() : context.UVW();
        return AColor(p.x, p.y, p.z, 1);
    }
    bool showsPoint;
};

// Compares exactly, without tolerance, because it is used for fixed colours that involve no
// rounding.
void ExpectColour(const AColor& got, const AColor& want)
{
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g, want.g);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.a, want.a);
}

// Host objects are released through DeleteThis, not plain delete, so that the class itself decides
// how its memory is freed.
struct Deleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
};

class ParticleTextureTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The map goes first because its system parameter still refers to one of the nodes deleted
        // below.
        map.reset();
        for (INode* node : nodes)
            GetCOREInterface()->DeleteNode(node);
    }
    // The map over particles at the given places, with radius r, updated.
    ParticleTexture& Over(std::vector<Point3> places, int blending, float r = 1.0f, Texmap* sub = nullptr)
    {
        // Each call adds a node and points the map at the newest one. Earlier nodes stay in the
        // list until TearDown.
        nodes.push_back(GetCOREInterface()->CreateObjectNode(new StillParticles(std::move(places)), L"Spray"));
        IParamBlock2* block = map->GetParamBlock(0);
        block->SetValue(ParticleTexture::systemParam, 0, nodes.back());
        block->SetValue(ParticleTexture::blendingParam, 0, blending);
        block->SetValue(ParticleTexture::radius, 0, r);
        // Without a sub-map the parameter is left as it was, as are the ones not set here, such as
        // shiftMode, which a test may therefore set before calling.
        if (sub)
            block->SetValue(ParticleTexture::mapParam, 0, sub);
        Update();
        return *map;
    }
    void Update()
    {
        Interval valid;
        map->Update(160, valid);
        // The result may be reused only for the requested time, even with particles that never
        // move. Every test that updates through this helper checks that too.
        EXPECT_EQ(valid, Interval(160, 161));
    }
    AColor At(const Point3& p)
    {
        ShadeContext context;
        context.p = p;
        return map->EvalColor(context);
    }

    std::unique_ptr<ParticleTexture, Deleter> map{new ParticleTexture(false)};
    std::vector<INode*> nodes;
};

TEST_F(ParticleTextureTest, EqualFallsOffAsTheSquareOfOneMinusTheSquaredDistance)
{
    Over({Point3(0, 0, 0)}, ParticleTexture::kEqual);
    const struct {
        float distance, value;
    } cases[] = {{0, 1}, {0.5f, 0.5625f}, {1, 0}, {1.5f, 0}};
    for (bool blendAlpha : {false, true}) {
        // The particles and blending from Over stay in place, so only the alpha rule changes
        // between the two passes. With no sub-map a particle counts as white: at distance 0.5 and
        // radius 1, each channel is (1 - 0.25)² = 0.5625.
        map->GetParamBlock(0)->SetValue(ParticleTexture::blendAlpha, 0, blendAlpha ? 1 : 0);
        Update();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.distance);
            const AColor got = At(Point3(0, c.distance, 0));
            EXPECT_FLOAT_EQ(got.r, c.value);
            EXPECT_FLOAT_EQ(got.g, c.value);
            EXPECT_FLOAT_EQ(got.b, c.value);
            // With "blend_alpha" alpha is the fall-off itself.
            EXPECT_FLOAT_EQ(got.a, blendAlpha ? c.value : 1.0f);
        }
    }
}

TEST_F(ParticleTextureTest, ProportionalDividesTwoIdenticalParticlesBackToOne)
{
    Flat colour(AColor(0.2f, 0.4f, 0.6f, 1));
    Over({Point3(1, 2, 3)}, ParticleTexture::kProportional, 2.0f, &colour);
    const Point3 p(1.5f, 2.25f, 3);
    const AColor one = At(p);
    // The squared distance is 0.5² + 0.25² = 0.3125 and the squared radius 4, so the fall-off is
    // 0.921875², about 0.85, and red comes to about 0.17.
    EXPECT_FLOAT_EQ(one.r, 0.2f * (1 - (0.25f + 0.0625f) / 4) * (1 - (0.25f + 0.0625f) / 4));
    Over({Point3(1, 2, 3), Point3(1, 2, 3)}, ParticleTexture::kProportional, 2.0f, &colour);
    // Shows that both coinciding particles were kept. Had one been dropped as a duplicate, the
    // equal colours below would say nothing about the division.
    ASSERT_EQ(map->Records().size(), 2u);
    const AColor two = At(p);
    EXPECT_FLOAT_EQ(two.r, one.r);
    EXPECT_FLOAT_EQ(two.g, one.g);
    EXPECT_FLOAT_EQ(two.b, one.b);
}

TEST_F(ParticleTextureTest, BiggestKeepsTheLargestSingleContribution)
{
    // With radius 2 the midpoint gives each particle 0.9375², about 0.879. At x = 0.25 the shares
    // are about 0.969 and 0.738, and only the former may appear.
    Over({Point3(0, 0, 0), Point3(1, 0, 0)}, ParticleTexture::kBiggest, 2.0f);
    // At 0.5 from both: each gives (1 - 1/16)², the sum would be twice that.
    const float f = (1 - 0.0625f) * (1 - 0.0625f);
    EXPECT_FLOAT_EQ(At(Point3(0.5f, 0, 0)).r, f);
    // Nearer the first, the first's larger share wins.
    EXPECT_FLOAT_EQ(At(Point3(0.25f, 0, 0)).g, (1 - 0.25f * 0.25f / 4) * (1 - 0.25f * 0.25f / 4));
}

TEST_F(ParticleTextureTest, VoronoiWeighsTheNearestThreeByTheirDistance)
{
    Lookup offset(false);
    // Distances 1, 1.2 and 2: weights 1, 0.6 and 0, normalised 0.625 and 0.375.
    Over({Point3(0, 0, 2), Point3(1, 0, 0), Point3(0, 1.2f, 0)}, ParticleTexture::kVoronoi, 1.0f, &offset);
    // The vector handed to the sub-map runs from the particle to the point, hence the negative
    // signs: the particle at x = 1 gives -1 times 0.625. The farthest particle is listed first, so
    // the result must depend on distance and not on order. Its zero weight keeps blue at exactly
    // 0.
    const AColor got = At(Point3(0, 0, 0));
    EXPECT_NEAR(got.r, -0.625f, 1e-6f);
    EXPECT_NEAR(got.g, -0.375f * 1.2f, 1e-6f);
    EXPECT_EQ(got.b, 0.0f);
    // At a particle only that particle counts.
    const AColor at = At(Point3(1, 0, 0));
    EXPECT_EQ(at.r, 0.0f);
    EXPECT_EQ(at.g, 0.0f);
}

TEST_F(ParticleTextureTest, ShiftMovesTheLookupTowardsTheParticleByTheFallOff)
{
    Lookup point(true);
    // Set before Over, whose Update then takes it in.
    map->GetParamBlock(0)->SetValue(ParticleTexture::shiftMode, 0, 1);
    Over({Point3(1, 0, 0)}, ParticleTexture::kEqual, 2.0f, &point);
    const struct {
        Point3 p;
        float f;
    } cases[] = {
        {Point3(0, 0, 0), 0.5625f}, {Point3(1, 1, 0), 0.5625f}, {Point3(1, 0, 0), 1.0f}, {Point3(3.5f, 0, 0), 0.0f}};
    for (const auto& c : cases) {
        const AColor got = At(c.p);
        // The looked-up point is p + (particle - p) * f. From the origin, at distance 1 and radius
        // 2, f is 0.75² = 0.5625, so x becomes 0.5625. The point at 3.5 is out of reach and is
        // looked up unmoved. The colour itself is not dimmed by the fall-off.
        EXPECT_FLOAT_EQ(got.r, c.p.x + (1 - c.p.x) * c.f);
        EXPECT_FLOAT_EQ(got.g, c.p.y - c.p.y * c.f);
        EXPECT_FLOAT_EQ(got.b, c.p.z);
    }
}

TEST_F(ParticleTextureTest, MissingInputsGiveTheirFixedColours)
{
    // No system: opaque black whatever the point.
    Update();
    ExpectColour(At(Point3()), AColor(0, 0, 0, 1));
    // A system but no sub-map: Voronoi gives opaque black here, while shift mode below gives
    // transparent black.
    Over({Point3(0, 0, 0)}, ParticleTexture::kVoronoi);
    ExpectColour(At(Point3()), AColor(0, 0, 0, 1));
    map->GetParamBlock(0)->SetValue(ParticleTexture::shiftMode, 0, 1);
    Over({Point3(0, 0, 0)}, ParticleTexture::kEqual);
    ExpectColour(At(Point3()), AColor(0, 0, 0, 0));
    // Out of reach with "blend_alpha": transparent black.
    map->GetParamBlock(0)->SetValue(ParticleTexture::shiftMode, 0, 0);
    // Blending is still kEqual from the last Over, and distance 5 is far beyond the radius of 1.
    map->GetParamBlock(0)->SetValue(ParticleTexture::blendAlpha, 0, 1);
    Update();
    ExpectColour(At(Point3(5, 0, 0)), AColor(0, 0, 0, 0));
}

TEST_F(ParticleTextureTest, RenderThreadsShareTheMapAndSeeWhatOneThreadSees)
{
    Flat colour(AColor(0.3f, 0.6f, 0.9f, 0.5f));
    std::vector<Point3> places;
    // Fills a grid of 10 by 10 by 2 with unit spacing, so that with radius 1.5 the reaches of
    // neighbours overlap.
    for (int i = 0; i < 200; ++i)
        places.emplace_back(float(i % 10), float(i / 10 % 10), float(i / 100));
    const int methods[] = {ParticleTexture::kEqual, ParticleTexture::kProportional, ParticleTexture::kBiggest,
                           ParticleTexture::kVoronoi};
    for (int blending : methods) {
        SCOPED_TRACE(blending);
        Over(places, blending, 1.5f, &colour);
        // The periods 29, 23 and 7 share no factor, so the 300 points are all different.
        auto pointOf = [](int i) { return Point3(0.37f * float(i % 29), 0.41f * float(i % 23), 0.13f * float(i % 7)); };
        constexpr int kPoints = 300, kThreads = 6;
        std::vector<float> alone;
        for (int i = 0; i < kPoints; ++i)
            alone.push_back(At(pointOf(i)).r);
        // Sized before the threads start and never resized after. Each thread appends only to its
        // own entry, so no lock is needed.
        std::vector<std::vector<float>> seen(kThreads);
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < kPoints; ++i) {
                    // Each thread has its own context; only the map is shared. The exact
                    // comparison below means a lookup may not depend on those made before or
                    // beside it.
                    ShadeContext context;
                    context.p = pointOf(i);
                    seen[size_t(t)].push_back(map->EvalColor(context).r);
                }
            });
        // Joining must come before seen is read, and before the locals captured by reference go
        // out of scope.
        for (std::thread& w : workers)
            w.join();
        for (const std::vector<float>& s : seen)
            EXPECT_EQ(s, alone);
    }
}

TEST_F(ParticleTextureTest, ThousandsOfParticlesSumAsEveryParticleInReachCountedOnce)
{
    std::vector<Point3> places;
    uint32_t seed = 5;
    // The order in which the three arguments are drawn is up to the compiler, which does no harm:
    // the expected values come from the same stored points.
    auto u = [&seed] { return 4.0f * float(RandomUniform(seed)); };
    for (int i = 0; i < 3000; ++i)
        places.emplace_back(u(), u(), u());
    constexpr float r = 0.5f;
    Over(places, ParticleTexture::kEqual, r);
    map->GetParamBlock(0)->SetValue(ParticleTexture::blendAlpha, 0, 1);
    Update();
    for (int i = 0; i < 400; ++i) {
        const Point3 p(u(), u(), u());
        float sum = 0, alpha = 1;
        for (const Point3& q : places) {
            const float d2 = (GlimraUtils::Vector(q.x, q.y, q.z) - GlimraUtils::Vector(p.x, p.y, p.z)).LengthSquared();
            if (d2 < r * r) {
                const float f = (1 - d2 / (r * r)) * (1 - d2 / (r * r));
                sum += f;
                // Alpha combines as coverage, not as a sum: two particles with f = 0.5 give 1 -
                // 0.5 * 0.5 = 0.75, while the colour adds up to 1.
                alpha *= 1 - f;
            }
        }
        const AColor got = At(p);
        // The tolerance grows with the sum, since adding many terms in another order rounds
        // differently.
        ASSERT_NEAR(got.r, sum, 1e-5f * std::max(sum, 1.0f)) << i;
        ASSERT_NEAR(got.a, 1 - alpha, 1e-5f) << i;
    }
}

TEST_F(ParticleTextureTest, IdentityAndWorldCoordinates)
{
    // Scene files find a plug-in class by these two IDs, so changing them would break saved
    // scenes.
    EXPECT_EQ(map->ClassID(), ParticleTexture::kClassID);
    EXPECT_EQ(map->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_STREQ(map->GetClassName(), L"KindralisParticleTexture");
    ASSERT_NE(map->GetTheXYZGen(), nullptr);
    EXPECT_EQ(map->GetTheXYZGen()->GetCoordSystem(), XYZ_WORLD);
    EXPECT_EQ(map->GetParamBlock(0)->GetInt(ParticleTexture::blendingParam), ParticleTexture::kProportional);
}

// Objects that are or are not particle sources, by what they answer.
class Plain : public Object {};
class Extended : public Object, public IParticleObjectExt {
public:
    void* GetInterface(const Interface_ID& id) override
    {
        // The cast matters: the interface base lies at another address than the Object base, and a
        // void pointer cannot be adjusted later by the caller.
        return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
    }
    int NumParticles() override { return 0; }
};
// Offers no particle interface and is recognised by its class ID alone.
class Proxied : public Object {
public:
    Class_ID ClassID() override { return PFExpander::kProxiedClassID; }
};

TEST_F(ParticleTextureTest, SystemTakesOnlyParticleSources)
{
    struct Case {
        const wchar_t* name;
        Object* object;
        bool taken;
    };
    const Case cases[] = {
        {L"Spray", new StillParticles({}), true},
        {L"Extended", new Extended, true},
        {L"Proxied", new Proxied, true},
        {L"Box", new Plain, false},
        {L"Empty", nullptr, false},
    };
    IParamBlock2& block = *map->GetParamBlock(0);
    for (const Case& c : cases) {
        nodes.push_back(GetCOREInterface()->CreateObjectNode(c.object, c.name));
        // The accepted cases come first, so when the box is tried the parameter holds the Proxied
        // node. A refusal must keep that node, not clear it.
        INode* before = block.GetINode(ParticleTexture::systemParam, 0);
        block.SetValue(ParticleTexture::systemParam, 0, nodes.back());
        EXPECT_EQ(block.GetINode(ParticleTexture::systemParam, 0), c.taken ? nodes.back() : before) << c.name;
    }
    // The cast picks the node overload of SetValue, as a bare nullptr would fit other pointer
    // types too.
    block.SetValue(ParticleTexture::systemParam, 0, static_cast<INode*>(nullptr));
    EXPECT_EQ(block.GetINode(ParticleTexture::systemParam, 0), nullptr) << "no node is always taken";
}

}  // namespace
