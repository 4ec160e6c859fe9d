#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/win/gui/Icons.h"

// The host's event-driven particle system as its actions see it: the
// particles of an event live in a container whose channels are reached by
// interface id; actions (operators change particles, tests send them on)
// are called once per step with the container and the step's times.

// A tick and its fraction: the exact bounds of a step.
struct PreciseTimeValue {
    TimeValue tick = 0;
    float fraction = 0.0f;
    double Ticks() const { return double(tick) + double(fraction); }
};

// A rotation: vector part x, y, z and scalar part w.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
// a then b, as matrices of row vectors compose.
Quat operator*(const Quat& a, const Quat& b);

class BitArray {
public:
    void SetSize(int n) { bits_.assign(size_t(n > 0 ? n : 0), false); }
    int GetSize() const { return int(bits_.size()); }
    void ClearAll() { bits_.assign(bits_.size(), false); }
    void Set(int i) { bits_[size_t(i)] = true; }
    bool operator[](int i) const { return bits_[size_t(i)]; }
    int NumberSet() const;

private:
    std::vector<bool> bits_;
};

// Interface ids of the channels: a channel's read and write interfaces share
// the first word and end in kReadPart and kWritePart; its data class ends in
// kDataClassPart.
namespace pfchannel {
constexpr ULONG kReadPart = 0x1EB34500, kWritePart = 0x1EB34501, kDataClassPart = 0x1EB34100;
constexpr ULONG kAmount = 0x74F93B00, kNew = 0x74F93B01, kID = 0x74F93B02, kTime = 0x74F93B03, kBirthTime = 0x74F93B04,
                kEventStart = 0x74F93B05, kPosition = 0x74F93B06, kSpeed = 0x74F93B07, kOrientation = 0x74F93B09,
                kSelection = 0x74F93B13;
// The value types of the data classes (first words).
constexpr ULONG kNewClass = 0x74F93B01, kIDClass = 0x74F93B02, kBoolClass = 0x74F93B03, kFloatClass = 0x74F93B05,
                kPoint3Class = 0x74F93B07, kTimeClass = 0x74F93B08, kQuatClass = 0x74F93B0B;
constexpr Interface_ID Read(ULONG channel)
{
    return {channel, kReadPart};
}
constexpr Interface_ID Write(ULONG channel)
{
    return {channel, kWritePart};
}
constexpr Interface_ID DataClass(ULONG type)
{
    return {type, kDataClassPart};
}
}  // namespace pfchannel

constexpr Interface_ID CHANNELCONTAINER_INTERFACE{0x74F93C00, 0x1EB34600};
constexpr Interface_ID PFSYSTEM_INTERFACE{0x74F93D00, 0x1EB34700};
// The action interfaces, as this host numbers them.
constexpr Interface_ID PFACTION_INTERFACE{0x74F93A00, 0x1EB34200};
constexpr Interface_ID PFOPERATOR_INTERFACE{0x74F93A01, 0x1EB34200};
constexpr Interface_ID PFTEST_INTERFACE{0x74F93A02, 0x1EB34200};
constexpr Interface_ID PVIEWITEM_INTERFACE{0x74F93A03, 0x1EB34200};

// An object that answers interfaces by id: the container is one.
class IObject {
public:
    virtual ~IObject() = default;
    virtual void* GetInterface(const Interface_ID& id) = 0;
};

// Who a particle is: the number it was born under in the system, and the
// index that number stands for before the system's multiplier.
struct ParticleID {
    int index = 0;
    int born = 0;
};

class IParticleChannelAmountR {
public:
    virtual ~IParticleChannelAmountR() = default;
    virtual int Count() const = 0;
};

class IParticleChannelAmountW {
public:
    virtual ~IParticleChannelAmountW() = default;
    // Adds n particles at the end of every channel; false, adding none, when
    // the container refuses.
    virtual bool AppendNum(int n) = 0;
};

template <class T>
class IParticleChannelR {
public:
    virtual ~IParticleChannelR() = default;
    virtual T GetValue(int index) const = 0;
};

template <class T>
class IParticleChannelW {
public:
    virtual ~IParticleChannelW() = default;
    virtual void SetValue(int index, const T& value) = 0;
};

