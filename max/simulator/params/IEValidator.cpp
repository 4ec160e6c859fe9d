/*
 * Decides whether a node may enter one of the simulator's node lists: its own node and one already
 * listed are refused, while an empty value or a foreign owner passes.
 */
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"

CSimulator::IEValidator CSimulator::IEValidator::instance;

bool CSimulator::IEValidator::Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int)
{
    INode* node = value.n;
    if (!node)
        return true;
    auto* simulator = dynamic_cast<CSimulator*>(owner);
    if (!simulator)
        return true;
    // The simulator cannot interact with itself.
    if (CSimulator::OfNode(node) == simulator)
        return false;
    IParamBlock2* sim = simulator->SimPB();
    // Only the list being set is searched, so a node may still stand in another one.
    for (int k = 0; sim && k < sim->Count(id); ++k)
        if (sim->GetINode(id, 0, k) == node)
            return false;
    return true;
}
