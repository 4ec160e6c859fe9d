/*
 * Holds a small scene for the sweep tests and wires it into a job. Callers set extinction,
 * sources, box and mode first; Prepare then copies the scalar settings and gives the job pointers
 * into the fixture's vectors. The fixture must therefore outlive the job, and adding sources or
 * resizing a vector afterwards calls for another Prepare. Sweep does the whole round with a job of
 * its own.
 */
#pragma once

#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/MTCalcSelfIllumMap.h"
#include "shading/selfillum/SelfIllumTables.h"

namespace selfillumtest {

// A reduced grid with its extinction (log2 per cell), sources and active
// box (the whole grid unless a test narrows it), ready to sweep.
struct SweepFixture {
    // The light array takes its length from extinction, so extinction has to stay declared before
    // it. Box bounds are inclusive: a side of 8 gives 0 to 7.
    explicit SweepFixture(const IntPoint& n)
        : size(n), extinction(size_t(n.x) * n.y * n.z, 0.0f), light(extinction.size(), Black())
    {
        for (int a = 0; a < 3; ++a) {
            box.lower[a] = 0;
            box.upper[a] = n[a] - 1;
        }
        shader.stopTransparency = 1e-4f;
    }

    static GlimraUtils::Color Black() { return GlimraUtils::Color(0.0f, 0.0f, 0.0f); }
    // x runs fastest, then y, then z, matching the job's steps: in a 4 x 5 x 6 grid (1, 2, 3) is 1
    // + 4 * (2 + 5 * 3) = 69.
    int32_t Index(int32_t x, int32_t y, int32_t z) const { return x + size.x * (y + size.y * z); }
    int32_t Index(const IntPoint& c) const { return Index(c.x, c.y, c.z); }
    void Fill(float e)
    {
        for (float& v : extinction)
            v = e;
    }
    void AddSource(const IntPoint& c, const GlimraUtils::Color& colour)
    {
        cells.push_back(c);
        colours.push_back(colour);
    }

    // The job over the fixture, with its run tables (all zero when
    // withRuns is false) and derived strides.
    void Prepare(MTCalcSelfIllumMap& job, bool withRuns)
    {
        if (withRuns) {
            BuildRunTables(runs, EmptyCellMap(extinction, size, box), size, box);
        } else {
            // Zero words mean no runs, so the job still gets six full tables but nothing is
            // skipped.
            for (int d = 0; d < 6; ++d) {
                runs.table[d].assign(extinction.size(), 0);
                runs.pointers[d] = runs.table[d].data();
            }
        }
        job.cellCount = int32_t(extinction.size());
        job.size = size;
        job.sliceCells = size.x * size.y;
        job.step[0] = 1;
        job.step[1] = size.x;
        job.step[2] = size.x * size.y;
        job.shader = &shader;
        for (int a = 0; a < 3; ++a) {
            job.lower[a] = box.lower[a];
            job.upper[a] = box.upper[a];
        }
        job.sourceCells = cells.data();
        job.sourceColors = colours.data();
        job.sourceCount = int32_t(cells.size());
        job.extinction = extinction.data();
        job.runTables = runs.pointers;
        job.light = light.data();
        job.colorTableMode = colorTableMode;
        if (colorTableMode)
            FillColorTables(job.colorTable, job.colorSlopes, albedo);
    }

    // The map of a whole sweep.
    std::vector<GlimraUtils::Color> Sweep(int workers, bool withRuns = true)
    {
        // Clearing comes before Prepare, which takes the array's address, and keeps light of an
        // earlier sweep out of this map.
        light.assign(extinction.size(), Black());
        MTCalcSelfIllumMap job;
        Prepare(job, withRuns);
        job.Sweep(workers, nullptr);
        return light;
    }

    IntPoint size;
    std::vector<float> extinction;
    std::vector<GlimraUtils::Color> light;
    std::vector<IntPoint> cells;
    std::vector<GlimraUtils::Color> colours;
    ActiveBox box;
    RunTables runs;
    VolumeShader shader;
    bool colorTableMode = false;
    GlimraUtils::Color albedo{0.0f, 0.0f, 0.0f};
};

}  // namespace selfillumtest