// Makes the channels an action needs.
class IChannelContainer {
public:
    virtual ~IChannelContainer() = default;
    // Makes the channel of dataClass reachable by writeId and, unless it is
    // {0, 0}, readId, when the container lacks it; a standard channel (write
    // id ending in kWritePart) is readable by its read id either way. initialise answers
    // whether action is the one to set the channel's values of new
    // particles: the action that made the channel. False when the channel
    // exists with another value type.
    virtual bool EnsureInterface(const Interface_ID& writeId, const Interface_ID& dataClass, const Interface_ID& readId,
                                 const void* action, bool& initialise) = 0;
};

// The particle system as a whole, asked of the system's object.
class IPFSystem {
public:
    virtual ~IPFSystem() = default;
    // How many particles the system may generate in all.
    virtual int GetBornAllowance() = 0;
    // The share of the generated particles the system keeps at t.
    virtual float GetMultiplier(TimeValue t) = 0;
    virtual int NumParticlesSelected() = 0;
    virtual bool IsParticleSelected(int bornNumber) = 0;
};

// Uniform numbers of one container's stream.
class RandGenerator {
public:
    void srand(uint32_t seed) { engine_.seed(seed); }
    float Rand01();  // 0 to 1, 1 excluded
    float Rand11();  // -1 to 1, 1 excluded

private:
    std::mt19937 engine_;
};

// Keeps one random stream per container for an action.
class RandObjLinker {
public:
    bool Init(IObject* container, int seed);
    void Release(IObject* container) { streams_.erase(container); }
    // Null before Init.
    RandGenerator* GetRandGenerator(IObject* container);

private:
    std::map<IObject*, std::unique_ptr<RandGenerator>> streams_;
};

// The standard channels an action declares it reads and writes, as bit
// masks, with the extra channels of its own.
class ParticleChannelMask {
public:
    ParticleChannelMask(uint32_t readMask, uint32_t writeMask) : read_(readMask), write_(writeMask) {}
    void AddChannel(const Interface_ID& id) { extra_.push_back(id); }
    uint32_t ReadMask() const { return read_; }
    uint32_t WriteMask() const { return write_; }
    const std::vector<Interface_ID>& Extra() const { return extra_; }

private:
    uint32_t read_, write_;
    std::vector<Interface_ID> extra_;
};

class IPFAction {
public:
    virtual ~IPFAction() = default;
    virtual bool Init(IObject*, Object*, INode*) { return true; }
    virtual bool Release(IObject*) { return true; }
    virtual const ParticleChannelMask& ChannelsUsed(const Interval& time) const = 0;
    virtual Interval ActivityInterval() const { return Interval(TIME_NegInfinity, TIME_PosInfinity); }
    virtual int GetRand() { return 0; }
    virtual void SetRand(int) {}
};

class IPFOperator {
public:
    virtual ~IPFOperator() = default;
    // One step of container's particles from start to end; false when the
    // step could not be done.
    virtual bool Proceed(IObject* container, PreciseTimeValue start, PreciseTimeValue& end, Object* system,
                         INode* systemNode) = 0;
};

class IPFTest {
public:
    virtual ~IPFTest() = default;
    // As an operator's step; a set bit in result sends that particle to the
    // next event at its time in times.
    virtual bool Proceed(IObject* container, PreciseTimeValue start, PreciseTimeValue& end, Object* system,
                         INode* systemNode, BitArray& result, Tab<float>& times) = 0;
};

// How an action shows in the Particle View: an operator by its active and
// inactive icons, a test by its active icon and the icons of its true and
// false outcomes. Null where an action has no such icon.
class IPViewItem {
public:
    virtual ~IPViewItem() = default;
    virtual HICON GetActivePViewIcon() { return nullptr; }
    virtual HICON GetInactivePViewIcon() { return nullptr; }
    virtual HICON GetTruePViewIcon() { return nullptr; }
    virtual HICON GetFalsePViewIcon() { return nullptr; }
};

// The bases of simple actions: the interfaces an action offers, answered by
// id.
class PFSimpleOperator : public IPFAction, public IPViewItem, public IPFOperator {
public:
    void* GetActionInterface(const Interface_ID& id);
};

class PFSimpleTest : public IPFAction, public IPViewItem, public IPFTest {
public:
    void* GetActionInterface(const Interface_ID& id);
};
