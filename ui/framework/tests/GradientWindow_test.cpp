// The gradient on a window: what it paints, and what a mouse and the colour
// dialog do to it.
#include <cmath>

#include "ui/curves/GradientControl.h"
#include "ui/framework/tests/CurveWindowFixture.h"

namespace {

constexpr int kWidth = 200, kHeight = 30;

// Packs red into the low byte and blue into the third, as the pixels and the colour dialog have
// them: (1, 0.5, 0) gives 0x0080FF, since 127.5 rounds up to 128.
uint32_t Rounded(const GlimraUtils::Color& c)
{
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;
}

// The range is 1.5 wide and reaches past the keys on both sides. Column x shows x * 1.5 / 200 -
// 0.25, so column 0 is -0.25 and column 100 is 0.5; columns 0 .. 33 lie before the first key and
// 167 .. 199 after the last.
class GradientWindowTest : public CurveWindowTest {
protected:
    void SetUp() override
    {
        CurveWindowTest::SetUp();
        gradient = Make<GradientControl>(L"ColorGradientControl", kWidth, kHeight);
        ASSERT_NE(gradient, nullptr);
        const float positions[] = {0.0f, 0.3f, 1.0f};
        const GlimraUtils::Color colours[] = {{0.0f, 0.2f, 1.0f}, {1.0f, 0.5f, 0.0f}, {0.1f, 1.0f, 0.4f}};
        gradient->SetKeys(positions, 3, colours, 3);
        gradient->SetRange(0, -0.25f, 1.25f, false, false);
        Recorded().clear();
    }
    GradientControl* gradient = nullptr;
};

TEST_F(GradientWindowTest, EachColumnIsTheGradientAtItsPosition)
{
    GdiPixels::View v = Paint();
    ASSERT_EQ(v.width, kWidth);
    for (int x = 0; x < kWidth; ++x) {
        GlimraUtils::Color c;
        gradient->GetColor(float(x) * 1.5f / kWidth - 0.25f, c);
        ASSERT_EQ(At(v, x, 0), Rounded(c)) << x;
    }

    EnableWindow(control, 0);
    v = Paint();
    for (int x = 0; x < kWidth; ++x) {
        GlimraUtils::Color c;
        gradient->GetColor(float(x) * 1.5f / kWidth - 0.25f, c);
        // Disabling blackens the even columns and leaves the odd ones as they were.
        ASSERT_EQ(At(v, x, 0), x % 2 == 0 ? 0u : Rounded(c)) << x;
    }
}

// An upward triangle on the bottom row: white left edge, black right edge,
// magenta when marked, else the button shadow.
TEST_F(GradientWindowTest, KeyMarkersAreUpwardTrianglesLitOnTheLeft)
{
    gradient->SetMark(1, MultiPoint::kMarked);
    GdiPixels::View v = Paint();
    int n = gradient->GetMarkSize();
    for (int key : {1, 2}) {
        int px = gradient->KeyPixelX(key);
        uint32_t fill = key == 1 ? 0xFF00FFu : GetSysColor(COLOR_BTNSHADOW);
        for (int r = 0; r < n; ++r) {
            // Row r counts from the bottom and is 2 * (n - r) + 1 pixels wide. With n = 4 that is
            // 9 pixels at the bottom and 3 at the tip, where one fill pixel stands between the
            // white and the black edge.
            int y = kHeight - 1 - r, half = n - r;
            EXPECT_EQ(At(v, px - half, y), 0xFFFFFFu) << key << " row " << r;
            EXPECT_EQ(At(v, px + half, y), 0u) << key << " row " << r;
            for (int x = px - half + 1; x < px + half; ++x)
                ASSERT_EQ(At(v, x, y), fill) << key << " row " << r << " x " << x;
        }
        // Above the tip the strip shows through.
        EXPECT_NE(At(v, px, kHeight - 1 - n), fill);
    }
}

TEST_F(GradientWindowTest, DoubleClickAddsAKeyOfThePickedColourOrRecoloursOne)
{
    // Empty space at position 0.5: the dialog starts at the colour there.
    int x = int(std::lround((0.5f + 0.25f) / 1.5f * kWidth));
    GlimraUtils::Color there;
    gradient->GetColor(float(x) * 1.5f / kWidth - 0.25f, there);
    // Queued before the click, as the dialog is answered while the message is handled. The click
    // is at column 0.75 / 1.5 * 200 = 100, between keys 1 and 2, so the new key gets index 2.
    ColorDialogs::QueueAnswer(0x336699);
    Send(WM_LBUTTONDBLCLK, x, 5);
    auto shown = ColorDialogs::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].initial, Rounded(there));
    EXPECT_EQ(shown[0].owner, control);
    ASSERT_EQ(gradient->GetCount(), 4);
    float at;
    GlimraUtils::Color c;
    gradient->GetKey(2, at, &c);
    EXPECT_FLOAT_EQ(at, float(x) * 1.5f / kWidth - 0.25f);
    EXPECT_EQ(Rounded(c), 0x336699u);
    EXPECT_EQ(Recorded(), (Notes{{MultiPoint::kSelectionChanged, 2}, {MultiPoint::kPointAdded, 2}}));

    // With style bit 0 the parent picks; a cancelled pick changes nothing.
    Recorded().clear();
    DestroyWindow(control);
    gradient = Make<GradientControl>(L"ColorGradientControl", kWidth, kHeight, 1);
    // An answer of 0 is a cancelled pick, and the lone notification shows that no change followed
    // it. This control has its own initial keys, not those of SetUp.
    Answer() = {GradientControl::kPickColor, 0};
    Send(WM_LBUTTONDBLCLK, gradient->KeyPixelX(1), kHeight - 1);
    EXPECT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].first, GradientControl::kPickColor);
    // The answer is static and would otherwise reach later tests.
    Answer() = {-1, 0};
    EXPECT_TRUE(ColorDialogs::TakeShown().empty());
}

