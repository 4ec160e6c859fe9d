#include "platform/glimra/TriangleSurface.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/glimra/sdk/GlimraContext.h"

// The surface mapping that triangle hits offer: a hit maps to the point of
// the triangle in its own space, the point its barycentric weights give.

namespace GlimraUtils {
namespace {

const Vector kOwn[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.3f, 1}};
const std::vector<int32_t> kFaces = {0, 1, 2, 0, 1, 3};

DVector Place(const TraceTransform& t, const Vector& p) { return t.PointTransform(DVector(p.x, p.y, p.z)); }

TEST(TriangleSurface, AHitMapsToThePointOfTheTriangleInItsOwnSpace)
{
    const struct {
        const char* name;
        TraceTransform placement;
        DVector reference;
    } cases[] = {
        {"unplaced", TraceTransform::Identity(), DVector(0, 0, 0)},
        {"turned, stretched and moved",
         TraceTransform(Matrix(Vector(0, 2, 0), Vector(-3, 0, 0), Vector(0, 0, 0.5f)), DVector(10.0, -4.0, 2.5)),
         DVector(0, 0, 0)},
        {"far off, mapped from a reference near it",
         TraceTransform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), DVector(1000.0, 2000.0, -1500.0)),
         DVector(1000.5, 2000.0, -1499.75)},
    };
    for (const auto& c : cases) {
        std::vector<Vector> world;
        for (const Vector& p : kOwn)
            world.push_back(Place(c.placement, p).ToFloat());
        TriangleSurface surface(world, {}, kFaces, Color(1, 1, 1), c.placement);
        // A ray onto the first triangle at barycentric weights (0.25, 0.35).
        const Vector own = kOwn[0] * 0.4f + kOwn[1] * 0.25f + kOwn[2] * 0.35f;
        const DVector target = Place(c.placement, own);
        const DVector start = Place(c.placement, own + Vector(0.01f, -0.02f, -2.0f));
        const DVector toward = target - start;
        const double length = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
        RSRay ray;
        ray.Init(start, Vector(float(toward.x / length), float(toward.y / length), float(toward.z / length)), 0.0,
                 1e18);
        ASSERT_EQ(surface.intersectOne(ray), 1) << c.name;
        IntersectionData record;
        surface.fillHitRecord(ray, record);
        ASSERT_NE(record.shadeInstance, nullptr) << c.name;
        EXPECT_EQ(record.shadeInstance, surface.getShadeInstance());
        auto* mapping =
            static_cast<MappedSurfaceInterface*>(record.shadeInstance->getInterface(InterfaceIds::kMappedSurface));
        ASSERT_NE(mapping, nullptr) << c.name;
        EXPECT_EQ(mapping->getPlugin(), record.shadeInstance);
        EXPECT_EQ(record.shadeInstance->getInterface(InterfaceIds::kTexture), nullptr);

        GlimraContext context;
        context.setRayResult(2, &record, nullptr);
        context.referencePoint = c.reference;
        const Transform t = mapping->getLocalUVWTransform(context);
        const DVector d = context.shadingPoint - context.referencePoint;
        const Vector uvw = t.matrix.Apply(d.ToFloat()) + t.offset;
        // The triangles' corners are floats: far off they hold a few units
        // of the fourth decimal.
        EXPECT_NEAR(uvw.x, own.x, 1e-3) << c.name;
        EXPECT_NEAR(uvw.y, own.y, 1e-3) << c.name;
        EXPECT_NEAR(uvw.z, own.z, 1e-3) << c.name;
        if (c.reference.x == 0.0) {
            // Near the origin the mapping is exact to float rounding.
            EXPECT_NEAR(uvw.x, own.x, 1e-5) << c.name;
            EXPECT_NEAR(uvw.y, own.y, 1e-5) << c.name;
        }
    }
}

// A placement that flattens the triangles has no inverse: the mapping is the
// world's, taken from the placement's origin.
TEST(TriangleSurface, AFlattenedPlacementMapsTheWorldFromItsOrigin)
{
    const TraceTransform flat(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 0)), DVector(1, 2, 3));
    TriangleSurface surface({{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, {}, {0, 1, 2}, Color(1, 1, 1), flat);
    auto* mapping =
        static_cast<MappedSurfaceInterface*>(surface.getShadeInstance()->getInterface(InterfaceIds::kMappedSurface));
    ASSERT_NE(mapping, nullptr);
    GlimraContext context;
    context.shadingPoint = DVector(1.5, 2.25, 3.0);
    const Transform t = mapping->getLocalUVWTransform(context);
    const Vector uvw = t.matrix.Apply(context.shadingPoint.ToFloat()) + t.offset;
    EXPECT_FLOAT_EQ(uvw.x, 0.5f);
    EXPECT_FLOAT_EQ(uvw.y, 0.25f);
    EXPECT_FLOAT_EQ(uvw.z, 0.0f);
}

}  // namespace
}  // namespace GlimraUtils
