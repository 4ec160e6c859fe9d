// The solver's particle systems by name: the first request with creation
// makes the system, later ones find it.
#include <cstring>

#include "solver/FluidCore.h"
#include "foundation/cache/SolverFlags.h"
#include "solver/particles/Foam.h"
#include "solver/particles/GeomParticles.h"
#include "solver/particles/Splashes.h"

int CFluidCore::GetParticleSystemCount()
{
    return particleSystems.Count();
}

IFluidCore::IParticleSystem* CFluidCore::GetParticleSystem(int index)
{
    return particleSystems[index];
}

IFluidCore::IParticleSystem* CFluidCore::FindParticleSystem(const char* name, bool create)
{
    if (name == nullptr)
        return nullptr;
    // Searched as it would be stored: a name past 255 characters is kept
    // cut, and must find that system rather than make one per request.
    char stored[GeomParticles::kNameBytes] = {};
    std::strncpy(stored, name, sizeof stored - 1);
    for (int i = 0; i < particleSystems.Count(); ++i)
        if (std::strcmp(particleSystems[i]->GetName(), stored) == 0)
            return particleSystems[i];
    if (!create)
        return nullptr;
    // The foam and splash systems exist only while their mode flags ask for
    // them.
    IParticleSystem* system = nullptr;
    if (std::strcmp(stored, "Foam") == 0) {
        if (!modeFlags.Test(ModeFlag::kFoamWanted))
            return nullptr;
        system = new Foam(*this);
    } else if (std::strcmp(stored, "Splashes") == 0) {
        if (!modeFlags.Test(ModeFlag::kSplashesWanted))
            return nullptr;
        system = new Splashes(*this);
    } else {
        system = new GeomParticles(*this, stored);
    }
    particleSystems.Append(system);
    return system;
}