TEST_F(GradientWindowTest, CtrlWheelZoomsAboutTheMouseAndMovesTheKeys)
{
    float lo, hi, before, after;
    gradient->GetKey(1, before, nullptr);
    Wheel(100, 10, 120, MK_CONTROL);
    gradient->GetRange(0, lo, hi);
    // One notch scales the range by 8/9 about column 100, the middle: -0.25 .. 1.25 becomes about
    // -0.167 .. 1.167. Key 1 keeps its fraction of the width, so its position moves from 0.3 to
    // about 0.322.
    EXPECT_NEAR(lo, 0.5f * (1 - 0.8888889f) * 1.5f - 0.25f, 1e-6f);
    EXPECT_NEAR(hi - lo, 0.8888889f * 1.5f, 1e-6f);
    gradient->GetKey(1, after, nullptr);
    EXPECT_NEAR((after - lo) / (hi - lo), (before + 0.25f) / 1.5f, 1e-6f);
    EXPECT_EQ(Recorded(),
              (Notes{{MultiPoint::kPanBegin, 0}, {MultiPoint::kRangeChanged, 4}, {MultiPoint::kPanEnd, 0}}));
}

TEST_F(GradientWindowTest, DeleteKeyRemovesTheSelectedKeyButKeepsTwo)
{
    Send(WM_LBUTTONDOWN, gradient->KeyPixelX(1), kHeight - 1, MK_LBUTTON);
    Send(WM_LBUTTONUP, gradient->KeyPixelX(1), kHeight - 1);
    ASSERT_EQ(gradient->GetSelected(), 1);
    SendMessageW(control, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(gradient->GetCount(), 2);
    // Key 1 is now the former last key at 1.0, so its marker is looked up anew. With two keys
    // left, Delete must be refused.
    Send(WM_LBUTTONDOWN, gradient->KeyPixelX(1), kHeight - 1, MK_LBUTTON);
    Send(WM_LBUTTONUP, gradient->KeyPixelX(1), kHeight - 1);
    SendMessageW(control, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(gradient->GetCount(), 2);
}

}  // namespace
