#pragma once

#include <cstdint>
#include <memory>

#include "installer/engine/util/CharString.h"
#include "installer/engine/util/Table.h"

class Installer;
class InstallerUI;

// The wizard's pages as the description gives them. Colours are 0x00BBGGRR,
// -1 meaning unset.

enum ItemKind { kItemText = 10, kItemImage, kItemHLine, kItemRichEditText, kItemProgress, kItemList, kItemTaskLB,
                kItemBorder, kItemSlideShow };
enum FieldType { kFieldNone = 0, kFieldDirectory = 30, kFieldCheckBox = 31, kFieldRadioButtons = 32,
                 kFieldInstallParameter = 34 };
enum Align { kAlignNone = 0, kAlignLeft = 20, kAlignTop = 21, kAlignCenter = 22, kAlignRight = 23, kAlignBottom = 24 };
enum DialogFlags { kDialogBadFinish = 1, kDialogHasSubDialogs = 2, kDialogAutoNext = 4, kDialogFinish = 8 };
enum ButtonFlags { kButtonShift = 1, kButtonAction = 2, kButtonLinkStyle = 4, kButtonDisableable = 8,
                   kButtonDefault = 16 };
enum TriggerWhen { kTriggerStart = 1, kTriggerDynamic = 2, kTriggerEnd = 4 };

// A test the user must pass to leave a page; attached by the special pages.
class DlgCondition {
public:
    virtual ~DlgCondition() = default;
    // Nonzero when the user may leave the page.
    virtual int Test(Installer* engine, InstallerUI* ui) = 0;
    // Appends the text to the front end's details list; nothing for a null
    // front end or text.
    virtual void Report(InstallerUI* ui, const char* text);
};

struct FieldDesc {
    char Label[200] = {};
    char Variable[200] = {};
    int32_t Type = kFieldNone;
    int32_t X = -1, Y = -1;
    char Content[512] = {};
    char Condition[512] = {};
    int32_t W = -1, H = -1;
    char Description[512] = {};
    char Enable[512] = {};
    int32_t HAlign = kAlignNone, VAlign = kAlignNone;
    int32_t Background = -1;
    int32_t LabelColour = -1;
    int32_t InputBackground = -1, InputForeground = -1;
    int32_t ButtonBackground = -1, ButtonForeground = -1;
};

struct StaticItemDesc {
    char Name[200] = {};
    int32_t Kind = kItemText;
    int32_t X = 0, Y = 0, W = 0, H = 0;
    char Condition[512] = {};
    char Details[512] = {};
    InstallerUtils::CharString Content;  // a copy is its own text
    int32_t HAlign = kAlignNone, VAlign = kAlignNone;
    int32_t Background = -1, Foreground = -1;

    StaticItemDesc() = default;
    StaticItemDesc(const StaticItemDesc& other) { *this = other; }
    StaticItemDesc& operator=(const StaticItemDesc& other);
};

struct ButtonDesc {
    char Text[200] = {};
    char Condition[512] = {};
    char Action[512] = {};
    int32_t Shift = 0;
    int32_t Flags = 0;
    int32_t X = 0, Y = 0, W = 80, H = 30;
    int32_t HAlign = kAlignNone, VAlign = kAlignNone;
    int32_t Background = -1, Foreground = -1;
    int32_t ActiveBackground = -1, ActiveForeground = -1;
};

struct TriggerDesc {
    int32_t When = 0;
    char Variable[1024] = {};
    char Value[1024] = {};
    char Condition[512] = {};
};

struct TaskDesc {
    int32_t State = 0;
    char Name[200] = {};
    char CurrentLabel[512] = {};
    char FinishLabel[512] = {};
    char UnreachedLabel[512] = {};
    char ShowCondition[200] = {};
    char EnableCondition[512] = {};
};

// One dialog or sub-dialog. Copies are deep, but share the condition.
struct DialogDesc {
    char Name[200] = {};
    int32_t Element = -1;
    int32_t Width = 760, Height = 520;
    int32_t Background = -1, Foreground = -1;
    int32_t Flags = 0;
    std::shared_ptr<DlgCondition> DialogCondition;
    char Condition[200] = {};
    InstallerUtils::Table<FieldDesc> Fields{16};
    InstallerUtils::Table<StaticItemDesc> StaticItems{16};
    InstallerUtils::Table<ButtonDesc> Buttons{16};
    InstallerUtils::Table<TaskDesc> Tasks{16};
    InstallerUtils::Table<DialogDesc> SubDialogs{16};
    InstallerUtils::Table<TriggerDesc> Triggers{16};
    InstallerUtils::Table<InstallerUtils::CharString> Retain{100};

    DialogDesc() = default;
    DialogDesc(const DialogDesc& other) { *this = other; }
    DialogDesc& operator=(const DialogDesc& other);
};

// The colour theme's entries, by the number the front ends ask for.
enum ThemeColour { kThemeDialogBackground = 0, kThemeDialogForeground, kThemeListBackground, kThemeInputBoxBackground,
                   kThemeInputBoxText, kThemeLinkButtons, kThemeButtonsBackground, kThemeButtonsText,
                   kThemeActiveButtonsBackground, kThemeActiveButtonsText, kThemeActiveText, kThemeInactiveText,
                   kThemeHighlightedText, kThemeProgressBarForeground, kThemeProgressBarBackground,
                   kThemeStaticElements, kThemeColourCount };
