/*
 * Shows one dialog field as a labelled column of radio buttons and keeps the zero-based index of
 * the chosen option in the field's variable as decimal text. CreateControls splits the record's
 * texts into options, tips and enable conditions, stacks the controls and picks the starting
 * option. A click reaches OnControlEvent, which writes the index and refreshes the page when the
 * dialog mentions the variable. StoreValue and LoadValue copy between buttons and variable, and
 * Relayout moves the stack when conditions change. The other methods walk the same label and
 * option table, so CreateControls has to run before them.
 */
#include <cstdlib>
#include <cstring>

#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/Installer.h"
#include <cstdio>
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/gui/wxCustomRadioButton.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"
#include "installer/ui/gui/wizard/WxGUI.h"

namespace {

// Pieces at the separator; empty pieces stay, one trailing separator adds none.
std::vector<std::string> Split(const char* text, char separator)
{
    std::vector<std::string> pieces;
    if (text == nullptr || *text == 0)
        return pieces;
    std::string piece;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == separator) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    // The last piece has no separator after it and is added here: "a;;b" gives "a", "" and "b",
    // while "a;b;" gives just "a" and "b". Keeping empty pieces matters because callers pair
    // pieces with options by position.
    if (!piece.empty() || text[std::strlen(text) - 1] != separator)
        pieces.push_back(piece);
    return pieces;
}

// The decimal number a whole text holds, or false.
bool WholeNumber(const std::string& text, long* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    // Parsing has to stop at the terminator, so "3" passes and "3x" fails. Empty text is refused
    // earlier because strtol would stop at its terminator too and look like a valid 0.
    return end != nullptr && *end == 0;
}

// The cast is unchecked, so whatever is put into the options table must derive from wxRadioButton.
wxRadioButton* AsRadio(wxWindow* w) { return static_cast<wxRadioButton*>(w); }

}  // namespace

void RadioButtonsField::CreateControls(int x, int* y, int* id, bool visible)
{
    shown = visible;
    std::vector<std::string> names = Split(record.Content, ';');
    if (static_cast<int>(names.size()) > kMaxOptions) {
        // The field holds twenty options; the rest are said, not written
        // past its table.
        if (auto* installer = dynamic_cast<Installer*>(Engine()))
            LogLine(installer->LogConsole(), "WARNING: Radio field %s shows the first %d of %d options; %d left out",
                    record.Variable, kMaxOptions, static_cast<int>(names.size()),
                    static_cast<int>(names.size()) - kMaxOptions);
        std::fprintf(stderr, "WARNING: Radio field %s shows the first %d of %d options; %d left out\n",
                     record.Variable, kMaxOptions, static_cast<int>(names.size()),
                     static_cast<int>(names.size()) - kMaxOptions);
        names.resize(kMaxOptions);
    }
    const std::vector<std::string> tips = Split(record.Description, ';');
    tooltips = record.Description[0] != 0;
    optionCount = static_cast<int>(names.size());
    const int p = spacing;
    int r = *y + p;
    wxPanel* panel = frame->Panel();
    label = new wxStaticText(panel, (*id)++, wxString::FromUTF8(record.Label), wxPoint(x, r), wxDefaultSize, 0,
                             "staticText");
    label->Show(visible);
    Colour(label, record.LabelColour, -1);
    r += label->GetSize().y + p;
    for (int i = 0; i < optionCount; ++i) {
        const int optionId = (*id)++;
        // wxRB_GROUP on the first option starts a new group. Without it the buttons would join the
        // group of a radio field made earlier on the same panel, and choosing here would clear the
        // choice there.
        const long style = i == 0 ? wxRB_GROUP : 0;
        const wxString text = wxString::FromUTF8(names[i]);
        if (ThemeOn()) {
            auto* option = new wxCustomRadioButton(frame, panel, optionId, text, wxPoint(x + p, r),
                                                   wxSize(record.W - 2 * p, Scaled(16)), style,
                                                   record.LabelColour != -1 ? FromBgr(record.LabelColour)
                                                                            : wxNullColour);
            options[i] = option;
            if (tooltips && i < static_cast<int>(tips.size()))
                option->SetToolTip(wxString::FromUTF8(tips[i]));
        } else {
            options[i] = new wxRadioButton(panel, optionId, text, wxPoint(x + p, r), wxDefaultSize, style,
                                           wxDefaultValidator, "radioButton");
            if (tooltips && i < static_cast<int>(tips.size()))
                options[i]->SetToolTip(wxString::FromUTF8(tips[i]));
        }
        options[i]->Show(visible);
        Colour(options[i], record.LabelColour, record.Background);
        r += options[i]->GetSize().y + p;
        // Each option has its own id, bound to the frame's common handler and registered with this
        // field, so that the handler can find its way back here.
        frame->Bind(wxEVT_RADIOBUTTON, &MainFrame::OnFieldControl, frame, optionId);
        frame->RegisterFieldControl(optionId, this);
        enabled[i] = true;
    }
    r += p;
    // Conditions match options by position. With "A|B" and three options, the third has no
    // condition and stays enabled.
    if (record.Enable[0] != 0 && Engine() != nullptr) {
        const std::vector<std::string> conditions = Split(record.Enable, '|');
        for (int i = 0; i < optionCount && i < static_cast<int>(conditions.size()); ++i) {
            if (Engine()->EvaluateCondition(conditions[i].c_str()) == 0) {
                options[i]->Enable(false);
                enabled[i] = false;
            }
        }
    }
    std::string value;
    long n = -1;
    // The stored index counts only if it is a whole number, in range and belongs to an enabled
    // option. Otherwise the first enabled option is chosen, and OnControlEvent writes that choice
    // back so the variable agrees with the screen.
    if (ReadVariable(&value, 16) && WholeNumber(value, &n) && n >= 0 && n < optionCount && enabled[n]) {
        Select(static_cast<int>(n));
    } else {
        for (int i = 0; i < optionCount; ++i) {
            if (enabled[i]) {
                Select(i);
                break;
            }
        }
        OnControlEvent(0, 0, 0);
    }
    // The height is measured for a hidden field too, because Relayout needs it once the field
    // appears. With spacing 4, a label 16 high and two options 20 high it is 4 + 20 + 24 + 24 + 4
    // = 76. Only a visible field moves the caller's y.
    height = r - *y;
    if (visible)
        *y += height;
}

