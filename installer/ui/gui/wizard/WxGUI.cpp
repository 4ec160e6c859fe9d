/*
 * Drives the wizard window for the install engine, turning its page operations into controls and
 * its questions into message boxes. Run starts the toolkit, CreateMainFrame opens the window and
 * hands this object to the engine, and ShowDialog or ShowSubDialog then fill the main page or the
 * sub page from the engine's records. Field values travel back through the Store methods, and
 * RefreshDialog brings a page up to date after a change. The tables of buttons, items and fields
 * live in the frame, so most operations do nothing when there is no window. The engine's busy
 * state decides whether buttons can be pressed.
 */
#include "installer/ui/gui/wizard/WxGUI.h"

#include <cstdlib>
#include <cstring>

#include <wx/gauge.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "foundation/StrCopyN.h"
#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/util/ProcessFacts.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/gui/wxCustomProgressBar.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"

// wxEntry creates the application object itself, so the front end is passed to it through this
// pointer, which must be set before the toolkit starts.
WxGUI* g_wizard = nullptr;

// The stopwatch starts here so that the first PumpEvents has a time to measure from.
WxGUI::WxGUI(int uninstallRun) : GenericUI(0, 0), uninstall(uninstallRun) { pump.Start(); }

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value != nullptr && *value != 0)
            return true;
    }
    return false;
}

namespace {

// A page being rebuilt starts with no control ids, remembered focus or
// mnemonics.
void ForgetPageControls(MainFrame& frame)
{
    frame.controlIds.clear();
    frame.rememberedFocus = nullptr;
    frame.enterMovesFocus = false;
    frame.mnemonics = false;
    frame.enterTarget = kFirstMainButtonId;
}

}  // namespace

int WxGUI::StartToolkit()
{
    // Without a display the toolkit would only say so on stderr.
    if (!DisplayAvailable())
        return -1;
    // wxEntry takes writable argument strings and a list ended by null, hence the local copy of
    // the program path.
    char path[1040];
    StrCopyN(path, GetProgramPath() != nullptr ? GetProgramPath() : "", sizeof path);
    char* argv[] = {path, nullptr};
    int argc = 1;
    return wxEntry(argc, argv);
}

int WxGUI::Run()
{
    if (engine == nullptr)
        return -1;
    // Cleared before the toolkit starts, so that a flag still unset afterwards means start-up
    // never got as far as SetStarted, and the run reports -1.
    started = false;
    g_wizard = this;
    const int code = StartToolkit();
    if (!started)
        return -1;
    // A last look at the engine catches a failure not noted while the window was open. A failed
    // page outranks the other outcomes below and gives 1.
    NoteWork();
    if (workFailed)
        return 1;
    if (engine->IsFinished() || engine->IsCancelled())
        return code == 0 ? 0 : -1;
    // The window closed on the user's confirmed wish: a cancelled run.
    return 0;
}

void WxGUI::NoteWork()
{
    // The flag is only ever raised here, so a later success does not hide an earlier failure.
    if (engine != nullptr && engine->LastWorkFailed())
        workFailed = true;
}

MainFrame* WxGUI::CreateMainFrame()
{
    if (engine == nullptr)
        return nullptr;
    char name[200] = {};
    char version[200] = {};
    engine->GetProductName(name, sizeof name);
    engine->GetVersionText(version, sizeof version);
    const int dialog = engine->GetCurrentDialog();
    const wxSize client(Scaled(engine->GetDialogWidth(dialog)), Scaled(engine->GetDialogHeight(dialog)));
    const wxString title = wxString::FromUTF8(name) + " - ver. " + wxString::FromUTF8(version);
    // The frame must be stored before GoToDialog, because the engine is given this object and
    // ShowDialog builds nothing while the frame is null.
    frame = new MainFrame(this, title, client);
    frame->SetFocus();
    frame->Show();
    engine->GoToDialog(dialog, this);
    // The frame is tested again because ForgetFrame may have cleared it while the engine was
    // entering the dialog.
    if (frame != nullptr) {
        frame->Refresh();
        frame->Update();
    }
    return frame;
}

