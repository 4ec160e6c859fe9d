/*
 * Turns a Shortcut into Desktop Entry text and puts it on disk. WriteShortcutFile has
 * DesktopEntryText build the whole text first, so a kind without an entry fails before the link
 * path is touched. An Exec value passes two layers in a fixed order: QuoteExecArgument quotes each
 * argument, then EscapeValue escapes the joined line as a string value.
 */
#include "platform/win/ShortcutFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win/CommandLine.h"
#include "platform/win/FailureInjector.h"

namespace win {

namespace {

// Escapes of a string value: backslash, line ends, tabs; a leading blank.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A blank at index 0 would be lost as space after the '=', so it alone becomes \s; later
        // blanks stay as they are.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

std::string FileUrl(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned, so that a byte from 0x80 up shifts down to a digit index of 8 to 15, not a
    // negative one.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::strchr("-._~/", c) != nullptr;
        // strchr also finds the null that ends its list, so a zero byte would count as plain
        // without the second test.
        if (plain && c != 0) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

// Cuts only the last extension: "/d/My.App.lnk" gives "My.App". A dot at the front starts no
// extension, so ".lnk" stays whole.
std::string LinkName(const std::string& linkPath)
{
    size_t slash = linkPath.rfind('/');
    std::string name = slash == std::string::npos ? linkPath : linkPath.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

std::string ExecLine(const std::string& program, const std::string& arguments)
{
    std::string exec = QuoteExecArgument(program);
    for (const std::string& argument : SplitArguments(arguments))
        exec += ' ' + QuoteExecArgument(argument);
    return exec;
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument)
{
    std::string doubled;  // '%' starts a field code, so a literal one is doubled
    for (char c : argument)
        doubled += c == '%' ? std::string("%%") : std::string(1, c);
    // An empty argument goes on to be quoted, since bare it would vanish from the line.
    if (!doubled.empty() && doubled.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos)
        return doubled;
    std::string quoted = "\"";
    for (char c : doubled) {
        // These four keep a special meaning inside double quotes. EscapeValue later doubles each
        // backslash added here, so a$b ends up in the file as "a\\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::optional<std::string> DesktopEntryText(const Shortcut& shortcut)
{
    std::string entry = "[Desktop Entry]\n";
    // A Link entry has no place for arguments, so a File that has some must become an Application.
    bool application = shortcut.kind == ShortcutKind::Uninstall ||
                       (shortcut.kind == ShortcutKind::File && !shortcut.arguments.empty());
    if (shortcut.kind != ShortcutKind::File && shortcut.kind != ShortcutKind::Url &&
        shortcut.kind != ShortcutKind::Uninstall)
        return std::nullopt;
    entry += application ? "Type=Application\n" : "Type=Link\n";
    entry += "Name=" + EscapeValue(LinkName(shortcut.linkPath)) + "\n";
    if (!shortcut.description.empty())
        entry += "Comment=" + EscapeValue(shortcut.description) + "\n";
    if (application) {
        entry += "Exec=" + EscapeValue(ExecLine(shortcut.target, shortcut.arguments)) + "\n";
        if (shortcut.kind == ShortcutKind::File && !shortcut.startFolder.empty())
            entry += "Path=" + EscapeValue(shortcut.startFolder) + "\n";
    } else {
        // A Url target is already a URL and goes in as given; encoding it again would spoil its
        // ':' and '%'.
        const std::string url = shortcut.kind == ShortcutKind::Url ? shortcut.target : FileUrl(shortcut.target);
        entry += "URL=" + EscapeValue(url) + "\n";
    }
    return entry;
}

bool WriteShortcutFile(const Shortcut& shortcut, std::string* error)
{
    auto text = DesktopEntryText(shortcut);
    if (!text) {
        *error = "symbolic-link shortcuts are not made on this platform";
        return false;
    }
    if (shortcut.target.empty()) {
        *error = "a shortcut without a target";
        return false;
    }
    // The injected failure is asked for first, so it leaves the path untouched. O_NOFOLLOW makes
    // open fail when the last part of the path is a symbolic link.
    int fd = FailureInjector::ShouldFail(InjectedFailure::Create)
                 ? -1
                 : open(shortcut.linkPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = shortcut.linkPath + ": cannot create";
        return false;
    }
    // A short write counts as a failure too, because the entry would be cut off.
    bool written = !FailureInjector::ShouldFail(InjectedFailure::Write) &&
                   write(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size());
    // close stands first so that it runs even after a failed write; its own failure also means the
    // text may not have landed.
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(shortcut.linkPath.c_str());
        *error = shortcut.linkPath + ": cannot write";
    }
    return written;
}

}  // namespace win
