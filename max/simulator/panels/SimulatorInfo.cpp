/*
 * Turns numbers about the grid, the loaded frame and a run's progress into the texts and
 * percentages that the panels show. The text and progress functions work from their arguments
 * alone, apart from the log notice, which asks for the current log path. The two CSimulator
 * methods at the end read the parameters instead and supply cell counts, which UpdateInfo formats
 * for display. Products of cell counts are formed in 64 bits or in double, as they can exceed the
 * range of int.
 */
#include "max/simulator/panels/SimulatorInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "max/framework/FormatThousands.h"
#include "max/framework/SceneHelpers.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"

const char* const kSupportAddress = "support@kindralis.invalid";

std::string RequiredMemoryText(int bytesPerCell, int64_t cells, bool adaptive)
{
    double bytes = double(bytesPerCell) * double(cells);
    // For example 40 bytes for each of 1,000,000 cells is "40.0 MB", and "80.0 MB" when adaptive.
    if (adaptive)
        bytes *= 2.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

std::string CacheContentText(const IFluidCore::VisualData& frame)
{
    // One channel stands for its whole group: red for RGB and the X component for velocity. The
    // order here is the order of the lines shown.
    static const struct {
        int channel;
        const char* line;
    } kChannels[] = {
        {GridChannel::kTemperature, "Liquid/Temperature\r\n"},
        {GridChannel::kSmoke, "Smoke\r\n"},
        {GridChannel::kRed, "RGB\r\n"},
        {GridChannel::kWavelet, "Wavelet\r\n"},
        {GridChannel::kSpeed, "Speed\r\n"},
        {GridChannel::kVelocityX, "Velocity\r\n"},
        {GridChannel::kFuel, "Fuel\r\n"},
    };
    std::string text;
    for (const auto& c : kChannels)
        if (frame.HasChannel(c.channel))
            text += c.line;
    for (int g = 0; g < frame.particleGroups.Count(); ++g) {
        const IFluidCore::VisualData::PGroup& group = frame.particleGroups[g];
        text += std::string(group.name) + "  " + FormatThousands(group.count) + "\r\n";
    }
    if (frame.resumable)
        text += "* Can Restore From Here\r\n";
    return text;
}

std::string LogNoticeText()
{
    std::string text = "The log file contains potentially important information,\nplease send it to ";
    text += kSupportAddress;
    const std::string path = LogFilePath();
    text += path.empty() ? ".\nNo log file could be written." : ".\nThe log file is placed in " + path;
    return text;
}

double RunProgress::Fraction(TimeValue time, TimeValue start, TimeValue end)
{
    // Widened first because the difference of two int times can overflow. This return also keeps
    // the division below from a zero span.
    if (int64_t(end) <= int64_t(start))
        return 1.0;
    const double g = double(int64_t(time) - start) / double(int64_t(end) - start);
    return std::clamp(g, 0.0, 1.0);
}

std::string RunProgress::TimeLeftText(double fraction, double elapsedSeconds)
{
    // Written as a negated comparison so that a NaN fraction also ends here, as does zero, which
    // would divide by zero below.
    if (!(fraction > 0.0) || !std::isfinite(elapsedSeconds))
        return "-";
    char text[64];
    // Assumes the rest runs at the average rate so far: a quarter done in 30 seconds leaves 0.75 *
    // 30 / 0.25 = 90 seconds.
    FormatDuration(text, sizeof text, float((1.0 - fraction) * elapsedSeconds / fraction));
    return text;
}

int RunProgress::TotalPercent(double fraction)
{
    // The cast truncates, so 0.999 shows 99 and the bar reaches 100 only at the end.
    return int(std::clamp(fraction, 0.0, 1.0) * 100.0);
}

int RunProgress::FramePercent(TimeValue time, TimeValue frameTime, TimeValue rangeStart, int ticksPerFrame)
{
    if (time == frameTime)
        return time == rangeStart ? 0 : 100;
    if (ticksPerFrame <= 0)
        return 100;
    // Multiplying before dividing keeps the integer result from dropping to 0: 40 ticks into a
    // frame of 160 gives 4000 / 160 = 25.
    const int64_t percent = (int64_t(time) - frameTime) * 100 / ticksPerFrame;
    return int(std::clamp<int64_t>(percent, 0, 100));
}

int64_t CSimulator::GetGridCellTotal(TimeValue t)
{
    return int64_t(GetGridCellCount(0, t)) * GetGridCellCount(1, t) * GetGridCellCount(2, t);
}

std::optional<int64_t> CSimulator::GetMaxAdaptiveCells(TimeValue t)
{
    IParamBlock2* sim = SimPB();
    // Without an adaptive grid, or with maxexp off, there is no upper bound to report, and
    // UpdateInfo leaves the field empty.
    if (!sim || !sim->GetInt(simpb::adaptive, 0) || !sim->GetInt(simpb::maxexp, 0))
        return std::nullopt;
    int32_t limits[6];
    GetAdaptiveLimits(t, limits);
    int64_t cells = 1;
    // Entries a and a + 3 are the growth allowed at the two ends of one axis: 100 cells with
    // limits of 20 and 30 count as 150.
    for (int a = 0; a < 3; ++a)
        cells *= int64_t(GetGridCellCount(a, t)) + limits[a] + limits[a + 3];
    return cells;
}