void WxGUI::BuildButtons(int dialog, int subDialog, bool mainPage)
{
    std::vector<PageButton>& table = mainPage ? frame->mainButtons : frame->subButtons;
    for (PageButton& button : table)
        if (button.control != nullptr)
            button.control->Destroy();
    // The entries hold plain pointers to controls just destroyed, so they must go before anything
    // walks the table again.
    table.clear();
    int id = mainPage ? kFirstMainButtonId : kFirstSubButtonId;
    for (int i = 0; i < engine->GetButtonCount(dialog, subDialog); ++i) {
        const ButtonDesc* record = engine->GetButton(dialog, i, subDialog);
        if (record == nullptr)
            continue;
        PageButton button = frame->CreateButton(*record, &id);
        // Only a button with a condition has its visibility decided here; the others stay as
        // CreateButton left them.
        if (button.control != nullptr && !button.condition.empty())
            button.control->Show(engine->EvaluateCondition(button.condition.c_str()) != 0);
        table.push_back(button);
    }
    if (engine->HasColourTheme())
        frame->RebuildAccelerators();
}

void WxGUI::BuildFields(int dialog, int subDialog, bool mainPage)
{
    std::vector<DialogField*>& list = mainPage ? frame->mainFields : frame->subFields;
    for (DialogField* field : list) {
        // The controls belong to the window and the field object to this list, so each is released
        // in its own way, controls first while the field still knows them.
        field->DestroyControls();
        delete field;
    }
    list.clear();
    frame->controlIds.clear();
    int y = Scaled(65);
    int id = kFirstFieldId;
    int cw, ch;
    frame->GetPageSize(&cw, &ch);
    const int count = engine->GetFieldCount(dialog, subDialog);
    for (int i = 0; i < count; ++i) {
        const FieldDesc* record = engine->GetField(dialog, i, subDialog);
        if (record == nullptr)
            continue;
        // A Y of -1 keeps the running position that CreateField moves on, so such fields stack
        // below one another. An explicit Y restarts the stack: at scale one, a bottom-aligned Y of
        // 50 on a page 400 high gives 350.
        if (record->Y != -1)
            y = record->VAlign == kAlignBottom ? ch - Scaled(record->Y) : Scaled(record->Y);
        int x;
        if (record->X == -1)
            x = Scaled(25);
        else
            x = record->HAlign == kAlignRight ? cw - Scaled(record->X) : Scaled(record->X);
        // A record whose condition fails is still passed to CreateField with the result, rather
        // than skipped, so that a field can exist hidden and be brought out by a later Relayout.
        const bool enabled = engine->EvaluateCondition(record->Condition) != 0;
        if (DialogField* field = frame->CreateField(*record, x, &y, &id, i, enabled))
            list.push_back(field);
    }
}

void WxGUI::BuildStaticItems(int dialog, int subDialog, bool mainPage)
{
    std::vector<PageItem>& list = mainPage ? frame->mainItems : frame->subItems;
    // Items set aside by RetainControl are no longer in this list, so their controls survive the
    // clearing.
    for (PageItem& item : list)
        if (item.control != nullptr)
            item.control->Destroy();
    list.clear();
    int id = mainPage ? kFirstMainItemId : kFirstSubItemId;
    const int count = engine->GetStaticItemCount(dialog, subDialog);
    if (mainPage) {
        for (int i = 0; i < count; ++i)
            if (const StaticItemDesc* record = engine->GetStaticItem(dialog, i, subDialog))
                list.push_back(frame->CreateStaticItem(*record, &id));
        return;
    }
    for (PageItem& retained : frame->retainedItems) {
        // New items are numbered after the highest retained id to avoid clashes: with 350 and 357
        // retained, the next id is 358.
        id = std::max(id, retained.id + 1);
        list.push_back(retained);
    }
    frame->retainedItems.clear();
    // Only the adopted items are searched for a name match, so two new records with the same name
    // still get a control each.
    const size_t adopted = list.size();
    for (int i = 0; i < count; ++i) {
        const StaticItemDesc* record = engine->GetStaticItem(dialog, i, subDialog);
        if (record == nullptr)
            continue;
        bool reused = false;
        for (size_t k = 0; k < adopted; ++k) {
            if (EqualNoCaseAscii(list[k].name.c_str(), record->Name)) {
                // A matching record lays out the kept control anew instead of making a second one.
                // A retained item that no record names stays in the list as it was.
                frame->LayoutStaticItem(*record, list[k]);
                reused = true;
                break;
            }
        }
        if (!reused)
            list.push_back(frame->CreateStaticItem(*record, &id));
    }
}

