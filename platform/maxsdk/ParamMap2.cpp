/*
 * Ties the controls of a dialog template to the parameters of a block, in both directions. MakeMap
 * puts a map in openMaps, which owns it, then creates the dialog; MapDialogProc finds the map by
 * its window and passes messages to OnMessage. WM_INITDIALOG binds control ids to parameter ids,
 * fills lists and shows values; later a command or spinner change runs Store, which writes the
 * block and has Show redraw the control. The Create functions differ in parent, modality and
 * rollup, and their maps end through DestroyCPParamMap2.
 */
#include "platform/maxsdk/sdk/ParamMap2.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/maxsdk/sdk/TabDialog.h"
#include "platform/maxsdk/sdk/TabbedDialog.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/DialogLayout.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Guards openMaps. It is not recursive, and MapDialogProc takes it for each message, so it must
// not be held while a map's dialog is created or sent messages.
std::mutex mapsMutex;
std::vector<std::unique_ptr<IParamMap2>> openMaps;

IParamMap2* MapOfWindow(HWND hwnd)
{
    std::lock_guard lock(mapsMutex);
    auto found = std::find_if(openMaps.begin(), openMaps.end(), [hwnd](const auto& m) { return m->hwnd == hwnd; });
    return found == openMaps.end() ? nullptr : found->get();
}

intptr_t MapDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is the map that MakeMap passed in. Its window is recorded before the lookup because
    // MapOfWindow searches by hwnd; messages that come before WM_INITDIALOG match no map and
    // return 0.
    if (message == WM_INITDIALOG)
        reinterpret_cast<IParamMap2*>(lParam)->hwnd = hwnd;
    IParamMap2* map = MapOfWindow(hwnd);
    return map ? map->OnMessage(hwnd, message, wParam, lParam) : 0;
}

TimeValue Now() { return GetCOREInterface() ? GetCOREInterface()->GetTime() : 0; }

std::wstring ClassOf(HWND control)
{
    wchar_t name[64] = L"";
    GetClassNameW(control, name, 64);
    return name;
}

std::wstring TextOf(HWND control)
{
    int n = GetWindowTextLengthW(control);
    // GetWindowTextW also writes a terminator, so the buffer is one character longer than the text
    // and is cut back afterwards.
    std::wstring text(size_t(n) + 1, L'\0');
    GetWindowTextW(control, text.data(), n + 1);
    text.resize(size_t(n));
    return text;
}

bool IsNumber(const ParamDef& def) { return def.type == TYPE_FLOAT || def.type == TYPE_WORLD; }

bool IsPickButton(const std::wstring& kind, const ParamDef& def)
{
    return kind == L"BUTTON" && def.type == TYPE_INODE;
}

// A list stores an item's declared value when the table lists values.
int ListValue(const ParamDef& def, int index)
{
    return index >= 0 && index < int(def.values.size()) ? def.values[index] : index;
}

// The inverse of ListValue. With declared values 10, 20 and 30, choosing item 1 stores 20, and 20
// leads back to item 1; a value not declared gives -1. Without declared values, item index and
// stored value are the same number.
int ListIndex(const ParamDef& def, int value)
{
    if (def.values.empty())
        return value;
    auto found = std::find(def.values.begin(), def.values.end(), value);
    return found == def.values.end() ? -1 : int(found - def.values.begin());
}

// Behaves as an edit box except for Return, which is reported to the parent as CC_SPINNER_CHANGE.
// The control id goes in wParam, where OnMessage looks for it just as it does for WM_COMMAND.
LRESULT SpinnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == WPARAM(VK_RETURN)) {
        SendMessageW(GetParent(hwnd), CC_SPINNER_CHANGE, WPARAM(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    WNDCLASSW edit{};
    GetClassInfoW(nullptr, L"EDIT", &edit);
    return edit.lpfnWndProc ? CallWindowProcW(edit.lpfnWndProc, hwnd, message, wParam, lParam)
                            : DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterSpinnerControl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStandardControls();
        WNDCLASSW wc{};
        wc.lpfnWndProc = SpinnerProc;
        wc.lpszClassName = kSpinnerClass;
        RegisterClassW(&wc);
    });
}

namespace {

// The file dialog's answer to a file button; none on cancel.
std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& filter)
{
    std::wstring pairs = filter;
    // The dialog wants its filter as strings separated by nulls with two nulls at the end. So
    // "Text|*.txt" becomes Text, null, *.txt, null, and c_str() supplies the second closing null.
    std::replace(pairs.begin(), pairs.end(), L'|', L'\0');
    pairs.push_back(L'\0');
    wchar_t path[1024] = {};
    OPENFILENAMEW request;
    request.hwndOwner = owner;
    request.lpstrFilter = pairs.c_str();
    request.lpstrFile = path;
    request.nMaxFile = 1024;
    if (!GetOpenFileNameW(&request))
        return std::nullopt;
    return std::wstring(path);
}

