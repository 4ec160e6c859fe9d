/*
 * Lets a null node through, rejects a node without an object, and otherwise accepts the object as
 * soon as one of four checks succeeds; it leaves the value itself unchanged.
 */
#include "max/objects/ParticleSystemValidator.h"

#include "max/objects/PFExpander.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

ParticleSystemValidator ParticleSystemValidator::instance;

bool ParticleSystemValidator::Validate(PB2Value& value, ReferenceMaker*, ParamID, int)
{
    if (!value.n)
        return true;
    Object* object = value.n->GetObjectRef();
    if (!object)
        return false;
    return object->IsParticleSystem() || object->ClassID() == PFExpander::kGroupedClassID ||
           object->GetInterface(PARTICLEOBJECTEXT_INTERFACE) != nullptr ||
           object->ClassID() == PFExpander::kProxiedClassID;
}
