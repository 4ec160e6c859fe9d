/*
 * Lets the user type a folder or pick one in a dialog, and keeps the engine variable in step with
 * the text box. Typing and picking both end in OnTextChanged, which stores the normalised path and
 * has the page's other fields reloaded. The updating flag keeps that reload from writing into the
 * box being edited. CreateControls must run before Relayout, which moves the label, box and button
 * it made.
 */
#include <cstring>

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/StrCopyN.h"
#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/PathText.h"
#include "installer/ui/gui/wxCustomButton.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"
#include "installer/ui/gui/wizard/PageLayout.h"
#include "installer/ui/gui/wizard/WxGUI.h"

namespace {

// The box's text, cut to 511 bytes and normalised.
std::string NormalisedText(const wxTextCtrl* box)
{
    char text[512];
    // The temporary UTF-8 buffer lives only to the end of this statement, so the text is copied
    // out at once.
    StrCopyN(text, box->GetValue().utf8_str().data(), sizeof text);
    NormalizePath(text);
    return text;
}

}  // namespace

void DirectoryField::CreateControls(int x, int* y, int* id, bool visible)
{
    std::string value;
    ReadVariable(&value, 512);
    char normal[512];
    StrCopyN(normal, value.c_str(), sizeof normal);
    NormalizePath(normal);
    shown = visible;
    const int p = spacing;
    const DirectoryGeometry g = DirectoryFieldGeometry(x, record.W, p);
    // Half the spacing goes above the row; the height below counts it again, together with a full
    // spacing under the row.
    const int top = p / 2 + *y;
    wxPanel* panel = frame->Panel();

    label = new wxStaticText(panel, (*id)++, wxString::FromUTF8(record.Label), wxPoint(g.labelX, top + Scaled(2)),
                             wxSize(g.labelWidth, -1), 0, "staticText");
    if (record.Description[0] != 0)
        label->SetToolTip(wxString::FromUTF8(record.Description));
    label->Show(visible);

    text = new wxTextCtrl(panel, (*id)++, wxString::FromUTF8(normal), wxPoint(g.textX, top),
                          wxSize(g.textWidth, Scaled(20)), 0, wxDefaultValidator, "text");
    // Bound after the box is constructed, so its starting text does not reach the handler and is
    // not written back.
    text->Bind(wxEVT_TEXT, &DirectoryField::OnTextChanged, this);
    text->Bind(wxEVT_SET_FOCUS, &MainFrame::OnFieldFocus, frame);
    text->Bind(wxEVT_KILL_FOCUS, &MainFrame::OnFieldFocusLost, frame);
    text->Show(visible);

    // The id is kept because the event binding and the frame's registration must both use the one
    // the button was made with.
    const int buttonId = (*id)++;
    if (ThemeOn()) {
        const uint32_t active[2] = {static_cast<uint32_t>(Engine()->GetThemeColour(kThemeActiveButtonsBackground)),
                                    static_cast<uint32_t>(Engine()->GetThemeColour(kThemeActiveButtonsText))};
        button = new wxDialogButton(panel, buttonId, "...", wxPoint(g.buttonX, top), wxSize(g.buttonWidth, Scaled(20)),
                                    static_cast<uint32_t>(Engine()->GetThemeColour(kThemeInactiveText)), active,
                                    0x80000);
    } else {
        button = new wxButton(panel, buttonId, "...", wxPoint(g.buttonX, top), wxSize(g.buttonWidth, Scaled(20)), 0,
                              wxDefaultValidator, "button");
    }
    button->Show(visible);
    Colour(button, record.ButtonForeground, record.ButtonBackground);
    Colour(text, record.InputForeground, record.InputBackground);
    Colour(label, record.LabelColour, -1);

    // The taller of label and box decides the row: with a spacing of 8 and a box 20 high, the
    // field takes 20 + 8 + 4 = 32.
    height = std::max(label->GetSize().y, text->GetSize().y) + p + p / 2;
    if (visible)
        *y += height;
    frame->Bind(wxEVT_BUTTON, &MainFrame::OnFieldControl, frame, buttonId);
    frame->RegisterFieldControl(buttonId, this);
}

