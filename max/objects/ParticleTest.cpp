/*
 * Decides which particles pass a test by comparing a sampled fluid channel with a level. Proceed
 * clears the outputs and hands over to Run, which finds the cache frame, fetches the channels and
 * fills in one bit and one time per passing particle. Init ties the random generator to the
 * container and Release undoes it; Run takes its generator from the same linker, so Init has to
 * come first.
 */
#include "max/objects/ParticleTest.h"

#include <new>

#include "max/framework/RangedParam.h"
#include "max/framework/SceneHelpers.h"

namespace {

using P = ParticleTest::Param;

fluidtool::Descriptor
    descriptor({false, L"Kindralis Test", L"KindralTest", HELPER_CLASS_ID, ParticleTest::kClassID},
               {L"Test the fluid's parameters at the particle's position.", L"Test", true, false,
                fluidtool::kTestSubClass, kTestDepotImage, kTestDepotMask},
               [] { return static_cast<void*>(static_cast<Animatable*>(new (std::nothrow) ParticleTest)); });
// Runs during static initialisation and must follow the descriptor, which is initialised just
// above it.
const bool listed = (ReplaceClassDescriptor(7, &descriptor), true);

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, ParamUIDesc ui, int flags = 0)
{
    ParamDef def{id, name, type, std::move(value)};
    def.ui = std::move(ui);
    def.flags = flags;
    return def;
}

std::vector<ParamDef> Rows()
{
    ParamDef source = Def(P::srcchannel, L"srcchannel", TYPE_INT, PB2Value::Int(1),
                          {-1, ControlType::IntListBox, 0, {1089}, L"Source channel"});
    // Channel numbers as Run passes them to the frame, paired by position with the item strings
    // below.
    source.values = {1, 2, 3, 10};
    source.ui.itemIds = {fluidtool::kTemperatureString, fluidtool::kSmokeString, fluidtool::kSpeedString,
                         fluidtool::kFuelString};
    return {
        fluidtool::NodeRow(),
        source,
        Ranged(Def(P::level, L"level", TYPE_FLOAT, PB2Value::Float(1000.0f),
                   {-1, ControlType::Spinner, EDITTYPE_FLOAT, {1140, 1141}, L"Level"}, P_ANIMATABLE),
               0, 10000),
        Def(P::invert, L"invert", TYPE_BOOL, PB2Value::Int(0),
            {-1, ControlType::CheckBox, 0, {1081}, L"True if below"}),
        Ranged(Def(P::VAR, L"VAR", TYPE_FLOAT, PB2Value::Float(0.0f),
                   {-1, ControlType::Spinner, EDITTYPE_FLOAT, {1142, 1143}, L"Variation"}, P_ANIMATABLE),
               -10000, 10000),
    };
}

const ParamBlockDesc2 block(fluidtool::kBlockID, L"yelk test desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
                            {{0, 129}}, Rows());

const ParticleChannelMask& Mask()
{
    // Built once, on first use. Both variation interfaces are listed because Run writes the
    // offsets and reads them back in later steps.
    static const ParticleChannelMask mask = [] {
        ParticleChannelMask m(75, 0);
        m.AddChannel(ParticleTest::kVariationRead);
        m.AddChannel(ParticleTest::kVariationWrite);
        return m;
    }();
    return mask;
}

}  // namespace

ParticleTest::ParticleTest()
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
}

ClassDesc2* ParticleTest::GetDescriptor()
{
    return &descriptor;
}

bool ParticleTest::Init(IObject* container, Object*, INode*)
{
    return randomLinker_.Init(container, kSeed);
}

bool ParticleTest::Release(IObject* container)
{
    randomLinker_.Release(container);
    return true;
}

const ParticleChannelMask& ParticleTest::ChannelsUsed(const Interval&) const
{
    return Mask();
}

bool ParticleTest::Proceed(IObject* container, PreciseTimeValue, PreciseTimeValue& endTime, Object*, INode*,
                           BitArray& result, Tab<float>& times)
{
    result.SetSize(0);
    times.ZeroCount();
    if (container && Run(*container, endTime.tick, result, times))
        return true;
    // A failed run always leaves both outputs empty, so the caller never sees a partial result
    // along with false.
    result.SetSize(0);
    times.ZeroCount();
    return false;
}

bool ParticleTest::Run(IObject& container, TimeValue end, BitArray& result, Tab<float>& times)
{
    using namespace pfchannel;
    fluidtool::StepFrame step;
    if (!fluidtool::FindStepFrame(*pblock2, end, step))
        return false;
    auto* make = static_cast<IChannelContainer*>(container.GetInterface(CHANNELCONTAINER_INTERFACE));
    auto* amount = static_cast<IParticleChannelAmountR*>(container.GetInterface(Read(kAmount)));
    if (!make || !amount)
        return false;
    const int count = amount->Count();
    if (count == 0)
        return true;
    auto* position = static_cast<IParticleChannelR<Point3>*>(container.GetInterface(Read(kPosition)));
    auto* isNew = static_cast<IParticleChannelR<bool>*>(container.GetInterface(Read(kNew)));
    if (!position || !isNew)
        return false;

    const float var = pblock2->GetFloat(VAR, 0);
    // An animated variation gets its channel even if the value read here is zero.
    const bool varying = var != 0.0f || IsParamAnimated(VAR, *pblock2);
    bool initVariation = false;
    IParticleChannelR<float>* variationR = nullptr;
    IParticleChannelW<float>* variationW = nullptr;
    if (varying) {
        // The channel has to be ensured before its two interfaces are asked for. The flag it
        // returns says whether new particles still need an offset.
        if (!make->EnsureInterface(kVariationWrite, DataClass(kFloatClass), kVariationRead, this, initVariation))
            return false;
        variationR = static_cast<IParticleChannelR<float>*>(container.GetInterface(kVariationRead));
        variationW = static_cast<IParticleChannelW<float>*>(container.GetInterface(kVariationWrite));
        if (!variationR || !variationW)
            return false;
    }
    RandGenerator* random = randomLinker_.GetRandGenerator(&container);
    // A channel the frame can derive (speed from velocity) counts as held.
    const int channel = pblock2->GetInt(srcchannel, 0);
    // The generator is required even when no variation is in use.
    if (!random || !step.frame->GetChannel(channel))
        return false;

    const float threshold = pblock2->GetFloat(level, end);
    const bool below = pblock2->GetInt(invert, 0) != 0;
    // Both outputs get one slot per particle, but a time is written only where the particle's bit
    // is set.
    result.SetSize(count);
    times.SetCount(count);
    for (int i = 0; i < count; ++i) {
        // Drawn before the sample is taken, because a particle is new only once: one that starts
        // outside the fluid still has its offset when it enters later.
        if (varying && initVariation && isNew->GetValue(i))
            variationW->SetValue(i, random->Rand11());
        float x = 0.0f;
        // A particle without a sample does not pass, whether or not the test is inverted.
        if (!fluidtool::Sample(step, position->GetValue(i), channel, 1, &x))
            continue;
        // The stored offset is scaled by the variation. With a sample of 950, an offset of 0.5 and
        // a variation of 200, x becomes 1050 and passes a level of 1000.
        if (varying)
            x += variationR->GetValue(i) * var;
        // The two cases are exact opposites, so a value equal to the level passes only when
        // inverted. A passing particle leaves at time 0 of the step.
        if (below ? x <= threshold : x > threshold) {
            result.Set(i);
            times[i] = 0.0f;
        }
    }
    return true;
}
