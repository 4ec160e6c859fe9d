#pragma once

#include <optional>
#include <string>

namespace win {

enum class ShortcutKind { Symlink = 1, File = 2, Url = 3, Uninstall = 4 };

// What a shortcut says. For Uninstall, target is the uninstall program and
// arguments its argument text; Windows command texts are split by the
// published argument rules.
struct Shortcut {
    ShortcutKind kind = ShortcutKind::File;
    std::string linkPath;  // the file made, exactly this path
    std::string target;
    std::string description;
    std::string arguments;
    std::string startFolder;
};

// The Desktop Entry that stands for the shortcut: File and URL are
// Type=Link, a File with arguments and Uninstall are Type=Application with
// a quoted Exec (File with its Path); Name is the link's file name without
// its extension, Comment the description. Nothing for a Symlink, which this
// platform cannot make.
std::optional<std::string> DesktopEntryText(const Shortcut& shortcut);

// Writes the entry at the link path (replacing a file there, never following
// a link). False, with the reason, when it cannot.
bool WriteShortcutFile(const Shortcut& shortcut, std::string* error);

// One Exec argument, quoted when it holds a reserved character, before the
// string escaping of the value.
std::string QuoteExecArgument(const std::string& argument);

}  // namespace win
