/*
 * Checks the turbulence against values the tests work out for themselves: numeric gradients of the
 * two noise fields, decay formulas and separately built noise tables. Prepare sets up the
 * generators from the parameter block for one time, so the tests call it after changing parameters
 * and before SampleVelocity, while DrawPreview is called without it. The later tests compare
 * preview pixels with the sampled field and follow the rollout from opening through time changes
 * to closing.
 */
#include "max/objects/Turbulence.h"

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/PixelCanvas.h"
#include "ui/framework/WindowFramework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using GlimraUtils::Vector;
using T = Turbulence::Param;

namespace {

// Central differences along each axis. The point q is in the noise's own space, a position divided
// by the size.
Vector Gradient(const TurbulenceNoise& noise, const Vector& q)
{
    // Near 2, the largest coordinate used, floats lie about 2e-7 apart, so a step of 2e-4 is still
    // many times wider than the rounding, yet short against the noise's features.
    const float h = 2e-4f;
    auto at = [&](float dx, float dy, float dz) { return noise.SampleValue(Vector(q.x + dx, q.y + dy, q.z + dz)); };
    return Vector(at(h, 0, 0) - at(-h, 0, 0), at(0, h, 0) - at(0, -h, 0), at(0, 0, h) - at(0, 0, -h)) / (2 * h);
}

// Compares exactly and without tolerance, as equal Build arguments must give equal tables.
bool SameTable(const TurbulenceNoise& a, const TurbulenceNoise& b)
{
    for (int i = 0; i < TurbulenceNoise::kLatticeValues; ++i)
        if (a.Value(i) != b.Value(i))
            return false;
    return a.OctaveCount() == b.OctaveCount() && a.Gain() == b.Gain();
}

}  // namespace

TEST(Turbulence, TheForceIsPerpendicularToBothGradientsAndOfLengthMult)
{
    Turbulence turb;
    IParamBlock2* pb = turb.GetParamBlock(0);
    pb->SetValue(T::seed, 0, 17);
    // The parameters' defaults, read from the block so that the test follows them.
    const float mult = pb->GetFloat(T::mult), size = pb->GetFloat(T::size);
    turb.Prepare(480.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-2.0f * size, 2.0f * size);
    int checked = 0;
    for (int i = 0; i < 10000; ++i) {
        Vector p(u(rng), u(rng), u(rng));
        Vector q = p / size;
        // SampleVelocity gets a copy, so p stays as drawn whatever the call does to its argument.
        Vector copy = p;
        Vector v = turb.SampleVelocity(copy);
        Vector ga = Gradient(turb.noises[0], q), gb = Gradient(turb.noises[1], q);
        const float la = ga.Length(), lb = gb.Length();
        // The force's direction comes from the cross product of the gradients. Where one is tiny,
        // or the sine of their angle is below 0.2 (about 11.5 degrees), the error of the
        // differences would outweigh the tolerances below.
        if (la < 0.05f || lb < 0.05f || Cross(ga, gb).Length() < 0.2f * la * lb)
            continue;
        ++checked;
        const float lv = v.Length();
        EXPECT_NEAR(lv, mult, 1e-3f * mult) << i;
        // The quotient is the cosine of the angle between force and gradient; below 0.01 means
        // within about 0.6 degrees of a right angle.
        EXPECT_LT(std::fabs(Dot(v, ga)) / (lv * la), 0.01f) << i;
        EXPECT_LT(std::fabs(Dot(v, gb)) / (lv * lb), 0.01f) << i;
    }
    // Keeps the skips from emptying the test: more than half of the samples must have been
    // compared.
    EXPECT_GT(checked, 5000);
}

TEST(Turbulence, DecayScalesTheLengthAndTheSphereEndsIt)
{
    Turbulence turb;
    IParamBlock2* pb = turb.GetParamBlock(0);
    // Not written to the block, so they have to equal its defaults.
    const float mult = 200.0f, size = 100.0f;
    struct Case {
        int decay;
        // Takes the squared distance in units of the size. At q2 = 0.25 the three cases give 200 /
        // 1.5 = 133.3, 200 / 1.25 = 160 and the full 200; the third drops to 0 beyond q2 = 0.5,
        // about 70.7 units from the centre.
        float (*factor)(float q2);
    };
    const Case cases[] = {
        {1, [](float q2) { return 1.0f / (1.0f + std::sqrt(q2)); }},
        {2, [](float q2) { return 1.0f / (1.0f + q2); }},
        {3, [](float q2) { return q2 <= 0.5f ? 1.0f : 0.0f; }},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-size, size);
    for (const Case& c : cases) {
        pb->SetValue(T::decay, 0, c.decay);
        // Repeated for each case, after the new decay is in the block.
        turb.Prepare(0.0);
        for (int i = 0; i < 2000; ++i) {
            Vector p(u(rng), u(rng), u(rng));
            Vector q = p / size;
            Vector copy = p;
            const float lv = turb.SampleVelocity(copy).Length();
            const float expected = mult * c.factor(q.LengthSquared());
            // Only a missing force is excused. A force beyond the sphere, where 0 is expected,
            // still fails.
            if (lv == 0.0f && expected != 0.0f)
                continue;  // parallel gradients
            EXPECT_NEAR(lv, expected, 1e-3f * mult) << c.decay;
        }
    }
}

