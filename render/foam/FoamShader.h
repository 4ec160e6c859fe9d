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

    int MarchShade(CGlimraBridge::RayData& rd, VolumeShader::Illuminator* illum, float time, int first) override
    {
        if (settings.mode == foam::RenderMode::Fog || !illum)
            return BridgeType::MarchShade(rd, illum, time, first);
        return MarchFoam(rd, static_cast<CGlimraBridge::Illuminator&>(*illum), time, first);
    }

    // Transparency-only rays take the shade march, through this class's
    // override or a deriving class's.
    int MarchOpacity(CGlimraBridge::RayData& rd, VolumeShader::Illuminator& illum, float time, int first) override
    {
        if (settings.mode == foam::RenderMode::Fog)
            return BridgeType::MarchOpacity(rd, illum, time, first);
        return this->MarchShade(rd, &illum, time, first);
    }

    int IgnoresShadowsOf(CGlimraBridge::Bridge& other, GlimraUtils::GlimraContext&) override
    {
        return foam::FoamCore::IgnoresShadowsOf(other);
    }
};
