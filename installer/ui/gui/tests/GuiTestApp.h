#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

// The toolkit, started once for the whole test program on the display the
// test runs on; false when there is none.
inline bool GuiAvailable()
{
    static const bool available = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        wxApp::SetInstance(new wxApp);
        static char name[] = "installer_gui_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        if (!wxEntryStart(argc, argv))
            return false;
        wxTheApp->CallOnInit();
        // A failed toolkit assertion fails the test instead of opening a dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "toolkit assertion " << cond << " in " << func << " at " << file << ":" << line << ": "
                          << msg;
        });
        return true;
    }();
    return available;
}

// A test that draws: a frame to host the controls, and the pending events
// handled on request.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GuiAvailable())
            GTEST_SKIP() << "no display to draw on";
        frame = new wxFrame(nullptr, wxID_ANY, "tests", wxDefaultPosition, wxSize(400, 300));
    }
    void TearDown() override
    {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        delete frame;
    }
    static void HandlePending() { wxTheApp->ProcessPendingEvents(); }

    wxFrame* frame = nullptr;
};

// What a Draw(wxDC&) puts on a fresh white memory DC of the given size.
template <typename Drawable>
wxImage Drawn(Drawable& control, int width, int height)
{
    wxBitmap bitmap(width, height, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        control.Draw(dc);
    }
    return bitmap.ConvertToImage();
}

inline wxColour PixelOf(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}