TEST(Turbulence, SeedsAndTheInjectionModeSetUpTheGenerators)
{
    Turbulence turb;
    IParamBlock2* pb = turb.GetParamBlock(0);
    pb->SetValue(T::seed, 0, 42);
    pb->SetValue(T::speed, 0, 2.0f);
    turb.Prepare(1000.0);
    // 2 * 1000 / 50000 = 0.04: the phase grows with speed and time.
    const float phase = 2.0f * 1000.0f / 50000.0f;
    TurbulenceNoise a, b;
    a.Build(3, 0.1f, 0.5f * 0.1f * 0.1f, 42, phase);
    // The second field differs only by its seed, here 42 + 123456 = 123498. With equal seeds the
    // gradients would be parallel and their cross product zero.
    b.Build(3, 0.1f, 0.5f * 0.1f * 0.1f, 42 + 123456, phase);
    EXPECT_TRUE(SameTable(turb.noises[0], a));
    EXPECT_TRUE(SameTable(turb.noises[1], b));
    EXPECT_EQ(turb.singleField, 0);

    // Injection: one generator of amplitude "lsa"; the second stays.
    Turbulence single;
    single.GetParamBlock(0)->SetValue(T::injmode, 0, 1);
    single.Prepare(0.0);
    TurbulenceNoise one, untouched;
    one.Build(3, 0.1f, 0.5f, 0, 0.0f);
    // The arguments of a generator Prepare has not touched.
    untouched.Build(5, 0.3f, 0.045f, 4921, 0.0f);
    EXPECT_EQ(single.singleField, 1);
    EXPECT_TRUE(SameTable(single.noises[0], one));
    EXPECT_TRUE(SameTable(single.noises[1], untouched));
}

