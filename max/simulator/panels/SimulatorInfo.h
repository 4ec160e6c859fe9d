#pragma once

#include <cstdint>
#include <string>

#include "foundation/cache/VisualData.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

// The texts of the simulator's statistics fields. Grids reach 10 000 cells
// per axis, so every count and size here is 64-bit.

// "Required RAM": bytesPerCell per cell, twice as much for an adaptive grid,
// as "%.1f MB" of 10^6 bytes.
std::string RequiredMemoryText(int bytesPerCell, int64_t cells, bool adaptive);

// "Cache File Content:": one line per channel the frame holds, one per
// particle group with its count, and a last one when a run can resume from it.
std::string CacheContentText(const IFluidCore::VisualData& frame);

// The notice shown when the solver asks for its log to be sent in; it names
// the file the log is written to now.
std::string LogNoticeText();
// Where the log notice asks the log to be sent.
extern const char* const kSupportAddress;

// How far a run has come through its range, for the progress bars and the
// time left. start is the time the run started at (a restore starts late).
struct RunProgress {
    // The part of the range done, within 0 .. 1; an empty span counts as done.
    static double Fraction(TimeValue time, TimeValue start, TimeValue end);
    // The time left from the elapsed seconds at fraction done; "-" while
    // nothing is done, as there is no rate yet to estimate from.
    static std::string TimeLeftText(double fraction, double elapsedSeconds);
    // The "Total" bar, 0 .. 100.
    static int TotalPercent(double fraction);
    // The "Frame" bar, 0 .. 100: the way from frameTime to the next frame; at
    // frameTime itself 0 at the range start and 100 after it.
    static int FramePercent(TimeValue time, TimeValue frameTime, TimeValue rangeStart, int ticksPerFrame);
};
