/*
 * Answers shading queries for one instance by reading the instance on each call, so changes made
 * through setShadingData show up at once. Interface requests go to the BSDF source, to a member
 * part or to the base list, and shading goes to the shading object or the BSDF path.
 */
#include "standalone/objectmodel/BaseShadeData.h"

namespace GlimraUtils {

PluginInterface* BaseShadeData::getInterface(InterfaceId id)
{
    if (id == InterfaceIds::kBSDF)
        return owner.bsdfSource();
    if (id == InterfaceIds::kDefaultShadeData)
        return &defaultPart;
    if (id == InterfaceIds::kLightList)
        return &lightListPart;
    // Calls the base lookup directly; shadeDataObject.getInterface would lead back here and
    // recurse without end.
    return shadeDataObject.listLookup(id);
}

void BaseShadeData::shade(GlimraContext& context)
{
    if (ShadingObject* shading = owner.shadingObject())
        shading->shade(context);
    else
        BSDFShadeable::shade(context);
}

const char* BaseShadeData::getSourceName()
{
    PluginBase* source = owner.sourcePlugin();
    if (!source || !source->getInterface(InterfaceIds::kGlimraPlugin))
        return nullptr;
    auto* plugin = dynamic_cast<Plugin*>(source);
    return plugin ? plugin->getPluginName() : nullptr;
}

const char* BaseShadeData::getUserAttributeValue(const char* name)
{
    const CharString* value = owner.userAttributes().Find(name);
    return value ? value->ptr() : nullptr;
}

BRDFSampler* BaseShadeData::newBSDF(GlimraContext& context)
{
    // dynamic_cast of a null pointer yields null, so a missing source and one without
    // BSDFInterface both end in a null sampler.
    auto* source = dynamic_cast<BSDFInterface*>(owner.bsdfSource());
    return source ? source->newBSDF(context) : nullptr;
}

void BaseShadeData::releaseBSDF(GlimraContext& context, BRDFSampler* bsdf)
{
    // The source is looked up again, so the instance must keep the same BSDF between newBSDF and
    // this call.
    if (auto* source = dynamic_cast<BSDFInterface*>(owner.bsdfSource()))
        source->releaseBSDF(context, bsdf);
}

int32_t BaseShadeData::DefaultPart::queryShadingObject(void* argument)
{
    ShadingObject* shading = shadeData.owner.shadingObject();
    return shading ? shading->query(argument) : 0;
}

}  // namespace GlimraUtils
