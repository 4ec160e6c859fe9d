#include "shading/selfillum/MTCalcSelfIllumMap.h"

#include <new>
#include <vector>

#include "foundation/ProgressCallback.h"
#include "shading/selfillum/SweepWorkspace.h"

// A worker of the sweep with the arrays it owns for the pass.
class MTCalcSelfIllumMap::SweepJob : public MTJobs::Job {
public:
    SweepWorkspace workspace;
};

MTJobs::Job* MTCalcSelfIllumMap::NewJob() { return new SweepJob; }

MTCalcSelfIllumMap::SweepResult MTCalcSelfIllumMap::Sweep(int workers, GlimraUtils::ProgressCallback* progressCallback)
{
    sliceCells = size.x * size.y;
    step[0] = 1;
    step[1] = size.x;
    step[2] = sliceCells;
    double power = 0.0;
    for (int32_t s = 0; s < sourceCount; ++s)
        power += double(sourceColors[s].r) + sourceColors[s].g + sourceColors[s].b;
    sourcePower = float(power);
    outOfMemory = false;
    Start(workers);
    Split(sourceCount);
    if (progressCallback)
        progressCallback->SetTotal(sourceCount);
    Run(kPropagatePass, progressCallback);
    if (outOfMemory)
        return kOutOfMemory;
    if (progressCallback && progressCallback->GetAbort())
        return kCancelled;
    AddWorkerMaps();
    return kSwept;
}

void MTCalcSelfIllumMap::Run(Job& job)
{
    if (job.pass == kPropagatePass)
        Propagate(static_cast<SweepJob&>(job).workspace, job);
    else
        AddWorkerMapsInto(job.first, job.first + job.count);
}

void MTCalcSelfIllumMap::Propagate(SweepWorkspace& ws, const Job& job)
{
    ws.cellsWalked = 0;
    try {
        ws.Allocate(*this);
    } catch (const std::bad_alloc&) {
        ws = SweepWorkspace();
        outOfMemory = true;
        return;
    }
    // Sources are dealt out in turn; the split range is not used.
    for (int32_t s = job.index; s < sourceCount; s += threadCount) {
        const IntPoint& c = sourceCells[s];
        const int32_t cell[3] = {c.x, c.y, c.z};
        PropagateSelfIllumination(*this, ws, sourceColors[s], cell);
        if (job.abort)
            break;
        if (job.index == 0)
            progress = s;
    }
    // The map stays for AddWorkerMaps; the rest is released now.
    ws.scratch = {};
    for (int d = 0; d < 6; ++d) {
        ws.litDepth[d] = {};
        ws.walked[d] = {};
    }
    ws.diagonal = {};
}

// The pool's jobs add the maps, each over its own range of cells; every
// cell still takes the workers' light in worker order.
void MTCalcSelfIllumMap::AddWorkerMaps()
{
    std::vector<SweepJob*> byIndex(size_t(threadCount), nullptr);
    for (Job* j = chain; j; j = j->next)
        byIndex[size_t(j->index)] = static_cast<SweepJob*>(j);
    cellsWalked = 0;
    workerMaps.clear();
    for (SweepJob* j : byIndex) {
        cellsWalked += j->workspace.cellsWalked;
        workerMaps.push_back(j->workspace.light.data());
    }
    Split(cellCount);
    Run(kAddPass, nullptr);
    workerMaps.clear();
    for (SweepJob* j : byIndex)
        j->workspace.light = {};
}

void MTCalcSelfIllumMap::AddWorkerMapsInto(int32_t firstCell, int32_t endCell)
{
    for (const GlimraUtils::Color* part : workerMaps)
        for (int32_t c = firstCell; c < endCell; ++c)
            light[c] += part[c];
}
