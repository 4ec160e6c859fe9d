/*
 * Gives the page's fields their shared access to the engine, the theme and the layout conditions.
 * The engine is reached through the frame, so before SetFrame reads fail, writes do nothing and
 * conditions count as met. The control methods here act on mainControl alone; a field with several
 * controls has to override them.
 */
#include "installer/ui/gui/wizard/DialogField.h"

#include <vector>

#include <wx/window.h>

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"

InstallExchangeInfo* DialogField::Engine() const { return frame != nullptr ? frame->Engine() : nullptr; }

bool DialogField::ThemeOn() const { return Engine() != nullptr && Engine()->HasColourTheme(); }

bool DialogField::ReadVariable(std::string* value, int capacity) const
{
    value->clear();
    if (Engine() == nullptr)
        return false;
    // The capacity includes the terminating zero and must be at least 1, since back() needs an
    // element.
    std::vector<char> buffer(static_cast<size_t>(capacity), 0);
    if (Engine()->GetVariable(record.Variable, buffer.data(), capacity) < 0)
        return false;
    buffer.back() = 0;
    *value = buffer.data();
    return true;
}

void DialogField::WriteVariable(const std::string& value) const
{
    if (Engine() != nullptr)
        Engine()->SetVariable(record.Variable, value.c_str());
}

void DialogField::DestroyControls()
{
    if (mainControl != nullptr)
        mainControl->Destroy();
    mainControl = nullptr;
}

void DialogField::Enable(bool enable)
{
    if (mainControl != nullptr)
        mainControl->Enable(enable);
}

void DialogField::RaiseControls()
{
    if (mainControl != nullptr && shown)
        mainControl->Raise();
}

bool DialogField::FollowCondition(int* top)
{
    *top = -1;
    shown = Engine() == nullptr || Engine()->EvaluateCondition(record.Condition) != 0;
    if (!shown)
        return false;
    if (record.Y >= 1) {
        int cw = 0, ch = 0;
        // A bottom-aligned y counts upwards from the page's lower edge: with a page height of 400,
        // y 50 and scale 1.2, the top is 400 - 60 = 340.
        if (frame != nullptr)
            frame->GetPageSize(&cw, &ch);
        *top = record.VAlign == kAlignBottom ? ch - Scaled(record.Y) : Scaled(record.Y);
    }
    return true;
}

void DialogField::Colour(wxWindow* control, int foreground, int background) const
{
    if (control == nullptr || !ThemeOn())
        return;
    // A colour of -1 means none is set, and the control keeps its own.
    if (foreground != -1)
        control->SetOwnForegroundColour(FromBgr(foreground));
    if (background != -1)
        control->SetOwnBackgroundColour(FromBgr(background));
}
