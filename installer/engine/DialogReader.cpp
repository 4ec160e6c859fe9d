/*
 * Builds the in-memory dialogs from the parsed installer description. ReadDialogs picks the
 * install or uninstall section and adds one DialogDesc for each direct child; ReadPage fills it
 * from the attributes and child elements, and ReadSubDialogs does the same for the pages named by
 * the task list. The readers share the description member, a flat element table in which children
 * are recognised by their parent index. A dialog gets stock buttons if none have been counted by
 * the time it is read.
 */
#include <cstdlib>
#include <cstring>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/util/StringHelpers.h"

namespace {

using InstallerUtils::CharString;
using InstallerUtils::Table;

// The fallback applies only when the attribute is missing. Text is read up to its first non-digit,
// so "80px" gives 80, and text without a leading number gives 0, not the fallback.
int Number(const PXML& document, int element, const char* name, int fallback)
{
    const char* text = document.GetAttribute(element, name);
    return text != nullptr ? static_cast<int>(std::strtol(text, nullptr, 10)) : fallback;
}

int Colour(const PXML& document, int element, const char* name)
{
    return ParseColourText(document.GetAttribute(element, name));
}

// N is deduced from the array, so the copy limit follows the declared size of the field when that
// size changes.
template <size_t N>
void Copy(char (&field)[N], const char* text)
{
    StrCopyN(field, text, static_cast<int>(N));
}

// "left", "right", "center", "top", "bottom" among the allowed words.
int ReadAlign(const char* text, std::initializer_list<Align> allowed)
{
    // A word has to be both known here and in the caller's allowed list. "top" read for a
    // horizontal alignment is known but not allowed, so it gives kAlignNone, the same as a missing
    // or misspelt word.
    static const struct {
        const char* word;
        Align value;
    } words[] = {{"left", kAlignLeft}, {"top", kAlignTop}, {"center", kAlignCenter}, {"right", kAlignRight},
                 {"bottom", kAlignBottom}};
    if (text == nullptr)
        return kAlignNone;
    for (const auto& w : words)
        if (EqualNoCaseAscii(text, w.word))
            for (Align a : allowed)
                if (a == w.value)
                    return a;
    return kAlignNone;
}

struct WordBit {
    const char* word;
    int bit;
};

// The OR of the bits of a ';'-separated list of words, taken as written.
template <size_t N>
int ReadWords(const char* text, const WordBit (&words)[N])
{
    Table<CharString> pieces;
    if (SplitString(text, ';', pieces) == 0)
        return 0;
    int bits = 0;
    // Unknown words are skipped without failing the rest, and repeats change nothing because bits
    // are ORed. "Start;End" read with kTriggerWords gives kTriggerStart | kTriggerEnd.
    for (int i = 0; i < pieces.Count(); ++i)
        for (const WordBit& w : words)
            if (pieces.At(i)->CStr() != nullptr && EqualNoCaseAscii(pieces.At(i)->CStr(), w.word))
                bits |= w.bit;
    return bits;
}

// "1" is accepted as another spelling of BadFinish.
constexpr WordBit kDialogWords[] = {{"BadFinish", kDialogBadFinish}, {"1", kDialogBadFinish},
                                    {"HasSubDialogs", kDialogHasSubDialogs}, {"AutoNext", kDialogAutoNext},
                                    {"Finish", kDialogFinish}};
// "Start" and "Set" share one bit, so later code cannot tell which was written.
constexpr WordBit kTriggerWords[] = {
    {"Start", kTriggerStart}, {"Set", kTriggerStart}, {"Dynamic", kTriggerDynamic}, {"End", kTriggerEnd}};

// Gives -1 for a name that is no static item, which is how ReadStaticItems passes over fields,
// buttons and other children of the same page.
int ItemKindOf(const char* name)
{
    static const struct {
        const char* name;
        ItemKind kind;
    } kinds[] = {{"Text", kItemText},         {"Image", kItemImage}, {"HLine", kItemHLine},
                 {"RichEditText", kItemRichEditText}, {"Progress", kItemProgress}, {"List", kItemList},
                 {"TaskLB", kItemTaskLB},     {"Border", kItemBorder}, {"SlideShow", kItemSlideShow}};
    for (const auto& k : kinds)
        if (EqualNoCaseAscii(name, k.name))
            return k.kind;
    return -1;
}

int FieldTypeOf(const char* word)
{
    static const struct {
        const char* word;
        FieldType type;
    } types[] = {{"Directory", kFieldDirectory},
                 {"CheckBox", kFieldCheckBox},
                 {"RadioButtons", kFieldRadioButtons},
                 {"InstallParameter", kFieldInstallParameter}};
    if (word != nullptr)
        for (const auto& t : types)
            if (EqualNoCaseAscii(word, t.word))
                return t.type;
    return kFieldNone;
}

// Each two-character "\n" becomes CR LF, in place: the length stays.
void ReplaceNewlineEscapes(char* text)
{
    // Testing p[1] ends the scan one character before the terminator, so a lone backslash at the
    // end is left as it is. A null text is also accepted and does nothing.
    for (char* p = text; p != nullptr && p[0] != 0 && p[1] != 0; ++p)
        if (p[0] == '\\' && p[1] == 'n') {
            p[0] = '\r';
            p[1] = '\n';
            // Steps over the new line feed. Neither written character is a backslash or an 'n', so
            // running this again on the same text changes nothing more.
            ++p;
        }
}

}  // namespace

