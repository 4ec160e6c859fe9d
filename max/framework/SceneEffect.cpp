/*
 * Finds the first atmospheric effect of the plug-in's class in the scene and, when asked, makes
 * and adds one if none is there.
 */
#include "max/framework/SceneEffect.h"

#include "max/framework/ClassDescriptors.h"
#include "platform/maxsdk/sdk/Interface.h"

Atmospheric* FindSceneEffect(bool create)
{
    Interface* core = GetCOREInterface();
    if (!core)
        return nullptr;
    for (int i = 0; i < core->NumAtmospheric(); ++i)
        if (Atmospheric* effect = core->GetAtmospheric(i); effect && effect->ClassID() == kSceneEffectClassID)
            return effect;
    ClassDesc* descriptor = create ? ClassDescriptorAt(kSceneEffectClassIndex) : nullptr;
    // A created object that is not an Atmospheric gives null here, and nothing is added.
    auto* effect = descriptor ? dynamic_cast<Atmospheric*>(static_cast<Animatable*>(descriptor->Create(0))) : nullptr;
    if (effect)
        core->AddAtmosphere(effect);
    return effect;
}
