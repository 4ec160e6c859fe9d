/*
 * Checks how message boxes choose their answers and what they record. Queued answers, the refusal
 * setting and the record outlast a single call, so each test clears first, and the test that turns
 * refusal on turns it off again.
 */
#include "platform/win/dialogs/MessageBox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxTest, AnswersFromTheQueueThenWithTheFirstButton)
{
    MessageBoxes::Clear();
    MessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Overwrite?", "Kindralis", MB_YESNO), IDNO);
    struct Case {
        UINT type;
        int answer;
    };
    // The one queued answer is used up by now, so each box falls back to its first button. The
    // icon bits must not matter: MB_OKCANCEL with MB_ICONWARNING is 0x31, whose low four bits are
    // still 1.
    for (Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL | MB_ICONWARNING, IDOK}, Case{MB_ABORTRETRYIGNORE, IDABORT},
                   Case{MB_YESNOCANCEL, IDYES}, Case{MB_YESNO, IDYES}, Case{MB_RETRYCANCEL, IDRETRY}})
        EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer) << c.type;
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    // The queued box and the six cases.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0].text, "Overwrite?");
    EXPECT_EQ(shown[0].caption, "Kindralis");
    EXPECT_EQ(shown[0].answer, IDNO);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

// A front end with no one to ask refuses questions; a queued answer and
// the other boxes' first buttons stand.
TEST(MessageBoxTest, UnansweredQuestionsCanBeRefused)
{
    MessageBoxes::Clear();
    MessageBoxes::RefuseUnansweredQuestions(true);
    MessageBoxes::QueueAnswer(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "Queued?", "c", MB_YESNO), IDYES);
    struct Case {
        UINT type;
        int answer;
    };
    for (Case c : {Case{MB_YESNO | MB_ICONQUESTION, IDNO}, Case{MB_YESNOCANCEL, IDNO}, Case{MB_OKCANCEL, IDOK},
                   Case{MB_OK, IDOK}})
        EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer) << c.type;
    MessageBoxes::RefuseUnansweredQuestions(false);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDYES);
    MessageBoxes::Clear();
}

TEST(MessageBoxTest, WideTextsAreRecordedAsUtf8)
{
    MessageBoxes::Clear();
    MessageBoxW(nullptr, L"Gr\u00fc\u00dfe \u20ac", L"Kindralis", MB_OK);
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    // The literal is split after \x9f because a hex escape takes in as many hex digits as follow,
    // and the letter e is one.
    EXPECT_EQ(shown[0].text, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
}

}  // namespace
