#pragma once

#include <string>

#include <wx/event.h>

#include "installer/engine/DialogModel.h"

class MainFrame;
class InstallExchangeInfo;
class wxWindow;
class wxStaticText;
class wxTextCtrl;
class wxCheckBox;

// The interactive part of a page, bound to one engine variable: it shows
// the variable, writes the user's choice back, follows its condition at
// every re-layout and says whether the page may go on. The panel owns the
// controls; DestroyControls is the only place a field destroys them.
class DialogField : public wxEvtHandler {
public:
    DialogField(int index, const FieldDesc& record, int spacing) : spacing(spacing), index(index), record(record) {}
    ~DialogField() override = default;

    virtual void OnControlEvent(int controlId, int unused, int tablePosition) = 0;
    // Creates the controls at (x, y): y grows by the field's height when
    // visible, id by the number of controls made.
    virtual void CreateControls(int x, int* y, int* id, bool visible) = 0;
    virtual void DestroyControls();
    virtual void Enable(bool enable);
    virtual void RaiseControls();
    virtual void LoadValue() = 0;
    virtual void StoreValue() = 0;
    // Shows or hides the field by its condition and moves it below y.
    virtual void Relayout(int* y) = 0;
    virtual bool IsValid() = 0;

    void SetFrame(MainFrame* owner) { frame = owner; }
    bool IsShown() const { return shown; }
    int Height() const { return height; }
    const FieldDesc& Record() const { return record; }

protected:
    InstallExchangeInfo* Engine() const;
    bool ThemeOn() const;
    // The variable's value; false when it cannot be read.
    bool ReadVariable(std::string* value, int capacity) const;
    void WriteVariable(const std::string& value) const;
    // Evaluates the condition; hidden fields leave y as it was. Returns
    // the top for a field whose record has its own y, else -1.
    bool FollowCondition(int* top);
    void Colour(wxWindow* control, int foreground, int background) const;

    int spacing;
    int index;
    bool shown = false;
    wxWindow* mainControl = nullptr;
    int height = 0;
    MainFrame* frame = nullptr;
    FieldDesc record;
};

// A label, a text box with a folder and a "..." button for a folder chooser.
class DirectoryField : public DialogField {
public:
    using DialogField::DialogField;
    void OnControlEvent(int controlId, int unused, int tablePosition) override;
    void CreateControls(int x, int* y, int* id, bool visible) override;
    void DestroyControls() override;
    void Enable(bool enable) override;
    void RaiseControls() override;
    void LoadValue() override;
    void StoreValue() override;
    void Relayout(int* y) override;
    bool IsValid() override;

    wxTextCtrl* TextBox() const { return text; }
    wxWindow* BrowseButton() const { return button; }
    wxStaticText* Label() const { return label; }

private:
    void OnTextChanged(wxCommandEvent& event);

    bool updating = false;
    wxStaticText* label = nullptr;
    wxTextCtrl* text = nullptr;
    wxWindow* button = nullptr;
};

// One check box carrying the label; the variable holds "1" or "0".
class CheckBoxField : public DialogField {
public:
    using DialogField::DialogField;
    void OnControlEvent(int controlId, int unused, int tablePosition) override;
    void CreateControls(int x, int* y, int* id, bool visible) override;
    void LoadValue() override;
    void StoreValue() override;
    void Relayout(int* y) override;
    bool IsValid() override { return true; }

    wxCheckBox* Box() const { return box; }

private:
    wxCheckBox* box = nullptr;
};

// A label and one radio button per option; the variable holds the index.
class RadioButtonsField : public DialogField {
public:
    static constexpr int kMaxOptions = 20;
    using DialogField::DialogField;
    void OnControlEvent(int controlId, int unused, int tablePosition) override;
    void CreateControls(int x, int* y, int* id, bool visible) override;
    void DestroyControls() override;
    void Enable(bool enable) override;
    void RaiseControls() override;
    void LoadValue() override;
    void StoreValue() override;
    void Relayout(int* y) override;
    bool IsValid() override { return true; }

    int OptionCount() const { return optionCount; }
    wxWindow* Option(int i) const { return i >= 0 && i < optionCount ? options[i] : nullptr; }
    bool OptionEnabled(int i) const { return i >= 0 && i < optionCount && enabled[i]; }
    // The selected option, or -1.
    int Selected() const;

private:
    void Select(int i);

    wxStaticText* label = nullptr;
    wxWindow* options[kMaxOptions] = {};
    bool tooltips = false;
    bool enabled[kMaxOptions] = {};
    int optionCount = 0;
};

// A label and a read-only text showing the variable in a readable form.
class InstallParameterField : public DialogField {
public:
    enum Kind { kOther = 0, kDirectory = 30, kCheckBox = 31, kRadioButtons = 32, kInfo = 35 };
    InstallParameterField(int index, const FieldDesc& record, int spacing);
    void OnControlEvent(int, int, int) override {}
    void CreateControls(int x, int* y, int* id, bool visible) override;
    void DestroyControls() override;
    void Enable(bool enable) override;
    void RaiseControls() override;
    void LoadValue() override;
    void StoreValue() override {}
    void Relayout(int* y) override;
    bool IsValid() override;

    // Fills the full and shown value texts from a variable's value.
    void FormatValue(const std::string& value);
    const std::string& FullText() const { return fullText; }
    const std::string& ShownText() const { return shownText; }
    bool Shortened() const { return shortened; }
    wxStaticText* ValueText() const { return valueText; }

private:
    wxStaticText* label = nullptr;
    wxStaticText* valueText = nullptr;
    std::string fullText;
    std::string shownText;
    bool shortened = false;
    int kind = kOther;
};
