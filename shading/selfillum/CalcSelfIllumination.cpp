/*
 * Fills a volume shader's self-illumination map. CalcSelfIllumination checks the volume and the
 * ratio, then BuildSelfIllumination finds the source cells, sizes a black map and runs the sweep.
 * The result is 1 only for a cancelled sweep; failures also return 0, so a caller cannot tell them
 * from success by that value.
 */
#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/Log.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/MTCalcSelfIllumMap.h"
#include "shading/selfillum/SelfIllumPass.h"

namespace {

// Ends the shader's progress display however the pass leaves.
struct ProgressScope {
    explicit ProgressScope(VolumeShader& s) : shader(s), callback(s.BeginProgress()) {}
    ~ProgressScope() { shader.EndProgress(); }
    // A copy would end the same progress display twice.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    VolumeShader& shader;
    GlimraUtils::ProgressCallback* callback;
};

int BuildSelfIllumination(VolumeShader& s, float ratio)
{
    SelfIllumInput in;
    if (!in.FindSourcesAndExtinction(s, ratio)) {
        LogPrintf("CalcSelfIllumination: a ratio of %g gives no usable grid, no self-illumination\n", ratio);
        s.selfIllumMap.Free();
        return 0;
    }
    s.SetProgressText(SelfIllumProgressText(in.sourceCells.Count()).c_str());
    ProgressScope progress(s);

    const GlimraUtils::Color black(0.0f, 0.0f, 0.0f);
    s.selfIllumMap.SetCount(0);
    s.selfIllumMap.SetCount(in.cellCount, &black);
    MTCalcSelfIllumMap sweep;
    in.Fill(sweep, s);
    const MTCalcSelfIllumMap::SweepResult result = sweep.Sweep(-1, progress.callback);
    if (result == MTCalcSelfIllumMap::kSwept)
        return 0;
    // Neither remaining outcome leaves a finished map, so it is dropped before the two are told
    // apart.
    s.selfIllumMap.Free();
    if (result == MTCalcSelfIllumMap::kCancelled)
        return 1;
    LogPrintf("CalcSelfIllumination: out of memory for the sweep, no self-illumination\n");
    return 0;
}

}  // namespace

std::string SelfIllumProgressText(int sources)
{
    char text[96];
    // Counts from 500 up are shortened: 500 reads 0.5K, 1500 reads 1.5K and 500000 reads 0.5M.
    if (sources >= 500000)
        std::snprintf(text, sizeof text, "Calculating self-illumination from %.1fM cells", sources / 1000000.0);
    else if (sources >= 500)
        std::snprintf(text, sizeof text, "Calculating self-illumination from %.1fK cells", sources / 1000.0);
    else
        std::snprintf(text, sizeof text, "Calculating self-illumination from %d cells", sources);
    return text;
}

int VolumeShader::CalcSelfIllumination(float ratio)
{
    if (!Has(volumeReady))
        return 0;
    // The negated comparison also refuses NaN, for which ratio > 0 is false; isfinite then refuses
    // infinity.
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) {
        LogPrintf("CalcSelfIllumination: grid ratio %g is not a positive number, no self-illumination\n", ratio);
        selfIllumMap.Free();
        return 0;
    }
    try {
        // If the pass throws, ProgressScope is unwound first, so the display has ended before the
        // handler frees the map.
        return BuildSelfIllumination(*this, ratio);
    } catch (const std::bad_alloc&) {
        LogPrintf("CalcSelfIllumination: out of memory, no self-illumination\n");
        selfIllumMap.Free();
        return 0;
    }
}
