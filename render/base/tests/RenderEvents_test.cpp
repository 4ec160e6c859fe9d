// A plug-in primitive driven by the stand-in renderer: the order of the
// render events, the absence of render threads during them, the bunch path
// against the single-ray path, and shadows through semi-transparent hits.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Shadeable.h"
#include "render/base/BunchPrimitive.h"

namespace GlimraUtils {
namespace {

// Counts the render threads inside the ball.
struct Inside {
    // Nested guards on one thread count twice, as when a bunch test calls intersectOne, so only
    // zero against non-zero carries meaning. The destructor takes the count back on early returns
    // too.
    explicit Inside(std::atomic<int>& n) : n(n) { ++n; }
    ~Inside() { --n; }
    std::atomic<int>& n;
};

// A semi-transparent ball: each crossing of its surface lets through
// 1 - opacity of the light and adds nothing.
class Ball final : public BunchPrimitive<StaticBox>, public RenderInstance {
public:
    Ball(const DVector& centre, double radius, float opacity) : centre(centre), radius(radius), shadeable(*this, opacity)
    {
    }

    // RenderInstance.
    void onRenderEvent(RenderEvent event, GlimraCore& core) override
    {
        events.push_back(int(event));
        // An event counts as a violation when a guard is still open or when it arrives on a thread
        // other than the one that built the ball.
        if (inside.load() != 0 || std::this_thread::get_id() != controlThread)
            ++eventsWithRenderThreads;
        this->core = &core;
        if (event == RenderEvent::kGeometryRegistration) {
            const int32_t first = core.getGeometryRegistry().nextIndex();
            // registerWith passes this index to the ray caster; it stays -1 until the registration
            // event has come.
            generator.index = core.getGeometryRegistry().nextIndex();
            core.getGeometryRegistry().registerGenerator(first, &generator, &generator);
        }
    }

    // Primitive slots.
    void getBox(float box[6]) override
    {
        const double c[3] = {centre.x, centre.y, centre.z};
        for (int a = 0; a < 3; ++a) {
            // Entries 0 to 2 hold the lower corner and 3 to 5 the upper one. Centre (0, 2, 0) with
            // radius 0.5 gives (-0.5, 1.5, -0.5) and (0.5, 2.5, 0.5).
            box[a] = float(c[a] - radius);
            box[a + 3] = float(c[a] + radius);
        }
    }
    int32_t isSplittable() override { return 0; }
    void splitBox(int32_t, float, float lower[6], float upper[6]) override
    {
        // Both halves get the whole box, so neither loses a part of the ball; isSplittable answers
        // 0.
        getBox(lower);
        getBox(upper);
    }
    int32_t intersectOne(RSRay& ray) override
    {
        Inside guard(inside);
        double t;
        // The nearest hit so far also bounds the search, so a farther crossing can't replace a
        // closer one.
        if (!Hit(ray.origin, ray.dir, ray.tMin, std::min(ray.tMax, ray.hitDistance), t))
            return 0;
        ray.hitDistance = t;
        ray.hitPrimitive = ray.secondHitPrimitive = this;
        return 1;
    }
    bool intersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart, const double* tEnd,
                        const uint8_t* active, int32_t count) override
    {
        Inside guard(inside);
        maxLanes = std::max(maxLanes.load(), int(count));
        ++bunches;
        GlimraContext* lanes[RayBunch::kLanes] = {};
        auto* filler = dynamic_cast<BunchLaneContexts*>(core->getInterface(InterfaceIds::kBunchLaneContexts));
        // Contexts are used only if the whole table of 64 was filled. Otherwise each tested lane
        // counts in lanesWithoutContext, which the bunch test requires to be zero.
        const bool perLane = filler && filler->fillLaneContexts(lanes, 0, 64, rays.threadIndex) == 64;
        bool any = false;
        for (int32_t k = 0; k < count; ++k) {
            // k counts the entries of the active list, while the hit rows written below are
            // indexed by the lane number found there.
            const int lane = active[k];
            double t;
            const bool hit = Hit(rays.Origin(lane), rays.Dir(lane), tStart[lane], std::min(tEnd[k], hits.distance[lane]), t);
            // The comparison stands before the early continue so that misses are checked against
            // the single-ray path as well.
            CompareWithSingleRay(perLane ? lanes[lane] : nullptr, hit, t);
            if (!hit)
                continue;
            hits.code[lane] = 1;
            hits.distance[lane] = t;
            hits.primitive[lane] = hits.secondPrimitive[lane] = this;
            hits.stamp[lane] = rays.stamp[lane];
            hits.setIndex[lane] = uint32_t(lane);
            any = true;
        }
        return any;
    }

