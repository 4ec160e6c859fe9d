#pragma once

#include <vector>

#include "platform/maxsdk/sdk/ParamMap2.h"

// The curve manager that ties a rollout's diagrams to the Point3 tables of
// its block lives in the simulator, above the helper objects in the build:
// the simulator offers a maker of its procedures here as it loads.
struct CurveBinding {
    int diagramId;
    ParamID points;
};
using CurveProcMaker = ParamMap2UserDlgProc* (*)(const std::vector<CurveBinding>& bindings);

void OfferCurveProcMaker(CurveProcMaker maker);
// A procedure made per call, freed by its DeleteThis; null while no maker
// was offered.
ParamMap2UserDlgProc* MakeCurveProc(const std::vector<CurveBinding>& bindings);