int WxGUI::ShowDialog(int dialog)
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    const wxSize client(Scaled(engine->GetDialogWidth(dialog)), Scaled(engine->GetDialogHeight(dialog)));
    if (frame->GetClientSize() != client)
        frame->SetClientSize(client);
    // The remembered control may be among those about to be destroyed, so the pointer is dropped
    // first.
    frame->rememberedFocus = nullptr;
    BuildButtons(dialog, -1, true);
    BuildStaticItems(dialog, -1, true);
    BuildFields(dialog, -1, true);
    // The state must be idle before RefreshButtons reads it, or the new page's buttons could start
    // out disabled.
    engine->SetBusyState(kBusyIdle);
    return RefreshButtons(dialog, -1);
}

int WxGUI::ShowSubDialog(int dialog, int subDialog)
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    // A sub page is built inside the current window: the main page's tables, the window size and
    // the busy state are left alone.
    frame->rememberedFocus = nullptr;
    BuildButtons(dialog, subDialog, false);
    BuildStaticItems(dialog, subDialog, false);
    BuildFields(dialog, subDialog, false);
    return 0;
}

int WxGUI::RefreshButtons(int, int)
{
    if (engine == nullptr)
        return -1;
    // Idle enables the buttons and the three named states disable them; in any other state they
    // stay as they are.
    const int busy = engine->GetBusyState();
    if (busy == kBusyIdle)
        EnableButtons(1);
    else if (busy == kBusyPageWork || busy == kBusyConditionFails || busy == kBusyInvalidField)
        EnableButtons(0);
    return 0;
}

int WxGUI::EnableButtons(int enable)
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    for (std::vector<PageButton>* table : {&frame->mainButtons, &frame->subButtons})
        for (PageButton& button : *table)
            if ((button.flags & kButtonDisableable) && button.control != nullptr)
                button.control->Enable(enable != 0);
    return 0;
}

// The flags are bits: 1 updates static items, 2 stores, lays out and reloads the fields, 4 updates
// task states, and 8 updates conditional buttons. A value of 10 therefore does fields and buttons.
// Triggers, button enabling and the default focus are handled whatever the bits are.
int WxGUI::RefreshDialog(int dialog, int subDialog, int flags)
{
    if (engine == nullptr)
        return -1;
    // Running page work keeps its state. Any other state returns to idle, so an earlier invalid
    // field no longer blocks the buttons unless the check below finds one again.
    if (engine->GetBusyState() != kBusyPageWork)
        engine->SetBusyState(kBusyIdle);
    engine->RunTriggers(kTriggerDynamic, dialog, subDialog);
    if (frame == nullptr)
        return 0;
    if (flags & 2) {
        // Storing comes before reloading; otherwise ReloadFields would put old variable values
        // over what the user has just entered.
        if (subDialog < 0)
            StoreDialog(dialog);
        else
            StoreSubDialog(dialog, subDialog);
        std::vector<DialogField*>& fields = subDialog < 0 ? frame->mainFields : frame->subFields;
        int y = Scaled(60);
        if (!fields.empty() && fields[0]->Record().Y >= 1) {
            int cw, ch;
            frame->GetPageSize(&cw, &ch);
            const FieldDesc& first = fields[0]->Record();
            y = first.VAlign == kAlignBottom ? ch - Scaled(first.Y) : Scaled(first.Y);
        }
        // One running y passes through the fields in list order, so each field's place can depend
        // on those before it.
        for (DialogField* field : fields)
            field->Relayout(&y);
        ReloadFields(dialog, subDialog);
        if (frame->AnyFieldInvalid())
            engine->SetBusyState(kBusyInvalidField);
    }
    if (flags & 4)
        engine->UpdateTaskStates(this);
    if (flags & 1)
        UpdateVisibility();
    if (flags & 8) {
        for (std::vector<PageButton>* table : {&frame->mainButtons, &frame->subButtons})
            for (PageButton& button : *table)
                if (button.control != nullptr && !button.condition.empty())
                    button.control->Show(engine->EvaluateCondition(button.condition.c_str()) != 0);
    }
    // This follows all the updates above because they can change the busy state it reads.
    RefreshButtons(dialog, subDialog);
    frame->FocusDefault(false);
    if (flags != 0)
        frame->Refresh();
    return 0;
}

