#pragma once

#include "platform/maxsdk/sdk/ParamBlock2.h"

// Takes into a "system" parameter only what particles can be read from: no
// node, or a node whose object is a particle system, a Particle Flow
// source, answers the particle-object extension, or is a proxied particle
// source. The foam object's "system" and the particle map's share the one
// instance.
class ParticleSystemValidator : public PBValidator {
public:
    bool Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex) override;

    static ParticleSystemValidator instance;
};
