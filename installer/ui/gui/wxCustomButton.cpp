/*
 * Draws flat buttons on a panel and turns mouse and keyboard input into ordinary button events for
 * the parent. The event handlers set the hover, pressed and focus flags and call Redraw, which
 * paints at once through the Draw of the concrete class; paint events use the same Draw. Clicks
 * and arrow-key navigation are queued at the parent, so they run after the handler here has
 * returned. Whether mnemonics are underlined is one flag shared by all buttons.
 */
#include "installer/ui/gui/wxCustomButton.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

// Shared by all buttons. Each constructor clears it, so a newly built page shows no underlines
// until Alt is seen again.
bool wxCustomButton::s_showMnemonics = false;

namespace {

// Pen widths in pixels. The pen is centred on the window's edge, so only the inner part of the
// border is visible.
constexpr int kFocusBorder = 3;
constexpr int kPressedBorder = 5;

// Centres a text of the given extent in the button's own size.
wxPoint Centred(const wxSize& button, int width, int height)
{
    // A text wider than the button gets a negative start and is cut equally on both sides: 80 -
    // 100 gives -10.
    return wxPoint((button.x - width) / 2, (button.y - height) / 2);
}

}  // namespace

// Only the first ampersand counts: "I &Agree" becomes "I ", "A" and "gree", and the full label "I
// Agree". A doubled one makes the ampersand itself the mnemonic, and one at the very end leaves
// the mnemonic empty.
ButtonLabel ButtonLabel::Split(const wxString& label)
{
    ButtonLabel parts;
    const int amp = label.Find('&');
    if (amp == wxNOT_FOUND) {
        parts.m_label = label;
        return parts;
    }
    parts.m_hasMnemonic = true;
    parts.m_labelBefore = label.Left(amp);
    parts.m_mnemonic = label.Mid(amp + 1, 1);
    parts.m_labelAfter = label.Mid(amp + 2);
    parts.m_label = parts.m_labelBefore + parts.m_mnemonic + parts.m_labelAfter;
    return parts;
}

// activeColours is null or points to two values, background first and then text. Drawing and
// centring use the size passed here, so it must be a real pixel size and not wxDefaultSize.
wxCustomButton::wxCustomButton(wxWindow* parent, int id, wxString label, const wxPoint& position, const wxSize& size,
                               uint32_t disabledText, const uint32_t* activeColours, long style)
    : wxPanel(parent, id, position, size, style, "panel"),
      m_size(size),
      m_disabledText(static_cast<unsigned long>(disabledText)),
      m_parentWindow(parent),
      m_buttonId(id)
{
    if (activeColours) {
        m_activeBackground = wxColour(static_cast<unsigned long>(activeColours[0]));
        m_activeText = wxColour(static_cast<unsigned long>(activeColours[1]));
    }
    // wxAutoBufferedPaintDC requires this style. It also stops the system from erasing the
    // background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &wxCustomButton::OnPaint, this);
    Bind(wxEVT_SET_FOCUS, &wxCustomButton::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &wxCustomButton::OnKillFocus, this);
    Bind(wxEVT_ENTER_WINDOW, &wxCustomButton::OnMouseEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &wxCustomButton::OnMouseLeave, this);
    Bind(wxEVT_KEY_DOWN, &wxCustomButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &wxCustomButton::OnKeyUp, this);
    Bind(wxEVT_LEFT_DOWN, &wxCustomButton::OnLeftDown, this, id);
    Bind(wxEVT_LEFT_UP, &wxCustomButton::OnLeftUp, this, id);
    m_text = ButtonLabel::Split(label);
    s_showMnemonics = false;
}

wxCustomButton::~wxCustomButton() = default;

void wxCustomButton::SetLabel(const wxString& label)
{
    m_text = ButtonLabel::Split(label);
    Redraw();
}

// Keeps its own flag for Draw to choose the text colour. It returns the requested state, unlike
// wxWindow::Enable, which reports whether anything changed.
bool wxCustomButton::Enable(bool enable)
{
    m_enabled = enable;
    wxPanel::Enable(enable);
    Redraw();
    return enable;
}

void wxCustomButton::Redraw()
{
    // A window not on screen has nothing to draw on; its first paint will.
    if (!IsShownOnScreen())
        return;
    wxClientDC dc(this);
    Draw(dc);
}

