/*
 * Reads the start and stop frames, 0 without a parameter block, and raises the end to the start if
 * lower.
 */
#include <algorithm>

#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"

int CSimulator::GetFrameParams(int* start, int* end)
{
    IParamBlock2* sim = SimPB();
    const int first = sim ? sim->GetInt(simpb::startframe, 0) : 0;
    const int last = sim ? sim->GetInt(simpb::stopframe, 0) : 0;
    *start = first;
    *end = std::max(first, last);
    return first;
}