// Copies member by member, so a field added to StaticItemDesc has to be added here too or it is
// lost whenever an item is assigned.
StaticItemDesc& StaticItemDesc::operator=(const StaticItemDesc& other)
{
    if (this == &other)
        return *this;
    std::memcpy(Name, other.Name, sizeof Name);
    Kind = other.Kind;
    X = other.X, Y = other.Y, W = other.W, H = other.H;
    std::memcpy(Condition, other.Condition, sizeof Condition);
    std::memcpy(Details, other.Details, sizeof Details);
    Content = CharString(other.Content.CStr());  // its own text, not shared
    HAlign = other.HAlign, VAlign = other.VAlign;
    Background = other.Background, Foreground = other.Foreground;
    return *this;
}

namespace {

// Empties the target first, so the result replaces the old entries instead of extending them.
template <typename T>
void CopyTable(Table<T>& to, const Table<T>& from)
{
    to.SetCount(0, false);
    for (int i = 0; i < from.Count(); ++i)
        to.Append(*from.At(i));
}

}  // namespace

DialogDesc& DialogDesc::operator=(const DialogDesc& other)
{
    // Needed for correctness, not just speed: CopyTable empties its target before reading the
    // source, so assigning a dialog to itself would lose all its tables.
    if (this == &other)
        return *this;
    std::memcpy(Name, other.Name, sizeof Name);
    Element = other.Element;
    Width = other.Width, Height = other.Height;
    Background = other.Background, Foreground = other.Foreground;
    Flags = other.Flags;
    DialogCondition = other.DialogCondition;
    std::memcpy(Condition, other.Condition, sizeof Condition);
    CopyTable(Fields, other.Fields);
    CopyTable(StaticItems, other.StaticItems);
    CopyTable(Buttons, other.Buttons);
    CopyTable(Tasks, other.Tasks);
    CopyTable(SubDialogs, other.SubDialogs);
    CopyTable(Triggers, other.Triggers);
    CopyTable(Retain, other.Retain);
    return *this;
}

// The dialog's name is the element's own tag name, which AddDefaultPage later compares with
// "Welcome", "Finish" and "BadFinish".
void Installer::ReadDialogAttributes(int element, DialogDesc& dialog)
{
    // Resets everything, tables included, so this must run before any reader that appends to the
    // dialog.
    dialog = DialogDesc();
    Copy(dialog.Name, description.At(element)->name);
    dialog.Element = element;
    dialog.Flags = ReadWords(description.GetAttribute(element, "Special"), kDialogWords);
    Copy(dialog.Condition, description.GetAttribute(element, "Condition"));
    dialog.Width = Number(description, element, "w", 760);
    dialog.Height = Number(description, element, "h", 520);
    dialog.Background = Colour(description, element, "BkgColour");
    dialog.Foreground = Colour(description, element, "FgColour");
}

