/*
 * Runs the wizard window and links user actions to the engine. The timer and idle events both end
 * in Watch, which destroys the window once the engine is cancelled or finished, and otherwise
 * re-tests the page to enable or disable its buttons. Clicks, Alt letters and Enter meet in
 * OnButton, which looks the id up in the button tables. Those tables must be filled before
 * RebuildAccelerators and FocusDefault can use them, and LoadStateIcons must succeed before
 * MakeStateImageList can return a list.
 */
#include "installer/ui/gui/wizard/MainFrame.h"

#include <cstring>
#include <memory>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/util/InstallerError.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/ui/gui/ImageLoader.h"
#include "installer/ui/gui/wxCustomButton.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/WxGUI.h"

namespace {

// The order matters: MakeStateImageList adds the icons in this order, and the task list uses a
// task's state as the image index.
const char* const kStateIconKeys[5] = {"icon_not_started", "icon_current", "icon_good_finish", "icon_bad_finish",
                                       "icon_inactive"};

// One stopwatch for the whole process throttles the watcher.
wxStopWatch& WatcherClock()
{
    // A wxStopWatch runs from construction, so the first full check in Watch comes about a second
    // after the first call here.
    static wxStopWatch clock;
    return clock;
}

}  // namespace

wxColour FromBgr(int colour)
{
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128, blue 255. A value of -1 would
    // come out as white, so callers test for it first.
    return wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

MainFrame::MainFrame(WxGUI* owner, const wxString& title, const wxSize& clientSize)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN, "frame"),
      gui(owner), engine(owner != nullptr ? owner->Engine() : nullptr)
{
    // The client size is set, not the outer one: border and caption
    // metrics of the window manager are not to be trusted.
    SetClientSize(clientSize);
    Centre(wxBOTH);
    wxFont font = GetFont();
    font.SetPointSize(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize());
    SetFont(font);
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    panel->SetFont(font);

    int64_t size = 0;
    // ImageBytes hands over a new[] buffer. It is freed right after decoding, whether or not the
    // image turns out valid.
    if (unsigned char* bytes = ImageBytes("AppIcon", &size)) {
        wxImage image;
        ImageLoader::LoadImage(image, bytes, size);
        delete[] bytes;
        if (image.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap(image));
            SetIcon(icon);
        }
    }
    LoadStateIcons();
    // ThemeOn comes first because it also proves that engine is not null.
    if (ThemeOn() && engine->GetThemeColour(kThemeDialogBackground) != -1)
        panel->SetBackgroundColour(Theme(kThemeDialogBackground));

    timer.SetOwner(this, kTimerId);
    timer.Start(1000);
    Bind(wxEVT_TIMER, &MainFrame::OnTimer, this, kTimerId);
    Bind(wxEVT_ACTIVATE, &MainFrame::OnActivate, this);
    Bind(wxEVT_IDLE, &MainFrame::OnIdle, this);
    Bind(wxEVT_BUTTON, &MainFrame::OnButton, this, kEnterCommandId);
    // The accelerator table delivers Enter as a menu event, hence the second binding of the same
    // id.
    Bind(wxEVT_MENU, &MainFrame::OnButton, this, kEnterCommandId);
    Bind(wxEVT_MENU, &MainFrame::OnAltCommand, this, kAltCommandId);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Bind(wxEVT_NAVIGATION_KEY, &MainFrame::OnNavigation, this);
    panel->Bind(wxEVT_NAVIGATION_KEY, &MainFrame::OnNavigation, this);
    if (ThemeOn()) {
        // Gives a themed window its Enter key before any page exists; RebuildAccelerators later
        // replaces the whole table.
        wxAcceleratorEntry enter(wxACCEL_NORMAL, WXK_RETURN, kEnterCommandId);
        SetAcceleratorTable(wxAcceleratorTable(1, &enter));
    }
    SetDoubleBuffered(true);
}

MainFrame::~MainFrame()
{
    // Stopped first so that no tick runs Watch on a window being taken apart.
    timer.Stop();
    // The controls go before the fields whose handlers they call.
    DestroyChildren();
    // The frame owns the fields in both lists.
    for (DialogField* field : mainFields)
        delete field;
    for (DialogField* field : subFields)
        delete field;
    // Only clears the owner's pointer while it still names this window, so a successor frame is
    // not forgotten by mistake.
    if (gui != nullptr && gui->Frame() == this)
        gui->ForgetFrame();
}

// False without an engine, so code behind a true result may use engine without testing it.
bool MainFrame::ThemeOn() const { return engine != nullptr && engine->HasColourTheme(); }

