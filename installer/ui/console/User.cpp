/*
 * Asks the person at the terminal, writing to out and reading lines from in. Each question repeats
 * until it has a usable answer, and a blank line takes the default where there is one. When the
 * input ends and no default can stand in, inputEnded is set; later questions then give their
 * default or no answer, and the front end stops the run on that flag.
 */
#include "installer/ui/console/User.h"

#include <cstring>

#include "foundation/StrCopyN.h"
#include "installer/engine/util/StringHelpers.h"

namespace {

// With caseSensitive 0 the prefix flag has no effect. With prefix 1 only the answer's own length
// is compared, so "Can" fits "Cancel"; an empty answer would fit everything, so callers must deal
// with it first.
bool Matches(const char* answer, const char* text, int caseSensitive, int prefix)
{
    if (caseSensitive == 0)
        return EqualNoCaseAscii(answer, text);
    if (caseSensitive != 1)
        return false;
    if (prefix == 0)
        return std::strcmp(answer, text) == 0;
    return std::strncmp(answer, text, std::strlen(answer)) == 0;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == 0; }

}  // namespace

// Flushes first, so that a prompt without a newline is visible before the wait. False means
// nothing was read and the buffer is empty; a last line without a newline still counts as read.
bool User::ReadLine(char* buffer, int size)
{
    std::fflush(out);
    if (std::fgets(buffer, size, in) == nullptr) {
        buffer[0] = 0;
        return false;
    }
    const size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n')
        buffer[length - 1] = 0;
    return true;
}

// The message appears once, however many questions follow, but the flag stays set for the rest of
// the run.
void User::InputEndedWithoutAnswer()
{
    if (!inputEnded)
        std::fprintf(out, "\nThe input ended before the question was answered. The %sinstallation can not continue!\n",
                     uninstall ? "un" : "");
    std::fflush(out);
    inputEnded = true;
}

bool User::AskText(const char* prompt, char* buffer, int size, const char* currentValue, const char* defaultValue)
{
    if (buffer == nullptr || size <= 0)
        return false;
    // The current value goes before the default, and an empty one counts as missing.
    const char* kept = !IsEmpty(currentValue) ? currentValue : !IsEmpty(defaultValue) ? defaultValue : nullptr;
    // Once the input has ended nothing is asked: the kept value, or none.
    if (inputEnded && kept == nullptr)
        return false;
    for (;;) {
        std::fprintf(out, "%s", prompt != nullptr ? prompt : "");
        if (kept != nullptr)
            std::fprintf(out, " [%s]:", kept);
        else
            std::fprintf(out, ":");
        const bool read = ReadLine(buffer, size);
        if (buffer[0] != 0)
            return true;
        // Tested before the end of input, so that a kept value answers the question even when
        // nothing more can be read.
        if (kept != nullptr) {
            // The kept value, zero-filled behind.
            std::memset(buffer, 0, static_cast<size_t>(size));
            std::strncpy(buffer, kept, static_cast<size_t>(size - 1));
            return true;
        }
        if (!read) {
            InputEndedWithoutAnswer();
            return false;
        }
        // Nothing typed and nothing to keep: an empty text is no answer.
    }
}

int User::AskTwoWay(const char* prompt, int defaultAnswer, const char* first, const char* second, int caseSensitive,
                    int prefix)
{
    // A default outside 0 and 1 is returned as -1, so callers see a single value for no answer.
    if (inputEnded)
        return defaultAnswer == 0 || defaultAnswer == 1 ? defaultAnswer : -1;
    std::fprintf(out, "%s (", prompt != nullptr ? prompt : "");
    if (defaultAnswer == 0)
        std::fprintf(out, "[%s] or %s", first, second);
    else if (defaultAnswer == 1)
        std::fprintf(out, "%s or [%s]", first, second);
    else
        std::fprintf(out, "%s or %s", first, second);
    std::fprintf(out, "): ");
    for (;;) {
        char answer[128];
        const bool read = ReadLine(answer, sizeof answer);
        if (answer[0] == 0) {
            if (defaultAnswer == 0 || defaultAnswer == 1)
                return defaultAnswer;
            if (!read) {
                InputEndedWithoutAnswer();
                return -1;
            }
            // The question is not printed again after a blank line; the loop simply reads on.
            continue;
        }
        const bool isFirst = Matches(answer, first, caseSensitive, prefix);
        const bool isSecond = Matches(answer, second, caseSensitive, prefix);
        // Exactly one text must fit. An answer that fits neither, or a leading part shared by
        // both, is asked again.
        if (isFirst != isSecond)
            return isFirst ? 0 : 1;
        std::fprintf(out, "Please, answer with %s or %s: ", first, second);
    }
}

// Options are shown from 1 but returned from 0: typing 2 returns 1. Disabled options are listed
// too and refused only when chosen.
int User::AskNumbered(const char* label, int defaultIndex, const InstallerUtils::Table<InstallerUtils::CharString>& options,
                      const unsigned char* enabled)
{
    const int count = options.Count();
    if (count == 0)
        return -1;  // nothing to choose from
    auto isEnabled = [&](int i) { return enabled == nullptr || enabled[i] != 0; };
    // The range is tested before isEnabled, which would otherwise read outside the array. A
    // disabled default is dropped, so a blank line can not choose it.
    if (defaultIndex < 0 || defaultIndex >= count || !isEnabled(defaultIndex))
        defaultIndex = -1;
    if (inputEnded)
        return defaultIndex;
    std::fprintf(out, "%s\n", label != nullptr ? label : "");
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "  %d) %s\n", i + 1, options.At(i)->CStr() != nullptr ? options.At(i)->CStr() : "");
    for (;;) {
        std::fprintf(out, "Enter your choice [1-%d", count);
        if (defaultIndex >= 0)
            std::fprintf(out, ", default is %d", defaultIndex + 1);
        std::fprintf(out, "]: ");
        char answer[16];
        const bool read = ReadLine(answer, sizeof answer);
        if (answer[0] == 0) {
            if (defaultIndex >= 0)
                return defaultIndex;
            if (!read) {
                InputEndedWithoutAnswer();
                return -1;
            }
            continue;
        }
        int n = 0;
        // Only the leading number counts, so "2x" is read as 2. The range test again comes before
        // the look into enabled.
        if (std::sscanf(answer, "%d", &n) == 1 && n >= 1 && n <= count) {
            if (isEnabled(n - 1))
                return n - 1;
            std::fprintf(out, "Choice %d is disabled, choose something else!\n", n);
        } else {
            std::fprintf(out, "Please, answer with a number (1 to %d)\n", count);
        }
    }
}

// What is typed is ignored, and so is the end of input: a pause has no answer to miss, so
// inputEnded is left alone.
void User::ShowText(const char* text)
{
    std::fprintf(out, "%s\nPress Enter to continue...", text != nullptr ? text : "");
    char answer[5];
    ReadLine(answer, sizeof answer);
}

void User::Prompt(const char* text)
{
    std::fprintf(out, "%s", text != nullptr ? text : "");
    char answer[5];
    ReadLine(answer, sizeof answer);
}

// The outcome itself is not printed. After an installation the output is flushed, and reported
// makes a second call do nothing.
void User::ReportResult(bool /*failed*/)
{
    if (uninstall || reported)
        return;
    std::fflush(out);
    reported = 1;
}