// Fields need no particular attribute: a missing position or size is stored as -1. This differs
// from static items and buttons, which are dropped when x or y is absent.
void Installer::ReadFields(int element, DialogDesc& dialog)
{
    // Elements of deeper levels appear in this range too, so the parent test is what limits the
    // loop to direct children. The scan starts after element, which relies on children following
    // their parent in the table.
    for (int e = element + 1; e < description.Count(); ++e) {
        if (description.At(e)->parent != element || !EqualNoCaseAscii(description.At(e)->name, "Field"))
            continue;
        FieldDesc field;
        auto text = [&](const char* name) { return description.GetAttribute(e, name); };
        Copy(field.Label, text("Label"));
        // The variable a field works on is the text of the element, not an attribute.
        Copy(field.Variable, description.At(e)->value);
        field.Type = FieldTypeOf(text("Type"));
        field.X = Number(description, e, "x", -1);
        field.Y = Number(description, e, "y", -1);
        Copy(field.Content, text("Content"));
        Copy(field.Condition, text("Condition"));
        field.W = Number(description, e, "w", -1);
        field.H = Number(description, e, "h", -1);
        Copy(field.Description, text("Description"));
        Copy(field.Enable, text("Enable"));
        field.HAlign = ReadAlign(text("HAlign"), {kAlignLeft, kAlignRight, kAlignCenter});
        field.VAlign = ReadAlign(text("VAlign"), {kAlignTop, kAlignBottom, kAlignCenter});
        field.LabelColour = Colour(description, e, "LabelColour");
        field.InputBackground = Colour(description, e, "InputBkgColour");
        field.InputForeground = Colour(description, e, "InputFgColour");
        field.ButtonBackground = Colour(description, e, "ButtonBkgColour");
        field.ButtonForeground = Colour(description, e, "ButtonFgColour");
        dialog.Fields.Append(field);
    }
}

void Installer::ReadStaticItems(int element, DialogDesc& dialog)
{
    for (int e = element + 1; e < description.Count(); ++e) {
        // Not const, because the newline replacement below writes into the element's own text.
        PXMLElement& node = *description.At(e);
        const int kind = node.parent == element ? ItemKindOf(node.name) : -1;
        // Both coordinates must be present, but their text is not checked: x="" passes and is read
        // as 0.
        if (kind < 0 || description.GetAttribute(e, "x") == nullptr || description.GetAttribute(e, "y") == nullptr)
            continue;
        StaticItemDesc item;
        Copy(item.Name, description.GetAttribute(e, "Name"));
        item.Kind = kind;
        item.X = Number(description, e, "x", 0);
        item.Y = Number(description, e, "y", 0);
        item.W = Number(description, e, "w", 0);
        item.H = Number(description, e, "h", 0);
        StrCopyN(item.Condition, description.GetAttribute(e, "Condition"), 201);
        Copy(item.Details, description.GetAttribute(e, "Details"));
        // Later readers of the element see the same text.
        ReplaceNewlineEscapes(node.value);
        item.Content = CharString(node.value);
        item.HAlign = ReadAlign(description.GetAttribute(e, "HAlign"), {kAlignLeft, kAlignRight, kAlignCenter});
        item.VAlign = ReadAlign(description.GetAttribute(e, "VAlign"), {kAlignTop, kAlignBottom, kAlignCenter});
        item.Background = Colour(description, e, "BkgColour");
        item.Foreground = Colour(description, e, "FgColour");
        dialog.StaticItems.Append(item);
    }
}

