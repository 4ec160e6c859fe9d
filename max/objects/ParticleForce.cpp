/*
 * Pulls particle speeds toward a cached fluid velocity field and, when asked, turns the particles
 * with the curl of that field. Proceed drives each step: it finds the cache frame for the step's
 * end, has Channels fetch the particle channels, then samples the velocity at each particle.
 * StepShare converts the influence into the part of the speed gap to close, while Turn builds the
 * rotation from the same velocity sample. Proceed uses pblock2 unchecked, so it relies on the
 * block the constructor sets up.
 */
#include "max/objects/ParticleForce.h"

#include <cmath>
#include <new>
#include <type_traits>

#include "max/framework/RangedParam.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

using P = ParticleForce::Param;

// First of three neighbouring channels, 4, 5 and 6, which are sampled together as one vector.
constexpr int kVelocityX = 4;
// The simulated seconds of a frame when the play speed is ignored.
constexpr float kPlainFrameSeconds = 0.03333f;

// The factory goes through Animatable* before void*, so the pointer may only be cast back as
// Animatable*. With the nothrow new, running out of memory gives null instead of an exception.
fluidtool::Descriptor
    descriptor({false, L"Kindralis Force", L"KindralForce", HELPER_CLASS_ID, ParticleForce::kClassID},
               {L"Involve the particles in the fluid's motion using the Velocity channel.", L"Operator", false, false,
                fluidtool::kOperatorSubClass, kForceDepotImage, kForceDepotMask},
               [] { return static_cast<void*>(static_cast<Animatable*>(new (std::nothrow) ParticleForce)); });
// Registers the descriptor during static initialisation; the comma expression merely gives the
// call a variable to initialise. It must stay below the descriptor, as objects in one source file
// are initialised from top to bottom.
const bool listed = (ReplaceClassDescriptor(4, &descriptor), true);

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, ParamUIDesc ui)
{
    ParamDef def{id, name, type, std::move(value)};
    def.ui = std::move(ui);
    def.localNameId = fluidtool::kParametersString;
    return def;
}

std::vector<ParamDef> Rows()
{
    ParamDef source = Ranged(Def(P::timesrc, L"timesrc", TYPE_INT, PB2Value::Int(ParticleForce::kAbsolute),
                                 {-1, ControlType::IntListBox, 0, {1095}, L"Time source"}),
                             2, 4);
    // These values and the item strings below pair up by position, so a new time source has to be
    // added to both lists and to the range above.
    source.values = {ParticleForce::kAbsolute, ParticleForce::kParticleAge, ParticleForce::kEventDuration};
    source.ui.itemIds = {fluidtool::kAbsoluteString, fluidtool::kParticleAgeString, fluidtool::kEventDurationString};
    ParamDef influenceRow = Ranged(Def(P::influence, L"influence", TYPE_FLOAT, PB2Value::Float(100.0f),
                                       {-1, ControlType::Spinner, EDITTYPE_FLOAT, {1092, 1093}, L"Influence"}),
                                   0, 100);
    // Proceed may read this row at a particle's age or event time, which only makes a difference
    // if the value can be animated.
    influenceRow.flags = P_ANIMATABLE;
    influenceRow.localNameId = 0;
    ParamDef nodeRow = fluidtool::NodeRow();
    nodeRow.localNameId = fluidtool::kParametersString;
    return {
        nodeRow,
        source,
        influenceRow,
        Def(P::ignore_play_speed, L"ignore_play_speed", TYPE_BOOL, PB2Value::Int(0),
            {-1, ControlType::CheckBox, 0, {1080}, L"Ignore time scale"}),
        Def(P::rotate, L"rotate", TYPE_BOOL, PB2Value::Int(1),
            {-1, ControlType::CheckBox, 0, {1081}, L"Affect orientation"}),
    };
}

const ParamBlockDesc2 block(fluidtool::kBlockID, L"particle force desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI,
                            0, {{0, 114, fluidtool::kParametersString}}, Rows());

const ParticleChannelMask channelMask(75, 128);

Point3 ToPoint(const float v[3])
{
    return Point3(v[0], v[1], v[2]);
}

}  // namespace

