#pragma once

#include <cstdint>

#include "standalone/library/MappedTexture.h"

class KindralFrameData;
namespace CGlimraBridge {
class Bridge;
}

namespace Kindral {

class KindralSimInterface;

// "KindralisTex": one quantity of a simulation's current frame at a point
// mapped into its grid.
class KindralTexPlugin final : public MappedTexture {
public:
    enum Channel : int32_t {
        kEmission = 0,
        kDiffuse = 1,
        kAlpha = 2,
        kVelocity = 3,
        kUvw = 4,
        kTemperature = 5,
        kSmoke = 6,
        kFuel = 7,
    };
    enum Tiling : int32_t { kSingle = 0, kWrapTiling = 1, kMirror = 2 };

    explicit KindralTexPlugin(KindralPluginDesc* descriptor);

    // A cell coordinate c against the grid size s; false where single
    // tiling leaves the grid.
    static bool Tile(int32_t tiling, float& c, float s);
    // 1 - e^x with the fast power of two the opacity has always used; a
    // thin fog just below x = 0 stays at 0 rather than going negative.
    static float OpacityOf(float x);

protected:
    GlimraUtils::AColor ColorAtUVW(const GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& uvw) override;
    void UVWBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override;
    void GetUVW(const GlimraUtils::GlimraContext& context, GlimraUtils::Vector& uvw, GlimraUtils::Vector& derivs,
                bool& valid, bool withDerivs) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

private:
    GlimraUtils::Vector GridPoint(const GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& uvw) const;
    void PrepareChannel();

    CGlimraBridge::Bridge* renderer = nullptr;
    KindralFrameData* frame = nullptr;
    KindralSimInterface* sim = nullptr;
    int32_t channel = kEmission;
    int32_t tiling = kSingle;
    int32_t skipFineDisplacement = 0;
    int32_t upVector = 0;
    int32_t texture2d = 0;
    int32_t autoMap = 0;
    int32_t wrapU = 0, wrapV = 0;
};

}  // namespace Kindral
