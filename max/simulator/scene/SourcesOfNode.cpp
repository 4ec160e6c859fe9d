/*
 * Walks the dependents of a node, steps from each parameter block to its owner, and collects the
 * owners that are fuel sources the extender includes.
 */
#include "max/simulator/scene/SourcesOfNode.h"

#include "max/objects/FuelSource.h"
#include "platform/maxsdk/sdk/DependentIterator.h"
#include "platform/maxsdk/sdk/INode.h"

std::vector<CFuelSource*> SourcesOfNode(CSimulator::NodeExtender& extender, INode* node)
{
    std::vector<CFuelSource*> found;
    if (!node)
        return found;
    DependentIterator dependents(node);
    while (ReferenceMaker* maker = dependents.Next()) {
        // Sources are found through the parameter block that refers to the node, so other
        // dependents are passed over.
        if (maker->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID)
            continue;
        ReferenceMaker* owner = static_cast<IParamBlock2*>(maker)->GetOwner();
        if (!owner || !(owner->ClassID() == CFuelSource::kClassID))
            continue;
        auto* source = dynamic_cast<CFuelSource*>(owner);
        if (source && extender.IsSourceIncluded(source))
            found.push_back(source);
    }
    return found;
}
