/*
 * Holds what the fluid tools share: picking a simulator node, finding its cached frame, sampling
 * that frame at world positions, and answering the host's descriptor queries. A tool declares its
 * node parameter with NodeRow, calls FindStepFrame once for a time step, and then calls Sample for
 * its points. The StepFrame carries the frame and both transforms between those calls.
 */
#include "max/objects/FluidTool.h"

#include <string>

#include "foundation/cache/GetCachedFrame.h"
#include "max/framework/ISimulatorNode.h"
#include "max/framework/ModuleHandle.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Resources.h"

namespace fluidtool {

namespace {

constexpr Class_ID kSimulatorClassID{0x36CE56E3, 0x293601BD};

struct StringRow {
    int id;
    const wchar_t* text;
};
constexpr StringRow kStrings[] = {
    {kParametersString, L"Parameters"},
    {kAddString, L"Add"},
    {kMultiplyString, L"Multiply"},
    {kBiggestString, L"Biggest"},
    {kAbsoluteString, L"Absolute"},
    {kParticleAgeString, L"Particle age"},
    {kEventDurationString, L"Event duration"},
    {kTemperatureString, L"Temperature/Liquid"},
    {kSmokeString, L"Smoke"},
    {kSpeedString, L"Speed"},
    {kFuelString, L"Fuel"},
};

}  // namespace

// One shared instance is enough because Validate keeps no state; NodeRow stores its address in the
// rows it returns.
SimulatorPick SimulatorPick::instance;

bool SimulatorPick::Validate(PB2Value& value, ReferenceMaker*, ParamID, int)
{
    Object* object = value.n ? value.n->GetObjectRef() : nullptr;
    // An empty pick is accepted, so the parameter can be cleared. A node without an object, or
    // with one of another class, is refused.
    return !value.n || (object && object->ClassID() == kSimulatorClassID);
}

Matrix3 GridMatrix(const GlimraUtils::Transform& transform)
{
    Matrix3 m;
    for (int i = 0; i < 3; ++i) {
        const GlimraUtils::Vector& axis = transform.matrix.axis[i];
        // The axes become rows because points are multiplied as row vectors; the offset then fills
        // the translation row.
        m.SetRow(i, Point3(axis.x, axis.y, axis.z));
    }
    m.SetTrans(Point3(transform.offset.x, transform.offset.y, transform.offset.z));
    return m;
}

int FrameOf(TimeValue t)
{
    // Integer division drops the part of a frame: at 160 ticks per frame, t = 479 gives frame 2.
    return t / Interface::GetTicksPerFrame();
}

// The node is read at tick 0, but its transform and the frame are taken at end. On false, out must
// not be used: it may be untouched or hold a null frame.
bool FindStepFrame(IParamBlock2& block, TimeValue end, StepFrame& out)
{
    INode* node = block.GetINode(kNode, 0);
    auto* simulator = node ? dynamic_cast<ISimulatorNode*>(node->GetObjectRef()) : nullptr;
    std::string prefix;
    if (!simulator || !simulator->CachePathOn(node, prefix))
        return false;
    out.frame = GetCachedFrame(prefix.c_str(), FrameOf(end));
    if (!out.frame)
        return false;
    // The product reads left to right, world to object and then object to grid. With the node at x
    // = 10 and a grid offset of 2, world x = 10 becomes 0 and then 2.
    out.worldToGrid = Inverse(node->GetObjectTM(end)) * GridMatrix(out.frame->gridTransform);
    out.gridToWorld = Inverse(out.worldToGrid);
    return true;
}

// Needs a step that FindStepFrame filled successfully, since the frame is used without a null
// check. Values go to out for count channels starting at first, so out needs room for count
// floats.
bool Sample(const StepFrame& step, const Point3& world, int first, int count, float* out)
{
    const Point3 g = step.worldToGrid.PointTransform(world);
    const float at[3] = {g.x, g.y, g.z};
    return step.frame->SampleTrilinear(at, first, count, out) != 0;
}

ParamDef NodeRow(ParamID id)
{
    ParamDef row{id, L"node", TYPE_INODE, PB2Value()};
    row.declaresDefault = false;
    row.validator = &SimulatorPick::instance;
    row.ui = {-1, ControlType::PickNodeButton, 0, {1091}, L"Kindral node"};
    return row;
}

HICON KeptIcon(HICON& kept, int id)
{
    // The handle is loaded on first use and kept in the caller's variable. A failed load leaves it
    // null, so the next call tries again.
    if (kept == nullptr)
        kept = LoadIconA(GetModuleHandleOfPlugin(), MAKEINTRESOURCEA(id));
    return kept;
}

intptr_t Descriptor::Execute(int command, intptr_t arg1, intptr_t arg2)
{
    switch (command) {
    case kIcons: {
        // Both icons are loaded whatever the arguments, which are addresses passed as integers;
        // zero means the caller does not want that icon. The result is 1 only when both handles
        // exist.
        HICON image = KeptIcon(depotImage_, texts_.depotImage), mask = KeptIcon(depotMask_, texts_.depotMask);
        if (arg1 != 0)
            *reinterpret_cast<HICON*>(arg1) = image;
        if (arg2 != 0)
            *reinterpret_cast<HICON*>(arg2) = mask;
        return image != nullptr && mask != nullptr;
    }
    // Text answers travel as pointers inside the integer result, so the caller must cast them
    // back.
    case kDescription: return reinterpret_cast<intptr_t>(texts_.description);
    case kCategory: return reinterpret_cast<intptr_t>(texts_.category);
    case kBirthAction: return texts_.birthAction;
    case kOperatorBirth: return texts_.operatorBirth;
    default: return 0;
    }
}

const wchar_t* Descriptor::GetRsrcString(intptr_t id)
{
    for (const StringRow& row : kStrings)
        if (row.id == id)
            return row.text;
    // Null tells the caller that the id is not in the table.
    return nullptr;
}

}  // namespace fluidtool
