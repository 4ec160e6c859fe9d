#pragma once

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraRenderer;

// A plug-in that prepares scene data around the renderer's frames: it is
// connected at render begin, told of each frame's begin before the plug-ins'
// own frame begin and of its end after theirs, and shut down at render end.
class GlimraSceneModifierInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kSceneModifier; }
    const char* getInterfaceName() const override { return "EXT_SCENE_MODIFIER"; }
    virtual void modifierConnect(GlimraRenderer*) {}
    virtual void modifierShutdown(GlimraRenderer*) {}
    virtual void modifierFrameBegin(GlimraRenderer*) {}
    virtual void modifierFrameEnd(GlimraRenderer*) {}
};

// Visited with each parameter a plug-in holds; 0 stops the walk.
class GlimraParameter;
class EnumParamsCallback {
public:
    virtual int onParameter(GlimraParameter* parameter) = 0;

protected:
    ~EnumParamsCallback() = default;
};

}  // namespace GlimraUtils
