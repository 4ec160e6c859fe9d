/*
 * Shows an engine variable as read-only text beside a label, for pages that sum up the user's
 * choices. The constructor turns the record's content name into a kind, and FormatValue uses that
 * kind to make the full text and a version short enough for the column. CreateControls and
 * LoadValue both read the variable and pass it through FormatValue. Nothing is written back to the
 * engine.
 */
#include <cstdlib>
#include <cstring>

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "foundation/StrCopyN.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/FitValueText.h"
#include "installer/ui/gui/wizard/MainFrame.h"

InstallParameterField::InstallParameterField(int index, const FieldDesc& record, int spacing)
    : DialogField(index, record, spacing)
{
    // A content name that matches none of these leaves kOther, for which FormatValue shows its
    // error text.
    if (EqualNoCaseAscii(record.Content, "RadioButtons"))
        kind = kRadioButtons;
    else if (EqualNoCaseAscii(record.Content, "Directory"))
        kind = kDirectory;
    else if (EqualNoCaseAscii(record.Content, "CheckBox"))
        kind = kCheckBox;
    else if (EqualNoCaseAscii(record.Content, "Info"))
        kind = kInfo;
}

void InstallParameterField::FormatValue(const std::string& value)
{
    switch (kind) {
    case kRadioButtons: {
        std::vector<std::string> pieces;
        std::string piece;
        // The description lists the option names separated by semicolons. Empty names are kept, so
        // that the positions still match the variable's index.
        for (const char* p = record.Description; *p != 0; ++p) {
            if (*p == ';') {
                pieces.push_back(piece);
                piece.clear();
            } else {
                piece += *p;
            }
        }
        pieces.push_back(piece);
        // Text that is not a number counts as 0, and so does a negative one. With "A;B;C" the
        // value "1" shows "B", while "3" is past the end and shows nothing.
        const long n = std::max(0L, std::strtol(value.c_str(), nullptr, 10));
        fullText = n < static_cast<long>(pieces.size()) ? pieces[n] : "";
        break;
    }
    case kDirectory: {
        char path[512];
        StrCopyN(path, value.c_str(), sizeof path);
        NormalizePath(path);
        fullText = path;
        if (label != nullptr && record.Description[0] != 0)
            label->SetToolTip(wxString::FromUTF8(record.Description));
        break;
    }
    case kCheckBox: fullText = std::strtol(value.c_str(), nullptr, 10) != 0 ? "Yes" : "No"; break;
    case kInfo: fullText = record.Description; break;
    default: fullText = "Error reading parameter!"; break;
    }
    // The same share of the row that CreateControls gives the value: for W = 300 and a spacing of
    // 8 the room is 180 - 4 = 176, and there 300 - 116 - 8 = 176.
    const int room = (3 * record.W) / 5 - spacing / 2;
    wxFont font = frame != nullptr && frame->Panel() != nullptr ? frame->Panel()->GetFont() : wxNullFont;
    wxWindow* measurer = frame != nullptr ? static_cast<wxWindow*>(frame->Panel()) : nullptr;
    const FittedText fitted = FitValueText(fullText, kind, room, [&](const std::string& text) {
        // Without a panel there is nothing to measure with; a width of 0 fits any room that is not
        // negative, so the text stays whole.
        if (measurer == nullptr)
            return 0;
        wxClientDC dc(measurer);
        dc.SetFont(font);
        return dc.GetTextExtent(wxString::FromUTF8(text)).x;
    });
    shownText = fitted.shown;
    shortened = fitted.shortened;
    // Still null when CreateControls calls this for the first time, which is why that method sets
    // the text and tooltip itself.
    if (valueText != nullptr) {
        valueText->SetLabel(wxString::FromUTF8(shownText));
        if (shortened)
            valueText->SetToolTip(wxString::FromUTF8(fullText));
    }
}

void InstallParameterField::CreateControls(int x, int* y, int* id, bool visible)
{
    shown = visible;
    const int p = spacing;
    const int labelWidth = (2 * record.W) / 5 - p / 2;
    const int valueWidth = record.W - labelWidth - p;
    wxPanel* panel = frame->Panel();
    label = new wxStaticText(panel, (*id)++, wxString::FromUTF8(record.Label), wxPoint(x, *y),
                             wxSize(labelWidth, -1), 0, "staticText");
    label->Show(visible);
    std::string value;
    ReadVariable(&value, 512);
    // Has to run between the two controls: a directory's tooltip goes on the label just made, and
    // the value control below starts with shownText.
    FormatValue(value);
    valueText = new wxStaticText(panel, (*id)++, wxString::FromUTF8(shownText), wxPoint(x + labelWidth + p, *y),
                                 wxSize(valueWidth, -1), 0, "staticText");
    if (shortened)
        valueText->SetToolTip(wxString::FromUTF8(fullText));
    valueText->Show(visible);
    Colour(label, record.LabelColour, -1);
    Colour(valueText, record.LabelColour, -1);
    // Only the label's height counts, plus one spacing below the row.
    height = label->GetSize().y + p;
    if (visible)
        *y += height;
}

void InstallParameterField::LoadValue()
{
    if (Engine() == nullptr || !shown)
        return;
    std::string value;
    // A failed read leaves the value empty, which shows as "No" for a check box and as the first
    // option for radio buttons.
    ReadVariable(&value, 512);
    FormatValue(value);
}

void InstallParameterField::Relayout(int* y)
{
    int top;
    // Hiding leaves y alone, so the fields below move up into the gap.
    if (!FollowCondition(&top)) {
        label->Hide();
        valueText->Hide();
        return;
    }
    if (top < 0)
        top = *y;
    label->Move(label->GetPosition().x, top);
    valueText->Move(valueText->GetPosition().x, top);
    label->Show();
    valueText->Show();
    *y += height;
}

// Only a shown directory with no path holds up the page; the test uses the full text, not the
// shortened one.
bool InstallParameterField::IsValid() { return !(shown && kind == kDirectory && fullText.empty()); }

void InstallParameterField::DestroyControls()
{
    if (label != nullptr)
        label->Destroy();
    if (valueText != nullptr)
        valueText->Destroy();
    // Cleared so that a later FormatValue, Enable or RaiseControls does not touch destroyed
    // controls.
    label = nullptr;
    valueText = nullptr;
}

void InstallParameterField::Enable(bool enable)
{
    if (label != nullptr)
        label->Enable(enable);
    if (valueText != nullptr)
        valueText->Enable(enable);
}

void InstallParameterField::RaiseControls()
{
    if (!shown)
        return;
    if (label != nullptr)
        label->Raise();
    if (valueText != nullptr)
        valueText->Raise();
}
