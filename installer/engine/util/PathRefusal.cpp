/*
 * Judges by names alone whether a path may be written or deleted. PathRefusal brings the path to
 * its normal form with NormalPath, then tests it against the root and a simulated machine's
 * folder; FolderValueRefusal puts a variable's name before its answer. An empty string from
 * NormalPath means a climb above the start, while from the two refusals it means no objection.
 */
#include "installer/engine/util/PathRefusal.h"

#include <vector>

#include "installer/engine/util/HostPath.h"
#include "platform/win/SystemRoot.h"

namespace {

bool IsInside(const std::string& path, const std::string& folder)
{
    // The '/' after the prefix keeps /a/bc from counting as inside /a/b. The root needs its own
    // case because it already ends in '/'.
    return path == folder || (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/') ||
           folder == "/";
}

}  // namespace

std::string NormalPath(const char* path)
{
    const std::string host = HostPath(path);
    std::vector<std::string> names;
    for (size_t start = 0; start <= host.size();) {
        size_t end = host.find('/', start);
        if (end == std::string::npos)
            end = host.size();
        const std::string name = host.substr(start, end - start);
        if (name == "..") {
            if (names.empty())
                return "";
            names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string normal = !host.empty() && host[0] == '/' ? "/" : "";
    for (size_t i = 0; i < names.size(); ++i)
        normal += (i > 0 ? "/" : "") + names[i];
    // a/b/.. gives a, and a/.. gives ".", so an empty result is left to mean a climb.
    return normal.empty() ? "." : normal;
}

std::string PathRefusal(const char* path)
{
    std::string host = HostPath(path);
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    if (host.empty())
        return "the path is empty";
    if (host[0] != '/')
        return host + " is not an absolute path";
    const std::string normal = NormalPath(path);
    if (normal.empty())
        return host + " climbs out of the root with ..";
    // /a/.. is caught here too, since the normal form is compared.
    if (normal == "/")
        return host + " is the root folder";
    const win::SystemRoot machine = win::SystemRoot::Current();
    if (machine.IsSimulated()) {
        const std::string root = NormalPath(machine.Folder().c_str());
        if (!IsInside(normal, root))
            return host + " lies outside the machine " + root;
    }
    return "";
}

std::string FolderValueRefusal(const char* name, const char* value)
{
    const std::string host = HostPath(value);
    if (host.find_first_not_of(" \t") == std::string::npos)
        return std::string(name) + " is empty";
    const std::string why = PathRefusal(value);
    return why.empty() ? "" : std::string(name) + ": " + why;
}