// Such a name cannot tell which parameter a control means, so Bind turns to the control id
// instead.
bool SharesItsName(const ParamBlockDesc2& desc, int index)
{
    for (int other = 0; other < desc.Count(); ++other)
        if (other != index && desc.ParamAt(other).internalName == desc.ParamAt(index).internalName)
            return true;
    return false;
}

// A parameter whose name does not single it out is shown by the control its
// row declares; -1 when none such declares controlId.
int IndexByControl(const ParamBlockDesc2& desc, int controlId)
{
    for (int index = 0; index < desc.Count(); ++index) {
        const std::vector<int>& controls = desc.ParamAt(index).ui.controlIds;
        if (!controls.empty() && controls.front() == controlId && SharesItsName(desc, index))
            return index;
    }
    return -1;
}

// A list whose row gives its item texts starts with them.
void FillList(HWND control, const ParamDef& def)
{
    // A list that already has items is left alone, so binding again does not add the texts twice.
    if (def.ui.itemTexts.empty() || ClassOf(control) != L"COMBOBOX" || SendMessageW(control, CB_GETCOUNT, 0, 0) > 0)
        return;
    for (const std::wstring& text : def.ui.itemTexts)
        SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace

// Reads the map's block and control when the node is picked, so a map
// that shows another block by then stores into the block it shows.
class IParamMap2::NodePick : public PickModeCallback {
public:
    NodePick(IParamMap2& map, int controlId, ParamID id) : map_(map), controlId_(controlId), id_(id) {}
    // The block is tested first because Accepts dereferences it.
    bool Filter(INode* node) override { return map_.block && map_.Accepts(id_, node); }
    bool Pick(INode* node) override
    {
        map_.block->SetValue(id_, Now(), node);
        map_.Show(controlId_, id_);
        return true;
    }
    void EnterMode() override { Check(BST_CHECKED); }
    void ExitMode() override { Check(BST_UNCHECKED); }

private:
    void Check(WPARAM state) const
    {
        if (HWND button = map_.hwnd ? GetDlgItem(map_.hwnd, controlId_) : nullptr)
            SendMessageW(button, BM_SETCHECK, state, 0);
    }
    IParamMap2& map_;
    int controlId_;
    ParamID id_;
};

IParamMap2::IParamMap2(int mapId, IParamBlock2* block, HINSTANCE instance, int dialogTemplate, std::wstring title,
                       int flags, ParamMap2UserDlgProc* dlgProc, int category)
    : mapId(mapId), block(block), instance(instance), dialogTemplate(dialogTemplate), title(std::move(title)),
      flags(flags), dlgProc(dlgProc), category(category)
{
}

IParamMap2::~IParamMap2()
{
    // A running NodePick refers to this map, so the mode is ended before the map goes. A mode
    // started elsewhere is left running.
    if (pick_ && GetCurPickMode() == pick_.get())
        ClearPickMode();
}

void IParamMap2::Bind()
{
    bound_.clear();
    const DialogLayout* layout = FindDialogLayout(instance, dialogTemplate);
    if (!layout || !block)
        return;
    const ParamBlockDesc2* desc = block->GetDesc();
    for (const DialogControl& item : layout->items) {
        // The name in the template decides when it is unique in the table; otherwise the first
        // control id in a parameter's row does. If two parameters share a name and their rows
        // begin with 1001 and 1002, control 1002 binds to the second. Controls that match neither
        // way stay unbound, and OnMessage stores nothing for them.
        int index = item.param ? desc->NameToIndex(item.param) : -1;
        if (index >= 0 && !SharesItsName(*desc, index))
            bound_[item.id] = desc->ParamAt(index).id;
        else if ((index = IndexByControl(*desc, item.id)) >= 0)
            bound_[item.id] = desc->ParamAt(index).id;
    }
    for (const auto& [controlId, id] : bound_)
        FillList(GetDlgItem(hwnd, controlId), desc->ParamAt(desc->IDtoIndex(id)));
}

void IParamMap2::Show(int controlId, ParamID id)
{
    // Needs a block, and an id from that block's table. The control's window class and the
    // parameter's type together choose the form, and the order of the tests counts: text and node
    // buttons are sorted out first because any button left over is treated as a check box.
    HWND control = GetDlgItem(hwnd, controlId);
    const ParamBlockDesc2* desc = block->GetDesc();
    const ParamDef& def = desc->ParamAt(desc->IDtoIndex(id));
    const std::wstring kind = ClassOf(control);
    const TimeValue t = Now();
    if (kind == L"BUTTON" && IsTextType(def.type)) {
        SetWindowTextW(control, block->GetStr(id, t).c_str());
    } else if (IsPickButton(kind, def)) {
        INode* node = block->GetINode(id, t);
        SetWindowTextW(control, node ? node->GetName() : TemplateText(controlId).c_str());
    } else if (kind == L"BUTTON") {
        SendMessageW(control, BM_SETCHECK, block->GetInt(id, t) ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (kind == L"COMBOBOX") {
        // A value the table does not declare gives -1, which clears the selection.
        SendMessageW(control, CB_SETCURSEL, WPARAM(ListIndex(def, block->GetInt(id, t))), 0);
    } else if (IsTextType(def.type)) {
        SetWindowTextW(control, block->GetStr(id, t).c_str());
    } else {
        wchar_t text[64];
        if (IsNumber(def))
            std::swprintf(text, 64, L"%g", double(block->GetFloat(id, t)));
        else
            std::swprintf(text, 64, L"%d", block->GetInt(id, t));
        SetWindowTextW(control, text);
    }
}

// A spinner's text that is no number leaves the value as it was.
void IParamMap2::Store(int controlId, ParamID id)
{
    HWND control = GetDlgItem(hwnd, controlId);
    const ParamBlockDesc2* desc = block->GetDesc();
    const ParamDef& def = desc->ParamAt(desc->IDtoIndex(id));
    const std::wstring kind = ClassOf(control);
    const TimeValue t = Now();
    if (kind == L"BUTTON" && def.ui.type == ControlType::FileOpenButton) {
        if (std::optional<std::wstring> chosen = ChooseFile(hwnd, def.ui.fileFilter))
            block->SetValue(id, t, *chosen);
    } else if (IsPickButton(kind, def)) {
        // This only starts the mode. The value is set later, when NodePick::Pick runs, so the Show
        // at the end still displays the old node.
        StartPick(controlId, id);
    } else if (kind == L"BUTTON") {
        block->SetValue(id, t, int(SendMessageW(control, BM_GETCHECK, 0, 0)));
    } else if (kind == L"COMBOBOX") {
        block->SetValue(id, t, ListValue(def, int(SendMessageW(control, CB_GETCURSEL, 0, 0))));
    } else if (kind == kSpinnerClass) {
        const std::wstring text = TextOf(control);
        wchar_t* end = nullptr;
        double value = std::wcstod(text.c_str(), &end);
        // wcstod reads a leading number, so "12abc" gives 12, while "abc" leaves end at the start
        // and is dropped. The isfinite test drops "inf" and "nan", which wcstod does accept.
        if (end != text.c_str() && std::isfinite(value)) {
            // The range is applied before rounding: with a range of 0 to 10, 12.7 becomes 10. An
            // integer parameter given 2.5 stores 3, since lround rounds halves away from zero.
            if (def.declaresRange)
                value = std::clamp(value, double(def.rangeMin), double(def.rangeMax));
            if (IsNumber(def))
                block->SetValue(id, t, float(value));
            else
                block->SetValue(id, t, int(std::lround(value)));
        }
    }
    // Redrawing from the block replaces what was typed with what is held: 250 against a maximum of
    // 100 turns into 100, and rejected text gives way to the old value. A check box or list
    // likewise shows the stored state.
    Show(controlId, id);
}

// The mode it replaces ends before it goes.
void IParamMap2::StartPick(int controlId, ParamID id)
{
    // Kept in a local until it is the current mode. Assigning pick_ first would free the previous
    // NodePick while it could still be the active mode.
    auto next = std::make_unique<NodePick>(*this, controlId, id);
    SetPickMode(next.get());
    pick_ = std::move(next);
}

// A superclass of 0 accepts any node; otherwise a node without an object is turned down. The
// validator, if the parameter has one, is asked only after that and has the last word.
bool IParamMap2::Accepts(ParamID id, INode* node) const
{
    const ParamBlockDesc2* desc = block->GetDesc();
    const ParamDef& def = desc->ParamAt(desc->IDtoIndex(id));
    Object* object = node->GetObjectRef();
    if (def.acceptsSuperClass != 0 && (!object || object->SuperClassID() != def.acceptsSuperClass))
        return false;
    PB2Value value;
    value.n = node;
    return !def.validator || def.validator->Validate(value, block->GetOwner(), id, 0);
}

// The caption a pick button had in its template, which Show puts back when no node is set. An
// unknown control or a missing layout gives an empty text.
std::wstring IParamMap2::TemplateText(int controlId) const
{
    if (const DialogLayout* layout = FindDialogLayout(instance, dialogTemplate))
        for (const DialogControl& item : layout->items)
            if (item.id == controlId)
                return item.text ? item.text : L"";
    return L"";
}

intptr_t IParamMap2::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The order matters: Bind fills the control table that the other two walk, and a list
        // needs its items before ShowValues can select one.
        Bind();
        FillLists();
        ShowValues();
    } else if (message == WM_COMMAND || message == CC_SPINNER_CHANGE) {
        // Storing comes before the call to dlgProc, so the procedure already reads the new value
        // from the block while handling the same message.
        auto found = bound_.find(LOWORD(wParam));
        if (found != bound_.end())
            Store(found->first, found->second);
    }
    intptr_t result = dlgProc ? dlgProc->DlgProc(Now(), this, window, message, wParam, lParam) : 0;
    // A modal map ends with its OK and Cancel buttons.
    const int command = LOWORD(wParam);
    if (modal && message == WM_COMMAND && (command == IDOK || command == IDCANCEL))
        EndDialog(window, command);
    // The procedure shows what it draws itself once it has set up.
    if (message == WM_INITDIALOG)
        UpdateProc();
    return result;
}

void IParamMap2::Invalidate()
{
    // Counts each request, even when there is no window or block and nothing can be redrawn.
    ++invalidations;
    ShowValues();
    UpdateProc();
}

// A list's items are the strings its row names, from its block's class.
void IParamMap2::FillLists()
{
    const ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
    ClassDesc2* owner = desc ? desc->Owner() : nullptr;
    if (!owner)
        return;
    for (const auto& [controlId, id] : bound_) {
        HWND control = GetDlgItem(hwnd, controlId);
        const std::vector<int>& items = desc->ParamAt(desc->IDtoIndex(id)).ui.itemIds;
        if (items.empty() || ClassOf(control) != L"COMBOBOX")
            continue;
        // Resource strings replace whatever the list held, including texts that FillList added
        // during Bind.
        SendMessageW(control, CB_RESETCONTENT, 0, 0);
        for (int item : items) {
            const wchar_t* text = owner->GetRsrcString(item);
            // A missing string still adds an empty item, so the items after it keep their
            // positions and ListValue maps them to the right values.
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : L""));
        }
    }
}

