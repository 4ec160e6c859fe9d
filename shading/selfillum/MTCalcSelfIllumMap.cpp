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
    outOfMemory = false;
    Start(workers);
    Split(sourceCount);
    if (progressCallback)
        progressCallback->SetTotal(sourceCount);
    Run(0, progressCallback);
    if (outOfMemory)
        return kOutOfMemory;
    if (progressCallback && progressCallback->GetAbort())
        return kCancelled;
    AddWorkerMaps();
    return kSwept;
}

void MTCalcSelfIllumMap::Run(Job& job)
{
    SweepWorkspace& ws = static_cast<SweepJob&>(job).workspace;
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

void MTCalcSelfIllumMap::AddWorkerMaps()
{
    std::vector<SweepJob*> byIndex(size_t(threadCount), nullptr);
    for (Job* j = chain; j; j = j->next)
        byIndex[size_t(j->index)] = static_cast<SweepJob*>(j);
    cellsWalked = 0;
    for (SweepJob* j : byIndex) {
        cellsWalked += j->workspace.cellsWalked;
        std::vector<GlimraUtils::Color>& part = j->workspace.light;
        for (int32_t c = 0; c < cellCount; ++c)
            light[c] += part[size_t(c)];
        part = {};
    }
}
