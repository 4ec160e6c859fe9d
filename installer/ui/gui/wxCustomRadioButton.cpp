#include "installer/ui/gui/wxCustomRadioButton.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>

namespace {

constexpr int kGap = 3;  // between the circle's square and the text

}  // namespace

wxCustomRadioButton::wxCustomRadioButton(wxWindow* eventTarget, wxWindow* parent, int id, wxString label,
                                         const wxPoint& position, const wxSize& size, long style,
                                         wxColour textColour)
    : wxRadioButton(parent, id, wxString(), position, size, style, wxDefaultValidator, "radioButton"),
      m_eventTarget(eventTarget)
{
    wxClientDC measure(parent);
    measure.SetFont(parent->GetFont());
    const wxSize text = measure.GetTextExtent(label);
    // The square of side size.y on the left is the circle's. A GTK radio
    // button holds no child windows, so the text is its sibling, laid over
    // its rectangle and kept inside it.
    const wxPoint at = GetPosition() + wxPoint(size.y + kGap, (size.y - text.y) / 2);
    m_labelText = new wxStaticText(parent, id, label, at, wxSize(size.x - size.y - 2 * kGap, text.y), 0, "staticText");
    if (textColour != wxNullColour)
        m_labelText->SetOwnForegroundColour(textColour);
    m_labelText->Bind(wxEVT_LEFT_UP, &wxCustomRadioButton::OnLabelClick, this, id);
}

wxCustomRadioButton::~wxCustomRadioButton()
{
    if (m_labelText)
        m_labelText->Destroy();
}

void wxCustomRadioButton::SetToolTip(const wxString& tip)
{
    if (m_labelText)
        m_labelText->SetToolTip(tip);
    wxRadioButton::SetToolTip(tip);
}

void wxCustomRadioButton::OnLabelClick(wxMouseEvent& event)
{
    SetValue(true);
    wxCommandEvent selected(wxEVT_RADIOBUTTON, event.GetId());
    m_eventTarget->GetEventHandler()->AddPendingEvent(selected);
}
