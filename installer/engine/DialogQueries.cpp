/*
 * Answers index-based questions about the dialogs held in memory and fills their unset colours
 * from the theme. The static item, button and field getters go through Page, which turns a dialog
 * index and a sub-dialog index into one DialogDesc. ReadColourTheme stores the theme colours in
 * the shared theme array, then runs ApplyTheme over the loaded dialogs, so it has to run after
 * they have been read. Throughout, a colour of -1 means "not set".
 */
#include <cstring>

#include "installer/engine/Installer.h"
#include "installer/engine/util/StringHelpers.h"

// A negative subDialog selects the dialog itself. With two sub-dialogs, -1 gives the dialog, 0 and
// 1 give the sub-dialogs, and 2 gives null.
DialogDesc* Installer::GetDialog(int dialog, int subDialog)
{
    if (dialog < 0 || dialog >= dialogs.Count())
        return nullptr;
    DialogDesc* d = dialogs.At(dialog);
    if (subDialog < 0)
        return d;
    return subDialog < d->SubDialogs.Count() ? d->SubDialogs.At(subDialog) : nullptr;
}

// The const twin of GetDialog. Keep the index rules of both the same, or the counts and items
// reported through this one stop matching the page that GetDialog hands out. Only the size of
// SubDialogs is checked here, not the kDialogHasSubDialogs flag.
const DialogDesc* Installer::Page(int dialog, int subDialog) const
{
    if (dialog < 0 || dialog >= dialogs.Count())
        return nullptr;
    const DialogDesc* d = dialogs.At(dialog);
    if (subDialog < 0)
        return d;
    return subDialog < d->SubDialogs.Count() ? d->SubDialogs.At(subDialog) : nullptr;
}

int Installer::GetDialogWidth(int dialog) const
{
    return dialog >= 0 && dialog < dialogs.Count() ? dialogs.At(dialog)->Width : -1;
}

int Installer::GetDialogHeight(int dialog) const
{
    return dialog >= 0 && dialog < dialogs.Count() ? dialogs.At(dialog)->Height : -1;
}

// Gives 0 both for a bad index and for a dialog without sub-dialogs, whereas the width and height
// getters report a bad index as -1.
int Installer::GetSubDialogCount(int dialog) const
{
    return dialog >= 0 && dialog < dialogs.Count() ? dialogs.At(dialog)->SubDialogs.Count() : 0;
}

const StaticItemDesc* Installer::GetStaticItem(int dialog, int index, int subDialog) const
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page != nullptr && index >= 0 && index < page->StaticItems.Count() ? page->StaticItems.At(index) : nullptr;
}

int Installer::GetStaticItemCount(int dialog, int subDialog) const
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page != nullptr ? page->StaticItems.Count() : 0;
}

const ButtonDesc* Installer::GetButton(int dialog, int index, int subDialog) const
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page != nullptr && index >= 0 && index < page->Buttons.Count() ? page->Buttons.At(index) : nullptr;
}

int Installer::GetButtonCount(int dialog, int subDialog) const
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page != nullptr ? page->Buttons.Count() : 0;
}

const FieldDesc* Installer::GetField(int dialog, int index, int subDialog) const
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page != nullptr && index >= 0 && index < page->Fields.Count() ? page->Fields.At(index) : nullptr;
}

int Installer::GetFieldCount(int dialog, int subDialog) const
{
    const DialogDesc* page = Page(dialog, subDialog);
    return page != nullptr ? page->Fields.Count() : 0;
}

// Tasks belong to the top-level dialog, so there is no sub-dialog index. A bad dialog index gives
// -1, which keeps it apart from 0, a dialog without tasks.
int Installer::GetTaskCount(int dialog) const
{
    return dialog >= 0 && dialog < dialogs.Count() ? dialogs.At(dialog)->Tasks.Count() : -1;
}

TaskDesc* Installer::GetTask(int dialog, int index)
{
    if (dialog < 0 || dialog >= dialogs.Count())
        return nullptr;
    DialogDesc* d = dialogs.At(dialog);
    return index >= 0 && index < d->Tasks.Count() ? d->Tasks.At(index) : nullptr;
}

// Tells where text occurs as a plain, case-sensitive substring of the conditions: 1 for static
// items, 2 for fields, 4 for tasks. A match in one static item and in one task gives 1 | 4 = 5.
int Installer::DialogMentions(const char* text, int dialog, int subDialog) const
{
    if (text == nullptr || dialog < 0 || dialog >= dialogs.Count())
        return 0;
    const DialogDesc* d = dialogs.At(dialog);
    const DialogDesc* page = d;
    // Unlike Page, a sub-dialog index that does not fit falls back to the dialog itself instead of
    // giving nothing.
    if (subDialog >= 0 && (d->Flags & kDialogHasSubDialogs) && subDialog < d->SubDialogs.Count())
        page = d->SubDialogs.At(subDialog);
    int mask = 0;
    for (int i = 0; i < page->StaticItems.Count(); ++i) {
        const char* condition = page->StaticItems.At(i)->Condition;
        if (condition[0] != 0 && std::strstr(condition, text) != nullptr)
            mask |= 1;
    }
    for (int i = 0; i < page->Fields.Count(); ++i)
        if (std::strstr(page->Fields.At(i)->Condition, text) != nullptr)
            mask |= 2;
    // Tasks are searched in the dialog even when a sub-dialog was chosen for the items and fields,
    // so bit 4 does not depend on subDialog.
    for (int i = 0; i < d->Tasks.Count(); ++i)
        if (std::strstr(d->Tasks.At(i)->EnableCondition, text) != nullptr)
            mask |= 4;
    return mask;
}