wxColour MainFrame::Theme(int index) const
{
    // An unset colour (-1) becomes wxNullColour instead of passing through FromBgr.
    const int colour = engine != nullptr ? engine->GetThemeColour(index) : -1;
    return colour == -1 ? wxNullColour : FromBgr(colour);
}

// Picks the source by the engine's init flag: a file on disk when it is set, the payload
// otherwise. The early null returns leave size at 0.
unsigned char* MainFrame::ImageBytes(const char* key, int64_t* size)
{
    *size = 0;
    if (engine == nullptr)
        return nullptr;
    if (engine->GetInitFlag()) {
        // The engine answers -1 whatever it finds: the path tells.
        char path[1560] = {};
        engine->GetFileDest(key, path, sizeof path);
        if (path[0] == 0 || !FileExists(path))
            return nullptr;
        long length = 0;
        char* bytes = nullptr;
        if (ReadWholeFile(path, &length, &bytes) != 0)
            return nullptr;
        *size = length;
        return reinterpret_cast<unsigned char*>(bytes);
    }
    return engine->GetPayloadFile(key, size);
}

void MainFrame::LoadStateIcons()
{
    stateIcons.clear();
    // Decoded into a local list and moved over only when data for all five was found; one missing
    // icon leaves stateIcons empty. Data that was found but did not decode is handled in
    // MakeStateImageList.
    std::vector<wxImage> icons(5);
    try {
        for (int state = 0; state < 5; ++state) {
            int64_t size = 0;
            unsigned char* bytes = ImageBytes(kStateIconKeys[state], &size);
            if (bytes == nullptr)
                throw InstallerError("No icon data");
            ImageLoader::LoadImage(icons[state], bytes, size);
            delete[] bytes;
        }
    } catch (const InstallerError&) {
        return;
    }
    stateIcons = std::move(icons);
}

// The leading :: reaches the free function, which this method's own name hides. The frame's weight
// cache goes along on each call.
void MainFrame::ScaleImage(wxImage& result, const wxImage& source, int width, int height)
{
    ::ScaleImage(weights, result, source, width, height, GuiScale);
}

wxImageList* MainFrame::MakeStateImageList(const wxColour& background, int width, int height)
{
    if (stateIcons.empty())
        return nullptr;
    // A size of 0 or less takes the first icon's own pixels unscaled; a positive one goes through
    // Scaled. One size serves all icons, since an image list holds a single size.
    const int w = width <= 0 ? stateIcons[0].GetWidth() : Scaled(width);
    const int h = height <= 0 ? stateIcons[0].GetHeight() : Scaled(height);
    if (w <= 0 || h <= 0)
        return nullptr;
    auto* list = new wxImageList(w, h, false, 5);
    for (const wxImage& icon : stateIcons) {
        wxImage scaled;
        if (icon.IsOk())
            ScaleImage(scaled, icon, w, h);
        // Falls back to the toolkit's scaling when the result has the wrong size, and to a black
        // image when the icon never decoded. An image is added either way, so later states keep
        // their index.
        if (!scaled.IsOk() || scaled.GetWidth() != w || scaled.GetHeight() != h)
            scaled = icon.IsOk() ? icon.Scale(w, h) : wxImage(w, h);
        // Blended on the list's background: the list draws without alpha.
        if (!scaled.HasAlpha())
            scaled.InitAlpha();
        unsigned char* rgb = scaled.GetData();
        unsigned char* alpha = scaled.GetAlpha();
        for (int i = 0; i < w * h; ++i) {
            // With alpha 128, t is about 0.502, so an icon value of 200 over a background of 100
            // becomes 150.
            const double t = alpha[i] / 255.0;
            rgb[3 * i] = static_cast<unsigned char>(rgb[3 * i] * t + background.Red() * (1 - t));
            rgb[3 * i + 1] = static_cast<unsigned char>(rgb[3 * i + 1] * t + background.Green() * (1 - t));
            rgb[3 * i + 2] = static_cast<unsigned char>(rgb[3 * i + 2] * t + background.Blue() * (1 - t));
            // Made opaque, so the blend is not applied a second time when drawn.
            alpha[i] = 255;
        }
        list->Add(wxBitmap(scaled));
    }
    return list;
}

