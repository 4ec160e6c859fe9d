/*
 * Checks the arithmetic that turns a dialog description into pixels: boxes of items and buttons,
 * pictures inside their boxes, field columns, icon sizes, the scale taken from the font and the
 * shortening of long values. No window is opened: the tests call free functions with fixed sizes
 * and compare plain results. Part of the arithmetic reads the global GuiScale, so tests that
 * depend on it hold a ScaleOf while they run. Text fitting is handed its measuring function, so
 * its results do not depend on an installed font.
 */
#include "installer/ui/gui/wizard/PageLayout.h"

#include <gtest/gtest.h>

#include "installer/engine/DialogModel.h"
#include "installer/ui/gui/wizard/FitValueText.h"
#include "installer/ui/gui/wizard/GuiScale.h"

namespace {

// Restores the scale a test changed.
struct ScaleOf {
    explicit ScaleOf(double scale) { GuiScale = scale; }
    // Goes back to 1.0, not to the value found at the start, so two of these must not be nested.
    ~ScaleOf() { GuiScale = 1.0; }
};

TEST(PageLayout, BoxesOfItemsAndButtons)
{
    const ScaleOf scale(1.0);
    // A negative size is a margin to the far edge: 750 - 180 - 20 = 550 wide, 521 - 35 - 123 = 363
    // high. Right and bottom offsets run from the far edge to the near side of the box: 750 - 100
    // = 650 and 521 - 50 = 471.
    struct Case {
        const char* what;
        int x, y, w, h, hAlign, vAlign;
        Box expected;
    } cases[] = {
        {"negative width stretches to the right edge", 180, 10, -20, 20, kAlignLeft, kAlignTop, {180, 10, 550, 20}},
        {"right-aligned button", 100, 50, 80, 30, kAlignRight, kAlignBottom, {650, 471, 80, 30}},
        {"negative height stretches to the bottom", 180, 35, -20, -123, kAlignLeft, kAlignNone, {180, 35, 550, 363}},
        {"centre moves nothing", 30, 40, 50, 60, kAlignCenter, kAlignCenter, {30, 40, 50, 60}},
        {"full-width line", 1, 70, -1, 1, kAlignNone, kAlignBottom, {1, 451, 748, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Box box = ItemBox(c.x, c.y, c.w, c.h, c.hAlign, c.vAlign, 750, 521);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.w, c.expected.w);
        EXPECT_EQ(box.h, c.expected.h);
        // The offset of 100 includes the button's own 80, which leaves 20 pixels to the right edge
        // at 750.
        if (c.w == 80) {
            EXPECT_EQ(box.x + box.w, 730);
        }
    }
}

TEST(PageLayout, BoxesScaleBeforeTheyAlign)
{
    const ScaleOf scale(1.2);
    // The page size is already in pixels and is used as given. Only the item's numbers are
    // multiplied, so 100 becomes 120 before it is taken off 900.
    const Box box = ItemBox(100, 50, 80, 30, kAlignRight, kAlignBottom, 900, 625);
    EXPECT_EQ(box.x, 900 - 120);
    EXPECT_EQ(box.y, 625 - 60);
    EXPECT_EQ(box.w, 96);
    EXPECT_EQ(box.h, 36);
}

TEST(PageLayout, PicturesInTheirBoxes)
{
    // Right and bottom stop one pixel short: 10 + 100 - 90 - 1 = 19 and 20 + 50 - 10 - 1 = 59.
    // Centring halves the free space: 10 + (100 - 50) / 2 = 35. A picture as wide as its box, one
    // too large for it, or a box with a negative x falls back to the top-left corner.
    struct Case {
        const char* what;
        Box box;
        int pw, qh, vAlign, hAlign;
        int x, y;
    } cases[] = {
        {"wider than its box: top-left", {10, 20, 100, 50}, 120, 10, kAlignCenter, kAlignCenter, 10, 20},
        {"taller than its box: top-left", {10, 20, 100, 50}, 10, 60, kAlignBottom, kAlignRight, 10, 20},
        {"as wide as its box: top-left", {10, 20, 100, 50}, 100, 10, kAlignCenter, kAlignRight, 10, 20},
        {"10 narrower, right: 9 from the left", {10, 20, 100, 50}, 90, 10, kAlignNone, kAlignRight, 19, 20},
        {"centred both ways", {10, 20, 100, 50}, 50, 10, kAlignCenter, kAlignCenter, 35, 40},
        {"bottom leaves a pixel", {10, 20, 100, 50}, 50, 10, kAlignBottom, kAlignLeft, 10, 59},
        {"box off the page", {-5, 20, 100, 50}, 50, 10, kAlignCenter, kAlignCenter, -5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int x, y;
        // The vertical alignment is passed before the horizontal one, the reverse of ItemBox.
        AlignInBox(c.box, c.pw, c.qh, c.vAlign, c.hAlign, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(PageLayout, FieldPlaces)
{
    const ScaleOf scale(1.0);
    EXPECT_EQ(FieldX(-1, kAlignNone, 750), 25);
    EXPECT_EQ(FieldX(100, kAlignRight, 750), 650);
    EXPECT_EQ(FieldX(230, kAlignNone, 750), 230);
    // Width -5 ends five pixels before the right edge.
    EXPECT_EQ(230 + FieldWidth(-5, 230, 750), 745);
    // -1 and 0 both ask for the default width, which ends 16 pixels before the right edge, so -1
    // is not a margin of one pixel.
    EXPECT_EQ(FieldWidth(-1, 230, 750), 750 - 230 - 16);
    EXPECT_EQ(FieldWidth(0, 230, 750), 750 - 230 - 16);
    EXPECT_EQ(FieldWidth(300, 230, 750), 300);
    GuiScale = 1.2;
    EXPECT_EQ(FieldX(-1, kAlignNone, 900), 30);
    // The x given to FieldWidth is already scaled, 230 × 1.2 = 276, while the margin of 5 is
    // scaled inside to 6: 900 - 6 = 894.
    EXPECT_EQ(276 + FieldWidth(-5, 276, 900), 894);
}

TEST(PageLayout, DirectoryFieldOf300Pixels)
{
    const ScaleOf scale(1.0);
    const int x = 230;
    // The parts fill the 300 pixels exactly: label 100, gap 8, text 154, gap 8, button 30.
    const DirectoryGeometry g = DirectoryFieldGeometry(x, 300, 8);
    EXPECT_EQ(g.labelX, x);
    EXPECT_EQ(g.labelWidth, 100);
    EXPECT_EQ(g.textX, x + 108);
    EXPECT_EQ(g.textWidth, 154);
    EXPECT_EQ(g.buttonX, x + 270);
    EXPECT_EQ(g.buttonWidth, 30);
}

TEST(PageLayout, TaskIconSizes)
{
    struct Case {
        const char* details;
        int w, h;
    } cases[] = {
        {"size=18", 18, 18}, {"width=20;height=16", 20, 16}, {"Size=18", 0, 0}, {"", 0, 0},
        {"size=18;width=24", 24, 18}, {"colour=3;height=12", 0, 12},
    };
    // Keys are matched with their case, a missing size gives 0, and width replaces what size set
    // for that direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        int w, h;
        TaskIconSize(c.details, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(GuiScale, FromTheSystemFont)
{
    // Pixel height = points × ppi / 72.
    EXPECT_DOUBLE_EQ(ScaleForFontHeight(8 * 96 / 72.0), 1.0);
    // 12 pixels give 1.2 and 13.33 give 1.3333, a tenth of the height, while the 10.67 of the 8
    // point font stays at 1.0.
    EXPECT_DOUBLE_EQ(ScaleForFontHeight(9 * 96 / 72.0), 1.2);
    EXPECT_NEAR(ScaleForFontHeight(8 * 120 / 72.0), 1.3333, 1e-4);
    EXPECT_DOUBLE_EQ(ScaleForFontHeight(-1), 1.0);
    // A 760 × 520 dialog at 1.2 asks for a 912 × 624 page.
    const ScaleOf scale(1.2);
    EXPECT_EQ(Scaled(760), 912);
    EXPECT_EQ(Scaled(520), 624);
}

// Every character 7 pixels wide.
int Fixed(const std::string& text) { return 7 * static_cast<int>(text.size()); }

TEST(FitValueText, LongPathsKeepHeadAndTail)
{
    const std::string path = "C:\\Program Files\\Quorvex\\Kindralis\\for 3ds Max 2015\\samples\\scenes";
    // Room for 40 characters.
    const FittedText fitted = FitValueText(path, 30, 280, Fixed);
    EXPECT_TRUE(fitted.shortened);
    EXPECT_LE(Fixed(fitted.shown), 280);
    const size_t dots = fitted.shown.find("...");
    ASSERT_NE(dots, std::string::npos);
    EXPECT_EQ(fitted.shown[dots - 1], '\\');
    EXPECT_EQ(fitted.shown[dots + 3], '\\');
    EXPECT_EQ(path.compare(0, dots, fitted.shown, 0, dots), 0);
    const std::string tail = fitted.shown.substr(dots + 3);
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0);
    // The widest candidate that fits: one separator more would not.
    EXPECT_EQ(fitted.shown, "C:\\Program Files\\...\\samples\\scenes");
}

TEST(FitValueText, TheShortestCandidateWhenNothingFits)
{
    const std::string path = "C:\\Program Files\\Quorvex\\Kindralis\\scenes";
    // Only 5 characters fit, yet the result has 27: the first folder and the last name stay even
    // when they are too wide.
    const FittedText fitted = FitValueText(path, 30, 35, Fixed);
    EXPECT_TRUE(fitted.shortened);
    EXPECT_EQ(fitted.shown, "C:\\Program Files\\...\\scenes");
}

TEST(FitValueText, ShortPathsAndOptions)
{
    // The kind decides how a text is cut. Kind 30 cuts a path without inner folders by characters,
    // here to 7 plus the dots in 70 pixels. Kind 32 cuts after whole words and keeps the first one
    // even when its 70 pixels exceed the room of 40. Kinds 31 and 0 leave the text whole although
    // it is too wide.
    struct Case {
        const char* full;
        int kind, room;
        const char* shown;
        bool shortened;
    } cases[] = {
        {"C:\\short", 30, 280, "C:\\short", false},
        {"C:\\abcdefghij", 30, 70, "C:\\abcd...", true},
        {"Typical installation with samples", 32, 170, "Typical installation...", true},
        {"Typical installation with samples", 32, 40, "Typical...", true},
        {"Yes", 31, 7, "Yes", false},
        {"Error reading parameter!", 0, 7, "Error reading parameter!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        const FittedText fitted = FitValueText(c.full, c.kind, c.room, Fixed);
        EXPECT_EQ(fitted.shown, c.shown);
        EXPECT_EQ(fitted.shortened, c.shortened);
    }
}

}  // namespace