wxFont wxCustomButton::LabelFont() const
{
    // Asked for at each drawing, so a new font on the parent shows the next time the button is
    // painted.
    return m_parentWindow ? m_parentWindow->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

void wxCustomButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void wxCustomButton::OnSetFocus(wxFocusEvent&)
{
    m_hasFocus = true;
    Redraw();
}

void wxCustomButton::OnKillFocus(wxFocusEvent&)
{
    m_hasFocus = false;
    Redraw();
}

void wxCustomButton::OnMouseEnter(wxMouseEvent& event)
{
    m_hover = true;
    // Leaving cleared the press, so coming back with the left button still held restores it.
    m_pressed = event.LeftIsDown();
    Redraw();
}

void wxCustomButton::OnMouseLeave(wxMouseEvent&)
{
    m_hover = false;
    m_pressed = false;
    Redraw();
}

void wxCustomButton::OnLeftDown(wxMouseEvent&)
{
    if (m_pressed)
        return;
    m_pressed = true;
    Redraw();
}

// The button never captures the mouse: a release elsewhere goes to
// whatever is under the pointer, and leaving cleared the press.
void wxCustomButton::OnLeftUp(wxMouseEvent& event)
{
    m_pressed = false;
    // The click is only queued, so a handler that replaces the page cannot destroy this button
    // before the Redraw below.
    PostClick(event.GetId());
    Redraw();
}

void wxCustomButton::OnKeyDown(wxKeyEvent& event)
{
    // Alt changes the look of every button, so the parent is repainted and not just this one. The
    // comparison avoids a repaint on each key press.
    if (event.AltDown() != s_showMnemonics) {
        s_showMnemonics = event.AltDown();
        if (m_parentWindow)
            m_parentWindow->Refresh(true);
    }
    switch (event.GetKeyCode()) {
    case WXK_SPACE:
        PostClick(m_buttonId);
        break;
    case WXK_LEFT:
    case WXK_UP:
        PostNavigation(false);
        break;
    case WXK_RIGHT:
    case WXK_DOWN:
        PostNavigation(true);
        break;
    default:
        // Tab, Enter and Escape belong to the windows above.
        event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
        // Key events do not climb to parent windows by themselves. Skip marks this one as
        // unhandled, without which the raised propagation level would have no effect.
        event.Skip();
    }
}

void wxCustomButton::PostClick(int id)
{
    if (!m_parentWindow)
        return;
    // No event object is set, so the parent's handlers can tell the button by its id only.
    wxCommandEvent click(wxEVT_BUTTON, id);
    m_parentWindow->GetEventHandler()->AddPendingEvent(click);
}

void wxCustomButton::PostNavigation(bool forward)
{
    if (!m_parentWindow)
        return;
    wxNavigationKeyEvent navigation;
    // FromTab makes the arrow keys move the focus as Tab does; without IsForward it goes
    // backwards.
    navigation.SetFlags(wxNavigationKeyEvent::FromTab | (forward ? wxNavigationKeyEvent::IsForward : 0));
    navigation.SetCurrentFocus(nullptr);
    m_parentWindow->GetEventHandler()->AddPendingEvent(navigation);
}

void wxDialogButton::Draw(wxDC& dc)
{
    dc.Clear();
    // The border shows focus or a press, and a press wins with the wider pen.
    if (m_hasFocus || m_pressed)
        dc.SetPen(wxPen(m_activeBackground, m_pressed ? kPressedBorder : kFocusBorder, wxPENSTYLE_SOLID));
    else
        dc.SetPen(*wxTRANSPARENT_PEN);
    // A pressed button returns to its normal background, otherwise the border, which has the
    // active colour, would vanish into the fill.
    const bool lit = m_hover && !m_pressed;
    dc.SetBrush(wxBrush(lit ? m_activeBackground : GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, m_size.x, m_size.y);

    wxFont font = LabelFont();
    dc.SetFont(font);
    if (m_enabled)
        dc.SetTextForeground(m_hover ? m_activeText : GetForegroundColour());
    else
        dc.SetTextForeground(m_disabledText);

    // Without an underline to draw, the label is drawn in one piece, which needs no joining of
    // separately measured parts.
    if (!m_text.m_hasMnemonic || !s_showMnemonics) {
        const wxSize extent = dc.GetTextExtent(m_text.m_label);
        dc.DrawText(m_text.m_label, Centred(m_size, extent.x, extent.y));
        return;
    }
    const wxSize before = dc.GetTextExtent(m_text.m_labelBefore);
    const wxSize mnemonic = dc.GetTextExtent(m_text.m_mnemonic);
    const wxSize after = dc.GetTextExtent(m_text.m_labelAfter);
    const int a0 = m_text.BeforeOverlap();
    const int a2 = m_text.AfterOverlap();
    const int height = std::max({before.y, mnemonic.y, after.y});
    // The overlaps count towards the total, so the line stays centred. With widths 10, 8 and 30,
    // no overlap and a button 80 wide, the parts start at 16, 26 and 34.
    wxPoint at = Centred(m_size, before.x + mnemonic.x + after.x + a0 + a2, height);
    dc.DrawText(m_text.m_labelBefore, at);
    at.x += before.x + a0;
    // Only this local copy of the font is underlined; the parent's font is not affected.
    font.SetUnderlined(true);
    dc.SetFont(font);
    dc.DrawText(m_text.m_mnemonic, at);
    at.x += mnemonic.x + a2;
    font.SetUnderlined(false);
    dc.SetFont(font);
    dc.DrawText(m_text.m_labelAfter, at);
}

// Looks like a link on the parent's background. The whole label is underlined, so no mnemonic is
// marked, and the text colour follows focus, while hovering and pressing change nothing.
void wxLinkStyledButton::Draw(wxDC& dc)
{
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetParent()->GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, m_size.x, m_size.y);
    wxFont font = LabelFont();
    font.SetUnderlined(true);
    dc.SetFont(font);
    if (!m_enabled)
        dc.SetTextForeground(m_disabledText);
    else
        dc.SetTextForeground(m_hasFocus ? m_activeText : GetForegroundColour());
    const wxSize extent = dc.GetTextExtent(m_text.m_label);
    dc.DrawText(m_text.m_label, Centred(m_size, extent.x, extent.y));
}
