/*
 * Follows single rays through small foams and compares each hit with geometry worked out by hand.
 * Every case builds its tree after the particles and mode are set, then calls Next repeatedly on
 * one ray. The ray and the hit state together carry the progress: NextHit moves the ray's start to
 * the hit, and the state tells the next call which particle the ray is in.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "render/foam/FoamOptics.h"
#include "render/foam/tests/FoamTestSupport.h"

using foam::FoamCore;
using foam::RenderMode;
using foamtest::TestFoam;
using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// The default end of 1e18 leaves the ray practically unbounded; cases about the ray's end pass
// their own.
CGlimraBridge::RayData RayFrom(const DVector& o, const Vector& d, double tMin = 0.0, double tMax = 1e18)
{
    GlimraUtils::RSRay r;
    r.Init(o, d, tMin, tMax);
    CGlimraBridge::RayData rd;
    rd.Set(r, nullptr);
    return rd;
}

struct Hit {
    int found;
    Vector point, normal;
    FoamCore::HitState state;
    double position;
};

// Takes the state by value and returns the advanced one, while the ray is changed in place. Calls
// on one ray therefore have to follow the order of the hits; after a miss, position is merely the
// ray's current start.
Hit Next(const TestFoam& foam, CGlimraBridge::RayData& rd, FoamCore::HitState state, float time = 0.0f)
{
    Hit h{};
    h.state = state;
    h.found = foam.NextHit(rd, h.point, h.normal, h.state, time);
    h.position = rd.ray.tMin;
    return h;
}

void ExpectNear(const Vector& a, const Vector& b, float eps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(FoamHits, BubbleAlongItsAxis)
{
    TestFoam foam;
    const float r = 0.75f, d = 4.0f;
    foam.AddParticle(Vector(0, 0, d), r);
    foam.BuildTree();
    auto rd = RayFrom(DVector(0, 0, 0), Vector(0, 0, 1));
    Hit entry = Next(foam, rd, {});
    ASSERT_EQ(entry.found, 1);
    // The sphere spans 3.25 to 4.75 on the axis. Its normal points outwards at both ends, so it
    // opposes the ray on entry and follows it on exit.
    EXPECT_NEAR(entry.position, d - r, 1e-5);
    ExpectNear(entry.normal, Vector(0, 0, -1), 1e-6f);
    EXPECT_EQ(entry.state.candidate, 0);
    // Passing the entered particle as candidate makes this a search for the way out.
    Hit exit = Next(foam, rd, {entry.state.candidate, -1});
    ASSERT_EQ(exit.found, 1);
    EXPECT_NEAR(exit.position, d + r, 1e-5);
    ExpectNear(exit.normal, Vector(0, 0, 1), 1e-6f);
    EXPECT_EQ(Next(foam, rd, exit.state).found, 0);
    // What the shading takes as the opacity of an axial hit.
    EXPECT_NEAR(foam::FresnelDielectric(std::fabs(entry.normal.z), 1.33f), 0.02006f, 1e-5f);
}

TEST(FoamHits, ABubbleExitBeyondTheEndMovesTheEnd)
{
    TestFoam foam;
    foam.AddParticle(Vector(0, 0, 0), 1.0f);
    foam.tree.exitBeyondEnd = 1;
    foam.BuildTree();
    // The ray starts at the centre and ends at 0.5, short of the exit at 1. No hit is reported,
    // but the end moves out to the exit.
    auto rd = RayFrom(DVector(0, 0, 0), Vector(0, 0, 1), 0.0, 0.5);
    EXPECT_EQ(Next(foam, rd, {}).found, 0);
    EXPECT_NEAR(rd.ray.tMax, 1.0, 1e-6);

    TestFoam cellular;
    cellular.settings.mode = RenderMode::Cellular;
    cellular.AddParticle(Vector(0, 0, 0), 1.0f);
    cellular.BuildTree();
    // This foam does not set exitBeyondEnd, and its ray has to keep its end exactly.
    auto kept = RayFrom(DVector(0, 0, 0), Vector(0, 0, 1), 0.0, 0.5);
    EXPECT_EQ(Next(cellular, kept, {0, -1}).found, 0);
    EXPECT_EQ(kept.ray.tMax, 0.5);
}

TEST(FoamHits, SplashesReportOnlyTheUnionsSurface)
{
    TestFoam foam;
    foam.settings.mode = RenderMode::Splashes;
    // The spheres span 4 to 6 and 5.2 to 7.2. The crossings at 5.2 and 6 lie inside the other
    // sphere, so only 4 and 7.2 belong to the union's surface.
    foam.AddParticle(Vector(0, 0, 5), 1.0f);
    foam.AddParticle(Vector(0, 0, 6.2f), 1.0f);
    foam.BuildTree();
    auto rd = RayFrom(DVector(0, 0, 0), Vector(0, 0, 1));
    Hit entry = Next(foam, rd, {});
    ASSERT_EQ(entry.found, 1);
    EXPECT_NEAR(entry.position, 4.0, 1e-5);
    EXPECT_EQ(entry.state.candidate, 0);
    Hit exit = Next(foam, rd, {entry.state.candidate, -1});
    ASSERT_EQ(exit.found, 1);
    EXPECT_NEAR(exit.position, 7.2, 1e-5);
    EXPECT_EQ(exit.state.candidate, -1);
    EXPECT_EQ(exit.state.inside, 1);
    EXPECT_EQ(Next(foam, rd, {-1, -1}).found, 0);
}

TEST(FoamHits, CellularWallsAreThePowerDiagram)
{
    struct Case {
        float r0, r1;
    } cases[] = {{1.0f, 1.0f}, {1.0f, 2.0f}};
    for (const Case& c : cases) {
        TestFoam foam;
        foam.settings.mode = RenderMode::Cellular;
        foam.AddParticle(Vector(0, 0, 0), c.r0, 1.0f);
        foam.AddParticle(Vector(1.5f, 0, 0), c.r1, 1.0f);
        foam.BuildTree();
        // The origin lies in cell 0 in both cases, since the lower power wins: with radii 1 and 2
        // it is about -0.95 against -0.27.
        const DVector origin(-0.2, 0.1, 0.05);
        ASSERT_EQ(foam.FindContainingParticle(origin.ToFloat()), 0);
        const Vector dir = foam::UnitByNewton(Vector(1, 0.2f, 0.1f));
        auto rd = RayFrom(origin, dir);
        Hit wall = Next(foam, rd, {0, -1});
        ASSERT_EQ(wall.found, 1);
        // The candidate becomes the cell being entered, not the one left.
        EXPECT_EQ(wall.state.candidate, 1);
        // On the wall both power functions agree.
        const auto power = [&](int i) {
            const foam::PRT& p = foam.particles[i];
            return p.weight * ((wall.point - p.position).LengthSquared() / p.radiusSquared - 1.0f);
        };
        EXPECT_NEAR(power(0), power(1), 1e-4f);
        // Equal radii put the wall on the plane halfway between the centres; unequal ones bend it
        // into a sphere, so x is no longer fixed.
        if (c.r0 == c.r1) {
            EXPECT_NEAR(wall.point.x, 0.75f, 1e-5f);
        }
        // The gradient of the first power minus the second, without the common factor 2 and with
        // both weights 1. It points from cell 0 into cell 1.
        const Vector g = foam::UnitByNewton(wall.point * (1.0f / (c.r0 * c.r0)) -
                                            (wall.point - Vector(1.5f, 0, 0)) * (1.0f / (c.r1 * c.r1)));
        ExpectNear(wall.normal, g, 1e-4f);
    }
}

TEST(FoamHits, AMovingSphereIsHitWhereItIsAtTheRayTime)
{
    TestFoam foam;
    foam.flags |= VolumeShader::motionBlurOn;
    const Vector m(0, 2, 0);
    foam.AddParticle(Vector(0, 0, 5), 0.5f, 0.0f, m);
    foam.BuildTree();
    for (float t : {0.0f, 0.25f, 0.5f}) {
        // The ray is raised by the distance the centre has moved. At time 0.5 it runs at y = 1,
        // where a sphere of radius 0.5 left at its start would be missed.
        auto rd = RayFrom(DVector(0, 2 * t, 0), Vector(0, 0, 1));
        Hit h = Next(foam, rd, {}, t);
        ASSERT_EQ(h.found, 1) << t;
        EXPECT_NEAR(h.position, 4.5, 1e-5) << t;
        // An offset of 0.7 exceeds the radius of 0.5, so this ray passes the moved sphere.
        auto off = RayFrom(DVector(0, 2 * t + 0.7f, 0), Vector(0, 0, 1));
        EXPECT_EQ(Next(foam, off, {}, t).found, 0) << t;
    }
}

TEST(FoamHits, EmptyArraysGiveNoHits)
{
    for (RenderMode mode : {RenderMode::Bubbles, RenderMode::Cellular, RenderMode::Splashes}) {
        TestFoam foam;
        foam.settings.mode = mode;
        foam.BuildTree();
        auto rd = RayFrom(DVector(0, 0, 0), Vector(0, 0, 1));
        EXPECT_EQ(Next(foam, rd, {}).found, 0);
        // With no particles there is no index to return, so -1 means outside all of them.
        EXPECT_EQ(foam.FindContainingParticle(Vector(0, 0, 0)), -1);
    }
}
