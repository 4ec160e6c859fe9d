/*
 * Implements a particle source object and steps it frame by frame. RunParticleFlow finds the
 * source behind a node and calls Run, which resolves the listed actions, starts them on a fresh
 * container, then alternates Step and Integrate for each frame and finally releases the actions.
 * The container outlives the run, so the particle queries answer from the state after the last
 * completed or failed step.
 */
#include "platform/maxsdk/host/PFSource.h"

#include <memory>
#include <vector>

#include "foundation/Utf.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleContainer.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleObject.h"

namespace {

using namespace pfchannel;

constexpr Class_ID kPFSourceClassID(0x4B480006, 0);
enum : ParamID { kActions = 0, kAllowance = 1, kMultiplier = 2 };

const ParamBlockDesc2 sourceBlock(0, L"PF Source parameters", nullptr, 0, nullptr,
                                  {{kActions, L"actions", TYPE_INODE_TAB, PB2Value()},
                                   {kAllowance, L"allowance", TYPE_INT, PB2Value::Int(100000), 0, 100000000},
                                   {kMultiplier, L"multiplier", TYPE_FLOAT, PB2Value::Float(100), 0, 100}});

// One entry of the action list with its interfaces looked up once. op or test is null where the
// object does not offer that interface; the pointers are borrowed from the node's object.
struct Action {
    std::string name;
    IPFAction* action;
    IPFOperator* op;
    IPFTest* test;
};

// Several bases make up one object, each possibly at its own address. GetInterface therefore casts
// to the exact base asked for before the pointer becomes void*, since the caller casts it straight
// back to that type.
class PFSource : public SimpleObject2, public ParticleObject, public IParticleObjectExt, public IPFSystem {
public:
    PFSource() { MakeParamBlock(sourceBlock); }
    Class_ID ClassID() override { return kPFSourceClassID; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    void* GetInterface(ULONG id) override { return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(this) : nullptr; }
    void* GetInterface(const Interface_ID& id) override
    {
        if (id == PARTICLEOBJECTEXT_INTERFACE)
            return static_cast<IParticleObjectExt*>(this);
        return id == PFSYSTEM_INTERFACE ? static_cast<IPFSystem*>(this) : nullptr;
    }

    // Zero until the first Run has made a container.
    int NumParticles() override { return particles_ ? particles_->Count() : 0; }
    // None die here.
    int NumParticlesGenerated() override { return NumParticles(); }
    int GetBornAllowance() override { return pblock2->GetInt(kAllowance, 0); }
    // The parameter is a percentage, the result a fraction: 25 is returned as 0.25.
    float GetMultiplier(TimeValue t) override { return pblock2->GetFloat(kMultiplier, t) / 100.0f; }
    int NumParticlesSelected() override { return 0; }
    bool IsParticleSelected(int) override { return false; }
    Point3 ParticlePosition(TimeValue, int i) override { return Value<Point3>(kPosition, i); }
    Point3 ParticleVelocity(TimeValue, int i) override { return Value<Point3>(kSpeed, i); }

    bool Run(INode& node, int first, int last, std::ostream& out, std::string& error);

private:
    // Reads one particle's value from a channel. T must be the type the channel holds, because the
    // interface arrives as an untyped pointer. Before any run, for an index out of range or for a
    // channel the container lacks, the result is T().
    template <class T>
    T Value(ULONG channel, int i)
    {
        auto* read = particles_ && i >= 0 && i < particles_->Count()
                         ? static_cast<IParticleChannelR<T>*>(particles_->GetInterface(Read(channel)))
                         : nullptr;
        return read ? read->GetValue(i) : T();
    }
    bool FindActions(std::vector<Action>& actions, std::string& error);
    // One step of every action active at its end; false with the failing
    // action's name.
    bool Step(INode& node, const std::vector<Action>& actions, PreciseTimeValue start, PreciseTimeValue end,
              int& passed, std::string& failed);
    void Integrate(double ticks);

    // Null before the first run. Each Run that finds its actions valid replaces it, which drops
    // the particles of the run before.
    std::unique_ptr<ParticleContainer> particles_;
};

bool PFSource::FindActions(std::vector<Action>& actions, std::string& error)
{
    for (int i = 0; i < pblock2->Count(kActions); ++i) {
        INode* node = pblock2->GetINode(kActions, 0, i);
        Object* object = node ? node->GetObjectRef() : nullptr;
        auto* action = object ? static_cast<IPFAction*>(object->GetInterface(PFACTION_INTERFACE)) : nullptr;
        const std::string name = node ? WideToUtf8(node->GetName()) : "an empty entry";
        // Covers an empty entry, a node without an object and an object that is no action; the
        // first of these ends the search.
        if (!action) {
            error = name + " is no particle action";
            return false;
        }
        actions.push_back({name, action, static_cast<IPFOperator*>(object->GetInterface(PFOPERATOR_INTERFACE)),
                           static_cast<IPFTest*>(object->GetInterface(PFTEST_INTERFACE))});
    }
    return true;
}

bool PFSource::Step(INode& node, const std::vector<Action>& actions, PreciseTimeValue start, PreciseTimeValue end,
                    int& passed, std::string& failed)
{
    passed = 0;
    for (const Action& a : actions) {
        // Activity is judged at the step's end alone: an action whose interval closes inside the
        // step is skipped for the whole step.
        if (!a.action->ActivityInterval().InInterval(end.tick))
            continue;
        bool done = true;
        // An object that offers both interfaces runs as an operator only, and its test is not
        // called.
        if (a.op) {
            done = a.op->Proceed(particles_.get(), start, end, this, &node);
        } else if (a.test) {
            BitArray result;
            Tab<float> times;
            done = a.test->Proceed(particles_.get(), start, end, this, &node, result, times);
            // Sums over the tests, so a particle that passes two of them counts twice: 4 passing
            // one test and 3 another give 7.
            passed += result.NumberSet();
        }
        if (!done) {
            failed = a.name;
            return false;
        }
    }
    return true;
}

// Speeds are in units per tick.
void PFSource::Integrate(double ticks)
{
    // A channel the container does not have comes back null. Without speed or position the
    // particles stay in place, but they still lose their new mark.
    auto* speed = static_cast<IParticleChannelR<Point3>*>(particles_->GetInterface(Read(kSpeed)));
    auto* position = static_cast<IParticleChannelW<Point3>*>(particles_->GetInterface(Write(kPosition)));
    auto* isNew = static_cast<IParticleChannelW<bool>*>(particles_->GetInterface(Write(kNew)));
    for (int i = 0; i < particles_->Count(); ++i) {
        // A speed of 0.01 over a step of 160 ticks moves a particle by 1.6 units. ParticlePosition
        // ignores its time argument, so the 0 has no effect.
        if (speed && position)
            position->SetValue(i, ParticlePosition(0, i) + speed->GetValue(i) * float(ticks));
        if (isNew)
            isNew->SetValue(i, false);
    }
}

bool PFSource::Run(INode& node, int first, int last, std::ostream& out, std::string& error)
{
    std::vector<Action> actions;
    // Checked before the container is replaced, so a bad action list leaves the particles of an
    // earlier run untouched.
    if (!FindActions(actions, error))
        return false;
    particles_ = std::make_unique<ParticleContainer>();
    bool ok = true;
    for (const Action& a : actions) {
        // Actions start in list order, and the first failure skips both the remaining starts and
        // all frames.
        if (!a.action->Init(particles_.get(), this, &node)) {
            error = a.name + " could not start";
            ok = false;
            break;
        }
    }
    const int ticks = Interface::GetTicksPerFrame();
    const std::string name = WideToUtf8(node.GetName());
    for (int frame = first; ok && frame <= last; ++frame) {
        // A step covers the frame's length up to the frame: at 160 ticks a frame, frame 3 runs
        // from 320 to 480. With last below first no step is made and the run succeeds.
        const PreciseTimeValue start{(frame - 1) * ticks, 0.0f}, end{frame * ticks, 0.0f};
        int passed = 0;
        std::string failed;
        if (!Step(node, actions, start, end, passed, failed)) {
            error = failed + " failed at frame " + std::to_string(frame);
            ok = false;
            break;
        }
        // Follows the actions, so that they see newborn particles still marked as new. Those
        // particles then move by a full step in the frame of their birth.
        Integrate(end.Ticks() - start.Ticks());
        out << "pf " << name << " frame " << frame << ": " << particles_->Count() << " particles, " << passed
            << " passed\n";
    }
    // Reached after a failure too, and covers the whole list, so an action's Release must cope
    // with an Init that failed or was not called.
    for (const Action& a : actions)
        a.action->Release(particles_.get());
    return ok;
}

class PFSourceDescriptorImpl : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The cast by way of SimpleObject2 settles which base the void* points at; whoever receives it
    // has to cast back to Animatable.
    void* Create(int) override { return static_cast<Animatable*>(static_cast<SimpleObject2*>(new PFSource)); }
    const wchar_t* ClassName() override { return L"PF Source"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return kPFSourceClassID; }
    const wchar_t* Category() override { return L"PF Source"; }
    const wchar_t* InternalName() override { return L"PFSource"; }
};

}  // namespace

ClassDesc2* PFSourceDescriptor()
{
    // Built at the first call; later calls return the same pointer.
    static PFSourceDescriptorImpl descriptor;
    return &descriptor;
}

bool RunParticleFlow(INode& node, int first, int last, std::ostream& out, std::string& error)
{
    // A node without an object also gives null here and gets the same error.
    auto* source = dynamic_cast<PFSource*>(node.GetObjectRef());
    if (!source) {
        error = WideToUtf8(node.GetName()) + " is no PF Source";
        return false;
    }
    return source->Run(node, first, last, out, error);
}
