#pragma once

#include <vector>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "installer/engine/DialogModel.h"
#include "installer/ui/gui/ImageScaling.h"
#include "installer/ui/gui/wizard/PageRecords.h"

class InstallExchangeInfo;
class WxGUI;
class DialogField;
class wxImageList;
class wxPanel;
class wxNavigationKeyEvent;

// The wizard's one window: a panel that hosts every page control, the
// window and task-state icons, the one-second timer, the page tables and
// the event handlers that carry the user's actions to the engine.
class MainFrame : public wxFrame {
public:
    // clientSize is the page's size in window pixels.
    MainFrame(WxGUI* gui, const wxString& title, const wxSize& clientSize);
    ~MainFrame() override;

    // Page size: the client size, or the last good one, or the dialog's.
    void GetPageSize(int* width, int* height);
    void LoadStateIcons();
    // The five task icons blended on the background at that size (0: their
    // own), or null without icons.
    wxImageList* MakeStateImageList(const wxColour& background, int width, int height);
    void RebuildAccelerators();

    DialogField* CreateField(const FieldDesc& record, int x, int* y, int* id, int index, bool enabled);
    PageButton CreateButton(const ButtonDesc& record, int* id);
    PageItem CreateStaticItem(const StaticItemDesc& record, int* id);
    void LayoutStaticItem(const StaticItemDesc& record, PageItem& item);
    void CreatePictureControl(PageItem& item);
    int BuildTaskEntries();
    void RegisterFieldControl(int id, DialogField* field);
    PageButton* FindButton(int id);
    // The first control of that name (ASCII case-insensitive): main page,
    // sub-page, then the retained items; null when none.
    wxWindow* FindNamedControl(const char* name);
    // Whether any field of either page reports an invalid value.
    bool AnyFieldInvalid();

    // Handlers the page's controls are bound to.
    void OnButton(wxCommandEvent& event);
    void OnFieldControl(wxCommandEvent& event);
    void OnFieldFocus(wxFocusEvent& event);
    void OnFieldFocusLost(wxFocusEvent& event);
    // The watcher of idle time and the timer.
    void Watch();
    // Gives the focus to the remembered control or the page's default button.
    void FocusDefault(bool force);
    void ScaleImage(wxImage& result, const wxImage& source, int width, int height);
    // The image bytes of a payload key (the installed copy in an uninstall
    // run); new[] bytes the caller frees, or null.
    unsigned char* ImageBytes(const char* key, int64_t* size);

    WxGUI* Gui() const { return gui; }
    InstallExchangeInfo* Engine() const { return engine; }
    wxPanel* Panel() const { return panel; }
    bool ThemeOn() const;
    wxColour Theme(int index) const;

    int enterTarget = kFirstMainButtonId;
    bool lastNavigationForward = true;
    bool mnemonics = false;
    bool enterMovesFocus = false;
    wxWindow* rememberedFocus = nullptr;

    std::vector<wxImage> stateIcons;
    std::vector<TaskEntry> tasks;
    std::vector<DialogField*> mainFields;
    std::vector<DialogField*> subFields;
    std::vector<FieldControl> controlIds;
    std::vector<PageItem> mainItems;
    std::vector<PageItem> subItems;
    std::vector<PageItem> retainedItems;
    std::vector<PageButton> mainButtons;
    std::vector<PageButton> subButtons;

private:
    void OnTimer(wxTimerEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnAltCommand(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnNavigation(wxNavigationKeyEvent& event);
    void MakeTaskList(const StaticItemDesc& record, PageItem& item);
    void MakeRichText(const StaticItemDesc& record, PageItem& item);
    void LoadPicture(const char* key, PageItem& item);

    WxGUI* gui;
    InstallExchangeInfo* engine;
    wxPanel* panel = nullptr;
    wxTimer timer;
    wxSize rememberedPage{0, 0};
    bool pageRemembered = false;
    ResampleWeightCache weights;
};

// Colour 0x00BBGGRR as the toolkit's.
wxColour FromBgr(int colour);
