#pragma once

#include "render/foam/FoamCore.h"

// The foam shader over its bridge type: foam and splash particles drawn as
// dielectric spheres, cellular walls or soft points. The host's foam object
// derives it from the bridge, the stand-alone library from its renderer;
// both get the same shading. The deriving class supplies SpinLock.
template <class BridgeType>
class FoamShader : public BridgeType, public foam::FoamCore {
public:
    FoamShader() : BridgeType(), foam::FoamCore(static_cast<CGlimraBridge::Bridge&>(*this))
    {
        this->flags |= VolumeShader::identityTransform;
    }

    int IgnoresShadowsOf(CGlimraBridge::Bridge& other, GlimraUtils::GlimraContext&) override
    {
        return foam::FoamCore::IgnoresShadowsOf(other);
    }
};