namespace {

// Replaces only an unset colour, so a colour given on the element itself wins over the theme. If
// the theme entry is -1 too, the colour stays unset.
void Fill(int32_t& colour, int theme)
{
    if (colour == -1)
        colour = theme;
}

}  // namespace

void Installer::ApplyTheme(DialogDesc& dialog)
{
    Fill(dialog.Background, theme[kThemeDialogBackground]);
    Fill(dialog.Foreground, theme[kThemeDialogForeground]);
    for (int i = 0; i < dialog.StaticItems.Count(); ++i) {
        StaticItemDesc& item = *dialog.StaticItems.At(i);
        switch (item.Kind) {
        case kItemText:
            Fill(item.Foreground, theme[kThemeActiveText]);
            Fill(item.Background, theme[kThemeDialogBackground]);
            break;
        case kItemHLine:
        case kItemBorder: Fill(item.Foreground, theme[kThemeStaticElements]); break;
        case kItemRichEditText:
        case kItemTaskLB: Fill(item.Background, theme[kThemeListBackground]); break;
        case kItemProgress:
            Fill(item.Foreground, theme[kThemeProgressBarForeground]);
            Fill(item.Background, theme[kThemeProgressBarBackground]);
            break;
        case kItemList:
            Fill(item.Background, theme[kThemeListBackground]);
            Fill(item.Foreground, theme[kThemeActiveText]);
            break;
        default: break;
        }
    }
    for (int i = 0; i < dialog.Fields.Count(); ++i) {
        FieldDesc& field = *dialog.Fields.At(i);
        Fill(field.Background, theme[kThemeDialogBackground]);
        Fill(field.LabelColour, theme[kThemeActiveText]);
        Fill(field.InputBackground, theme[kThemeInputBoxBackground]);
        Fill(field.InputForeground, theme[kThemeInputBoxText]);
        Fill(field.ButtonBackground, theme[kThemeButtonsBackground]);
        Fill(field.ButtonForeground, theme[kThemeButtonsText]);
    }
    for (int i = 0; i < dialog.Buttons.Count(); ++i) {
        ButtonDesc& button = *dialog.Buttons.At(i);
        // The plain colours must be filled before the active ones, which fall back on them.
        Fill(button.Foreground, theme[(button.Flags & kButtonLinkStyle) ? kThemeLinkButtons : kThemeButtonsText]);
        Fill(button.Background, theme[kThemeButtonsBackground]);
        // With no ActiveButtonsText in the theme, an unset active text colour takes the button's
        // own text colour, by now its explicit one or the theme's.
        Fill(button.ActiveForeground, theme[kThemeActiveButtonsText] != -1 ? theme[kThemeActiveButtonsText]
                                                                            : button.Foreground);
        Fill(button.ActiveBackground, theme[kThemeActiveButtonsBackground] != -1
                                          ? theme[kThemeActiveButtonsBackground]
                                          : button.Background);
    }
    // Sub-dialogs are full DialogDesc records, so the same pass handles them by recursion.
    if (dialog.Flags & kDialogHasSubDialogs)
        for (int i = 0; i < dialog.SubDialogs.Count(); ++i)
            ApplyTheme(*dialog.SubDialogs.At(i));
}

void Installer::ReadColourTheme()
{
    // The position of a name is its index in theme, so this order must match the kTheme constants.
    static const char* const names[kThemeColourCount] = {
        "DialogBackground",   "DialogForeground",        "ListBackground",   "InputBoxBackground",
        "InputBoxText",       "LinkButtons",             "ButtonsBackground", "ButtonsText",
        "ActiveButtonsBackground", "ActiveButtonsText",  "ActiveText",       "InactiveText",
        "HighlightedText",    "ProgressBarForeground",   "ProgressBarBackground", "StaticElements"};
    const int section = description.FindNext("ColourTheme", -1);
    if (section < 0) {
        // Without a ColourTheme section, hasTheme is set only if some top-level dialog has its own
        // background or foreground, and no colours are filled in.
        hasTheme = 0;
        for (int i = 0; i < dialogs.Count(); ++i)
            if (dialogs.At(i)->Background != -1 || dialogs.At(i)->Foreground != -1)
                hasTheme = 1;
        return;
    }
    hasTheme = 1;
    for (int e = section + 1; e < description.Count(); ++e) {
        if (description.At(e)->parent != section)
            continue;
        for (int i = 0; i < kThemeColourCount; ++i)
            if (EqualNoCaseAscii(description.At(e)->name, names[i])) {
                const char* text = description.At(e)->value;
                // An element that is present but empty resets its entry to -1, while a colour the
                // section does not mention keeps the value theme already had.
                theme[i] = text != nullptr && text[0] != 0 ? ParseColourText(text) : -1;
            }
    }
    for (int i = 0; i < dialogs.Count(); ++i)
        ApplyTheme(*dialogs.At(i));
}