// Appends the page's buttons and returns how many were added. Elements without text, x or y are
// left out and not counted, so a page holding only such buttons counts as having none.
int Installer::ReadButtons(int element, DialogDesc& dialog)
{
    // Presets chosen by the Name attribute. An entry can force a shift, an action or both, and its
    // flags are added to those already set.
    static const struct {
        const char* name;
        bool setsShift;
        int shift;
        const char* action;
        int flags;
    } named[] = {{"Next", true, 1, nullptr, kButtonShift | kButtonDefault},
                 {"Back", true, -1, nullptr, kButtonShift},
                 {"Cancel", false, 0, "Cancel", kButtonAction},
                 {"Help", false, 0, "Help", kButtonAction},
                 {"Customize", true, 1, "[CUSTOMIZE]='1'", kButtonShift | kButtonAction},
                 {"Express", true, -1, "[CUSTOMIZE]='0'", kButtonShift | kButtonAction}};
    // The table may already hold buttons, so the result is the growth and not the final count.
    const int before = dialog.Buttons.Count();
    for (int e = element + 1; e < description.Count(); ++e) {
        const PXMLElement& node = *description.At(e);
        if (node.parent != element || !EqualNoCaseAscii(node.name, "Button") || node.value == nullptr ||
            node.value[0] == 0 || description.GetAttribute(e, "x") == nullptr ||
            description.GetAttribute(e, "y") == nullptr)
            continue;
        ButtonDesc button;
        Copy(button.Text, node.value);
        button.X = Number(description, e, "x", 0);
        button.Y = Number(description, e, "y", 0);
        button.W = Number(description, e, "w", 80);
        button.H = Number(description, e, "h", 30);
        // "center" is not among the allowed words for buttons, so it ends as kAlignNone.
        button.HAlign = ReadAlign(description.GetAttribute(e, "HAlign"), {kAlignLeft, kAlignRight});
        button.VAlign = ReadAlign(description.GetAttribute(e, "VAlign"), {kAlignTop, kAlignBottom});
        if (const char* action = description.GetAttribute(e, "Action")) {
            Copy(button.Action, action);
            button.Flags |= kButtonAction;
        }
        if (description.GetAttribute(e, "DialogShift") != nullptr) {
            button.Shift = Number(description, e, "DialogShift", 0);
            // DialogShift="0" stores the shift but sets no flag, so such a button is not marked as
            // moving between dialogs.
            if (button.Shift != 0)
                button.Flags |= kButtonShift;
        }
        if (Number(description, e, "Disableable", 0) == 1)
            button.Flags |= kButtonDisableable;
        if (Number(description, e, "LinkStyle", 0) == 1)
            button.Flags |= kButtonLinkStyle;
        if (Number(description, e, "Default", 0) == 1)
            button.Flags |= kButtonDefault;
        // Runs after the explicit attributes so that a preset overrides them. Name="Back" with
        // DialogShift="2" ends with Shift -1. Name="Next" with an Action keeps that action, since
        // its preset has none, and carries both kButtonShift and kButtonAction.
        if (const char* name = description.GetAttribute(e, "Name"))
            for (const auto& n : named)
                if (EqualNoCaseAscii(name, n.name)) {
                    if (n.setsShift)
                        button.Shift = n.shift;
                    if (n.action != nullptr)
                        Copy(button.Action, n.action);
                    button.Flags |= n.flags;
                }
        Copy(button.Condition, description.GetAttribute(e, "Condition"));
        button.Background = Colour(description, e, "BkgColour");
        button.Foreground = Colour(description, e, "FgColour");
        button.ActiveBackground = Colour(description, e, "ActiveBkgColour");
        button.ActiveForeground = Colour(description, e, "ActiveFgColour");
        dialog.Buttons.Append(button);
    }
    return dialog.Buttons.Count() - before;
}

void Installer::ReadTriggers(int element, DialogDesc& dialog)
{
    for (int e = element + 1; e < description.Count(); ++e) {
        if (description.At(e)->parent != element || !EqualNoCaseAscii(description.At(e)->name, "Trigger"))
            continue;
        TriggerDesc trigger;
        trigger.When = ReadWords(description.GetAttribute(e, "EvaluateOn"), kTriggerWords);
        const char* variable = description.GetAttribute(e, "Variable");
        const char* value = description.GetAttribute(e, "Value");
        // A trigger needs at least one recognised moment, a variable and a value. Only a missing
        // Value rejects it; an empty one is kept, so a trigger can carry an empty value.
        if (trigger.When == 0 || variable == nullptr || value == nullptr)
            continue;
        Copy(trigger.Variable, variable);
        Copy(trigger.Value, value);
        Copy(trigger.Condition, description.GetAttribute(e, "Condition"));
        dialog.Triggers.Append(trigger);
    }
}

// Shared by top-level dialogs and sub-dialogs. It adds to *buttonsFound rather than setting it, so
// the caller must start the count at zero and can run it across several pages.
void Installer::ReadPage(int element, DialogDesc& dialog, int uninstalling, int* buttonsFound)
{
    // Has to come first: it replaces the whole record, so Retain or any item read earlier would be
    // wiped.
    ReadDialogAttributes(element, dialog);
    if (const char* retain = description.GetAttribute(element, "Retain"))
        SplitString(retain, ';', dialog.Retain);
    // Uninstall pages have no fields.
    if (!uninstalling)
        ReadFields(element, dialog);
    ReadStaticItems(element, dialog);
    *buttonsFound += ReadButtons(element, dialog);
    ReadTriggers(element, dialog);
}

