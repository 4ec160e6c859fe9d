#include <cstdlib>

#include <wx/init.h>
#include <wx/msgdlg.h>

#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"
#include "installer/ui/gui/wizard/WxGUI.h"

// The toolkit makes the application through this factory; main is the
// setup program's own, which starts the toolkit with wxEntry.
wxIMPLEMENT_APP_NO_MAIN(InstallerApp);

bool InstallerApp::OnInit()
{
    WxGUI* gui = g_wizard;
    if (gui == nullptr)
        return false;
    gui->SetStarted();
    if (gui->HasFatalMessage()) {
        wxMessageBox(wxString::FromUTF8(gui->FatalText()), wxString::FromUTF8(gui->FatalCaption()),
                     wxOK | wxICON_ERROR);
        return false;
    }
    int points;
    double ppi, pixels;
    DetectGuiFont(&points, &ppi, &pixels);
    GuiScale = ScaleForFontHeight(pixels);
    MainFrame* frame = gui->CreateMainFrame();
    if (frame == nullptr)
        return false;
    SetTopWindow(frame);
    return true;
}

namespace {

// The entry's message boxes come before any front end: a small application
// of their own shows one and ends.
class MessageApp : public wxApp {
public:
    bool OnInit() override { return false; }
};

}  // namespace

bool ShowEntryMessage(const char* text, const char* caption, long icon)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    wxApp::SetInstance(new MessageApp);
    static char name[] = "kindralis-setup";
    char* argv[] = {name, nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, argv)) {
        return false;
    }
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | icon);
    wxEntryCleanup();
    return true;
}
