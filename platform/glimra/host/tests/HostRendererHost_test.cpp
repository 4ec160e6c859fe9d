// The renderer as the host renders with it: chosen by its class through the
// library's exports, a frame rendered into a host bitmap through the
// scene's atmospherics before the scene's background.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "platform/glimra/host/HostRenderer.h"
#include "platform/maxsdk/sdk/Atmospheric.h"
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

extern "C" ClassDesc* LibClassDesc(int i);

namespace {

constexpr float kSigma = 0.7f;

class Lens final : public CameraObject {
public:
    float GetFOV(TimeValue) override { return 0.4f; }
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return -1; }
};

// A purely absorbing medium of constant density filling the box -1 to 1:
// what passes a segment is exp(-sigma times its length inside the box).
class AbsorbingBox final : public Atmospheric {
public:
    void Shade(ShadeContext& sc, const Point3& p0, const Point3& p1, GlimraUtils::Color& colour, Point3& trans,
               bool) override
    {
        const Point3 a = sc.PointTo(p0, REF_WORLD), b = sc.PointTo(p1, REF_WORLD);
        const float passed = std::exp(-kSigma * ChordInBox(a, b));
        colour *= passed;
        trans = trans * passed;
        ++segments;
    }
    // Render threads shade segments side by side.
    std::atomic<int> segments{0};

    static float ChordInBox(const Point3& a, const Point3& b)
    {
        const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
        float lo = 0.0f, hi = 1.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = to[k] - from[k];
            if (std::fabs(d) < 1e-12f) {
                if (from[k] < -1.0f || from[k] > 1.0f)
                    return 0.0f;
                continue;
            }
            float t0 = (-1.0f - from[k]) / d, t1 = (1.0f - from[k]) / d;
            if (t0 > t1)
                std::swap(t0, t1);
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
        }
        return hi > lo ? (hi - lo) * (b - a).Length() : 0.0f;
    }
};

// The least and most light passing the box along the rays through a grid of
// points over pixel (x, y) of the 33 x 33 view.
std::pair<float, float> TransmittanceOverPixel(int x, int y)
{
    const float step = 2.0f * std::tan(0.2f) / 33.0f;
    const Point3 eye(0, 0, 10);
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const Point3 ahead((float(x) + float(i) / 8.0f - 16.5f) * step, (16.5f - float(y) - float(j) / 8.0f) * step,
                               -1.0f);
            const float passed = std::exp(-kSigma * AbsorbingBox::ChordInBox(eye, eye + ahead * 20.0f));
            lo = std::min(lo, passed);
            hi = std::max(hi, passed);
        }
    return {lo, hi};
}

class StopAtOnce final : public RendProgressCallback {
public:
    int Progress(int, int) override { return RENDPROG_ABORT; }
};

class RenderingInTheHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.ResetScene();
        camera = core.CreateObjectNode(new Lens, L"Camera");
        Matrix3 away;
        away.SetTrans(Point3(0, 0, 10));
        camera->SetNodeTM(0, away);
        core.SetBackGround(GlimraUtils::Color(1, 1, 1));
        box = new AbsorbingBox;
        core.AddAtmosphere(box);
        ClassDesc* desc = LibClassDesc(0);
        ASSERT_NE(desc, nullptr);
        core.AssignCurRenderer(static_cast<Renderer*>(static_cast<Animatable*>(desc->Create(0))));
        params.width = params.height = 33;
        params.threads = 2;
    }
    void TearDown() override
    {
        core.CloseCurRenderer();
        core.AssignCurRenderer(nullptr);
        core.ResetScene();
        core.SetBackGround(GlimraUtils::Color(0, 0, 0));
    }

    Interface& core = *GetCOREInterface();
    INode* camera = nullptr;
    AbsorbingBox* box = nullptr;
    RendParams params;
};

TEST_F(RenderingInTheHost, AnAbsorbingBoxBeforeWhiteFollowsBeerLambert)
{
    ASSERT_EQ(core.GetCurrentRenderer()->ClassID(), Class_ID(0x73BAB286, 0x77F8FD0C));
    ASSERT_TRUE(core.OpenCurRenderer(camera, params));
    Bitmap image(33, 33);
    ASSERT_NE(core.CurRendererRenderFrame(0, image, nullptr), 0);
    EXPECT_GT(box->segments.load(), 0);
    // A pixel's one sample lies somewhere in it: its value is Beer-Lambert
    // of a chord within the range the pixel's rays span.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x) {
            const auto [lo, hi] = TransmittanceOverPixel(x, y);
            const GlimraUtils::AColor& pixel = image.At(x, y);
            const float tolerance = std::max(hi * 0.01f, 1.0f / 255.0f);
            ASSERT_GE(pixel.r, lo - tolerance) << x << ", " << y;
            ASSERT_LE(pixel.r, hi + tolerance) << x << ", " << y;
            ASSERT_NEAR(pixel.b, pixel.r, 1e-6f);
        }
    EXPECT_NEAR(image.At(16, 16).g, std::exp(-kSigma * 2.0f), 1e-3f) << "the centre ray's chord is the box's depth";
    EXPECT_FLOAT_EQ(image.At(0, 0).g, 1.0f) << "a corner ray passes the box and sees the white background";
}

TEST_F(RenderingInTheHost, RefusesWithoutCameraAndStopsWhenCancelled)
{
    EXPECT_FALSE(core.OpenCurRenderer(nullptr, params));
    ASSERT_TRUE(core.OpenCurRenderer(camera, params));
    Bitmap wrongSize(8, 8);
    EXPECT_EQ(core.CurRendererRenderFrame(0, wrongSize, nullptr), 0);
    Bitmap image(33, 33);
    StopAtOnce stop;
    EXPECT_EQ(core.CurRendererRenderFrame(0, image, &stop), RENDER_CANCELLED);
}

}  // namespace
