/*
 * Feeds hand-made events to custom drawn buttons and judges the pixels they draw and the events
 * they give out. ButtonTest makes the frame record clicks, moves and keys passed on, while Send,
 * Key and Focus run a button's handlers directly. Clicks and moves are posted, so they reach the
 * lists only once HandlePending has run. Pictures come from Drawn and are held against a Reference
 * rectangle, single pixels or the lowest row of ink. The underline switch
 * wxCustomButton::s_showMnemonics is static, so all buttons share it and it outlives a test.
 */
#include "installer/ui/gui/wxCustomButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "installer/ui/gui/ColourArithmetic.h"
#include "installer/ui/gui/tests/GuiTestApp.h"

namespace {

TEST(ButtonLabel, SplitsAtTheFirstAmpersand)
{
    // Only the first ampersand is taken out, and whatever character follows becomes the mnemonic:
    // "a&&b" has the key "&", and "E&x&it" keeps its second ampersand as text.
    struct Case {
        const char* label;
        bool mnemonic;
        const char* shown;
        const char* before;
        const char* key;
        const char* after;
        // The overlaps expected before and after the mnemonic: -1 where there is text on that
        // side, 0 where that part is empty.
        int a0, a2;
    } cases[] = {
        {"I &Agree", true, "I Agree", "I ", "A", "gree", -1, -1},
        {"C&ustomize", true, "Customize", "C", "u", "stomize", -1, -1},
        {"&Cancel", true, "Cancel", "", "C", "ancel", 0, -1},
        {"a&&b", true, "a&b", "a", "&", "b", -1, -1},
        {"Next", false, "Next", "", "", "", 0, 0},
        {"E&x&it", true, "Ex&it", "E", "x", "&it", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ButtonLabel parts = ButtonLabel::Split(c.label);
        EXPECT_EQ(parts.m_hasMnemonic, c.mnemonic);
        EXPECT_EQ(parts.m_label, c.shown);
        EXPECT_EQ(parts.m_labelBefore, c.before);
        EXPECT_EQ(parts.m_mnemonic, c.key);
        EXPECT_EQ(parts.m_labelAfter, c.after);
        EXPECT_EQ(parts.BeforeOverlap(), c.a0);
        EXPECT_EQ(parts.AfterOverlap(), c.a2);
    }
}

constexpr int W = 120, H = 30;
const wxColour kFill(230, 230, 230);
const wxColour kText(0, 0, 0);
const uint32_t kDisabled = 0x000000FF;  // red, as 0x00BBGGRR
const uint32_t kActive[2] = {0x00C08040, 0x00FFFFFF};  // (64, 128, 192) and white
// The same colour as kActive[0], whose low byte 0x40 is red 64; change the two together.
const wxColour kActiveFill(64, 128, 192);

// Records the events a button posts to its parent.
class ButtonTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // lines below would still run and use the frame.
        if (IsSkipped())
            return;
        frame->SetBackgroundColour(wxColour(200, 210, 220));
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
        frame->Bind(wxEVT_NAVIGATION_KEY, [this](wxNavigationKeyEvent& e) { moves.push_back(e.GetDirection()); });
        // wxWidgets does not propagate key-down events to parents by itself, so a key is recorded
        // here only if the button hands it on.
        frame->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { parentKeys.push_back(e.GetKeyCode()); });
    }
    // The frame is the parent and destroys its buttons, so tests must not delete them.
    wxDialogButton* Make(const char* label, int id = 123)
    {
        auto* button = new wxDialogButton(frame, id, label, wxPoint(5, 5), wxSize(W, H), kDisabled, kActive,
                                          wxTAB_TRAVERSAL);
        button->SetOwnBackgroundColour(kFill);
        button->SetOwnForegroundColour(kText);
        return button;
    }
    // What the same DC draws for a plain rectangle with a pen of that width.
    wxImage Reference(int penWidth, const wxColour& fill)
    {
        struct Plain {
            int pen;
            wxColour fill;
            void Draw(wxDC& dc)
            {
                dc.Clear();
                // Width 0 stands for a button without a border.
                dc.SetPen(pen ? wxPen(kActiveFill, pen, wxPENSTYLE_SOLID) : *wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(fill, wxBRUSHSTYLE_SOLID));
                dc.DrawRectangle(0, 0, W, H);
            }
        } plain{penWidth, fill};
        return Drawn(plain, W, H);
    }
    // The handler runs before this returns. leftDown is the button state apart from the event
    // type: an enter event with it set is a pointer dragged in with the button held.
    void Send(wxWindow* to, wxEventType type, int id, bool leftDown = false)
    {
        wxMouseEvent mouse(type);
        mouse.SetId(id);
        mouse.SetEventObject(to);
        mouse.m_leftDown = leftDown;
        to->GetEventHandler()->ProcessEvent(mouse);
    }
    bool Key(wxWindow* to, int code, bool alt = false)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.SetAltDown(alt);
        key.SetEventObject(to);
        key.SetId(to->GetId());
        return to->GetEventHandler()->ProcessEvent(key);
    }
    // Delivers only the event; the real keyboard focus does not move.
    void Focus(wxWindow* to, bool gained)
    {
        wxFocusEvent focus(gained ? wxEVT_SET_FOCUS : wxEVT_KILL_FOCUS, to->GetId());
        to->GetEventHandler()->ProcessEvent(focus);
    }

    std::vector<int> clicks;
    // True for a move forward, false for one backward.
    std::vector<bool> moves;
    std::vector<int> parentKeys;
};

