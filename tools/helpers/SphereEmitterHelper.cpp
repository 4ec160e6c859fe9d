/*
 * Offers the host a sphere emitter helper and runs it as a solver operator, one cell at a time.
 * Prepare reads the parameter block into a snapshot and decides whether the coming pass fills or
 * feeds. Apply then works from that snapshot and phase alone, leaving the block untouched, so a
 * Prepare must precede each pass.
 */
#include "tools/helpers/SphereEmitterHelper.h"

#include <new>

namespace {

ParamDef Ranged(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, float low, float high)
{
    ParamDef def{id, name, type, value, low, high};
    def.declaresRange = true;
    return def;
}

// The scene runner's defaults and ranges.
const SphereEmitter kDefaults;
using P = SphereEmitterHelper;
// Built from kDefaults, so it has to stay below it: objects in one source file are initialised in
// the order they are defined.
const ParamBlockDesc2 block(
    0, L"SphereEmitter PB", nullptr, 0, nullptr,
    {Ranged(P::center, L"center", TYPE_POINT3,
            PB2Value::Point({kDefaults.center.x, kDefaults.center.y, kDefaults.center.z}), -1e6f, 1e6f),
     ParamDef{P::useCenter, L"use_center", TYPE_BOOL, PB2Value::Int(kDefaults.hasCenter ? 1 : 0)},
     Ranged(P::radius, L"radius", TYPE_FLOAT, PB2Value::Float(kDefaults.radius), 0, 4096),
     Ranged(P::temperature, L"temperature", TYPE_FLOAT, PB2Value::Float(kDefaults.temperature), 0, 1e5f),
     Ranged(P::fuel, L"fuel", TYPE_FLOAT, PB2Value::Float(kDefaults.fuel), 0, 1e6f),
     Ranged(P::smoke, L"smoke", TYPE_FLOAT, PB2Value::Float(kDefaults.smoke), 0, 1e6f),
     Ranged(P::rate, L"rate", TYPE_FLOAT, PB2Value::Float(kDefaults.rate), 0, 1e6f)});

// The grid the run started with: what it is now less what it grew by.
IntPoint StartingGrid(const IFluidCore& solver)
{
    // Entries 0 to 2 are the cells added on the low sides of x, y and z, entries 3 to 5 those on
    // the high sides. A grid now 20 wide that grew by 2 and 1 started at 17.
    const int32_t* grown = solver.expansionOffsets;
    return {solver.gridSize.x - grown[0] - grown[3], solver.gridSize.y - grown[1] - grown[4],
            solver.gridSize.z - grown[2] - grown[5]};
}

class Descriptor : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(int) override { return static_cast<Animatable*>(new (std::nothrow) SphereEmitterHelper); }
    const wchar_t* ClassName() override { return L"SphereEmitter"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return SphereEmitterHelper::kClassID; }
    const wchar_t* Category() override { return L"Kindralis Tools"; }
    const wchar_t* InternalName() override { return L"SphereEmitter"; }
};
Descriptor descriptor;

}  // namespace

ClassDesc2* SphereEmitterHelperDesc() { return &descriptor; }

SphereEmitterHelper::SphereEmitterHelper() { MakeParamBlock(block); }

void* SphereEmitterHelper::GetInterface(ULONG id)
{
    // The cast selects the operator base before the pointer turns into void*; passing plain this
    // could hand out the wrong address.
    return id == IFluidCore::OperatorCallback::kInterfaceId ? static_cast<IFluidCore::OperatorCallback*>(this) : nullptr;
}

SphereEmitter SphereEmitterHelper::EmitterAt(TimeValue t)
{
    const Point3 c = pblock2->GetPoint3(center, t);
    SphereEmitter emitter;
    emitter.hasCenter = pblock2->GetInt(useCenter, t) != 0;
    emitter.center = GlimraUtils::Vector(c.x, c.y, c.z);
    emitter.radius = pblock2->GetFloat(radius, t);
    emitter.temperature = pblock2->GetFloat(temperature, t);
    emitter.fuel = pblock2->GetFloat(fuel, t);
    emitter.smoke = pblock2->GetFloat(smoke, t);
    emitter.rate = pblock2->GetFloat(rate, t);
    return emitter;
}

// Runs on the host's thread while the simulation threads wait.
void SphereEmitterHelper::Prepare(double sceneTime)
{
    prepared_ = EmitterAt(TimeValue(sceneTime + 0.5));
    // An equal time counts as later, so two calls at 0 give phase 0 and then 1. Both members must
    // be tested before the lines below update them.
    phase_ = !everPrepared_ || sceneTime < lastTime_ ? 0 : 1;
    everPrepared_ = true;
    lastTime_ = sceneTime;
}

void SphereEmitterHelper::Apply(const float cellPosition[3], int, const GlimraUtils::Transform&,
                                const GlimraUtils::Transform&, IFluidCore* solver, int)
{
    // A copy, since PlaceEmitter may write the centre: the snapshot stays as prepared for the
    // other cells.
    SphereEmitter emitter = prepared_;
    // The centre is placed in the starting grid because FeedCell adds the low-side growth itself.
    // With 17 cells grown by 2 below, it is 8.5 here and 10.5 in the grid.
    PlaceEmitter(emitter, StartingGrid(*solver));
    // At the default rate of 30 a step of 0.01 s restores 0.3 of the shortfall; a fill takes all
    // of it.
    const float share = phase_ == 0 ? 1.0f : RestoredShare(emitter, solver->dt);
    const IntPoint at{int(cellPosition[0]), int(cellPosition[1]), int(cellPosition[2])};
    FeedCell(*solver, emitter, at, share);
}
