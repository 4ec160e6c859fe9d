#pragma once

#include <cstdint>

#include <wx/panel.h>

class wxDC;

// A button label split at its first "&": the character after it is the
// mnemonic, shown underlined while Alt is held.
struct ButtonLabel {
    bool m_hasMnemonic = false;
    wxString m_label;  // as shown: without the first "&"
    wxString m_labelBefore;
    wxString m_mnemonic;
    wxString m_labelAfter;

    static ButtonLabel Split(const wxString& label);
    // The parts are drawn one pixel into each other where there is a part.
    int BeforeOverlap() const { return m_labelBefore.empty() ? 0 : -1; }
    int AfterOverlap() const { return m_labelAfter.empty() ? 0 : -1; }
};

// A borderless panel that keeps a button's hover, press, focus and enabled
// states, takes mouse and keys, and posts the click a native button would
// send to its parent. Subclasses draw it in the theme's colours.
class wxCustomButton : public wxPanel {
public:
    // Colours are 0x00BBGGRR; activeColours, when given, holds the active
    // background and then the active text colour.
    wxCustomButton(wxWindow* parent, int id, wxString label, const wxPoint& position, const wxSize& size,
                   uint32_t disabledText, const uint32_t* activeColours, long style);
    ~wxCustomButton() override;

    void SetLabel(const wxString& label) override;
    // Returns the flag it was given.
    bool Enable(bool enable = true) override;
    // Draws the whole button at its construction size.
    virtual void Draw(wxDC& dc) = 0;
    // Draws at once, unbuffered, on the button's client area.
    void Redraw();

    const ButtonLabel& GetLabelParts() const { return m_text; }

    // Whether Alt was down at the last key any custom button saw.
    static bool s_showMnemonics;

protected:
    bool m_hasFocus = false;
    bool m_hover = false;
    bool m_pressed = false;
    wxSize m_size;
    ButtonLabel m_text;
    bool m_enabled = true;
    wxColour m_disabledText;
    wxColour m_activeBackground;
    wxColour m_activeText;
    wxWindow* m_parentWindow;
    int m_buttonId;

    // The parent's font, or the system's when there is no parent.
    wxFont LabelFont() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnMouseEnter(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent&) {}
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void PostClick(int id);
    void PostNavigation(bool forward);
};

// A filled rectangle with a thick border in the active colour while it has
// the focus or is pressed; the label centred.
class wxDialogButton : public wxCustomButton {
public:
    using wxCustomButton::wxCustomButton;
    ~wxDialogButton() override = default;
    void Draw(wxDC& dc) override;
};

// The label alone, underlined, on the parent's background: a hyperlink.
class wxLinkStyledButton : public wxCustomButton {
public:
    using wxCustomButton::wxCustomButton;
    ~wxLinkStyledButton() override = default;
    void Draw(wxDC& dc) override;
};
