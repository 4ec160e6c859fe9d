/*
 * Tests a radio button whose text is a separate wxStaticText beside the circle. The fixture puts
 * three options on a panel and records the ids of the selection events that reach the frame.
 * ClickLabel acts on the text window; the values change at once, while the event is posted and
 * arrives only through HandlePending.
 */
#include "installer/ui/gui/wxCustomRadioButton.h"

#include <gtest/gtest.h>

#include <vector>

#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

#include "installer/ui/gui/tests/GuiTestApp.h"

namespace {

class RadioTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;
        panel = new wxPanel(frame);
        // Set before the options are made, because wxWidgets windows take over their parent's
        // colours on creation.
        panel->SetForegroundColour(wxColour(10, 20, 30));
        frame->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { selections.push_back(e.GetId()); });
        const wxColour colours[] = {wxColour(200, 0, 0), wxNullColour, wxColour(0, 0, 200)};
        // Only the first option carries wxRB_GROUP, which opens the group; the next two join it.
        for (int i = 0; i < 3; ++i)
            options.push_back(new wxCustomRadioButton(frame, panel, 400 + i, wxString::Format("Option %d", i),
                                                      wxPoint(10, 10 + 20 * i), wxSize(200, 16),
                                                      i == 0 ? wxRB_GROUP : 0, colours[i]));
    }
    // Sends the release alone; the label needs no press before it.
    void ClickLabel(int option)
    {
        wxStaticText* text = options[option]->GetLabelWindow();
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetId(text->GetId());
        up.SetEventObject(text);
        text->GetEventHandler()->ProcessEvent(up);
    }

    wxPanel* panel = nullptr;
    std::vector<wxCustomRadioButton*> options;
    std::vector<int> selections;
};

TEST_F(RadioTest, AClickOnTheLabelSelectsWithinTheGroupAndPostsTheSelection)
{
    // The first option of the group starts out selected.
    ASSERT_TRUE(options[0]->GetValue());
    ClickLabel(2);
    EXPECT_TRUE(options[2]->GetValue());
    EXPECT_FALSE(options[0]->GetValue());
    EXPECT_FALSE(options[1]->GetValue());
    EXPECT_TRUE(selections.empty());  // posted, not sent
    HandlePending();
    EXPECT_EQ(selections, std::vector<int>{402});
    ClickLabel(2);  // already selected: posted again
    HandlePending();
    EXPECT_EQ(selections, (std::vector<int>{402, 402}));
}

TEST_F(RadioTest, LabelTextSitsBesideTheCircleInItsColour)
{
    wxStaticText* text = options[0]->GetLabelWindow();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Option 0");
    // 16 pixels for the circle and a gap of 3; the width of 178 leaves 3 more at the right end.
    EXPECT_EQ(text->GetPosition().x - options[0]->GetPosition().x, 16 + 3);
    EXPECT_EQ(text->GetSize().x, 200 - 16 - 6);
    // The control's own label stays empty, so the words appear only in the text window.
    EXPECT_EQ(options[0]->GetLabel(), "");
    EXPECT_EQ(text->GetForegroundColour(), wxColour(200, 0, 0));
    // The null colour sets none: the text keeps what it inherits.
    EXPECT_EQ(options[1]->GetLabelWindow()->GetForegroundColour(), wxColour(10, 20, 30));

    // Circle and text are two windows, so each needs the tip to show it under the pointer.
    options[2]->SetToolTip("Installs the samples");
    ASSERT_NE(options[2]->GetLabelWindow()->GetToolTip(), nullptr);
    EXPECT_EQ(options[2]->GetLabelWindow()->GetToolTip()->GetTip(), "Installs the samples");
    ASSERT_NE(options[2]->GetToolTip(), nullptr);
    EXPECT_EQ(options[2]->GetToolTip()->GetTip(), "Installs the samples");
}

}  // namespace