int Installer::ReadTaskList(int element, DialogDesc& dialog)
{
    const int list = description.FindNextChild(element, "TaskList", element);
    if (list < 0)
        return -1;
    // Every direct child of TaskList becomes a task whatever its tag, because the tag itself is
    // the task's name.
    for (int e = list + 1; e < description.Count(); ++e) {
        if (description.At(e)->parent != list)
            continue;
        TaskDesc task;
        auto text = [&](const char* name) { return description.GetAttribute(e, name); };
        Copy(task.Name, description.At(e)->name);
        Copy(task.CurrentLabel, text("CurrentLabel"));
        Copy(task.FinishLabel, text("FinishLabel"));
        Copy(task.UnreachedLabel, text("UnreachedLabel"));
        Copy(task.ShowCondition, text("ShowCondition"));
        Copy(task.EnableCondition, text("EnableCondition"));
        dialog.Tasks.Append(task);
    }
    return 0;
}

// Fills Tasks first, because their names are the keys by which the pages under SubDialogs are
// looked up.
int Installer::ReadSubDialogs(int element, DialogDesc& dialog, int uninstalling)
{
    if (ReadTaskList(element, dialog) != 0)
        return -1;
    const int subDialogs = description.FindNextChild(element, "SubDialogs", element);
    if (subDialogs < 0)
        return -1;
    int buttons = 0;
    // Pages follow the order of the tasks, not their order in the description, and a page no task
    // names is not read. With tasks A, B and C but pages only for A and C, SubDialogs holds A at 0
    // and C at 1.
    for (int t = 0; t < dialog.Tasks.Count(); ++t) {
        const int page = description.FindNextChild(subDialogs, dialog.Tasks.At(t)->Name, subDialogs);
        if (page < 0)
            continue;
        DialogDesc sub;
        // Only the page itself is read, so a sub-dialog marked HasSubDialogs gets no further
        // level.
        ReadPage(page, sub, uninstalling, &buttons);
        dialog.SubDialogs.Append(sub);
    }
    return buttons;
}

namespace {

// Adds a separator line plus Next and Cancel, and Back where going back applies. It replaces the
// size read from the attributes with 500 by 390, but keeps items already read, since it only
// appends.
void AddDefaultPage(DialogDesc& dialog)
{
    dialog.Width = 500;
    dialog.Height = 390;
    StaticItemDesc line;
    line.Kind = kItemHLine;
    line.X = 1, line.Y = 70, line.W = -1, line.H = 1;
    line.HAlign = kAlignLeft, line.VAlign = kAlignBottom;
    line.Content = CharString("");
    dialog.StaticItems.Append(line);
    auto add = [&](const char* text, const char* action, int shift, int flags, int x, int halign) {
        ButtonDesc button;
        StrCopyN(button.Text, text, sizeof button.Text);
        StrCopyN(button.Action, action, sizeof button.Action);
        button.Shift = shift;
        button.Flags = flags;
        button.X = x, button.Y = 50, button.W = 80, button.H = 30;
        button.HAlign = halign, button.VAlign = kAlignBottom;
        dialog.Buttons.Append(button);
    };
    add("&Next", "", 1, kButtonShift, 100, kAlignRight);
    add("&Cancel", "Cancel", 0, kButtonAction, 20, kAlignLeft);
    // Pages with these three names get no Back button. Case does not matter in the comparison.
    if (!EqualNoCaseAscii(dialog.Name, "Welcome") && !EqualNoCaseAscii(dialog.Name, "Finish") &&
        !EqualNoCaseAscii(dialog.Name, "BadFinish"))
        add("&Back", "", -1, kButtonShift, 190, kAlignRight);
}

}  // namespace

// Returns -1 only when the section is missing; a section without children gives 0 and adds
// nothing. Dialogs are appended in description order, so their indexes follow it.
int Installer::ReadDialogs(int uninstalling)
{
    const int section = description.FindNext(uninstalling ? "UninstallDialogs" : "Dialogs", -1);
    if (section < 0)
        return -1;
    // One count over the whole call: once a dialog with buttons was read,
    // later dialogs without any get no default page.
    int buttonsFound = 0;
    for (int e = section + 1; e < description.Count(); ++e) {
        if (description.At(e)->parent != section)
            continue;
        DialogDesc* dialog = dialogs.AddNew();
        ReadPage(e, *dialog, uninstalling, &buttonsFound);
        if (dialog->Flags & kDialogHasSubDialogs)
            buttonsFound += ReadSubDialogs(e, *dialog, uninstalling);
        // Checked after the sub-dialogs, because buttons found on their pages count as well.
        if (buttonsFound == 0)
            AddDefaultPage(*dialog);
    }
    return 0;
}