int WxGUI::ReloadFields(int, int subDialog)
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    for (DialogField* field : subDialog < 0 ? frame->mainFields : frame->subFields)
        field->LoadValue();
    return 0;
}

int WxGUI::UpdateVisibility()
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    for (std::vector<PageItem>* list : {&frame->mainItems, &frame->subItems}) {
        for (PageItem& item : *list) {
            if (item.condition.empty())
                continue;
            if (engine->EvaluateCondition(item.condition.c_str()) != 0) {
                // A picture gets its control only when its condition first holds, so an item
                // without one is normal here and in the hiding branch.
                if (item.control == nullptr && (item.kind == kItemImage || item.kind == kItemSlideShow))
                    frame->CreatePictureControl(item);
                if (item.control != nullptr)
                    item.control->Show();
            } else if (item.control != nullptr) {
                item.control->Hide();
            }
        }
    }
    return 0;
}

int WxGUI::ShowPageItems(int, int subDialog, int show)
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    for (PageItem& item : subDialog < 0 ? frame->mainItems : frame->subItems) {
        // With show at 0 both branches hide. Otherwise items without a condition appear, and the
        // rest follow their condition.
        if (item.condition.empty() || (show && engine->EvaluateCondition(item.condition.c_str()) != 0)) {
            if (item.control == nullptr && (item.kind == kItemImage || item.kind == kItemSlideShow))
                frame->CreatePictureControl(item);
            if (item.control != nullptr)
                item.control->Show(show != 0);
        } else if (item.control != nullptr) {
            item.control->Hide();
        }
    }
    frame->FocusDefault(false);
    frame->Refresh();
    // Update paints at once instead of waiting for the event loop, which may not run while the
    // engine is working.
    frame->Update();
    return 0;
}

int WxGUI::ResetDialog(int dialog)
{
    if (engine == nullptr)
        return -1;
    // Values are stored first, while the fields are intact; after that only the frame's notes
    // about the page are dropped, not the controls.
    StoreDialog(dialog);
    if (frame != nullptr)
        ForgetPageControls(*frame);
    return 0;
}

int WxGUI::ResetSubDialog(int dialog, int subDialog)
{
    if (engine == nullptr)
        return -1;
    StoreSubDialog(dialog, subDialog);
    if (frame != nullptr)
        ForgetPageControls(*frame);
    return 0;
}

int WxGUI::StoreDialog(int)
{
    if (engine == nullptr)
        return -1;
    if (frame != nullptr)
        for (DialogField* field : frame->mainFields)
            field->StoreValue();
    return 0;
}

int WxGUI::StoreSubDialog(int dialog, int subDialog)
{
    if (engine == nullptr)
        return -1;
    // A negative sub dialog means the main page, as it does in RefreshDialog and ReloadFields.
    if (subDialog < 0)
        return StoreDialog(dialog);
    if (frame != nullptr)
        for (DialogField* field : frame->subFields)
            field->StoreValue();
    return 0;
}

