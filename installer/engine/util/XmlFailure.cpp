/*
 * Turns a failed XML parse into a short message with a line number. The file form first has the
 * path checked, then reads the bytes and passes them to the text form; an empty string means
 * success at each stage.
 */
#include "installer/engine/util/XmlFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "installer/engine/util/PXML.h"
#include "installer/engine/util/RegularFile.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

std::string LineOf(const char* text, const char* at)
{
    return "line " + std::to_string(1 + std::count(text, at, '\n'));
}

}  // namespace

std::string XmlTextFailure(const char* text)
{
    PXML document;
    if (document.Parse(text) != 0) {
        // Trailing blank lines would push the number too far: after "<a>\n<b>\n\n" the line named
        // is 2, not 4.
        const char* end = text + std::strlen(text);
        while (end > text && std::strchr(" \t\r\n", end[-1]) != nullptr)
            --end;
        return LineOf(text, end) + ": ends inside an element";
    }
    if (document.Count() > 0)
        return std::string();
    const char* first = text + std::strspn(text, " \t\r\n");
    return LineOf(text, *first != 0 ? first : text) + ": not XML";
}

std::string XmlFileFailure(const char* path)
{
    std::string refusal = RegularFileRefusal(path);
    if (!refusal.empty())
        return refusal;
    long size = 0;
    char* bytes = nullptr;
    // Cleared so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    if (ReadWholeFile(path, &size, &bytes) != 0)
        return errno != 0 ? std::strerror(errno) : "cannot be read";
    std::unique_ptr<char[]> owned(bytes);
    // The buffer has no terminator, and the parser needs one.
    const std::string text(bytes, static_cast<size_t>(size));
    return XmlTextFailure(text.c_str());
}
