// The pf action runs a PF Source's particle system frame by frame: its
// operators and tests in list order, then every particle moves by its speed.
#include "platform/maxsdk/host/PFSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleContainer.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleObject.h"

namespace {

using namespace pfchannel;

// Proceed reads these by index, 0 for count and 1 for failat, while a scene text sets them by
// name. The default -1 lies before the frames the tests run, so an emitter fails only when told
// to.
const ParamBlockDesc2 emitterBlock(0, L"Emitter PB", nullptr, 0, nullptr,
                                   {{0, L"count", TYPE_INT, PB2Value::Int(2)},
                                    {1, L"failat", TYPE_INT, PB2Value::Int(-1)}});
// ChannelsUsed returns a reference to this, so it must live as long as the actions do.
const ParticleChannelMask mask(0, 0);

// Joins a scene object, which a text can create and add to a system, with the particle action
// interface given as the parameter. Emitter and Beyond then need little more than their Proceed.
template <class Action>
class TestAction : public SimpleObject2, public Action {
public:
    void* GetInterface(const Interface_ID& id) override
    {
        // The action side is asked first and the object only for ids it doesn't know. Both bases
        // are named explicitly, as each answers for its own interfaces.
        void* action = Action::GetActionInterface(id);
        return action ? action : SimpleObject2::GetInterface(id);
    }
    const ParticleChannelMask& ChannelsUsed(const Interval&) const override { return mask; }
};

// Births "count" particles a step at the origin, as many as the system
// allows and keeps, moving one unit a frame along x; fails at frame "failat".
class Emitter : public TestAction<PFSimpleOperator> {
public:
    Emitter() { MakeParamBlock(emitterBlock); }
    // The container holds the channels of the particles, the system knows the allowance and the
    // number generated so far. The step is identified by its end.
    bool Proceed(IObject* container, PreciseTimeValue, PreciseTimeValue& end, Object* system, INode*) override
    {
        // Times are in ticks, so the frame number is scaled up. With failat 2 the step that ends
        // at frame 2 fails, and the step before it still runs.
        if (end.tick == pblock2->GetInt(1) * Interface::GetTicksPerFrame())
            return false;
        auto* pf = static_cast<IPFSystem*>(system->GetInterface(PFSYSTEM_INTERFACE));
        auto* made = static_cast<IParticleObjectExt*>(system->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
        auto* channels = static_cast<IChannelContainer*>(container->GetInterface(CHANNELCONTAINER_INTERFACE));
        bool init = false;
        // The channels must be in the container before their write interfaces are fetched further
        // down, since those pointers are used without a check.
        channels->EnsureInterface(Write(kNew), DataClass(kNewClass), Read(kNew), this, init);
        channels->EnsureInterface(Write(kPosition), DataClass(kPoint3Class), Read(kPosition), this, init);
        channels->EnsureInterface(Write(kSpeed), DataClass(kPoint3Class), Read(kSpeed), this, init);
        // The product is cut to a whole number: a count of 2 at a multiplier of 50 percent gives
        // 1.
        const int wanted = int(float(pblock2->GetInt(0)) * pf->GetMultiplier(end.tick));
        // With an allowance of 5, two steps of 2 leave 1, so the third step births one particle
        // instead of two.
        const int n = std::min(wanted, pf->GetBornAllowance() - made->NumParticlesGenerated());
        auto* amount = static_cast<IParticleChannelAmountR*>(container->GetInterface(Read(kAmount)));
        // Read before AppendNum, so that the new particles are those from first to first + n - 1
        // and the older ones keep their speed.
        const int first = amount->Count();
        static_cast<IParticleChannelAmountW*>(container->GetInterface(Write(kAmount)))->AppendNum(n);
        auto* speed = static_cast<IParticleChannelW<Point3>*>(container->GetInterface(Write(kSpeed)));
        auto* isNew = static_cast<IParticleChannelW<bool>*>(container->GetInterface(Write(kNew)));
        for (int i = first; i < first + n; ++i) {
            // Speed is a distance per tick, so one unit a frame is divided by the ticks in a
            // frame.
            speed->SetValue(i, Point3(1.0f / float(Interface::GetTicksPerFrame()), 0, 0));
            isNew->SetValue(i, true);
        }
        return true;
    }
};

// Passes the particles beyond x = 1.5; counts the new ones it sees.
class Beyond : public TestAction<PFSimpleTest> {
public:
    // Runs after the emitter and before the particles move, so it sees newborn ones still at x = 0
    // and those of the step before at 1.
    bool Proceed(IObject* container, PreciseTimeValue, PreciseTimeValue&, Object*, INode*, BitArray& result,
                 Tab<float>&) override
    {
        auto* amount = static_cast<IParticleChannelAmountR*>(container->GetInterface(Read(kAmount)));
        auto* position = static_cast<IParticleChannelR<Point3>*>(container->GetInterface(Read(kPosition)));
        auto* isNew = static_cast<IParticleChannelR<bool>*>(container->GetInterface(Read(kNew)));
        // Gives result one bit for each particle; it has to be sized before a bit can be set.
        result.SetSize(amount->Count());
        for (int i = 0; i < amount->Count(); ++i) {
            if (position->GetValue(i).x > 1.5f)
                result.Set(i);
            // Adds up over all steps, so a particle whose flag outlived its first step would be
            // counted twice.
            newSeen += isNew->GetValue(i) ? 1 : 0;
        }
        return true;
    }
    // Static, because the test has no pointer to the object the text creates. It survives from
    // test to test, and SetUp sets it back to 0.
    static inline int newSeen = 0;
};

template <class T>
class Descriptor : public ClassDesc2 {
public:
    explicit Descriptor(const wchar_t* name) : name_(name) {}
    int IsPublic() override { return 1; }
    // T has two bases, so the conversion goes through SimpleObject2 to Animatable before the type
    // is lost in the void pointer.
    void* Create(int) override { return static_cast<Animatable*>(static_cast<SimpleObject2*>(new T)); }
    const wchar_t* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    // The second number is the first letter of the name, E or B here. Another descriptor whose
    // name starts with the same letter would get the same id.
    Class_ID ClassID() override { return Class_ID(0x50460001, name_[0]); }
    const wchar_t* Category() override { return L"Tests"; }

private:
    // Only the pointer is kept, so the name has to outlive the descriptor, as a string literal
    // does.
    const wchar_t* name_;
};
Descriptor<Emitter> emitterDesc(L"Emitter");
Descriptor<Beyond> beyondDesc(L"Beyond");

class PFSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBuiltinClasses(core.GetClassDirectory());
        core.GetClassDirectory().AddClass(&emitterDesc);
        core.GetClassDirectory().AddClass(&beyondDesc);
        Beyond::newSeen = 0;
    }
    bool Run(const std::string& text) { return ActionRunner(core, out).Run(text, "scene.act", error); }
    // Nothing is checked on the way: the node must exist and its object must offer I_PARTICLEOBJ.
    ParticleObject& Particles(const wchar_t* node)
    {
        return *static_cast<ParticleObject*>(core.GetINodeByName(node)->GetObjectRef()->GetInterface(I_PARTICLEOBJ));
    }