void DirectoryField::OnControlEvent(int, int, int)
{
    frame->rememberedFocus = button;
    wxDirDialog dialog(frame->Panel(), "Select a directory", "", wxDD_DEFAULT_STYLE, wxDefaultPosition,
                       wxDefaultSize, "wxDirCtrl");
    // At the field's folder in the machine, which the engine writes with
    // '\\': the toolkit would open at the real home instead.
    dialog.SetPath(wxString::FromUTF8(NearestExistingFolder(text->GetValue().utf8_str().data())));
    // Cancelling leaves both the box and the variable as they were.
    if (dialog.ShowModal() == wxID_OK) {
        char chosen[1560];
        StrCopyN(chosen, dialog.GetPath().utf8_str().data(), sizeof chosen);
        WriteVariable(chosen);
        // Sends the change event: the box's handler stores the normal form.
        text->SetValue(wxString::FromUTF8(chosen));
    }
}

void DirectoryField::OnTextChanged(wxCommandEvent&)
{
    if (Engine() == nullptr || !shown)
        return;
    // ReloadFields can come back to this field's LoadValue, which returns while the flag is set.
    // Without it the box would be refilled during typing and the caret would jump.
    updating = true;
    WriteVariable(NormalisedText(text));
    if (frame->Gui() != nullptr)
        frame->Gui()->ReloadFields(Engine()->GetCurrentDialog(), Engine()->GetCurrentSubDialog());
    updating = false;
}

void DirectoryField::LoadValue()
{
    if (updating || Engine() == nullptr || !shown || text == nullptr)
        return;
    std::string value;
    // ChangeValue, unlike SetValue, sends no text event; otherwise each load would run
    // OnTextChanged and start another reload.
    if (ReadVariable(&value, 1024))
        text->ChangeValue(wxString::FromUTF8(value));
}

void DirectoryField::StoreValue()
{
    // A box the user has not edited is not written, so the variable keeps its exact value.
    if (Engine() == nullptr || !shown || text == nullptr || !text->IsModified())
        return;
    WriteVariable(NormalisedText(text));
}

void DirectoryField::Relayout(int* y)
{
    int top;
    // FollowCondition also updates shown, so a field hidden here is skipped by LoadValue,
    // StoreValue and IsValid until its condition holds again.
    if (!FollowCondition(&top)) {
        for (wxWindow* w : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(text), button})
            if (w != nullptr)
                w->Hide();
        return;
    }
    if (top < 0)
        top = spacing / 2 + *y;
    label->Move(label->GetPosition().x, top + Scaled(2));
    text->Move(text->GetPosition().x, top);
    button->Move(button->GetPosition().x, top);
    for (wxWindow* w : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(text), button})
        w->Show();
    *y += height;
}

bool DirectoryField::IsValid()
{
    // A hidden field must not hold up the page, whatever its box contains.
    if (!shown || text == nullptr)
        return true;
    return !NormalisedText(text).empty();
}

// This field leaves mainControl null, so the base versions of this method, Enable and
// RaiseControls would do nothing; the overrides go through the three controls themselves.
void DirectoryField::DestroyControls()
{
    // Takes the members' addresses so that each pointer is cleared after its Destroy and the null
    // checks elsewhere stay valid.
    for (wxWindow** w : {reinterpret_cast<wxWindow**>(&label), reinterpret_cast<wxWindow**>(&text), &button}) {
        if (*w != nullptr)
            (*w)->Destroy();
        *w = nullptr;
    }
}

void DirectoryField::Enable(bool enable)
{
    for (wxWindow* w : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(text), button})
        if (w != nullptr)
            w->Enable(enable);
}

void DirectoryField::RaiseControls()
{
    if (!shown)
        return;
    for (wxWindow* w : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(text), button})
        if (w != nullptr)
            w->Raise();
}
