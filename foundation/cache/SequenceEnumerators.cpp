/*
 * Acts on the files of a frame sequence one path at a time: moving or copying them to another
 * prefix, deleting them, or searching them for a usable frame, a cell count or a frame range. Each
 * handler works from the frame number in the path, and the searches keep their result so far in
 * members, so it is complete only after the last file.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/FopenUtf8.h"
#include "foundation/cache/CacheFileProbe.h"
#include "foundation/cache/FramePattern.h"
#include "foundation/cache/KindralEnum.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// Like a move to another volume: the copy is made, then the source removed.
bool MoveKeepingTarget(const std::string& from, const std::string& to)
{
    if (Exists(to))
        return false;
    // rename replaces an existing target without an error, so the test above has to come first.
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    std::error_code error;
    // Without overwrite_existing the copy fails when the target exists; the source is removed only
    // after a successful copy.
    if (!fs::copy_file(from, to, error))
        return false;
    return unlink(from.c_str()) == 0;
}

bool CopyOverTarget(const std::string& from, const std::string& to)
{
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// Whether the name ends in "_", a frame number and "." + ext, nothing else
// between them (fire_0012.ylk, fire_-3.ylk; not fire_notes.ylk, fire_12b.ylk).
bool IsFrameFileName(const char* path, const char* ext)
{
    const char* p = FindLastUnderscore(path);
    if (p == nullptr || ext == nullptr)
        return false;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // p > digits rejects fire_.ylk, and comparing to the end of the name rejects
    // fire_12.ylk.40.1.tmp.
    return p > digits && *p == '.' && std::strcmp(p + 1, ext) == 0;
}

}  // namespace

KindralEnum::MoveFiles::MoveFiles(const char* target, bool copy)
    : EnumFiles(kAnyFrame, true),
      targetPrefix(WithForwardSlashes(target)),
      copy(copy)
{
    std::error_code error;
    // A prefix that is itself an existing folder already has its parents, so nothing needs
    // creating.
    if (!fs::is_directory(targetPrefix, error))
        CreatePathFolders(targetPrefix.c_str());
}

int32_t KindralEnum::MoveFiles::OnFile(const char* path, const char* ext)
{
    int32_t frame = ParseFrameNumber(path);
    if (frame == kNoFrameNumber)
        return 0;
    std::string target = SequenceFrameName(targetPrefix, frame, ext);
    // a file that cannot be moved stays in the source sequence
    (void)(copy ? CopyOverTarget(path, target) : MoveKeepingTarget(path, target));
    return 0;
}

int32_t KindralEnum::EraseFiles::OnFile(const char* path, const char* ext)
{
    // Only frames go: prefix_notes.ylk beside a sequence is the user's.
    if (!IsFrameFileName(path, ext))
        return kNoFrameNumber;
    // unlink, not remove: a folder that happens to match stays
    (void)unlink(path);
    // The number is returned whether or not the file could be removed.
    return ParseFrameNumber(path);
}

// Keeps the highest frame not above wantedFrame that passes the probe, in whatever order files
// arrive. With 50 wanted and usable files 10, 48, 52, 30, it takes 10, then 48, and skips the
// other two. The number tests run first, so files that cannot win are never opened.
int32_t KindralEnum::StateSearch::OnFile(const char* path, const char* ext)
{
    int32_t frame = ParseFrameNumber(path);
    if (frame == kNoFrameNumber || frame > wantedFrame)
        return 0;
    if (!bestName.empty() && bestFrame >= frame)
        return 0;
    if (!companionPrefix.empty()) {
        // With a companion sequence, a frame counts only if its twin of the same number can be
        // opened.
        FILE* twin =
            FopenUtf8(SequenceFrameName(WithForwardSlashes(companionPrefix.c_str()), frame, ext).c_str(), "rb");
        if (twin == nullptr)
            return 0;
        std::fclose(twin);
    }
    if (ProbeCacheFile(path, requiredBits)) {
        bestName = path;
        bestFrame = frame;
    }
    return 0;
}

KindralEnum::CellsCountSearch::CellsCountSearch(const char* prefix, int32_t requiredBits)
    : EnumFiles(kAnyFrame, true),
      prefixLength(prefix != nullptr ? std::strlen(prefix) : 0),
      requiredBits(requiredBits)
{
}

int32_t KindralEnum::CellsCountSearch::OnFile(const char* path, const char*)
{
    const char* underscore = FindLastUnderscore(path);
    int32_t frame = ParseFrameNumber(path);
    // The last underscore must directly follow the prefix: for a/fire (length 6),
    // a/fire_2_0010.ylk has it at 8 and is skipped as another sequence's file.
    if (underscore == nullptr || size_t(underscore - path) != prefixLength || frame == kNoFrameNumber)
        return 0;
    if (ProbeCacheFile(path, requiredBits, &largestCellCount))
        largestFrame = std::max(largestFrame, frame);
    return 0;
}

int32_t KindralEnum::MinMaxFrameSearch::OnFile(const char* path, const char*)
{
    int32_t frame = ParseFrameNumber(path);
    if (frame != kNoFrameNumber)
        Include(frame);
    return frame;
}

int32_t KindralEnum::MinMaxFrameSearch::OnPatternFile(const char* pattern, const char* path)
{
    if (pattern == nullptr || path == nullptr)
        return kAnyFrame;
    std::optional<FramePattern> placeholder = FramePattern::Find(WithForwardSlashes(pattern));
    std::optional<int32_t> frame = placeholder ? placeholder->Read(path) : std::nullopt;
    // Empty when the pattern has no placeholder or the path does not fit it; the range then stays
    // as it was.
    if (!frame)
        return kAnyFrame;
    Include(*frame);
    return *frame;
}

void KindralEnum::MinMaxFrameSearch::Include(int32_t frame)
{
    smallestFrame = std::min(smallestFrame, frame);
    largestFrame = std::max(largestFrame, frame);
}