void IParamMap2::ShowValues()
{
    // Show uses both without testing them, so this is the guard for a map that has no dialog or no
    // block.
    if (hwnd && block)
        for (const auto& [controlId, id] : bound_)
            Show(controlId, id);
}

void IParamMap2::UpdateProc()
{
    // The interval is handed to Update but not read afterwards, so what the procedure puts there
    // does not hold back later updates.
    Interval valid;
    if (dlgProc && hwnd)
        dlgProc->Update(Now(), valid, this);
}

void IParamMap2::Enable(ParamID id, BOOL onOff)
{
    if (HWND control = ControlOf(id))
        EnableWindow(control, onOff);
}

// Searches the bindings backwards, from parameter to control. When several controls show one
// parameter, the first in bound_ is returned, so Enable affects that one only.
HWND IParamMap2::ControlOf(ParamID id) const
{
    for (const auto& [controlId, bound] : bound_)
        if (bound == id)
            return GetDlgItem(hwnd, controlId);
    return nullptr;
}

namespace {

IParamMap2* MakeMap(int mapId, IParamBlock2* block, HINSTANCE instance, int dialogTemplate, const wchar_t* title,
                    int flags, ParamMap2UserDlgProc* dlgProc, int category, HWND parent)
{
    IParamMap2* map;
    {
        // The lock covers only the insertion. WM_INITDIALOG arrives while the dialog is being
        // created, and MapOfWindow would then wait for a mutex its own thread holds.
        std::lock_guard lock(mapsMutex);
        openMaps.push_back(std::make_unique<IParamMap2>(mapId, block, instance, dialogTemplate, title ? title : L"",
                                                        flags, dlgProc, category));
        // The vector holds pointers, so this address stays good when later maps make it grow.
        map = openMaps.back().get();
    }
    // Without a layout the map is still listed and returned, with no window. It has to be
    // destroyed like any other.
    if (const DialogLayout* layout = FindDialogLayout(instance, dialogTemplate)) {
        RegisterSpinnerControl();
        CreateDialogIndirectParamW(instance, layout, parent, MapDialogProc, reinterpret_cast<LPARAM>(map));
    }
    return map;
}

}  // namespace