    // Solves a*t^2 + 2*b*t + c = 0, so the direction need not have unit length. From (0, 6, 0)
    // straight down onto the ball at (0, 2, 0) with radius 0.5: a = 1, b = -4, c = 15.75, disc =
    // 0.25, and the crossings lie at 3.5 and 4.5.
    bool Hit(const DVector& o, const Vector& d, double tmin, double tmax, double& t) const
    {
        const DVector oc = o - centre;
        const double a = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
        const double b = oc.x * d.x + oc.y * d.y + oc.z * d.z;
        const double c = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - radius * radius;
        const double disc = b * b - a * c;
        if (disc < 0)
            return false;
        // The nearer root comes first, so the far side is reported only when the near one is out
        // of range. The small margin above tmin keeps a ray that goes on from a crossing from
        // finding it again: with tmin at 3.5 the answer is 4.5.
        for (double candidate : {(-b - std::sqrt(disc)) / a, (-b + std::sqrt(disc)) / a})
            if (candidate > tmin + 1e-9 && candidate < tmax) {
                t = candidate;
                return true;
            }
        return false;
    }

    // The single-ray path of the lane's own context must find the same hit.
    void CompareWithSingleRay(GlimraContext* context, bool hit, double t)
    {
        if (!context) {
            ++lanesWithoutContext;
            return;
        }
        RSRay ray;
        // The ray is rebuilt from the lane's context and not from the bunch rows, so the
        // comparison also shows whether the two describe the same ray.
        ray.origin = context->rayOrigin;
        ray.dir = context->rayDir;
        ray.tMin = context->rayStart;
        ray.tMax = context->rayEnd;
        ray.context = context;
        Ball& self = *this;
        const int32_t code = self.intersectOne(ray);
        // Distances are compared exactly because both paths run the same Hit function; t is read
        // only when the bunch reported a hit.
        if ((code != 0) != hit || (hit && ray.hitDistance != t))
            ++bunchMismatches;
        else
            ++lanesCompared;
    }

    // Stands between the ball and the ray caster: it enters the ball as the primitive and itself
    // as the source of hit records. Its own intersectBunch therefore finds nothing.
    struct Generator final : BunchPrimitive<StaticBox> {
        explicit Generator(Ball& ball) : ball(ball) {}
        void fillHitRecord(const RSRay& ray, IntersectionData& record) override
        {
            Inside guard(ball.inside);
            // Starting from a default record keeps values of an earlier hit out of the fields not
            // set here.
            record = IntersectionData();
            record.primitive = ray.hitPrimitive;
            record.shadeable = &ball.shadeable;
            record.hitDistance = ray.hitDistance;
            record.hitPoint = PointAlong(ray.origin, ray.dir, ray.hitDistance);
            // The hit point lies on the sphere, so dividing by the radius gives a unit normal. It
            // points outward on both crossings, also where the ray leaves the ball.
            const DVector n = record.hitPoint - ball.centre;
            record.normal = record.surfaceNormal = Vector(float(n.x / ball.radius), float(n.y / ball.radius), float(n.z / ball.radius));
        }
        Shadeable* getShadeable() override { return &ball.shadeable; }
        int32_t registerWith(RayCaster& caster, int32_t threadIndex) override
        {
            caster.addPrimitive(threadIndex, &ball, this, index);
            return 0;
        }
        int32_t unregisterFrom(RayCaster& caster, int32_t threadIndex) override
        {
            caster.removePrimitive(threadIndex, &ball);
            return 0;
        }
        void getBox(float box[6]) override { ball.getBox(box); }
        int32_t isSplittable() override { return 0; }
        void splitBox(int32_t a, float p, float l[6], float u[6]) override { ball.splitBox(a, p, l, u); }
        bool intersectBunch(const RayBunch&, RayBunchHits&, const double*, const double*, const uint8_t*, int32_t) override
        {
            return false;
        }
        Ball& ball;
        int32_t index = -1;
    };

    struct Surface final : Shadeable {
        Surface(Ball& ball, float opacity) : ball(ball), opacity(opacity) {}
        void shade(GlimraContext& context) override
        {
            Inside guard(ball.inside);
            context.shadeResult.color = Color(0, 0, 0);
            // With opacity 0.5 each crossing passes half the light, and the two crossings of one
            // ray pass a quarter.
            context.shadeResult.transparency = Color(1, 1, 1) * (1 - opacity);
        }
        Ball& ball;
        float opacity;
    };

