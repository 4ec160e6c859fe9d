#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <vector>

#include "shading/EmissiveDownsample.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/MTCalcSelfIllumMap.h"
#include "shading/selfillum/MTDownsampleTransparency.h"
#include "shading/selfillum/SelfIllumPass.h"

using GlimraUtils::Color;
using GlimraUtils::Transform;

namespace {

constexpr float kFourPi = 12.566371f;
constexpr float kLog2E = 1.442695f;

// Fills the fields both down-sampling jobs share and runs one pass.
template <typename DownsampleJob>
void RunDownsample(DownsampleJob& job, VolumeShader& s, float* target, const SelfIllumInput& in)
{
    job.shader = &s;
    job.target = target;
    job.gridSize = &s.gridSize.x;
    job.gizmoTM = in.gizmoTM;
    job.reducedSize = in.size;
    job.invFactor = 1.0f / in.factor;
    job.weight = 1.0f / in.ratio;
    job.Start(-1);
    job.Split(int(s.CellCount()));
    job.Run(0, nullptr);
}

}  // namespace

bool SelfIllumInput::FindSources(VolumeShader& s, float r)
{
    if (!ReduceGrid(s, r))
        return false;
    FindSourceCells(s);
    return true;
}

bool SelfIllumInput::FindSourcesAndExtinction(VolumeShader& s, float r)
{
    if (!ReduceGrid(s, r))
        return false;
    // The set-up pools sample maps through one texture context, so a
    // transparency read from a map is reduced after the sources, not beside.
    const bool mapped = s.Has(VolumeShader::transparencyFromMap) || s.Has(VolumeShader::transparencyModulated);
    std::future<void> extinctionBuilt;
    try {
        if (!mapped)
            extinctionBuilt = std::async(std::launch::async, [this, &s] { BuildExtinction(s); });
    } catch (const std::system_error&) {
        // No thread to spare: the extinction follows the sources.
    }
    FindSourceCells(s);
    if (extinctionBuilt.valid())
        extinctionBuilt.get();
    else
        BuildExtinction(s);
    return true;
}

bool SelfIllumInput::ReduceGrid(VolumeShader& s, float r)
{
    ratio = r;
    factor = std::cbrt(r);
    const float largest = float(std::max({s.gridSize.x, s.gridSize.y, s.gridSize.z}));
    if (!(factor > 0.0f) || !(largest / factor < float(INT32_MAX)))
        return false;
    const IntPoint reduced = ReducedGridSize(s.gridSize, factor);
    const int64_t cells = int64_t(reduced.x) * reduced.y * reduced.z;
    if (reduced.x <= 0 || reduced.y <= 0 || reduced.z <= 0 || cells > INT32_MAX)
        return false;
    size = reduced;
    cellCount = int32_t(cells);
    s.selfIllumCell = factor;
    s.selfIllumSize[0] = size.x;
    s.selfIllumSize[1] = size.y;
    s.selfIllumSize[2] = size.z;
    gizmoTM = CellsToGizmo(s);
    return true;
}

void SelfIllumInput::FindSourceCells(VolumeShader& s)
{
    std::vector<float> emissive(size_t(3) * size_t(cellCount), 0.0f);
    {
        MTDownsampleEmissive job;
        RunDownsample(job, s, emissive.data(), *this);
    }
    sourceCells.SetCount(0);
    sourceColors.SetCount(0);
    // A source radiates its mean emission per cell length times its volume,
    // f^3 cells, alike in every direction, and the sweep measures distances
    // in reduced cells of f cells each: over the isotropic phase's 4 pi,
    // the map holds the light a cell of smoke scatters per unit of its
    // opacity and albedo.
    const float intensityScale = factor / kFourPi;
    int32_t i = 0;
    for (int32_t z = 0; z < size.z; ++z) {
        for (int32_t y = 0; y < size.y; ++y) {
            for (int32_t x = 0; x < size.x; ++x, ++i) {
                const Color c(emissive[size_t(3 * i)], emissive[size_t(3 * i + 1)], emissive[size_t(3 * i + 2)]);
                if (c.r + c.g + c.b > s.selfIllumMinPower) {
                    sourceCells.Append(IntPoint(x, y, z));
                    sourceColors.Append(c * intensityScale);
                }
            }
        }
    }
}

void SelfIllumInput::BuildExtinction(VolumeShader& s)
{
    extinction.assign(size_t(cellCount), 0.0f);
    {
        MTDownsampleTransparency job;
        RunDownsample(job, s, extinction.data(), *this);
    }
    // The down-sampled values are already ln T per full cell: only the
    // reduction and the change of base scale them, never the world size of
    // a cell.
    box = ScaleExtinction(extinction, size, factor * kLog2E, s.skipTransparency);
    BuildRunTables(runs, EmptyCellMap(extinction, size, box), size, box);
}

void SelfIllumInput::Fill(MTCalcSelfIllumMap& job, VolumeShader& s) const
{
    job.cellCount = cellCount;
    job.size = size;
    job.shader = &s;
    for (int a = 0; a < 3; ++a) {
        job.lower[a] = box.lower[a];
        job.upper[a] = box.upper[a];
    }
    job.sourceCells = sourceCells.Data();
    job.sourceColors = sourceColors.Data();
    job.sourceCount = sourceCells.Count();
    job.extinction = extinction.data();
    job.runTables = runs.pointers;
    job.light = s.selfIllumMap.Data();
    // Only "analytic+shadows" darkens a shadow by the analytic curve, whose
    // gain at small depths passes more light than reached the smoke.
    job.colorTableMode = s.noScatter == 3;
    if (job.colorTableMode)
        FillColorTables(job.colorTable, job.colorSlopes, s.diffuseAverage);
}
