/*
 * Spreads the light of one source by sweeping the six directions in turn, all adding into the
 * workspace's light map.
 */
#include "shading/selfillum/SweepKernels.h"

namespace {

template <bool Table>
void PropagateAllDirections(const MTCalcSelfIllumMap& job, SweepWorkspace& ws, const GlimraUtils::Color& colour,
                            const int32_t cell[3])
{
    // The directions share one scratch array but index it differently, so each Propagate clears
    // its rows before the next begins.
    DirectionSweep<0, Table>(job, ws, colour).Propagate(cell);
    DirectionSweep<1, Table>(job, ws, colour).Propagate(cell);
    DirectionSweep<2, Table>(job, ws, colour).Propagate(cell);
    DirectionSweep<3, Table>(job, ws, colour).Propagate(cell);
    DirectionSweep<4, Table>(job, ws, colour).Propagate(cell);
    DirectionSweep<5, Table>(job, ws, colour).Propagate(cell);
}

}  // namespace

void PropagateSelfIllumination(const MTCalcSelfIllumMap& job, SweepWorkspace& ws, const GlimraUtils::Color& colour,
                               const int32_t cell[3])
{
    // The mode is tested once per source; inside the sweeps it is a compile-time constant.
    if (job.colorTableMode)
        PropagateAllDirections<true>(job, ws, colour, cell);
    else
        PropagateAllDirections<false>(job, ws, colour, cell);
}