    Interface core;
    std::ostringstream out;
    std::string error;
    const std::string scene =
        "create \"PF Source\" System\ncreate Emitter e\ncreate Beyond b\n"
        "add System.actions e\nadd System.actions b\n";
};

TEST_F(PFSourceTest, ActionsRunInOrderAFrameAStepAndParticlesMoveByTheirSpeed)
{
    // The births are 2, 2 and then 1, as the allowance of 5 runs out. At frame 3 the first two
    // particles stand at x = 2 when the test looks, the next two at 1 and the last at 0, so 2 pass
    // the limit of 1.5.
    ASSERT_TRUE(Run(scene + "set System.allowance 5\npf System 1 3\n")) << error;
    EXPECT_EQ(out.str(),
              "pf System frame 1: 2 particles, 0 passed\n"
              "pf System frame 2: 4 particles, 0 passed\n"
              "pf System frame 3: 5 particles, 2 passed\n");
    EXPECT_EQ(Beyond::newSeen, 5) << "new in their own step only";
    auto* counted = static_cast<IParticleObjectExt*>(
        core.GetINodeByName(L"System")->GetObjectRef()->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
    ASSERT_EQ(counted->NumParticles(), 5);
    // Positions after the last move: the oldest pair has moved in three frames, the next pair in
    // two and the last particle in one.
    const float x[] = {3, 3, 2, 2, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(Particles(L"System").ParticlePosition(0, i).x, x[i]) << i;

    // A run starts empty; the multiplier keeps half.
    out.str("");
    // The scene is still the one of the first run, with its allowance of 5. One particle at frame
    // 4 shows that the five from before neither remain nor count against the allowance.
    ASSERT_TRUE(Run("set System.multiplier 50\npf System 4 4\n")) << error;
    EXPECT_EQ(out.str(), "pf System frame 4: 1 particles, 0 passed\n");
}

TEST_F(PFSourceTest, ABadSystemActionOrStepStopsTheRunWithItsReason)
{
    struct Case {
        std::string text;
        const char* error;
    };
    for (const Case& c : {
             Case{"pf nobody 1 2\n", "scene.act:1: no node named nobody"},
             Case{"create Box x\npf x 1 2\n", "scene.act:2: x is no PF Source"},
             Case{scene + "pf System 3 1\n", "scene.act:6: not a range of frames: 3 1"},
             Case{scene + "pf System 1\n", "scene.act:6: usage: pf SYSTEM FIRST LAST"},
             Case{scene + "create Box x\nadd System.actions x\npf System 1 2\n",
                  "scene.act:8: x is no particle action"},
             Case{scene + "set e.failat 2\npf System 1 3\n", "scene.act:7: e failed at frame 2"},
         }) {
        // Each case creates its nodes anew under the same names, so the scene is emptied first.
        core.ResetScene();
        EXPECT_FALSE(Run(c.text)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