    const DVector centre;
    const double radius;
    // The generator and the surface only store the reference to the ball, which is still being
    // built at this point.
    Generator generator{*this};
    Surface shadeable;
    // Set by each event. intersectBunch uses it without a null check, so an event has to arrive
    // before the first bunch.
    GlimraCore* core = nullptr;
    // Taken at construction, so the ball must be built on the thread that calls Render.
    std::thread::id controlThread = std::this_thread::get_id();
    std::vector<int> events;
    int eventsWithRenderThreads = 0;
    // The counters from here on are atomic because render threads change them; the event fields
    // above are written only in onRenderEvent.
    std::atomic<int> inside{0};
    std::atomic<int> maxLanes{0};
    std::atomic<int> bunches{0};
    std::atomic<int> lanesCompared{0};
    std::atomic<int> lanesWithoutContext{0};
    std::atomic<int> bunchMismatches{0};
};

// A plane lit from straight above, seen from straight above, with the ball
// between: the centre pixel sees the plane through two crossings of the
// ball's surface, and the plane's light comes through two more.
struct BallScene {
    BallScene(float opacity) : ball(DVector(0, 2, 0), 0.5, opacity)
    {
        // The view runs along the y axis, so the up vector has to be another axis, here z. Going
        // down from the camera at y = 6, the ball fills 2.5 to 1.5 and the plane lies at 0.
        scene.camera.Aim(DVector(0, 6, 0), Vector(0, 0, 0), Vector(0, 0, 1), 40.0f);
        // The scene refers to the plane and the light by pointer, so this object has to outlive
        // each render of it.
        scene.primitives = {&plane};
        scene.lights = {&light};
    }
    AnalyticPlane plane{0.0, 5.0, Color(1, 1, 1)};
    PointLight light{DVector(0, 10, 0), Color(1, 1, 1), 100.0f};
    Ball ball;
    Scene scene;
};

// Renders frames 0 to frames - 1 and returns the centre pixel of the last one delivered. Without
// withBall the ball is never listed as an instance and receives no events.
Color RenderCentre(BallScene& s, bool withBall, int threads, int frames = 1)
{
    if (withBall)
        s.scene.instances = {&s.ball};
    RenderSettings settings;
    // An odd size gives a true centre pixel: 16 columns and 16 rows lie on each side of index 16.
    settings.width = settings.height = 33;
    settings.threads = threads;
    GlimraRenderer renderer(s.scene, settings);
    Color centre(0, 0, 0);
    EXPECT_TRUE(renderer.Render(0, frames - 1, nullptr,
                                [&](int, const Image& image, const RenderChannels&) { centre = image.At(16, 16); }));
    return centre;
}

TEST(RenderEvents, ArriveInTheDocumentedOrderWithNoRenderThreadInside)
{
    BallScene s(0.5f);
    RenderCentre(s, true, 8, 2);
    // Two frames: render begin (0), then frame begin, geometry registration and frame end (2, 4,
    // 3) once per frame, then render end (1).
    const std::vector<int> expected = {0, 2, 4, 3, 2, 4, 3, 1};
    EXPECT_EQ(s.ball.events, expected);
    EXPECT_EQ(s.ball.eventsWithRenderThreads, 0);
    // Without a bunch the check above would pass although no render thread had ever entered the
    // ball.
    EXPECT_GT(s.ball.bunches.load(), 0);
}

TEST(RenderBunches, CarryAtMost64LanesThatAgreeWithSingleRays)
{
    BallScene s(0.5f);
    RenderCentre(s, true, 4);
    EXPECT_LE(s.ball.maxLanes.load(), 64);
    EXPECT_GT(s.ball.maxLanes.load(), 0);
    // 33 * 33 - 1 is 1088, so at least 1089 lanes must agree, as many as the image has pixels.
    EXPECT_GT(s.ball.lanesCompared.load(), 33 * 33 - 1);
    EXPECT_EQ(s.ball.lanesWithoutContext.load(), 0);
    EXPECT_EQ(s.ball.bunchMismatches.load(), 0);
}

TEST(RenderShadows, PassSemiTransparentHitsAttenuated)
{
    const float opacity = 0.5f;
    BallScene open(opacity), covered(opacity);
    const Color bare = RenderCentre(open, false, 2);
    const Color seen = RenderCentre(covered, true, 2);
    // Stops the test before the division below when the reference pixel is black. The ratio
    // cancels the light and the plane's shading and leaves the ball's share, 0.5^4 = 0.0625.
    ASSERT_GT(bare.g, 0.0f);
    // Four crossings: two of the camera ray, two of the shadow ray.
    EXPECT_NEAR(seen.g / bare.g, std::pow(1 - opacity, 4), 1e-4);
}

}  // namespace
}  // namespace GlimraUtils
