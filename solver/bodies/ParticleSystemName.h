#pragma once

#include <cstddef>
#include <cstdio>

#include "foundation/cache/IFluidCore.h"

constexpr size_t kParticleSystemNameBytes = 256;

// The name of the system a particle type births into: "Foam", "Splashes",
// or "Particles of" the given name ("Unknown" when null). False, with an
// empty name, for any other type.
inline bool ParticleSystemName(int type, const char* named, char (&out)[kParticleSystemNameBytes])
{
    out[0] = '\0';
    switch (type) {
    case IFluidCore::IParticleSystem::kFoam:
        std::snprintf(out, sizeof out, "Foam");
        return true;
    case IFluidCore::IParticleSystem::kSplashes:
        std::snprintf(out, sizeof out, "Splashes");
        return true;
    case IFluidCore::IParticleSystem::kGeometry:
        std::snprintf(out, sizeof out, "Particles of %s", named != nullptr ? named : "Unknown");
        return true;
    default:
        return false;
    }
}
