#pragma once

#include <vector>

#include "max/objects/FluidTool.h"
#include "max/resources/ParticleViewIcons.h"

// Births particles of the host's particle system in the cells of a
// simulator's cache frame where the fluid makes them likely: each enabled
// response curve maps a channel's cell value to a weight, the weights
// combine into a per-cell probability of one birth per step.
class ParticleBirth : public fluidtool::ToolObject<PFSimpleOperator> {
public:
    static constexpr Class_ID kClassID{0x1F1B67F7, 0x3EBA32D8};
    enum Param : ParamID {
        node = fluidtool::kNode,
        rate = 1,
        seed = 2,
        combine = 3,
        start = 10,
        stop = 11,
        use_t = 100,
        td = 101,
        use_s = 102,
        sd = 103,
        use_v = 104,
        vd = 105,
        use_f = 106,
        fd = 107
    };
    enum Combine : int { kAdd = 0, kMultiply = 1, kBiggest = 2 };
    static constexpr int kTableSize = 1024;

    // The curve's default: a bump of weight 1 at half of base, 0 at 0.4
    // and 0.6 of base, nine points at time 0.
    static void SetDefaultCurve(IParamBlock2& block, ParamID curve, float base);

    // The rollout's procedure: the simulator's curve manager ties each
    // diagram to its curve; a Reset button sets its curve back to the
    // default and redraws the diagram.
    class Proc;

    ParticleBirth();
    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KindralBirth"; }

    bool Init(IObject* container, Object* system, INode* systemNode) override;
    bool Release(IObject* container) override;
    const ParticleChannelMask& ChannelsUsed(const Interval& time) const override;
    // "start" to "stop", in ticks.
    Interval ActivityInterval() const override;
    int GetRand() override { return pblock2->GetInt(seed, 0); }
    void SetRand(int value) override { pblock2->SetValue(seed, 0, value); }
    bool Proceed(IObject* container, PreciseTimeValue startTime, PreciseTimeValue& endTime, Object* system,
                 INode* systemNode) override;
    HICON GetActivePViewIcon() override { return fluidtool::KeptIcon(activeIcon_, kBirthActiveIcon); }
    HICON GetInactivePViewIcon() override { return fluidtool::KeptIcon(inactiveIcon_, kBirthInactiveIcon); }

private:
    HICON activeIcon_ = nullptr, inactiveIcon_ = nullptr;
    // A curve's weights over its x range.
    struct Table {
        int channel;
        float xmin;
        float scale;  // table entries per unit of x; 0 for a constant curve
        std::vector<float> weights;
        float Weight(float value) const;
    };
    std::vector<Table> BuildTables(const IFluidCore::VisualData& frame, TimeValue t) const;
    // The grid-to-world positions of this step's births.
    std::vector<Point3> DrawBirths(const fluidtool::StepFrame& step, const std::vector<Table>& tables, float rate,
                                   RandGenerator& random) const;

    RandObjLinker randomLinker_;
};
