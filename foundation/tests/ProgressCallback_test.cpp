/*
 * Drives the logging helpers through a callback that stores what it receives, so the tests can
 * compare final text and level. A helper call ends in the overridden Message, which expands the
 * format and appends a pair of level and text to messages. Long inputs show where the helpers cut
 * text: 511 characters arrive.
 */
#include "foundation/ProgressCallback.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include <string>
#include <utility>
#include <vector>

#include "foundation/MessageOnlyProgress.h"

namespace {

using GlimraUtils::ErrorChain;

class RecordingCallback : public GlimraUtils::MessageOnlyProgress {
public:
    void Message(int, int level, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        // Twice the 511 characters the tests expect at most, so any cut seen in messages was made
        // before this point.
        char text[1024];
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        messages.emplace_back(level, text);
    }

    std::vector<std::pair<int, std::string>> messages;
};

}  // namespace

TEST(ProgressCallback, HelpersFormatAndPassTheirLevel)
{
    RecordingCallback callback;
    callback.Detail("d%d", 1);
    callback.Warning("w%d", 2);
    callback.Error("e%d", 3);
    callback.Info("i%d", 4);
    // InfoText passes its argument as plain text; read as a format, the lone percent sign would be
    // an incomplete conversion.
    callback.InfoText("100%");
    callback.Info("%s", std::string(600, 'x').c_str());
    using Record = std::pair<int, std::string>;
    EXPECT_EQ(callback.messages, (std::vector<Record>{{39998, "d1"},
                                                      {19998, "w2"},
                                                      {9998, "e3"},
                                                      {20000, "i4"},
                                                      {20000, "100%"},
                                                      {20000, std::string(511, 'x')}}));
}

TEST(ProgressCallback, PrintErrorsJoinsTheChain)
{
    RecordingCallback callback;
    ErrorChain second{nullptr, "disk full", nullptr};
    ErrorChain first{"cache", "cannot write", &second};
    callback.PrintErrors(&first);
    // A null chain still sends a message, "No error", hence three records below.
    callback.PrintErrors(nullptr);
    std::string longText(600, 'y');
    ErrorChain huge{"big", longText.c_str(), nullptr};
    callback.PrintErrors(&huge);
    ASSERT_EQ(callback.messages.size(), 3u);
    EXPECT_EQ(callback.messages[0], std::make_pair(0, std::string("[cache] cannot write\ndisk full")));
    EXPECT_EQ(callback.messages[1].second, "No error");
    // The six characters of "[big] " count towards the 511, leaving room for 505 of the 600.
    EXPECT_EQ(callback.messages[2].second, "[big] " + std::string(505, 'y'));
}