// The interfaces of one step; the optional ones are null when not in use.
struct ParticleForce::Channels {
    IParticleChannelR<Point3>* speedR = nullptr;
    IParticleChannelW<Point3>* speedW = nullptr;
    IParticleChannelR<Point3>* position = nullptr;
    IParticleChannelR<PreciseTimeValue>* time = nullptr;
    IParticleChannelR<bool>* isNew = nullptr;
    IParticleChannelR<PreciseTimeValue>* birth = nullptr;
    IParticleChannelR<Quat>* orientationR = nullptr;
    IParticleChannelW<Quat>* orientationW = nullptr;
    IParticleChannelR<PreciseTimeValue>* eventStartR = nullptr;
    IParticleChannelW<PreciseTimeValue>* eventStartW = nullptr;
    // Filled by EnsureInterface. Together with isNew they tell Proceed that a particle has no
    // earlier value in the channel to read.
    bool initSpeed = false, initOrientation = false, initEventStart = false;

    // False when a channel the step needs is missing.
    bool Get(IObject& container, IChannelContainer& make, const void* action, bool rotate, bool eventTime);
};

// Each channel that may have to be created is ensured before its interfaces are fetched. Speed and
// the basic read channels are required, and so is the event start when eventTime is set.
bool ParticleForce::Channels::Get(IObject& container, IChannelContainer& make, const void* action, bool rotate,
                                  bool eventTime)
{
    using namespace pfchannel;
    auto get = [&](auto*& to, const Interface_ID& id) {
        to = static_cast<std::remove_reference_t<decltype(to)>>(container.GetInterface(id));
        return to != nullptr;
    };
    if (!make.EnsureInterface(Write(kSpeed), DataClass(kPoint3Class), Read(kSpeed), action, initSpeed) ||
        !get(speedR, Read(kSpeed)) || !get(speedW, Write(kSpeed)) || !get(position, Read(kPosition)) ||
        !get(time, Read(kTime)) || !get(isNew, Read(kNew)) || !get(birth, Read(kBirthTime)))
        return false;
    // Orientation is optional: if any part of it is missing both pointers go back to null, and
    // Proceed then moves the particles without turning them.
    if (rotate && (!make.EnsureInterface(Write(kOrientation), DataClass(kQuatClass), Read(kOrientation), action,
                                         initOrientation) ||
                   !get(orientationR, Read(kOrientation)) || !get(orientationW, Write(kOrientation))))
        orientationR = nullptr, orientationW = nullptr;
    if (eventTime)
        return make.EnsureInterface(Write(kEventStart), DataClass(kTimeClass), Read(kEventStart), action,
                                    initEventStart) &&
               get(eventStartR, Read(kEventStart)) && get(eventStartW, Write(kEventStart));
    return true;
}

ParticleForce::ParticleForce()
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
}

ClassDesc2* ParticleForce::GetDescriptor()
{
    return &descriptor;
}

const ParticleChannelMask& ParticleForce::ChannelsUsed(const Interval&) const
{
    return channelMask;
}

// Compounds the influence over time, so splitting a step does not change the total. With f = 0.5 a
// whole second covers 0.5 of the way; two half seconds each cover about 0.293 and leave 0.707 *
// 0.707 = 0.5. The influence row's range of 0 to 100 percent keeps the base of the power from
// going negative.
float ParticleForce::StepShare(float f, double dt)
{
    return float(1.0 - std::pow(1.0 - double(f), dt));
}

Quat ParticleForce::Turn(const fluidtool::StepFrame& step, const float at[3], const Point3& v, float scale)
{
    // Half the forward-difference curl: the sum over the axes e of
    // e x (v(g + e) - v(g)), in grid axes.
    Point3 r;
    for (int axis = 0; axis < 3; ++axis) {
        float next[3] = {at[0], at[1], at[2]}, sample[3] = {};
        next[axis] += 1.0f;
        // A neighbour that cannot be sampled, as may happen at the grid's edge, adds nothing to
        // the curl.
        if (!step.frame->SampleTrilinear(next, kVelocityX, 3, sample))
            continue;
        Point3 e;
        (axis == 0 ? e.x : axis == 1 ? e.y : e.z) = 1.0f;
        r = r + (e ^ (ToPoint(sample) - v));
    }
    r = r * (0.5f * scale);
    const float length2 = r % r;
    // The vector part of a unit quaternion cannot be longer than 1, so a longer one is normalised
    // with a zero scalar, which is a half turn. Otherwise the scalar completes the unit length: a
    // vector part of length 0.6 gets 0.8. Without this split the square root below could take a
    // negative number.
    if (length2 > 1.0f)
        return {r.x / std::sqrt(length2), r.y / std::sqrt(length2), r.z / std::sqrt(length2), 0.0f};
    return {r.x, r.y, r.z, std::sqrt(1.0f - length2)};
}

