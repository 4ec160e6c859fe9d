/*
 * Quotes and splits command texts without running a shell. The splitter makes one pass with a
 * shared index and hands each quoted part to a helper, which appends to the current word and
 * returns where to go on. Parts that touch therefore join: a'b c'd is the one word "ab cd".
 */
#include "installer/engine/util/ShellWords.h"

#include <cstring>

std::string ShellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// Reads a quoted part from just past its opening quote; returns the index
// past its closing quote.
size_t ReadQuoted(std::string_view text, size_t at, char quote, std::string& word)
{
    for (; at < text.size() && text[at] != quote; ++at) {
        // In double quotes the backslash of C:\new stays, because n is not in the set; in \" it is
        // dropped.
        if (quote == '"' && text[at] == '\\' && at + 1 < text.size() && std::strchr("$`\"\\", text[at + 1]))
            ++at;
        word += text[at];
    }
    return at < text.size() ? at + 1 : at;
}

}  // namespace

std::vector<std::string> SplitShellWords(std::string_view text)
{
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at >= text.size())
            return words;
        std::string word;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t') {
            const char c = text[at++];
            if (c == '\'' || c == '"')
                at = ReadQuoted(text, at, c, word);
            else if (c == '\\' && at < text.size())
                word += text[at++];
            else
                word += c;
        }
        // Pushed even when empty, so '' yields an empty word.
        words.push_back(word);
    }
}