int WxGUI::ClearTaskMarks()
{
    if (engine == nullptr)
        return -1;
    // Only the entries are dropped; the rows of the list control are not touched. UpdateTaskList
    // finds no match until entries are added again.
    if (frame != nullptr)
        frame->tasks.clear();
    return 0;
}

int WxGUI::DestroyDialogControls()
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr)
        return 0;
    // Only the sub page is taken down. An item that has to outlive it must go through
    // RetainControl beforehand, and the next sub page's BuildStaticItems then adopts it.
    for (PageItem& item : frame->subItems)
        if (item.control != nullptr)
            item.control->Destroy();
    frame->subItems.clear();
    for (PageButton& button : frame->subButtons)
        if (button.control != nullptr)
            button.control->Destroy();
    frame->subButtons.clear();
    for (DialogField* field : frame->subFields) {
        field->DestroyControls();
        delete field;
    }
    frame->subFields.clear();
    return 0;
}

int WxGUI::RetainControl(const char* name)
{
    if (engine == nullptr)
        return -1;
    if (frame == nullptr || name == nullptr)
        return 0;
    std::vector<PageItem>& items = frame->subItems;
    for (size_t i = 0; i < items.size(); ++i) {
        if (EqualNoCaseAscii(items[i].name.c_str(), name)) {
            // The entry is copied out with its control pointer before its place is overwritten.
            // Only the first item of that name is kept.
            frame->retainedItems.push_back(items[i]);
            // The last item fills the place and is not looked at again.
            items[i] = items.back();
            items.pop_back();
            break;
        }
    }
    return 0;
}

int WxGUI::AskUser(const std::string& text, const std::string& caption, long style)
{
    return wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), style,
                        frame != nullptr ? static_cast<wxWindow*>(frame) : nullptr);
}

int WxGUI::Cancel()
{
    if (engine == nullptr)
        return 1;
    // Work in progress cannot be cancelled: the user is told so and 0 is returned. In other states
    // 1 means the user agreed.
    if (engine->GetBusyState() == kBusyPageWork) {
        AskUser("The installation is running and can not be aborted!", "Cancel information", wxOK);
        return 0;
    }
    char name[200] = {};
    // If the name cannot be read, the question is asked with an empty one.
    if (engine->GetProductName(name, sizeof name) < 0)
        name[0] = 0;
    const std::string question = std::string("This will cancel the installation of\n") + name + "\nAre you sure?";
    return AskUser(question, "Cancel confirmation", wxYES_NO) == wxYES ? 1 : 0;
}

int WxGUI::ShowMessage(const char* text, int type)
{
    const std::string message = text != nullptr ? text : "";
    // Type 0 asks OK or Cancel and type 2 asks Yes or No, with 1 for agreement. Type 1 only
    // informs and gives 1, while any other type informs and gives 0.
    switch (type) {
    case 0: return AskUser(message, "Installation", wxOK | wxCANCEL) == wxOK ? 1 : 0;
    case 1: AskUser(message, "Installation", wxOK); return 1;
    case 2: return AskUser(message, "Installation", wxYES_NO) == wxYES ? 1 : 0;
    default: AskUser(message, "Installation", wxOK); return 0;
    }
}

int WxGUI::PumpEvents()
{
    const long elapsed = pump.Time();
    // Frequent calls are cheap: up to 64 ms after the last pump they return the elapsed time, so
    // 64 returns 64 and 65 handles events.
    if (elapsed <= 64)
        return static_cast<int>(elapsed);
    // Restarting before the yield makes a nested call from an event handler return early. Passing
    // true to Yield also makes a recursive yield return false quietly.
    pump.Start();
    return wxTheApp != nullptr && wxTheApp->Yield(true) ? 1 : 0;
}

int WxGUI::PumpEventsNow(int, int, int, int)
{
    PumpEvents();
    return 0;
}