void MainFrame::GetPageSize(int* width, int* height)
{
    const wxSize size = GetClientSize();
    if (!pageRemembered) {
        rememberedPage = size;
        pageRemembered = true;
    }
    // One positive side is enough to accept and remember the size. A client area of 0 by 0 after
    // 600 by 400 therefore still reports 600 by 400.
    if (size.x >= 1 || size.y >= 1) {
        rememberedPage = size;
        *width = size.x;
        *height = size.y;
        return;
    }
    // Nothing usable was remembered, so the current dialog's size stands in, or 0 by 0 without an
    // engine.
    if (rememberedPage.x < 1 || rememberedPage.y < 1) {
        const int dialog = engine != nullptr ? engine->GetCurrentDialog() : -1;
        rememberedPage = wxSize(engine != nullptr ? engine->GetDialogWidth(dialog) : 0,
                                engine != nullptr ? engine->GetDialogHeight(dialog) : 0);
    }
    *width = rememberedPage.x;
    *height = rememberedPage.y;
}

void MainFrame::RebuildAccelerators()
{
    std::vector<wxAcceleratorEntry> entries;
    for (const std::vector<PageButton>* table : {&mainButtons, &subButtons}) {
        for (const PageButton& button : *table) {
            // The character after the first '&' becomes the Alt key: "&Next" gives Alt+N. A label
            // without '&', or with it only at the end, gets no entry.
            const size_t amp = button.label.find('&');
            if (amp == std::string::npos || amp + 1 >= button.label.size())
                continue;
            entries.emplace_back(wxACCEL_ALT, wxToupper(static_cast<unsigned char>(button.label[amp + 1])),
                                 button.id);
            // Accelerators arrive as menu events, so each id needs this binding besides the button
            // one. Binding an id again does not run the action twice, because OnButton does not
            // skip the event.
            Bind(wxEVT_MENU, &MainFrame::OnButton, this, button.id);
        }
    }
    // Setting a table replaces the previous one, so Enter has to be entered again each time.
    entries.emplace_back(wxACCEL_NORMAL, WXK_RETURN, kEnterCommandId);
    entries.emplace_back(wxACCEL_ALT, WXK_ALT, kAltCommandId);
    wxAcceleratorTable table(static_cast<int>(entries.size()), entries.data());
    if (table.IsOk())
        SetAcceleratorTable(table);
}

// The position in controlIds is passed to the field as an index by OnFieldControl, so the order of
// registration counts.
void MainFrame::RegisterFieldControl(int id, DialogField* field) { controlIds.push_back({id, field}); }

// The pointer leads into a vector and is invalid once the tables are refilled; OnButton copies the
// record for that reason.
PageButton* MainFrame::FindButton(int id)
{
    for (std::vector<PageButton>* table : {&mainButtons, &subButtons})
        for (PageButton& button : *table)
            if (button.id == id)
                return &button;
    return nullptr;
}

wxWindow* MainFrame::FindNamedControl(const char* name)
{
    for (const std::vector<PageItem>* list : {&mainItems, &subItems}) {
        for (const PageItem& item : *list) {
            if (!EqualNoCaseAscii(item.name.c_str(), name))
                continue;
            if (item.control != nullptr)
                return item.control;
            // A matching item without a control ends the search of this list only; the next list
            // may still supply one.
            break;
        }
    }
    for (const PageItem& item : retainedItems)
        if (EqualNoCaseAscii(item.name.c_str(), name))
            return item.control;
    return nullptr;
}

bool MainFrame::AnyFieldInvalid()
{
    for (const std::vector<DialogField*>* list : {&mainFields, &subFields})
        for (DialogField* field : *list)
            if (!field->IsValid())
                return true;
    return false;
}

void MainFrame::OnFieldFocus(wxFocusEvent& event)
{
    // While a field has the focus, Enter moves on to the next control instead of pressing
    // enterTarget. Skip lets the control do its own focus handling.
    enterMovesFocus = true;
    event.Skip();
}

void MainFrame::OnFieldFocusLost(wxFocusEvent& event)
{
    enterMovesFocus = false;
    event.Skip();
}

void MainFrame::OnTimer(wxTimerEvent&)
{
    Watch();
    if (gui != nullptr)
        gui->PumpEvents();
}

void MainFrame::OnIdle(wxIdleEvent& event)
{
    Watch();
    event.Skip();
}

void MainFrame::Watch()
{
    if (engine == nullptr || IsBeingDeleted())
        return;
    if (gui != nullptr)
        gui->NoteWork();
    // Tested before the throttle, so the window reacts on the next event. Destroy on a frame is
    // deferred, and IsBeingDeleted then stops further passes.
    if (engine->IsCancelled() || engine->IsFinished()) {
        Destroy();
        return;
    }
    // Idle events can come in quick succession, so the condition and field tests below run at most
    // once a second.
    if (WatcherClock().Time() < 1000)
        return;
    WatcherClock().Start();
    bool enable = true;
    const int condition = engine->TestDialogCondition(gui);
    if (condition == 0) {
        engine->SetBusyState(kBusyConditionFails);
        enable = false;
    } else if (condition == 2 && engine->GetBusyState() == kBusyPageWork) {
        enable = false;
    }
    // Runs after the condition test, so an invalid field overrides the state set there. Idle is
    // set only when nothing blocks and no page work is running.
    if (AnyFieldInvalid()) {
        engine->SetBusyState(kBusyInvalidField);
        enable = false;
    } else if (engine->GetBusyState() != kBusyPageWork && enable) {
        engine->SetBusyState(kBusyIdle);
    }
    if (gui != nullptr)
        gui->EnableButtons(enable ? 1 : 0);
}

