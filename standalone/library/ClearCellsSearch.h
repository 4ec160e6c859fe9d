#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "shading/ClearCells.h"

namespace Kindral {

// The clear cells of a volume, searched on a thread of their own beside the
// rest of a frame's set-up. The search reads only what it holds: Start
// copies the transparency channel and the opacity table, so whoever owns
// them may free or change them at any time, in any order of the frame's
// events. A new Start, Finish, Drop and the destructor join the thread.
// One thread drives a search.
//
// One search runs aside at a time in the process: the set-ups of a scene of
// many volumes then hold one copy of a channel at most, and the others
// search in place as before.
class ClearCellsSearch {
public:
    ClearCellsSearch() = default;
    ClearCellsSearch(const ClearCellsSearch&) = delete;
    ClearCellsSearch& operator=(const ClearCellsSearch&) = delete;
    ~ClearCellsSearch() { Drop(); }

    // Drops the search still running, then starts one of input. False, with
    // nothing running, when another search runs aside or the copy or the
    // thread could not be had: the caller then searches in place.
    bool Start(const ClearCellsInput& input);
    // Waits for the search and swaps its reach into reach. Returns the
    // channel it was started with (for identity only, never read), or null,
    // reach untouched, without a search or when memory ran out.
    const float* Finish(std::vector<uint8_t>& reach);
    // Waits for the search still running and forgets it.
    void Drop();

private:
    void Run();

    std::thread thread;
    ClearCellsInput input;  // points into the copies
    std::vector<float> transparency;
    std::vector<float> opacityTable;
    const float* channel = nullptr;
    std::vector<uint8_t> reach;
    bool found = false;
};

}  // namespace Kindral
