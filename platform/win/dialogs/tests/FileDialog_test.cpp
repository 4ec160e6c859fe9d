/*
 * Checks the scripted file dialogs by queuing a path and a cancel, making open and save requests,
 * and comparing the return values, the caller's buffer and the recorded boxes.
 */
#include "platform/win/dialogs/FileDialog.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogTest, AnswersFromTheQueueAndCancelsWithoutOne)
{
    FileDialogs::Clear();
    FileDialogs::QueueAnswer(L"/sim/a.ylk");
    FileDialogs::QueueAnswer(std::nullopt);
    wchar_t file[8] = L"old";
    wchar_t wide[256] = L"";
    OPENFILENAMEW request;
    // A label and its pattern, each ended by a null, with an empty string closing the list; the
    // record must hold them as two strings.
    request.lpstrFilter = L"Kindralis (*.ylk)\0*.ylk\0\0";
    request.lpstrFile = wide;
    request.nMaxFile = 256;
    request.lpstrInitialDir = L"/sim";
    EXPECT_EQ(GetOpenFileNameW(&request), 1);
    EXPECT_STREQ(wide, L"/sim/a.ylk");
    EXPECT_EQ(GetSaveFileNameW(&request), 0);  // the queued cancel
    EXPECT_EQ(GetSaveFileNameW(&request), 0);  // nothing queued
    // A path that does not fit fails and leaves the buffer alone.
    FileDialogs::QueueAnswer(L"/a/long/path.ylk");
    request.lpstrFile = file;
    // The queued path has 16 characters and needs 17 places with its null, so 8 are too few.
    request.nMaxFile = 8;
    EXPECT_EQ(GetOpenFileNameW(&request), 0);
    EXPECT_STREQ(file, L"old");
    std::vector<FileDialogs::Shown> shown = FileDialogs::TakeShown();
    // The cancelled, unanswered and failed requests are recorded as well as the successful one.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(shown[0].open);
    EXPECT_FALSE(shown[1].open);
    EXPECT_EQ(shown[0].filter, (std::vector<std::wstring>{L"Kindralis (*.ylk)", L"*.ylk"}));
    EXPECT_EQ(shown[0].initialDir, L"/sim");
    EXPECT_EQ(shown[0].result, 1);
    EXPECT_TRUE(FileDialogs::TakeShown().empty());
}

}  // namespace
