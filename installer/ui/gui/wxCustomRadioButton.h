#pragma once

#include <wx/radiobut.h>

class wxStaticText;

// A native radio button without a label of its own, which still draws the
// circle and keeps the group, beside a text child shown in the colour
// asked for. Releasing the mouse over that text selects the button.
class wxCustomRadioButton : public wxRadioButton {
public:
    // The selection of a click on the text is posted to eventTarget. A
    // textColour of wxNullColour leaves the text its inherited colour.
    wxCustomRadioButton(wxWindow* eventTarget, wxWindow* parent, int id, wxString label, const wxPoint& position,
                        const wxSize& size, long style, wxColour textColour);
    // Takes the text with it.
    ~wxCustomRadioButton() override;

    // The text and the circle show the same tip.
    virtual void SetToolTip(const wxString& tip);

    wxStaticText* GetLabelWindow() const { return m_labelText; }

private:
    void OnLabelClick(wxMouseEvent& event);

    wxStaticText* m_labelText = nullptr;  // owned
    wxWindow* m_eventTarget;
};