TEST_F(ButtonTest, FocusPressAndHoverDrawAsTheirPensAndFills)
{
    // An empty label leaves only border and fill, which a plain rectangle can match exactly.
    wxDialogButton* button = Make("");
    auto same = [](const wxImage& a, const wxImage& b) {
        return std::equal(a.GetData(), a.GetData() + W * H * 3, b.GetData());
    };
    EXPECT_TRUE(same(Drawn(*button, W, H), Reference(0, kFill)));
    Focus(button, true);
    EXPECT_TRUE(same(Drawn(*button, W, H), Reference(3, kFill)));
    Send(button, wxEVT_LEFT_DOWN, 123, true);
    EXPECT_TRUE(same(Drawn(*button, W, H), Reference(5, kFill)));
    // A 5-pixel pen reaches further in than a 3-pixel one.
    EXPECT_TRUE(SameRgb(PixelOf(Reference(5, kFill), 2, H / 2), kActiveFill));
    // Centred on column 0, a 3-pixel pen covers columns -1 to 1 and a 5-pixel one -2 to 2, so
    // column 2 tells them apart.
    EXPECT_TRUE(SameRgb(PixelOf(Reference(3, kFill), 2, H / 2), kFill));
    Send(button, wxEVT_LEFT_UP, 123);
    // With press and focus both gone, hovering shows in the fill alone.
    Focus(button, false);
    Send(button, wxEVT_ENTER_WINDOW, 123);
    EXPECT_TRUE(same(Drawn(*button, W, H), Reference(0, kActiveFill)));

    // Resized, it still draws at its construction size.
    button->SetSize(wxSize(40, 10));
    EXPECT_TRUE(SameRgb(PixelOf(Drawn(*button, W, H), W - 2, H - 2), kActiveFill));
}

// The colour most unlike the fill among the drawn pixels.
wxColour Inkiest(const wxImage& image)
{
    // Glyph edges are blended with the fill, so the pixel farthest from it comes nearest to the
    // pure text colour. A picture of nothing but fill gives kFill back.
    wxColour inkiest = kFill;
    int most = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const wxColour c = PixelOf(image, x, y);
            const int d = std::abs(c.Red() - kFill.Red()) + std::abs(c.Green() - kFill.Green()) +
                          std::abs(c.Blue() - kFill.Blue());
            if (d > most) {
                most = d;
                inkiest = c;
            }
        }
    return inkiest;
}

TEST_F(ButtonTest, DisabledTextTakesTheDisabledColour)
{
    wxDialogButton* button = Make("MWM");
    const wxColour enabled = Inkiest(Drawn(*button, W, H));
    EXPECT_LT(enabled.Red() + enabled.Green() + enabled.Blue(), 150);
    button->Enable(false);
    const wxColour disabled = Inkiest(Drawn(*button, W, H));
    // The fill's own red of 230 would pass this too; it rules out black text, and the low green
    // and blue below rule out the fill.
    EXPECT_GT(disabled.Red(), 200);
    EXPECT_LT(disabled.Green(), 90);
    EXPECT_LT(disabled.Blue(), 90);
}

// The lowest row with ink, and the columns of ink on it.
struct InkRow {
    int row = -1;
    int first = 0, last = -1;
};
InkRow LowestInk(const wxImage& image)
{
    // Without ink the row stays -1. Only red is tested: black text counts, the fill (230), the
    // frame (200) and white do not, but an active border or fill (64) would.
    InkRow ink;
    for (int y = image.GetHeight() - 1; y >= 0 && ink.row < 0; --y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) < 128) {
                // The first ink found fixes the row and the left column. The outer loop checks the
                // row only between rows, so this one is still read to its end and last reaches the
                // rightmost ink, gaps included.
                if (ink.row < 0)
                    ink = {y, x, x};
                ink.last = x;
            }
    return ink;
}

