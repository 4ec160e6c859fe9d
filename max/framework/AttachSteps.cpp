#include "max/framework/AttachSteps.h"

#include <vector>

namespace {

// Filled during static initialisation, so made on first use.
std::vector<AttachStep>& Steps()
{
    static std::vector<AttachStep> steps;
    return steps;
}

}  // namespace

void OfferAttachStep(AttachStep step)
{
    if (step != nullptr)
        Steps().push_back(step);
}

void RunAttachSteps(HINSTANCE module)
{
    for (AttachStep step : Steps())
        step(module);
}
