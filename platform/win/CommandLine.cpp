/*
 * Splits a command text by passing one index along: each reader starts at it and returns where it
 * stopped. The program is read by a simpler rule of its own, and what follows goes through the
 * argument loop, which a text without a program enters directly. Placeholders are filled in the
 * finished list, so blanks or quotes in the value make no new arguments.
 */
#include "platform/win/CommandLine.h"

namespace win {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view text, size_t i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i;
}

size_t ReadProgram(std::string_view text, size_t i, std::string* program)
{
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsBlank(text[i])); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else
            *program += text[i];
    }
    return i;
}

size_t ReadArgument(std::string_view text, size_t i, std::string* argument)
{
    bool quoted = false;
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
        size_t backslashes = 0;
        while (i < text.size() && text[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i < text.size() && text[i] == '"') {
            // Three backslashes before a quote: 3 / 2 keeps one, and the odd one makes the quote
            // literal. With two, one is kept and the quote opens or closes a group.
            argument->append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                *argument += '"';
                ++i;
            } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                *argument += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        argument->append(backslashes, '\\');
        // After backslashes nothing is taken here, so the loop condition first checks whether a
        // blank ends the argument.
        if (backslashes == 0 && i < text.size() && (quoted || !IsBlank(text[i])))
            *argument += text[i++];
    }
    return i;
}

void AppendArguments(std::string_view text, size_t i, std::vector<std::string>* argv)
{
    // Each pass starts on a non-blank, so the index moves on. A bare "" still adds an empty
    // argument.
    while ((i = SkipBlanks(text, i)) < text.size()) {
        std::string argument;
        i = ReadArgument(text, i, &argument);
        argv->push_back(std::move(argument));
    }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text)
{
    std::vector<std::string> argv;
    size_t i = SkipBlanks(text, 0);
    if (i == text.size())
        return argv;
    std::string program;
    i = ReadProgram(text, i, &program);
    argv.push_back(std::move(program));
    AppendArguments(text, i, &argv);
    return argv;
}

std::vector<std::string> SplitArguments(std::string_view text)
{
    std::vector<std::string> argv;
    AppendArguments(text, 0, &argv);
    return argv;
}

void FillPlaceholder(std::vector<std::string>* argv, const std::string& value)
{
    for (size_t i = 1; i < argv->size(); ++i) {
        size_t at = (*argv)[i].find("%1");
        if (at != std::string::npos) {
            (*argv)[i].replace(at, 2, value);
            return;
        }
    }
    argv->push_back(value);
}

}  // namespace win
