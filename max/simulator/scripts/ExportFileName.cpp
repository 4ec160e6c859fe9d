#include "max/simulator/scripts/ExportFileName.h"

#include <algorithm>

namespace {

// One path component from a name the user or the cache chose.
std::string OneComponent(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos)
        std::fill(name.begin(), name.end(), '_');
    return name;
}

// The first run of '#' (from the first to the last '#') as the frame,
// zero-padded to the run's width; digits beyond the run are inserted.
void ExpandNumberPattern(iString& text, int frame)
{
    const int first = text.Find('#');
    if (first < 0)
        return;
    const int width = text.FindLast('#') - first + 1;
    iString number;
    number.Format("%.*d", width, frame);
    for (int k = 0; k < number.Length(); ++k) {
        const int at = first + k;
        if (at < text.Length() && static_cast<const char*>(text)[at] == '#') {
            iString replaced = text.Left(at);
            replaced += number.Substring(k, 1);
            replaced += text.Mid(at + 1);
            text = replaced;
        } else {
            text.Insert(at, static_cast<const char*>(number)[k]);
        }
    }
}

}  // namespace

iString ExpandExportFileName(const char* fileTemplate, const ExportMacros& macros, const char* group, int frame,
                             bool expandFrame)
{
    iString text(fileTemplate);
    text.Replace("$(cachedir)", macros.cacheDir.c_str());
    text.Replace("$(nodename)", OneComponent(macros.nodeName).c_str());
    text.Replace("$(grpname)", OneComponent(group ? group : "").c_str());
    if (!expandFrame)
        return text;
    iString number;
    number.Format("%d", frame);
    text.Replace("$(frame)", number);
    ExpandNumberPattern(text, frame);
    return text;
}
