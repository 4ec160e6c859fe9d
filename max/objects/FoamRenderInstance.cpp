// The foam as an object of the Glimra renderer: its render instance in
// geometry mode, which hands the renderer's events to the foam's bridge.

#include "max/objects/Foam.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"

GlimraUtils::GlimraRenderInstance* Foam::newRenderInstance(INode* instanceNode, GlimraUtils::GlimraCore* core,
                                                           int renderID)
{
    if (!pblock2 || !pblock2->GetInt(Param::geommode, 0))
        return nullptr;
    glimraInst_->init(this, instanceNode, core, renderID);
    return glimraInst_.get();
}

void Foam::GlimraInst::renderBegin(int32_t t, GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::renderBegin(t, core);
    foam_.OnRenderEvent(CGlimraBridge::kRenderBegin, core);
    foam_.shadeData = &shadeData;
    foam_.renderCore = core;
}

// The core goes with the render: the bridge keeps no pointer to it.
void Foam::GlimraInst::renderEnd(GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::renderEnd(core);
    foam_.OnRenderEvent(CGlimraBridge::kRenderEnd, core);
    foam_.renderCore = nullptr;
}

void Foam::GlimraInst::frameBegin(int32_t t, GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::frameBegin(t, core);
    foam_.OnRenderEvent(CGlimraBridge::kFrameBegin, core);
}

void Foam::GlimraInst::registerGeometry(GlimraUtils::GlimraCore* core)
{
    foam_.OnRenderEvent(CGlimraBridge::kGeometryRegistration, core);
    foam_.shadeData = &shadeData;
}

void Foam::GlimraInst::frameEnd(GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::frameEnd(core);
    foam_.OnRenderEvent(CGlimraBridge::kFrameEnd, core);
}

PluginInterface* Foam::GlimraInst::ShadeData::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kDefaultShadeData)
        return &defaults_;
    return GlimraShadeData::getInterface(id);
}