IParamMap2* CreateCPParamMap2(int mapId, IParamBlock2* block, Interface*, HINSTANCE instance, int dialogTemplate,
                              const wchar_t* title, int flags, ParamMap2UserDlgProc* dlgProc, HWND, int category)
{
    return MakeMap(mapId, block, instance, dialogTemplate, title, flags, dlgProc, category, nullptr);
}

void DestroyCPParamMap2(IParamMap2* map)
{
    if (!map)
        return;
    // The window goes while the map is still listed, so the messages sent during its destruction
    // still reach OnMessage and dlgProc.
    if (map->hwnd)
        DestroyWindow(map->hwnd);
    // Copied out because erasing the entry frees the map. The procedure is released last, once no
    // map can call it.
    ParamMap2UserDlgProc* proc = map->dlgProc;
    {
        std::lock_guard lock(mapsMutex);
        std::erase_if(openMaps, [map](const auto& open) { return open.get() == map; });
    }
    if (proc)
        proc->DeleteThis();
}

intptr_t CreateModalParamMap2(int mapId, IParamBlock2* block, TimeValue, HINSTANCE instance, int dialogTemplate,
                              HWND parent, ParamMap2UserDlgProc* dlgProc)
{
    IParamMap2* map = MakeMap(mapId, block, instance, dialogTemplate, nullptr, 0, dlgProc, 0, parent);
    // Set only after the dialog has been created, so an OK or Cancel command sent during
    // WM_INITDIALOG does not end it.
    map->modal = true;
    intptr_t result = IDCANCEL;
    if (HWND dialog = map->hwnd) {
        HeadlessInput::AnswerDialog(dialog, dialogTemplate);
        MSG msg;
        // PeekMessageW does not wait, so the loop ends when the dialog has a result or the queue
        // runs empty. A dialog left unanswered counts as cancelled, as does a map that got no
        // window.
        while (!DialogResult(dialog, &result) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Taking WM_QUIT off the queue would hide it from the outer message loop, so it is
                // posted again with its exit code.
                PostQuitMessage(int(msg.wParam));
                break;
            }
            DispatchMessageW(&msg);
        }
        if (!DialogResult(dialog, &result))
            result = IDCANCEL;
    }
    DestroyCPParamMap2(map);
    return result;
}

