/*
 * Covers two helpers that need neither a scene nor a renderer. BuildNodeFrames is given node
 * transforms for the start and end of a frame plus a grid transform, and its matrices are checked
 * by sending one point through them in both directions. IsVisibleTo is run over a table of
 * settings and ray flags.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "standalone/library/KindralSimInterface.h"

namespace {

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using Kindral::NodeFrames;
namespace Flag = Kindral::RayFlag;

Transform Node(float scale, float degreesAboutZ, Vector offset)
{
    // At 90 degrees x becomes about (0, scale, 0) and y about (-scale, 0, 0); z is scaled but
    // never turned.
    const float a = degreesAboutZ * float(M_PI) / 180.0f;
    const Vector x(std::cos(a) * scale, std::sin(a) * scale, 0), y(-std::sin(a) * scale, std::cos(a) * scale, 0);
    return Transform(Matrix(x, y, Vector(0, 0, scale)), offset);
}

// The rotated axes are rounded floats, with a cosine of 90 degrees that is not exactly zero, so
// points are compared within a tolerance.
void ExpectPoint(const Vector& a, const Vector& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Cells of 0.5 simulator units; the node scales by 2 and turns.
TEST(NodeFrames, PlacesCellsInTheWorld)
{
    // This transform leads from simulator units to cells, cell = 2 * point + (4, 4, 0). The test
    // undoes it by hand below: cell (6, 5, 1) is simulator point (1, 0.5, 0.5).
    const Transform grid(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(4, 4, 0));
    for (float degrees : {0.0f, 90.0f, 180.0f, 33.0f}) {
        const Transform start = Node(2.0f, degrees, Vector(1, 2, 3));
        // Start and end differ by 4 along x, so exchanging them would miss the expected points.
        const Transform end = Node(2.0f, degrees, Vector(5, 2, 3));
        const NodeFrames f = Kindral::BuildNodeFrames(start, end, grid);
        // a cell lands where the node puts its simulator point
        const Vector cell(6, 5, 1);
        const Vector simulator((6 - 4) / 2.0f, (5 - 4) / 2.0f, 0.5f);
        ExpectPoint(f.transforms[NodeFrames::kCellsToWorldStart].PointTransform(cell), start.PointTransform(simulator));
        ExpectPoint(f.transforms[NodeFrames::kCellsToWorldEnd].PointTransform(cell), end.PointTransform(simulator));
        ExpectPoint(f.transforms[NodeFrames::kWorldToCellsStart].PointTransform(start.PointTransform(simulator)), cell);
        ExpectPoint(f.transforms[NodeFrames::kNodeStartInverse].PointTransform(start.PointTransform(simulator)),
                    simulator);
        // one cell is a unit of the world whatever the turn: 0.5 * 2
        EXPECT_NEAR(f.cellScale, 1.0f, 1e-5f) << degrees;
    }
}

TEST(Visibility, FollowsTheSwitches)
{
    struct Case {
        const char* what;
        Kindral::VisibilitySettings settings;
        uint8_t flags;
        int depth;
        bool ownLight;
        bool visible;
    };
    // Each of these departs from the defaults in one switch only, so a wrong result points at that
    // switch.
    Kindral::VisibilitySettings on, noCamera, noShadows, selfShadow, noReflections, noRefractions, noGi;
    noCamera.camera = false;
    noShadows.shadows = false;
    selfShadow.selfShadow = 1;
    noReflections.reflections = false;
    noRefractions.refractions = false;
    noGi.gi = false;
    // Reflected, refracted and GI rays carry kPrimary as well, so that flag alone must not bring
    // in the camera switch: with the camera off, a reflected ray at depth 1 still sees the volume.
    // ownLight marks a shadow ray of the volume's own fire light, which is blocked from seeing it
    // unless selfShadow is set.
    const Case cases[] = {
        {"camera ray", on, Flag::kPrimary, 0, false, true},
        {"camera ray, camera off", noCamera, Flag::kPrimary, 0, false, false},
        {"reflected ray, camera off", noCamera, Flag::kPrimary | Flag::kReflection, 1, false, true},
        {"reflection off", noReflections, Flag::kPrimary | Flag::kReflection, 1, false, false},
        {"refraction off", noRefractions, Flag::kPrimary | Flag::kRefraction, 1, false, false},
        {"gi off", noGi, Flag::kPrimary | Flag::kGI, 1, false, false},
        {"shadow of another light", on, Flag::kShadow, 1, false, true},
        {"shadow of its own fire light", on, Flag::kShadow, 1, true, false},
        {"own fire light, self-shadowing", selfShadow, Flag::kShadow, 1, true, true},
        {"shadows off", noShadows, Flag::kShadow, 1, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kindral::IsVisibleTo(c.settings, c.flags, c.depth, c.ownLight), c.visible) << c.what;
}

}  // namespace
