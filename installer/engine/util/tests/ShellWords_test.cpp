// The quoting is checked against the shell itself: what sh makes of a
// quoted word and of a command text is the truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/engine/util/ShellWords.h"

namespace {

// The words sh gives for the text, each printed with a terminating NUL.
std::vector<std::string> ShellSplit(const std::string& text)
{
    const std::string command = "sh -c " + ShellQuoted("printf '%s\\0' " + text);
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    std::vector<std::string> words;
    for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(out.substr(start, end - start));
    return words;
}

const char* const kTexts[] = {"plain", "/Program Files/x", "it's", "'", "''", "a\"b", "$HOME", "`id`", "back\\slash",
                              "tab\there", "*", "~", "semi;colon|pipe&", "\xc3\xa9t\xc3\xa9", ""};

}  // namespace

TEST(ShellWords, AQuotedWordIsOneWordForTheShell)
{
    for (const char* text : kTexts) {
        EXPECT_EQ(ShellSplit(ShellQuoted(text)), std::vector<std::string>{text}) << text;
        EXPECT_EQ(SplitShellWords(ShellQuoted(text)), std::vector<std::string>{text}) << text;
    }
}

TEST(ShellWords, SplitsAsTheShellDoes)
{
    for (const std::string& text :
         {std::string("'/a b/installer.exe' -uninstall='/a b/it'\\''s.log' -uninstallApp='Kindralis 2'"),
          std::string("\"C:\\u\\installer.exe\" -uninstall=\"C:\\log.txt\" -uninstallApp=\"Other Product\""),
          std::string("  a\\ b  \"x\\\"y\\\\z\\$\"'q'r  "), std::string("mixed'single'\"double\"bare")})
        EXPECT_EQ(SplitShellWords(text), ShellSplit(text)) << text;
}
