// What the engine does not do yet, in one place.
//
// Operations whose stages are not built: each below reports failure (or does
// nothing) so the solver links and a run ends at once; each definition leaves
// this file when its stage arrives.
#include "solver/FluidCore.h"

#include "foundation/Log.h"

int CFluidCore::ProbePoint(const GlimraUtils::Vector&, SourceSample&, bool)
{
    return 0;
}
