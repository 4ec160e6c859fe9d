#pragma once

#include "max/objects/FluidTool.h"
#include "max/resources/ParticleViewIcons.h"

// Sends the host's particles on when a channel of a simulator's cache frame,
// sampled at each particle, passes a level: above it, or at or below it when
// inverted. A variation gives each particle an offset of its own, drawn once
// and kept in a channel of the test's.
class ParticleTest : public fluidtool::ToolObject<PFSimpleTest> {
public:
    static constexpr Class_ID kClassID{0x6316030C, 0x779A6C50};
    enum Param : ParamID { node = fluidtool::kNode, srcchannel = 1, level = 2, invert = 3, VAR = 4 };
    static constexpr int kSeed = 125;
    static constexpr Interface_ID kVariationRead{0x2BDB0FD9, 0x3D807000};
    static constexpr Interface_ID kVariationWrite{0x2BDB0FD9, 0x3D807001};

    ParticleTest();
    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KindralTest"; }

    bool Init(IObject* container, Object* system, INode* systemNode) override;
    bool Release(IObject* container) override;
    const ParticleChannelMask& ChannelsUsed(const Interval& time) const override;
    int GetRand() override { return kSeed; }
    bool Proceed(IObject* container, PreciseTimeValue startTime, PreciseTimeValue& endTime, Object* system,
                 INode* systemNode, BitArray& result, Tab<float>& times) override;
    HICON GetActivePViewIcon() override { return fluidtool::KeptIcon(activeIcon_, kTestActiveIcon); }
    HICON GetTruePViewIcon() override { return fluidtool::KeptIcon(trueIcon_, kTestTrueIcon); }
    HICON GetFalsePViewIcon() override { return fluidtool::KeptIcon(falseIcon_, kTestFalseIcon); }

private:
    HICON activeIcon_ = nullptr, trueIcon_ = nullptr, falseIcon_ = nullptr;
    bool Run(IObject& container, TimeValue end, BitArray& result, Tab<float>& times);

    RandObjLinker randomLinker_;
};
