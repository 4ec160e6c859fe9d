/*
 * Parses small RTF texts with RtfReader, which reports to a wxRTFCallback that fills a read-only
 * wxRichTextCtrl, and checks the paragraphs, letters and styles that end up in the control. SetUp
 * must have tied the callback to the control before a test uses either. Fill then resets the
 * callback and runs one parse, and the helpers read the result back by paragraph number or
 * character position. The font size test calls the callback directly, without a reader.
 */
#include "installer/ui/gui/wxRTFCallback.h"

#include <gtest/gtest.h>

#include <wx/richtext/richtextctrl.h>

#include "installer/engine/util/RtfReader.h"
#include "installer/ui/gui/tests/GuiTestApp.h"

namespace {

// A page's licence box filled from an RTF text, as the page builder does.
class RichTextTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skip in the base SetUp does not end this one, so without this return the control would
        // be built on a frame that may not exist.
        if (IsSkipped())
            return;
        control = new wxRichTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 200),
                                     wxRE_READONLY | wxRE_MULTILINE | wxVSCROLL);
        callback.m_control = control;
    }
    void Fill(const char* rtf, const wxColour* colour = nullptr)
    {
        control->Hide();
        if (colour)
            callback.SetTextColour(*colour);
        callback.Reset();
        RtfReader reader;
        reader.SetCallback(&callback);
        // A fatal assertion leaves only Fill, not the calling test, and the control then stays
        // hidden.
        ASSERT_NE(reader.Parse(rtf, 0), nullptr);
        control->Show();
    }
    int Paragraphs() { return static_cast<int>(control->GetBuffer().GetChildCount()); }
    wxString ParagraphText(int n) { return control->GetLineText(n); }
    wxRichTextAttr StyleAt(long position)
    {
        wxRichTextAttr attr;
        control->GetStyle(position, attr);
        return attr;
    }
    wxRichTextAttr ParagraphStyle(int n)
    {
        auto* paragraph = wxDynamicCast(control->GetBuffer().GetChild(n), wxRichTextParagraph);
        return paragraph ? paragraph->GetAttributes() : wxRichTextAttr();
    }
    bool Bold(long position) { return StyleAt(position).GetFontWeight() == wxFONTWEIGHT_BOLD; }

    wxRichTextCtrl* control = nullptr;
    wxRTFCallback callback;
};

TEST_F(RichTextTest, BoldCentredTitleThenCentredText)
{
    Fill("{\\rtf1 \\qc\\b Title\\b0\\par Text}");
    ASSERT_EQ(Paragraphs(), 2);
    EXPECT_EQ(ParagraphText(0), "Title");
    EXPECT_EQ(ParagraphText(1), "Text");
    EXPECT_TRUE(Bold(0));
    // "Title" takes positions 0 to 4 and the paragraph break takes 5, so 6 is the first letter of
    // "Text".
    EXPECT_TRUE(Bold(4));
    EXPECT_FALSE(Bold(6));
    EXPECT_EQ(ParagraphStyle(0).GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
    EXPECT_EQ(ParagraphStyle(1).GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
}

TEST_F(RichTextTest, BreaksBecomeParagraphsOnlyWhenMoreFollows)
{
    // The last break has no text after it and opens no third paragraph.
    Fill("{\\rtf1 One\\par\\par}");
    EXPECT_EQ(Paragraphs(), 2);
    EXPECT_EQ(ParagraphText(0), "One");
    EXPECT_EQ(ParagraphText(1), "");

    control->Clear();
    Fill("{\\rtf1 A\\par\\par\\par B}");
    ASSERT_EQ(Paragraphs(), 4);
    EXPECT_EQ(ParagraphText(3), "B");
}

TEST_F(RichTextTest, TextGatheredBeforeAnIndentTakesIt)
{
    Fill("{\\rtf1 Before\\li567 After\\par Next}");
    // "Before" was still gathered when the indent began.
    EXPECT_EQ(ParagraphText(0), "BeforeAfter");
    // 567 twips are one centimetre.
    EXPECT_EQ(ParagraphStyle(0).GetLeftIndent(), 100);
    EXPECT_EQ(ParagraphStyle(1).GetLeftIndent(), 100);
}

TEST_F(RichTextTest, LettersOfSeveralBytesShow)
{
    // The literal is split before "e" because a hex escape takes every hex digit that follows it
    // and would swallow the letter.
    Fill("{\\rtf1 Caf\xC3\xA9 \xE2\x82\xAC\\par Stra\xC3\x9F" "e}");
    EXPECT_EQ(ParagraphText(0), wxString::FromUTF8("Caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_EQ(ParagraphText(1), wxString::FromUTF8("Stra\xC3\x9F" "e"));
}

TEST_F(RichTextTest, ALoneBoldOffEndsNoOtherStyle)
{
    const wxColour green(0, 128, 0);
    Fill("{\\rtf1 \\qr Right\\b0 still\\par right}", &green);
    ASSERT_EQ(Paragraphs(), 2);
    EXPECT_EQ(ParagraphStyle(0).GetAlignment(), wxTEXT_ALIGNMENT_RIGHT);
    EXPECT_EQ(ParagraphStyle(1).GetAlignment(), wxTEXT_ALIGNMENT_RIGHT);
    // The blank after \b0 only ends the control word, so the first paragraph is "Rightstill":
    // position 6 lies in "still", and 13 in the second paragraph.
    EXPECT_EQ(StyleAt(6).GetTextColour(), green);
    EXPECT_EQ(StyleAt(13).GetTextColour(), green);
}

TEST_F(RichTextTest, FontSizeChangesTheWholeControlAndResetsToItsDefault)
{
    const int initial = control->GetFont().GetPointSize();
    callback.Reset();
    callback.OnFontSize(20);
    EXPECT_EQ(control->GetFont().GetPointSize(), 20);
    callback.OnResetParagraph();
    EXPECT_EQ(control->GetFont().GetPointSize(), initial);
}

}  // namespace