void RadioButtonsField::Select(int i)
{
    for (int k = 0; k < optionCount; ++k)
        AsRadio(options[k])->SetValue(k == i);
}

int RadioButtonsField::Selected() const
{
    for (int i = optionCount - 1; i >= 0; --i)
        if (AsRadio(options[i])->GetValue())
            return i;
    return -1;
}

void RadioButtonsField::OnControlEvent(int, int, int)
{
    const int selected = Selected();
    const std::string now = selected >= 0 ? std::to_string(selected) : "";
    std::string old;
    // An unchanged value ends here, so clicking the option already chosen causes no page refresh.
    if (!ReadVariable(&old, 16) || EqualNoCaseAscii(old.c_str(), now.c_str()))
        return;
    WriteVariable(now);
    InstallExchangeInfo* engine = Engine();
    const int mask = engine->DialogMentions(record.Variable, engine->GetCurrentDialog(), engine->GetCurrentSubDialog());
    if (mask == 0)
        return;
    // This is set before the refresh because RefreshDialog ends by asking the frame to place the
    // focus.
    if (selected >= 0)
        frame->rememberedFocus = options[selected];
    frame->Gui()->RefreshDialog(engine->GetCurrentDialog(), engine->GetCurrentSubDialog(), mask);
}

void RadioButtonsField::StoreValue()
{
    if (Engine() == nullptr || !shown)
        return;
    // With no option on, this stores "-1", which CreateControls rejects as out of range, falling
    // back to the first enabled option.
    WriteVariable(std::to_string(Selected()));
}

void RadioButtonsField::LoadValue()
{
    if (Engine() == nullptr || !shown)
        return;
    std::string value;
    long n = -1;
    if (ReadVariable(&value, 5) && !value.empty()) {
        n = std::strtol(value.c_str(), nullptr, 10);
        // An index outside the options leaves the present choice standing.
        if (n >= 0 && n < optionCount)
            Select(static_cast<int>(n));
    }
}

void RadioButtonsField::Relayout(int* y)
{
    int top;
    if (!FollowCondition(&top)) {
        label->Hide();
        for (int i = 0; i < optionCount; ++i)
            options[i]->Hide();
        // Returning without touching y lets the fields below close the gap.
        return;
    }
    if (top < 0)
        top = *y;
    label->Move(label->GetPosition().x, top + spacing);
    label->Show();
    wxWindow* previous = label;
    for (int i = 0; i < optionCount; ++i) {
        // Each control is placed from the actual position and size of the one above it, so the
        // order of these moves matters.
        options[i]->Move(options[i]->GetPosition().x, previous->GetPosition().y + previous->GetSize().y + spacing);
        options[i]->Show();
        previous = options[i];
    }
    *y += height;
}

void RadioButtonsField::DestroyControls()
{
    if (label != nullptr)
        label->Destroy();
    label = nullptr;
    for (int i = 0; i < optionCount; ++i) {
        if (options[i] != nullptr)
            options[i]->Destroy();
        // Clearing the pointers makes a second call harmless, since destroyed controls are not
        // reached again.
        options[i] = nullptr;
    }
}

void RadioButtonsField::Enable(bool enable)
{
    if (label != nullptr)
        label->Enable(enable);
    // Enabling the whole field does not revive an option whose own condition failed in
    // CreateControls.
    for (int i = 0; i < optionCount; ++i)
        options[i]->Enable(enable && enabled[i]);
}

void RadioButtonsField::RaiseControls()
{
    if (!shown)
        return;
    if (label != nullptr)
        label->Raise();
    for (int i = 0; i < optionCount; ++i)
        options[i]->Raise();
}