void WxGUI::SetProgress(const char* name, int percent)
{
    if (frame == nullptr)
        return;
    wxWindow* control = frame->FindNamedControl(name);
    // The theme decides which class of bar is expected. A missing control or one of another class
    // fails the cast and is ignored. The engine is used unchecked, so callers test it first.
    if (engine->HasColourTheme()) {
        if (auto* bar = dynamic_cast<wxCustomProgressBar*>(control))
            bar->SetValue(static_cast<unsigned>(percent < 0 ? 0 : percent));
    } else if (auto* gauge = dynamic_cast<wxGauge*>(control)) {
        gauge->SetValue(percent);
    }
}

int WxGUI::SetOverallProgress(int percent)
{
    if (engine == nullptr)
        return -1;
    SetProgress("Overall", percent);
    return 0;
}

int WxGUI::SetCurrentProgress(int percent)
{
    if (engine == nullptr)
        return -1;
    SetProgress("Current", percent);
    return 0;
}

int WxGUI::SetStatusText(const char* text)
{
    if (engine == nullptr)
        return -1;
    if (frame != nullptr)
        if (wxWindow* control = frame->FindNamedControl("Destination"))
            control->SetLabel(wxString::FromUTF8(text != nullptr ? text : ""));
    return 0;
}

int WxGUI::AddDetailLine(const char*, const char*, const char* text, int, int)
{
    if (engine == nullptr)
        return -1;
    // A page without this list box simply drops the line.
    if (frame != nullptr && text != nullptr)
        if (auto* list = dynamic_cast<wxListBox*>(frame->FindNamedControl("Destfilelist"))) {
            const int row = list->Append(wxString::FromUTF8(text));
            list->SetSelection(row);
        }
    return 0;
}

int WxGUI::UpdateTaskList(const char* taskName, const char* text, int state)
{
    if (engine == nullptr)
        return -1;
    // The failure is noted before the frame is checked, so it reaches Run's result even when no
    // window or task list exists.
    if (state == kTaskFailed)
        workFailed = true;
    if (frame == nullptr || taskName == nullptr)
        return 0;
    auto* list = dynamic_cast<wxListCtrl*>(frame->FindNamedControl("TaskList"));
    if (list == nullptr)
        return 0;
    for (size_t i = 0; i < frame->tasks.size(); ++i) {
        TaskEntry& entry = frame->tasks[i];
        if (!EqualNoCaseAscii(entry.name.c_str(), taskName))
            continue;
        entry.state = state;
        // An entry's index is also its row, so the entries and the list rows must keep the same
        // order.
        const long row = static_cast<long>(i);
        // The new state is kept in the entry even when the list has no such row yet.
        if (row >= list->GetItemCount())
            continue;
        // The state doubles as the icon index, so the list's images must be ordered by task state.
        list->SetItemImage(row, state);
        list->SetItemText(row, wxString::FromUTF8(text != nullptr ? text : ""));
        const bool inactive = state == kTaskInactive;
        wxColour colour = wxSystemSettings::GetColour(inactive ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
        if (engine->HasColourTheme())
            colour = frame->Theme(inactive ? kThemeInactiveText : kThemeActiveText);
        list->SetItemTextColour(row, colour);
    }
    return 0;
}

void WxGUI::SetFatalMessage(const char* message, const char* caption)
{
    // The first message wins, so a follow-on error cannot replace the original cause. Each text is
    // cut to 511 bytes.
    if (hasFatal)
        return;
    errorText = message != nullptr ? std::string(message).substr(0, 511) : "";
    errorCaption = caption != nullptr ? std::string(caption).substr(0, 511) : "";
    hasFatal = true;
}

void WxGUI::ShowFatalMessage()
{
    if (hasFatal) {
        // The application reads the stored message through this pointer, so it is set before the
        // toolkit starts.
        g_wizard = this;
        StartToolkit();
    }
}

void WxGUI::ShowHelp()
{
    char url[256] = {};
    if (engine == nullptr || engine->GetHelpURL(url, sizeof url) < 0 || url[0] == 0)
        AskUser("Sorry, no help is available for this product", "Error", wxOK | wxICON_INFORMATION);
}
