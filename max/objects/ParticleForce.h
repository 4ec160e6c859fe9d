#pragma once

#include "max/objects/FluidTool.h"
#include "max/resources/ParticleViewIcons.h"

// Moves the host's particles with the velocity of a simulator's cache frame:
// each step takes every particle's speed part of the way to the fluid's, by
// an influence that is the same per second whatever the step's length, and
// can turn its orientation with the flow's local rotation.
class ParticleForce : public fluidtool::ToolObject<PFSimpleOperator> {
public:
    static constexpr Class_ID kClassID{0x67546346, 0x655D37C3};
    enum Param : ParamID { node = fluidtool::kNode, timesrc = 1, influence = 5, ignore_play_speed = 6, rotate = 8 };
    // The time "influence" is read at; other values read it as kAbsolute.
    enum TimeSource : int { kAbsolute = 2, kParticleAge = 3, kEventDuration = 4 };

    ParticleForce();
    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KindralForce"; }

    const ParticleChannelMask& ChannelsUsed(const Interval& time) const override;
    bool Proceed(IObject* container, PreciseTimeValue startTime, PreciseTimeValue& endTime, Object* system,
                 INode* systemNode) override;
    HICON GetActivePViewIcon() override { return fluidtool::KeptIcon(activeIcon_, kForceActiveIcon); }
    HICON GetInactivePViewIcon() override { return fluidtool::KeptIcon(inactiveIcon_, kForceInactiveIcon); }

    // The part of the way to the target speed a step of dt seconds goes
    // with influence fraction f.
    static float StepShare(float f, double dt);

private:
    HICON activeIcon_ = nullptr, inactiveIcon_ = nullptr;
    struct Channels;
    // The rotation of a step at grid position g whose velocity is v.
    static Quat Turn(const fluidtool::StepFrame& step, const float at[3], const Point3& v, float scale);
};