TEST(Turbulence, TheOperatorTheBoxAndTheIcon)
{
    Turbulence turb;
    // The callback is a base class part, whose address may differ from that of the object, so the
    // expected pointer is cast step by step.
    EXPECT_EQ(turb.GetInterface(IFluidCore::OperatorCallback::kInterfaceId),
              static_cast<IFluidCore::OperatorCallback*>(static_cast<FluidTurbulence*>(&turb)));
    // The box reaches half the size to each side. The tiny size also puts the icon's mesh below to
    // the test, whose points must stay finite.
    turb.GetParamBlock(0)->SetValue(T::size, 0, 0.0001f);
    Box3 box;
    turb.GetLocalBoundBox(0, nullptr, nullptr, box);
    EXPECT_FLOAT_EQ(box.pmax.x, 0.00005f);
    EXPECT_FLOAT_EQ(box.pmin.z, -0.00005f);
    turb.BuildMesh(0);
    EXPECT_EQ(turb.mesh.getNumVerts(), 600);
    EXPECT_EQ(turb.mesh.getNumFaces(), 600);
    for (const Point3& p : turb.mesh.verts)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(Turbulence, ThePreviewSliceIsBlueUpAndRedDownInEqualShares)
{
    Turbulence turb;
    // Strong enough that the largest values pass the 255 of a byte.
    turb.GetParamBlock(0)->SetValue(T::mult, 0, 1000.0f);
    // White fails the colour check below, so a pixel the preview leaves undrawn is noticed.
    std::vector<uint32_t> pixels(160 * 120, 0xFFFFFFFF);
    PixelCanvas canvas;
    canvas.Bind(pixels.data(), 160, 120);
    turb.DrawPreview(canvas, 0);
    int blue = 0, red = 0, saturated = 0;
    for (uint32_t p : pixels) {
        // Only pure blue or pure red words, no alpha.
        ASSERT_TRUE((p & 0xFF00FFFFu) == 0 || (p & 0xFFFFFF00u) == 0) << std::hex << p;
        blue += (p >> 16) != 0;
        red += (p & 0xFF) != 0;
        saturated += p == 0x00FF0000u || p == 0x000000FFu;
    }
    EXPECT_GT(blue, 0.3 * pixels.size());
    EXPECT_GT(red, 0.3 * pixels.size());
    EXPECT_GT(saturated, 0);
    // The centre pixel is the field's z at the origin.
    GlimraUtils::Vector origin(0, 0, 0);
    Turbulence same;
    same.GetParamBlock(0)->SetValue(T::mult, 0, 1000.0f);
    same.Prepare(0.0);
    const float z = same.SampleVelocity(origin).z;
    // Rows are counted from the other end of the buffer: canvas row 60 is buffer row 59, and 59 *
    // 160 + 80 gives word 9520.
    const uint32_t centre = pixels[size_t((120 - 1 - 60) * 160 + 80)];
    // Clamped, then rounded: 12.6 becomes 13 and the blue word 0x000D0000, while -300 becomes -255
    // and the red word 0x000000FF.
    const int k = int(std::lround(std::fmax(-255.0f, std::fmin(255.0f, z))));
    EXPECT_EQ(centre, k > 0 ? uint32_t(k) << 16 : uint32_t(-k));
}

TEST(Turbulence, TracesDrawWhiteAndNoPixelsDrawNothing)
{
    Turbulence turb;
    turb.GetParamBlock(0)->SetValue(T::partpreview, 0, 1);
    std::vector<uint32_t> pixels(100 * 100, 0);
    PixelCanvas canvas;
    canvas.Bind(pixels.data(), 100, 100);
    turb.DrawPreview(canvas, 0);
    int lit = 0;
    for (uint32_t p : pixels) {
        lit += p != 0;
        // Grey: the traces are white splats.
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    }
    EXPECT_GT(lit, 100);
    // Never bound to pixels; the call just has to return.
    PixelCanvas none;
    turb.DrawPreview(none, 0);
}

TEST(Turbulence, AnOpenRolloutIsRedrawnAtEveryNewTimeAndForgottenWhenClosed)
{
    Interface& core = *GetCOREInterface();
    core.SetTime(0);
    Turbulence turb;
    turb.BeginEditParams(&core, 0, nullptr);
    IParamMap2* map = turb.CommandPanelMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->dialogTemplate, 142);
    EXPECT_EQ(map->dlgProc, &Turbulence::Proc::instance);
    // A change from the 0 set above, so it counts as the single redraw expected.
    core.SetTime(160);
    core.SetTime(160);  // no change, no redraw
    EXPECT_EQ(map->invalidations, 1);
    turb.EndEditParams(&core, 0, nullptr);
    EXPECT_EQ(turb.CommandPanelMap(), nullptr);
    core.SetTime(320);  // would reach the closed rollout if still registered
    {
        Turbulence gone;
        gone.BeginEditParams(&core, 0, nullptr);
    }
    core.SetTime(480);  // nor a turbulence deleted with its rollout open
    // The interface is shared, so the time goes back for the tests that follow.
    core.SetTime(0);
}

TEST(Turbulence, TheRolloutsUpdateDrawsThePreviewControlAsTheObjectDrawsItsPreview)
{
    Turbulence turb;
    turb.GetParamBlock(0)->SetValue(T::mult, 0, 1000.0f);
    turb.BeginEditParams(GetCOREInterface(), 0, nullptr);
    IParamMap2* map = turb.CommandPanelMap();
    ASSERT_NE(map, nullptr);
    Interval valid;
    // Without a window, or without the preview control, nothing happens.
    Turbulence::Proc::instance.Update(0, valid, map);
    RegisterStandardControls();
    HWND rollout = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    // The test lends the map a window of its own, and takes it back at the end.
    map->hwnd = rollout;
    Turbulence::Proc::instance.Update(0, valid, map);

    HWND control = CreateWindowExW(0, Turbulence::kPreviewClass, L"", WS_CHILD, 0, 0, 64, 48, rollout, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    // Update looks the preview up by its control id, which is set here after creation.
    SetWindowLongPtrW(control, GWLP_ID, Turbulence::kPreviewControl);
    CIWnd* preview = WindowFramework::FromHandle(control);
    ASSERT_NE(preview, nullptr);
    // Without pixels there would be nothing to compare.
    ASSERT_TRUE(preview->Canvas().HasPixels());
    Turbulence::Proc::instance.Update(0, valid, map);

    std::vector<uint32_t> expected(64 * 48, 0);
    PixelCanvas reference;
    reference.Bind(expected.data(), 64, 48);
    turb.DrawPreview(reference, 0);
    const PixelCanvas& shown = preview->Canvas();
    int differing = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            differing += shown.At(x, y) != reference.At(x, y);
    EXPECT_EQ(differing, 0);
    // Takes the child control along. The map's handle is cleared next, so that closing the rollout
    // does not meet a destroyed window.
    DestroyWindow(rollout);
    map->hwnd = nullptr;
    turb.EndEditParams(GetCOREInterface(), 0, nullptr);
}