void MainFrame::OnActivate(wxActivateEvent& event)
{
    if (event.GetActive() && panel != nullptr) {
        panel->SetFocus();
        Refresh();
        Update();
    }
    event.Skip();
}

void MainFrame::OnButton(wxCommandEvent& event)
{
    if (engine == nullptr)
        return;
    int id = event.GetId();
    if (id == kEnterCommandId) {
        // Enter either navigates or is turned into a press of enterTarget, which then passes the
        // same checks as a click.
        if (enterMovesFocus) {
            panel->Navigate(wxNavigationKeyEvent::IsForward);
            return;
        }
        id = enterTarget;
    }
    PageButton* button = FindButton(id);
    // Accelerators reach this point even for a disabled button, so its state is checked here.
    if (button == nullptr || button->control == nullptr || !button->control->IsEnabled())
        return;
    // The page may be rebuilt by the action: work on a copy.
    const PageButton pressed = *button;
    if (pressed.flags & kButtonAction) {
        engine->DoButtonAction(gui, pressed.action.c_str());
        if (!(pressed.flags & kButtonShift)) {
            // The action may have rebuilt the page: remember the button
            // that now carries the id, not the pressed one.
            PageButton* now = FindButton(id);
            rememberedFocus = now != nullptr ? now->control : nullptr;
            gui->RefreshDialog(engine->GetCurrentDialog(), engine->GetCurrentSubDialog(), 31);
            FocusDefault(false);
        }
    }
    // With both flags set, the action runs first and the shift follows; the refresh above is left
    // out because the page changes anyway.
    if (pressed.flags & kButtonShift)
        engine->ShiftDialog(gui, pressed.shift);
}

void MainFrame::OnAltCommand(wxCommandEvent&)
{
    mnemonics = !mnemonics;
    PageButton* button = FindButton(enterTarget);
    if (button == nullptr || button->control == nullptr)
        return;
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_ALT;
    key.m_altDown = mnemonics;
    key.SetEventObject(button->control);
    button->control->GetEventHandler()->ProcessEvent(key);
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // Cancel is asked only when the close can be vetoed, and its 0 keeps the window open. A forced
    // close goes straight to Destroy.
    if (event.CanVeto() && gui != nullptr && gui->Cancel() == 0) {
        event.Veto();
        return;
    }
    Destroy();
}

void MainFrame::OnNavigation(wxNavigationKeyEvent& event)
{
    // The task list reads this to pass the focus on in the direction the user was moving.
    lastNavigationForward = event.GetDirection();
    event.Skip();
}

void MainFrame::OnFieldControl(wxCommandEvent& event)
{
    for (size_t i = 0; i < controlIds.size(); ++i) {
        if (controlIds[i].id == event.GetId()) {
            controlIds[i].field->OnControlEvent(event.GetId(), 0, static_cast<int>(i));
            return;
        }
    }
}

// Tries the remembered control, then a default button, then the first usable button. Unless
// forced, it leaves the focus alone while the window is inactive. rememberedFocus must be null or
// point to a live control, as it is used directly.
void MainFrame::FocusDefault(bool force)
{
    if (!force && !IsActive())
        return;
    if (rememberedFocus != nullptr && rememberedFocus->IsShown() && rememberedFocus->IsEnabled()) {
        rememberedFocus->SetFocus();
        return;
    }
    for (std::vector<PageButton>* table : {&mainButtons, &subButtons}) {
        for (PageButton& button : *table) {
            if (!(button.flags & kButtonDefault))
                continue;
            // Set even if the button is disabled or hidden: Enter keeps aiming at it, and OnButton
            // ignores the key until the control is enabled.
            enterTarget = button.id;
            if (button.control != nullptr && button.control->IsShown() && button.control->IsEnabled()) {
                button.control->SetFocus();
                return;
            }
        }
    }
    for (std::vector<PageButton>* table : {&mainButtons, &subButtons}) {
        for (PageButton& button : *table) {
            if (button.control != nullptr && button.control->IsShown() && button.control->IsEnabled()) {
                button.control->SetFocus();
                return;
            }
        }
    }
}