bool ParticleForce::Proceed(IObject* container, PreciseTimeValue startTime, PreciseTimeValue& endTime, Object*, INode*)
{
    using namespace pfchannel;
    fluidtool::StepFrame step;
    if (!fluidtool::FindStepFrame(*pblock2, endTime.tick, step) || !container)
        return false;
    auto* make = static_cast<IChannelContainer*>(container->GetInterface(CHANNELCONTAINER_INTERFACE));
    auto* amount = static_cast<IParticleChannelAmountR*>(container->GetInterface(Read(kAmount)));
    if (!make || !amount)
        return false;
    const int count = amount->Count();
    // No particles counts as success, and is settled before any channel is created.
    if (count == 0)
        return true;
    const int source = pblock2->GetInt(timesrc, 0);
    Channels ch;
    if (!ch.Get(*container, *make, this, pblock2->GetInt(rotate, 0) != 0, source == kEventDuration))
        return false;
    if (!step.frame->HasChannel(kVelocityX))
        return false;
    for (int c = kVelocityX; c < kVelocityX + 3; ++c)
        step.frame->GetChannel(c);

    const double dt = (endTime.Ticks() - startTime.Ticks()) / double(TIME_TICKSPERSEC);
    const float ticksPerFrame = float(Interface::GetTicksPerFrame());
    // Converts a velocity per second to one per tick: the seconds a frame stands for, divided by
    // its ticks. At 160 ticks per frame the plain duration gives 0.03333 / 160, about 0.000208.
    const float w =
        (pblock2->GetInt(ignore_play_speed, 0) ? kPlainFrameSeconds : step.frame->frameDuration) / ticksPerFrame;
    for (int i = 0; i < count; ++i) {
        const Point3 g = step.worldToGrid.PointTransform(ch.position->GetValue(i));
        const float at[3] = {g.x, g.y, g.z};
        float sampled[3] = {};
        // Where the frame gives no sample, the particle keeps its speed and orientation for this
        // step.
        if (!step.frame->SampleTrilinear(at, kVelocityX, 3, sampled))
            continue;
        const bool isNew = ch.isNew->GetValue(i);
        const TimeValue now = ch.time->GetValue(i).tick;
        // The absolute source, and a value matching neither branch below, reads the influence at
        // the particle's current time.
        TimeValue influenceAt = now;
        if (source == kParticleAge) {
            influenceAt = now - ch.birth->GetValue(i).tick;
        } else if (source == kEventDuration) {
            // The start has to be written before it is read just below, so that a new particle
            // gets an influence time of 0.
            if (isNew && ch.initEventStart)
                ch.eventStartW->SetValue(i, ch.time->GetValue(i));
            influenceAt = now - ch.eventStartR->GetValue(i).tick;
        }
        const float f = pblock2->GetFloat(influence, influenceAt) * 0.01f;
        const float k = StepShare(f, dt);
        // A new particle in a speed channel created here has no stored speed yet, so it starts
        // from rest.
        const Point3 v0 = ch.initSpeed && isNew ? Point3() : ch.speedR->GetValue(i);
        // Transformed as a vector, not as a point, so the grid's offset does not leak into the
        // speed.
        const Point3 target = step.gridToWorld.VectorTransform(ToPoint(sampled)) * w;
        ch.speedW->SetValue(i, v0 + (target - v0) * k);
        if (ch.orientationW) {
            const Quat current = ch.initOrientation && isNew ? Quat() : ch.orientationR->GetValue(i);
            // dt times the ticks per second is the step's length in ticks, which matches the
            // per-tick w. The influence enters linearly here, not through StepShare.
            const float scale = float(-dt) * f * float(TIME_TICKSPERSEC) * w;
            ch.orientationW->SetValue(i, current * Turn(step, at, ToPoint(sampled), scale));
        }
    }
    return true;
}