IParamMap2* CreateRWParamMap2(int mapId, IParamBlock2* block, IRollupWindow* rollup, HINSTANCE instance,
                              int dialogTemplate, const wchar_t* title, int flags, ParamMap2UserDlgProc* dlgProc)
{
    // Without a rollup the dialog is created with no parent and joins no panel list.
    IParamMap2* map = MakeMap(mapId, block, instance, dialogTemplate, title, flags, dlgProc, ROLLUP_CAT_STANDARD,
                              rollup ? rollup->GetHWnd() : nullptr);
    if (rollup)
        rollup->AddPanel(map);
    return map;
}

void DestroyRWParamMap2(IParamMap2* map)
{
    if (!map)
        return;
    // The map does not record which rollup shows it, so it is removed from every page of every
    // open tabbed dialog. This comes before the map is freed, so those rollups are not left with a
    // pointer to it.
    for (ITabbedDialog* dialog : OpenTabbedDialogs())
        for (int page = 0; IRollupWindow* rollup = dialog->GetRollupWindow(page); ++page)
            rollup->RemovePanel(map);
    DestroyCPParamMap2(map);
}

IParamMap2* CreateModelessParamMap2(int mapId, IParamBlock2* block, TimeValue, HINSTANCE instance, int dialogTemplate,
                                    HWND parent, ParamMap2UserDlgProc* dlgProc)
{
    return MakeMap(mapId, block, instance, dialogTemplate, nullptr, 0, dlgProc, 0, parent);
}

void DestroyModelessParamMap2(IParamMap2* map) { DestroyCPParamMap2(map); }

int OpenParamMapCount()
{
    std::lock_guard lock(mapsMutex);
    return static_cast<int>(openMaps.size());
}

std::vector<IParamMap2*> OpenParamMaps()
{
    // Copies the pointers under the lock so that callers can walk them without holding it. The
    // maps still belong to openMaps, and a pointer is good only until its map is destroyed.
    std::lock_guard lock(mapsMutex);
    std::vector<IParamMap2*> out;
    for (const auto& map : openMaps)
        out.push_back(map.get());
    return out;
}
