#pragma once

#include <cstdint>
#include <string>

#include "foundation/cache/CacheFileNames.h"

// Enumerators of cache file sequences. Each works on the files of one
// sequence without knowing what a frame holds: the caller builds one on the
// stack, calls Scan or FindFrame, then reads its result fields. Used by one
// thread at a time; listings are snapshots of the folder.
struct KindralEnum {
    // No particular frame wanted; also the "no frame" answer of OnPatternFile.
    static constexpr int32_t kAnyFrame = INT32_MIN;

    // The base enumerator: keeps the file nearest to the wanted frame, or in
    // exact mode only the file of that frame.
    class EnumFiles {
    public:
        EnumFiles(int32_t wantedFrame, bool exact) : wantedFrame(wantedFrame), exact(exact) {}
        virtual ~EnumFiles() = default;

        // Offers OnFile every file prefix_*.ext whose name has no further '_'
        // after the prefix, in the order the folder lists them, after
        // emptying foundName. Returns 1 when the sequence has files (whether
        // or not one was taken), 0 when it has none.
        int Scan(const char* prefix, const char* ext);

        // Resolves the wanted frame in a user pattern: a printf-style
        // placeholder (smoke_%04d.vdb), a file named exactly (smoke.f3d), or
        // a plain prefix whose files are prefix_0012.ext, prefix_00012.ext
        // or prefix_12.ext; a prefix with one lone file prefix.ext takes it
        // for every frame. On success returns 1 with foundName set. With
        // wantedFrame kAnyFrame every listed file goes to OnPatternFile (with
        // a placeholder) or OnFile; returns 1 when any answered a frame.
        int FindFrame(const char* pattern, const char* ext);

        // Called for each file of an enumeration with its path and the
        // extension enumerated. Returns the file's frame number, or
        // kNoFrameNumber when its name carries none.
        virtual int32_t OnFile(const char* path, const char* ext);
        // The frame the pattern reads from the path in the any-frame mode of
        // FindFrame, or kAnyFrame.
        virtual int32_t OnPatternFile(const char* pattern, const char* path);

        std::string foundName;   // empty: none yet
        int32_t foundFrame = 0;  // valid only with a found name
        int32_t wantedFrame;
        bool exact;
    };

    // Moves (or copies) every file of a sequence into the target sequence,
    // keeping frame numbers and dropping leading zeros. A file whose target
    // exists, or that cannot be moved, stays where it is.
    class MoveFiles : public EnumFiles {
    public:
        // Creates the target's folders when the target is not a folder.
        MoveFiles(const char* targetPrefix, bool copy);
        int32_t OnFile(const char* path, const char* ext) override;

        std::string targetPrefix;
        bool copy;
    };

    // Deletes every frame file offered, prefix_N.ext; other names of the
    // prefix (prefix_notes.ext) stay, and so do files it cannot delete.
    // OnFile answers the frame number of a frame file, else kNoFrameNumber.
    class EraseFiles : public EnumFiles {
    public:
        EraseFiles() : EnumFiles(kAnyFrame, true) {}
        int32_t OnFile(const char* path, const char* ext) override;
    };

    // The latest frame not after wantedFrame whose file holds all required
    // channel bits and, with a companion prefix, whose twin file
    // companionPrefix_N.ext exists. The caller sets wantedFrame.
    class StateSearch : public EnumFiles {
    public:
        explicit StateSearch(int32_t requiredBits) : EnumFiles(kAnyFrame, true), requiredBits(requiredBits) {}
        int32_t OnFile(const char* path, const char* ext) override;

        std::string bestName;  // empty: none found
        int32_t bestFrame = kAnyFrame;
        std::string companionPrefix;
        int32_t requiredBits;
    };

    // The largest grid (nx * ny * nz) and the largest frame among the
    // sequence's files that hold the required channel bits.
    class CellsCountSearch : public EnumFiles {
    public:
        CellsCountSearch(const char* prefix, int32_t requiredBits);
        int32_t OnFile(const char* path, const char* ext) override;

        int64_t largestCellCount = 0;
        int32_t largestFrame = kAnyFrame;
        size_t prefixLength;
        int32_t requiredBits;
    };

    // The range of frame numbers of a sequence.
    class MinMaxFrameSearch : public EnumFiles {
    public:
        MinMaxFrameSearch() : EnumFiles(kAnyFrame, true) {}
        int32_t OnFile(const char* path, const char* ext) override;
        int32_t OnPatternFile(const char* pattern, const char* path) override;

        int32_t smallestFrame = INT32_MAX;
        int32_t largestFrame = INT32_MIN;

    private:
        void Include(int32_t frame);
    };
};
