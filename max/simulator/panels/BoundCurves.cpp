/*
 * Makes dialog procedures that tie curve diagrams to parameter tables, and registers their maker
 * with OfferCurveProcMaker as the plug-in loads. Each procedure keeps its own copy of the bindings
 * and applies them in SetupBindings.
 */
#include "max/simulator/panels/BoundCurves.h"

#include "max/objects/ParticleCurveBinding.h"
#include "max/simulator/panels/DGManager.h"

namespace {

// Each diagram shows its table; no selected-point parameters.
class BoundCurves : public DGManager {
public:
    explicit BoundCurves(std::vector<CurveBinding> bindings) : bindings_(std::move(bindings)) {}
    void SetupBindings(IParamMap2*) override
    {
        for (const CurveBinding& b : bindings_)
            SetBinding(b.diagramId, int(b.points), kUnbound);
    }

private:
    std::vector<CurveBinding> bindings_;
};

ParamMap2UserDlgProc* MakeBoundCurves(const std::vector<CurveBinding>& bindings)
{
    return new BoundCurves(bindings);
}

// Initialising this constant is what makes the offer at load time.
const bool offered = (OfferBoundCurves(), true);

}  // namespace

void OfferBoundCurves()
{
    (void)offered;
    OfferCurveProcMaker(&MakeBoundCurves);
}
