#pragma once

#include "foundation/cache/VisualData.h"
#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"
#include "platform/maxsdk/sdk/ParticleFlow.h"

// What the three particle-system tools that read a simulator's cache share:
// the "node" parameter that names the simulator, their descriptors, and the
// cache frame of a step with the transforms between world and cells. They
// read cache files only, never a running simulation; host thread only, as
// the frame cache they share takes no lock.
namespace fluidtool {

constexpr BlockID kBlockID = 4660;
constexpr ParamID kNode = 0;
constexpr Class_ID kOperatorSubClass{0x74F93A02, 0x1EB34000};
constexpr Class_ID kTestSubClass{0x74F93A04, 0x1EB34000};

// The host's questions to an action's descriptor.
enum Command : int { kDescription = 781, kBirthAction = 783, kCategory = 784, kOperatorBirth = 785, kIcons = 787 };

// The tools' string resources: display names and list items.
enum String : int {
    kParametersString = 101,
    kAddString = 201,
    kMultiplyString,
    kBiggestString,
    kAbsoluteString,
    kParticleAgeString,
    kEventDurationString,
    kTemperatureString,
    kSmokeString,
    kSpeedString,
    kFuelString
};

// The cache frame of a step's end time and its transforms. Cell (i, j, k)
// lies at grid coordinates (i, j, k).
struct StepFrame {
    IFluidCore::VisualData* frame = nullptr;
    Matrix3 worldToGrid, gridToWorld;
};

// The frame shown at end on the simulator node of the tool's "node": false
// when that is no simulator's own node or the frame has no file.
bool FindStepFrame(IParamBlock2& block, TimeValue end, StepFrame& out);

// The frame number of a time: whole frames, truncated toward zero.
int FrameOf(TimeValue t);

// Takes only simulators' nodes (or none) into a node parameter.
class SimulatorPick : public PBValidator {
public:
    bool Validate(PB2Value& value, ReferenceMaker*, ParamID, int) override;
    static SimulatorPick instance;
};

// The "node" row: a pick button restricted to simulators.
ParamDef NodeRow(ParamID id = kNode);

// A frame's grid transform (object space to cells) as a host matrix.
Matrix3 GridMatrix(const GlimraUtils::Transform& transform);

// count channels from first at a world position; false, out kept, when
// the channel is not decompressed.
bool Sample(const StepFrame& step, const Point3& world, int first, int count, float* out);

// kept, loaded first from the plug-in's icon resource id; null when the
// module has no such icon.
HICON KeptIcon(HICON& kept, int id);

// A tool's object: a component with one block that also answers its
// action's interfaces.
template <class Action>
class ToolObject : public CBaseComponent, public Action {
public:
    using CBaseComponent::GetInterface;
    void* GetInterface(const Interface_ID& id) override
    {
        if (void* action = Action::GetActionInterface(id))
            return action;
        return CBaseComponent::GetInterface(id);
    }
};

class Descriptor : public ComponentDescriptor {
public:
    struct Texts {
        const wchar_t* description;
        const wchar_t* category;
        bool birthAction;
        bool operatorBirth;
        Class_ID subClass;
        int depotImage, depotMask;  // icon resource ids
    };
    Descriptor(const Identity& identity, const Texts& texts, void* (*make)())
        : ComponentDescriptor(identity, make),
          texts_(texts)
    {
    }
    Class_ID SubClassID() override { return texts_.subClass; }
    // kIcons writes the depot's image and mask through arg1 and arg2
    // (HICON*), loaded on first use and kept, and answers whether both
    // exist.
    intptr_t Execute(int command, intptr_t arg1, intptr_t arg2) override;
    const wchar_t* GetRsrcString(intptr_t id) override;

private:
    Texts texts_;
    HICON depotImage_ = nullptr, depotMask_ = nullptr;
};

}  // namespace fluidtool
