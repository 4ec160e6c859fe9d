#include "installer/ui/gui/wxRTFCallback.h"

#include <wx/richtext/richtextctrl.h>

namespace {

unsigned StyleBit(int style)
{
    return 1u << style;
}

// Text that is not UTF-8 is taken byte for byte rather than dropped.
wxString Decoded(const std::string& bytes)
{
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

}  // namespace

// Written text takes the character style in force; the paragraph it lands
// in takes the alignment and indent in force, which writing alone does not
// give a paragraph that already exists.
void wxRTFCallback::Flush()
{
    if (m_pending.empty())
        return;
    m_control->WriteText(Decoded(m_pending));
    m_pending.clear();
    const wxRichTextAttr& current = m_control->GetDefaultStyleEx();
    wxRichTextAttr layout;
    if (current.HasAlignment())
        layout.SetAlignment(current.GetAlignment());
    if (current.HasLeftIndent())
        layout.SetLeftIndent(current.GetLeftIndent(), current.GetLeftSubIndent());
    wxRichTextParagraph* paragraph = m_control->GetBuffer().GetParagraphAtPosition(m_control->GetInsertionPoint());
    if (paragraph && (layout.HasAlignment() || layout.HasLeftIndent()))
        m_control->SetStyleEx(paragraph->GetRange(), layout, wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
}

// A new paragraph at the insertion point, which then stands in it.
void wxRTFCallback::AddParagraph()
{
    m_control->Newline();
}

void wxRTFCallback::OnText(const char* text)
{
    for (; m_pendingParagraphs > 0; --m_pendingParagraphs)
        AddParagraph();
    m_pending += text;
}

// A break becomes a paragraph only when more follows, so a text that ends
// with one gets no empty last paragraph.
void wxRTFCallback::OnParagraph()
{
    Flush();
    if (m_pendingParagraphs != 0)
        AddParagraph();
    m_pendingParagraphs = 1;
}

void wxRTFCallback::OnStyle(int style, bool on)
{
    Flush();
    if (style < kBold || style > kUnderline)
        return;
    if (!on) {
        // The control ends whichever style was begun last, so an end with
        // nothing of ours begun would take an alignment or the colour.
        if (m_styles & StyleBit(style))
            m_control->EndStyle();
        m_styles &= ~StyleBit(style);
        return;
    }
    if (style == kBold)
        m_control->BeginBold();
    else if (style == kItalic)
        m_control->BeginItalic();
    else
        m_control->BeginUnderline();
    m_styles |= StyleBit(style);
}

void wxRTFCallback::OnFontSize(int points)
{
    Flush();
    wxFont font = m_control->GetFont();
    font.SetPointSize(points == 0 ? m_defaultFontSize : points);
    m_control->SetFont(font);
}

void wxRTFCallback::OnAlignment(int alignment)
{
    Flush();
    if (m_alignmentActive)
        m_control->EndStyle();
    m_alignmentActive = true;
    switch (alignment) {
    case kCentred:
        m_control->BeginAlignment(wxTEXT_ALIGNMENT_CENTRE);
        break;
    case kRight:
        m_control->BeginAlignment(wxTEXT_ALIGNMENT_RIGHT);
        break;
    case kJustified:
        m_control->BeginAlignment(wxTEXT_ALIGNMENT_JUSTIFIED);
        break;
    default:
        m_control->BeginAlignment(wxTEXT_ALIGNMENT_LEFT);
    }
}

void wxRTFCallback::OnResetParagraph()
{
    Flush();
    OnAlignment(kLeft);
    if (m_indentActive) {
        m_control->EndStyle();
        m_indentActive = false;
    }
    for (int style : {kBold, kItalic, kUnderline})
        if (m_styles & StyleBit(style))
            m_control->EndStyle();
    m_styles = 0;
    if (m_hasColour)
        m_control->BeginTextColour(m_colour);
    OnFontSize(0);
}

// No write-out first: text gathered before the indent takes it too.
void wxRTFCallback::OnIndent(int tenthsOfMillimetre)
{
    m_indentActive = true;
    m_control->BeginLeftIndent(tenthsOfMillimetre, 0);
}

void wxRTFCallback::OnEnd()
{
    Flush();
}

void wxRTFCallback::SetTextColour(wxColour colour)
{
    m_hasColour = true;
    m_colour = colour;
    m_control->BeginTextColour(m_colour);
}

void wxRTFCallback::Reset()
{
    m_alignmentActive = false;
    m_styles = 0;
    m_defaultFontSize = m_control->GetFont().GetPointSize();
    m_indentActive = false;
    m_pendingParagraphs = 0;
    if (m_hasColour)
        m_control->BeginTextColour(m_colour);
}
