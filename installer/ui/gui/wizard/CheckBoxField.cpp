/*
 * Shows an engine variable as a check box and writes "1" or "0" back when the user clicks it.
 * CreateControls places the box, sets it from the variable and registers its id with the frame,
 * which receives the click event. OnControlEvent stores the new state and refreshes the dialog if
 * other parts of it depend on the variable. Relayout later reuses the height worked out at
 * creation.
 */
#include <wx/checkbox.h>
#include <wx/panel.h>

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/MainFrame.h"
#include "installer/ui/gui/wizard/WxGUI.h"

void CheckBoxField::CreateControls(int x, int* y, int* id, bool visible)
{
    shown = visible;
    const wxSize size(record.W > 0 ? record.W : -1, record.H > 0 ? record.H : -1);
    const int boxId = (*id)++;
    box = new wxCheckBox(frame->Panel(), boxId, wxString::FromUTF8(record.Label), wxPoint(x, *y), size, 0,
                         wxDefaultValidator, "check");
    box->Show(visible);
    mainControl = box;
    Colour(box, record.LabelColour, record.Background);
    std::string value;
    ReadVariable(&value, 5);
    box->SetValue(!value.empty() && value[0] == '1');
    height = box->GetSize().y + (3 * spacing) / 2;
    // A hidden box takes no room now, but its height is kept for the Relayout that shows it.
    if (visible)
        *y += height;
    frame->Bind(wxEVT_CHECKBOX, &MainFrame::OnFieldControl, frame, boxId);
    frame->RegisterFieldControl(boxId, this);
}

void CheckBoxField::OnControlEvent(int, int, int)
{
    const std::string now = box->GetValue() ? "1" : "0";
    std::string old;
    // ReadVariable also fails without an engine, so Engine() is not null below. An unchanged value
    // ends here and causes no refresh.
    if (!ReadVariable(&old, 5) || EqualNoCaseAscii(old.c_str(), now.c_str()))
        return;
    WriteVariable(now);
    InstallExchangeInfo* engine = Engine();
    const int mask = engine->DialogMentions(record.Variable, engine->GetCurrentDialog(), engine->GetCurrentSubDialog());
    if (mask != 0) {
        frame->rememberedFocus = box;
        frame->Gui()->RefreshDialog(engine->GetCurrentDialog(), engine->GetCurrentSubDialog(), mask);
    }
}

void CheckBoxField::LoadValue()
{
    if (Engine() == nullptr || !shown || box == nullptr)
        return;
    std::string value;
    // SetValue sends no check box event, so loading does not lead back into OnControlEvent.
    box->SetValue(ReadVariable(&value, 16) && value != "0");
}

void CheckBoxField::StoreValue()
{
    if (Engine() == nullptr || !shown || box == nullptr)
        return;
    WriteVariable(box->GetValue() ? "1" : "0");
}

void CheckBoxField::Relayout(int* y)
{
    int top;
    if (!FollowCondition(&top)) {
        if (box != nullptr)
            box->Hide();
        return;
    }
    if (top < 0)
        top = *y;
    box->Move(box->GetPosition().x, top);
    box->SetSize(box->GetBestSize());
    box->Show();
    *y += height;
}
