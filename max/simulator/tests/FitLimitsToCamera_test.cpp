// The adaptive grid's expansion limits shrunk to what a camera sees.
#include <array>
#include <cmath>
#include <random>

#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"

namespace {

class TestCamera : public CameraObject {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57CA3E, 1); }
    float GetFOV(TimeValue) override { return fov; }
    BOOL IsOrtho() override { return ortho; }
    float GetClipDist(TimeValue, int which) override { return which == CAM_HITHER_CLIP ? 1.0f : 1000.0f; }
    float fov = 0.7853982f;
    BOOL ortho = 0;
};

constexpr int kCells = 20;
constexpr float kCellSize = 0.5f;

class FitLimitsTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Kindralis", &node);
        IParamBlock2& sim = *simulator->SimPB();
        for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
            sim.SetValue(id, 0, kCells);
        sim.SetValue(simpb::cellsz, 0, kCellSize);
        // scaled unevenly: a plane's normal does not follow the axes
        Matrix3 at;
        at.SetRow(0, {1.5f, 0.5f, 0});
        at.SetRow(1, {0, 0.8f, 0});
        at.SetTrans({3, -2, 1});
        node->SetNodeTM(0, at);
    }

    // A camera node at eye looking at target, y of the world as up unless
    // the view runs along it.
    INode* Camera(const Point3& eye, const Point3& target, float fov)
    {
        const Point3 back = Normalize(eye - target);
        const Point3 hint = std::fabs(back.z) > 0.99f ? Point3(0, 1, 0) : Point3(0, 0, 1);
        const Point3 right = Normalize(hint ^ back), up = back ^ right;
        Matrix3 tm;
        tm.SetRow(0, right);
        tm.SetRow(1, up);
        tm.SetRow(2, back);
        tm.SetTrans(eye);
        if (!cameraNode)
            cameraNode = core().CreateObjectNode(new TestCamera, L"Camera001");
        static_cast<TestCamera*>(cameraNode->GetObjectRef())->fov = fov;
        cameraNode->SetNodeTM(0, tm);
        return cameraNode;
    }

    std::array<int32_t, 6> Fit(INode* camera, std::array<int32_t, 6> limits)
    {
        simulator->FitLimitsToCamera(simulator->GetNodeExtender(), limits.data(), camera, 0, kCells, kCells, kCells,
                                     kCellSize);
        return limits;
    }

    // Whether the camera's image shows the world point: in front of the
    // eye, within the horizontal angle and the image's height.
    bool Sees(INode* camera, float fov, const Point3& world) const
    {
        const Point3 v = Inverse(camera->GetNodeTM(0)).PointTransform(world);
        const float depth = -v.z, t = std::tan(fov / 2);
        const float aspect = float(core().GetRendHeight()) / float(core().GetRendWidth());
        return depth > 0.01f && std::fabs(v.x) <= depth * t && std::fabs(v.y) <= depth * t * aspect;
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
    INode* cameraNode = nullptr;
};

TEST_F(FitLimitsTest, EverySeenPointStaysInsideTheFittedBox)
{
    std::mt19937 random(72);
    std::uniform_real_distribution<float> unit(0, 1);
    const std::array<int32_t, 6> limits = {6, 8, 4, 10, 5, 7};
    int seenPoints = 0, shrunk = 0;
    for (int k = 0; k < 200; ++k) {
        const float fov = 0.2f + 1.4f * unit(random);
        const Point3 dir = Normalize(Point3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f));
        const Point3 centre(3 + (unit(random) - 0.5f) * 20, -2 + (unit(random) - 0.5f) * 20, 1 + 10 * unit(random));
        INode* camera = Camera(centre + dir * (8 + 40 * unit(random)), centre, fov);
        const std::array<int32_t, 6> fitted = Fit(camera, limits);
        for (int i = 0; i < 6; ++i) {
            ASSERT_LE(fitted[i], limits[i]) << k;
            ASSERT_GE(fitted[i], 0) << k;
        }
        shrunk += fitted != limits;
        const float s = kCellSize, h = kCells / 2.0f;
        const Point3 lo((-h - fitted[0] - 1) * s, (-h - fitted[1] - 1) * s, (-fitted[2] - 1) * s);
        const Point3 hi((h + fitted[3] + 1) * s, (h + fitted[4] + 1) * s, (kCells + fitted[5] + 1) * s);
        for (int p = 0; p < 300; ++p) {
            const Point3 object((-h - limits[0] + unit(random) * (kCells + limits[0] + limits[3])) * s,
                                (-h - limits[1] + unit(random) * (kCells + limits[1] + limits[4])) * s,
                                (-limits[2] + unit(random) * (kCells + limits[2] + limits[5])) * s);
            if (!Sees(camera, fov, node->GetObjectTM(0).PointTransform(object)))
                continue;
            ++seenPoints;
            ASSERT_TRUE(object.x >= lo.x && object.y >= lo.y && object.z >= lo.z && object.x <= hi.x &&
                        object.y <= hi.y && object.z <= hi.z)
                << k << ": " << object.x << " " << object.y << " " << object.z;
        }
    }
    EXPECT_GT(seenPoints, 5000);  // the cameras see enough to mean something
    EXPECT_GT(shrunk, 20);
}

TEST_F(FitLimitsTest, WholeViewGridOnlyAndNoCamera)
{
    const std::array<int32_t, 6> limits = {6, 8, 0, 10, 5, 0};
    // far above, wide: everything
    EXPECT_EQ(Fit(Camera({3, -2, 200}, {3, -2, 0}, 1.2f), limits), limits);
    // straight down onto the middle of the grid, narrow: only the grid
    EXPECT_EQ(Fit(Camera({3, -2, 40}, {3, -2, 0}, 0.05f), limits), (std::array<int32_t, 6>{0, 0, 0, 0, 0, 0}));
    // the same view through an orthographic camera: no perspective to fit
    INode* narrow = Camera({3, -2, 40}, {3, -2, 0}, 0.05f);
    static_cast<TestCamera*>(narrow->GetObjectRef())->ortho = 1;
    EXPECT_EQ(Fit(narrow, limits), limits);
    static_cast<TestCamera*>(narrow->GetObjectRef())->ortho = 0;
    EXPECT_EQ(Fit(nullptr, limits), limits);
    // the simulator's own node is no camera
    EXPECT_EQ(Fit(node, limits), limits);
}

}  // namespace
