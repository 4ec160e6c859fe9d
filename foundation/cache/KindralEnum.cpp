/*
 * Turns a sequence prefix or a user pattern, plus a wanted frame, into the path of a file. Scan
 * lists prefix_*.ext and hands the fitting names to the virtual OnFile, where derived enumerators
 * do their own work. FindFrame first plans a wildcard and candidate names, then matches the
 * listing against them, or passes the listed files to a callback in the any-frame mode. Results
 * stay in the object's fields; a failed FindFrame leaves foundName as it was, whereas Scan empties
 * it first.
 */
#include "foundation/cache/KindralEnum.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "foundation/FileList.h"
#include "foundation/cache/FramePattern.h"

namespace {

// Subtracts in 64 bits, since INT32_MIN and INT32_MAX lie 4294967295 apart, which an int32_t
// cannot hold.
int64_t Distance(int32_t a, int32_t b)
{
    return std::llabs(int64_t(a) - int64_t(b));
}

// Whether path is prefix, then its last '_', then a part without '_': the
// name of one file of the sequence. The prefix is compared too, since the
// wildcard would also take a '*' or '?' in it as any text.
bool IsSequenceFile(const std::string& path, const std::string& prefix)
{
    // For prefix "smoke", smoke_0012.ylk has its last '_' at 5, the prefix length, and passes;
    // smoke_fine_0012.ylk has it at 10 and is refused.
    size_t underscore = path.rfind('_');
    return underscore == prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// As printf's "%.Nd": at least digits digits after the sign.
std::string ZeroPadded(int32_t frame, size_t digits)
{
    // Widened first because INT32_MIN has no positive int32_t counterpart. The sign goes on after
    // padding: -7 with 4 digits gives "-0007".
    std::string number = std::to_string(std::llabs(int64_t(frame)));
    if (number.size() < digits)
        number.insert(0, digits - number.size(), '0');
    return frame < 0 ? "-" + number : number;
}

bool EndsWithExtension(const std::string& pattern, const std::string& ext)
{
    // The length test comes first so that the index of the '.' cannot wrap below zero; a bare
    // ".f3d" does not count as a name.
    if (pattern.size() <= ext.size() + 1 || pattern[pattern.size() - ext.size() - 1] != '.')
        return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        char a = pattern[pattern.size() - ext.size() + i], b = ext[i];
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a) != lower(b))
            return false;
    }
    return true;
}

// What FindFrame lists and which listed names it takes for the wanted frame.
struct FrameSearch {
    std::string wildcard;
    std::vector<std::string> candidates;  // empty in the any-frame mode
    std::optional<FramePattern> placeholder;
};

FrameSearch PlanFrameSearch(const std::string& pattern, const std::string& ext, int32_t wanted)
{
    FrameSearch search;
    bool anyFrame = wanted == KindralEnum::kAnyFrame;
    search.placeholder = FramePattern::Find(pattern);
    if (search.placeholder) {
        std::string extension = ext;
        size_t dot = pattern.rfind('.');
        // An extension written in the pattern wins over ext: smoke_%04d.vdb looks for vdb files
        // even when called with "f3d".
        if (dot != std::string::npos && dot > search.placeholder->Position() + 1)
            extension = pattern.substr(dot + 1);
        search.wildcard = search.placeholder->Head() + "*." + extension;
        if (!anyFrame) {
            std::string name = search.placeholder->Format(wanted);
            // Two names, because the pattern may already end in its extension or may stop at the
            // number.
            search.candidates = {name, name + "." + extension};
        }
    } else if (EndsWithExtension(pattern, ext)) {
        search.wildcard = pattern;
        if (!anyFrame)
            search.candidates = {pattern};
    } else {
        // No '_' before the '*', so that a lone prefix.ext is listed as well as the numbered
        // files.
        search.wildcard = pattern + "*." + ext;
        if (!anyFrame)
            search.candidates = {pattern + "_" + ZeroPadded(wanted, 4) + "." + ext,
                                 pattern + "_" + ZeroPadded(wanted, 5) + "." + ext,
                                 SequenceFrameName(pattern, wanted, ext.c_str())};
    }
    return search;
}

bool IsCandidate(const FrameSearch& search, const std::string& path)
{
    for (const std::string& candidate : search.candidates)
        if (path == candidate)
            return true;
    return false;
}

}  // namespace

int KindralEnum::EnumFiles::Scan(const char* prefix, const char* ext)
{
    foundName.clear();
    if (prefix == nullptr || ext == nullptr)
        return 0;
    std::string sequence = WithForwardSlashes(prefix);
    FileList list;
    if (!list.Scan((sequence + "_*." + ext).c_str()))
        return 0;
    for (int i = 0; i < list.GetCount(); ++i)
        if (IsSequenceFile(list.GetName(i), sequence))
            OnFile(list.GetName(i), ext);
    return 1;
}

int KindralEnum::EnumFiles::FindFrame(const char* pattern, const char* ext)
{
    if (pattern == nullptr || ext == nullptr)
        return 0;
    std::string path = WithForwardSlashes(pattern);
    FrameSearch search = PlanFrameSearch(path, ext, wantedFrame);
    FileList list;
    if (!list.Scan(search.wildcard.c_str()))
        return 0;
    if (wantedFrame == kAnyFrame) {
        bool answered = false;
        // Goes on after the first answer, since a callback that gathers a range has to see all the
        // files.
        for (int i = 0; i < list.GetCount(); ++i) {
            int32_t frame = search.placeholder ? OnPatternFile(path.c_str(), list.GetName(i))
                                               : OnFile(list.GetName(i), ext);
            answered = answered || frame != kAnyFrame;
        }
        return answered ? 1 : 0;
    }
    // an unnumbered lone file serves every frame of its prefix
    std::string loneFile = path + "." + ext;
    // The first match in listing order wins, whatever its place among the candidates. foundFrame
    // is not set here.
    for (int i = 0; i < list.GetCount(); ++i) {
        std::string name = list.GetName(i);
        if (IsCandidate(search, name) || (list.GetCount() == 1 && name == loneFile)) {
            foundName = name;
            return 1;
        }
    }
    return 0;
}

int32_t KindralEnum::EnumFiles::OnFile(const char* path, const char*)
{
    int32_t frame = ParseFrameNumber(path);
    if (frame == kNoFrameNumber)
        return frame;
    // An empty foundName means foundFrame is not yet meaningful, so the first numbered file is
    // taken outright. The strict comparison keeps the earlier of two equally near files: with 10
    // wanted, 8 stays when 12 follows, but 11 replaces it.
    bool accept = exact ? frame == wantedFrame
                        : foundName.empty() || Distance(frame, wantedFrame) < Distance(foundFrame, wantedFrame);
    if (accept) {
        foundFrame = frame;
        foundName = path;
    }
    return frame;
}

int32_t KindralEnum::EnumFiles::OnPatternFile(const char*, const char*)
{
    // The base class reads no frame from a placeholder pattern; an enumerator that wants them
    // overrides this.
    return kAnyFrame;
}