TEST_F(ButtonTest, MnemonicIsUnderlinedOnlyWhileAltIsHeld)
{
    wxDialogButton* button = Make("&Cancel");
    const InkRow plain = LowestInk(Drawn(*button, W, H));
    // The Alt state carried by the key event switches the underline; 'x' is not the label's
    // mnemonic.
    Key(button, 'x', true);
    EXPECT_TRUE(wxCustomButton::s_showMnemonics);
    const InkRow underlined = LowestInk(Drawn(*button, W, H));
    // "Cancel" has no descender: the underline is the lowest ink, under the
    // "C" only.
    EXPECT_GT(underlined.row, plain.row);
    wxMemoryDC measure;
    measure.SetFont(frame->GetFont());
    const int whole = measure.GetTextExtent("Cancel").x;
    const int letter = measure.GetTextExtent("C").x;
    EXPECT_LE(underlined.last - underlined.first + 1, letter + 1);
    // The label is centred, so "C" starts at (W - whole) / 2: a label 50 pixels wide would start
    // at 35. One pixel is left for rounding.
    EXPECT_GE(underlined.first, (W - whole) / 2 - 1);

    Key(button, 'x', false);
    EXPECT_EQ(LowestInk(Drawn(*button, W, H)).row, plain.row);
    Key(button, 'x', true);
    Make("Other", 124);  // a new button turns the underline off
    EXPECT_FALSE(wxCustomButton::s_showMnemonics);
    EXPECT_EQ(LowestInk(Drawn(*button, W, H)).row, plain.row);

    // Its label has the same glyphs but no ampersand, so even with Alt held the lowest ink must
    // stay where the plain text has it.
    wxDialogButton* noMnemonic = Make("Cancel", 125);
    Key(noMnemonic, 'x', true);
    EXPECT_EQ(LowestInk(Drawn(*noMnemonic, W, H)).row, plain.row);
}

TEST_F(ButtonTest, KeysClickNavigateOrReachTheParent)
{
    wxDialogButton* button = Make("OK", 150);
    Key(button, WXK_SPACE);
    Key(button, WXK_LEFT);
    Key(button, WXK_UP);
    Key(button, WXK_RIGHT);
    Key(button, WXK_DOWN);
    EXPECT_TRUE(clicks.empty());  // posted, not sent
    HandlePending();
    EXPECT_EQ(clicks, std::vector<int>{150});
    EXPECT_EQ(moves, (std::vector<bool>{false, false, true, true}));
    // These keys are passed on at once, without HandlePending. The list holding just these four
    // also shows that space and the arrows did not reach the parent.
    for (int code : {int(WXK_TAB), int(WXK_RETURN), int(WXK_ESCAPE), int('q')})
        Key(button, code);
    EXPECT_EQ(parentKeys, (std::vector<int>{WXK_TAB, WXK_RETURN, WXK_ESCAPE, 'q'}));
}

TEST_F(ButtonTest, OnlyAReleaseOverTheButtonClicks)
{
    wxDialogButton* button = Make("OK", 160);
    // Pressed, moved out and released elsewhere: nothing.
    Send(button, wxEVT_LEFT_DOWN, 160, true);
    Send(button, wxEVT_LEAVE_WINDOW, 160);
    // A wrongly posted click would still be waiting in the queue, so the empty list proves
    // something only after this.
    HandlePending();
    EXPECT_TRUE(clicks.empty());
    // Pressed elsewhere, moved in held: the pressed look; released: a click.
    Send(button, wxEVT_ENTER_WINDOW, 160, true);
    // Without the focus, the active colour in column 1 cannot come from the focus border, which
    // covers that column too.
    Focus(button, false);
    EXPECT_TRUE(SameRgb(PixelOf(Drawn(*button, W, H), 1, H / 2), kActiveFill));
    Send(button, wxEVT_LEFT_UP, 160);
    HandlePending();
    EXPECT_EQ(clicks, std::vector<int>{160});
}

TEST_F(ButtonTest, LinkStyleIsTheUnderlinedLabelOnTheParentsColour)
{
    auto* link = new wxLinkStyledButton(frame, 170, "Read me", wxPoint(5, 5), wxSize(W, H), kDisabled, kActive,
                                        wxTAB_TRAVERSAL);
    link->SetOwnForegroundColour(kText);
    const wxImage picture = Drawn(*link, W, H);
    EXPECT_TRUE(SameRgb(PixelOf(picture, 1, 1), frame->GetBackgroundColour()));
    // Underlined: the lowest ink runs under the whole label.
    wxMemoryDC measure;
    measure.SetFont(frame->GetFont());
    const InkRow ink = LowestInk(picture);
    // The span is last - first + 1; the extra 1 allows the underline to be a pixel short.
    EXPECT_GE(ink.last - ink.first + 2, measure.GetTextExtent("Read me").x);
    // With the focus the text turns to the active text colour, white.
    Focus(link, true);
    // White is not ink, so -1 means the dark text is gone. It also shows that no focus border is
    // drawn, since its red of 64 would count.
    EXPECT_EQ(LowestInk(Drawn(*link, W, H)).row, -1);
}

}  // namespace
