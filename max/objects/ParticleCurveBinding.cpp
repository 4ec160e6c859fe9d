/*
 * Keeps one maker function for the whole process and forwards each request to it, returning null
 * until one is offered.
 */
#include "max/objects/ParticleCurveBinding.h"

namespace {

CurveProcMaker& OfferedMaker()
{
    static CurveProcMaker maker = nullptr;
    return maker;
}

}  // namespace

void OfferCurveProcMaker(CurveProcMaker maker)
{
    OfferedMaker() = maker;
}

ParamMap2UserDlgProc* MakeCurveProc(const std::vector<CurveBinding>& bindings)
{
    return OfferedMaker() ? OfferedMaker()(bindings) : nullptr;
}
