/*
 * Builds and tears down the simulator scene object, hands out its parameter blocks and interfaces,
 * and ties it to the one node that shows it. A request that names a node finds the simulator
 * through OfNode and then compares that node with the one stored in the extender, so a second node
 * on the same object is turned away. The answers come from the extender: its player holds the
 * shown frame and the loop fade, its shader the render state. Static objects register the classes
 * and the node callbacks at start-up; those callbacks set and clear the stored node.
 */
#include "max/simulator/Simulator.h"
#include "max/simulator/scripts/ScriptEditor.h"
#include "max/simulator/run/SimData.h"

#include <unistd.h>

#include <new>

#include "foundation/Utf.h"
#include "foundation/cache/CachePath.h"
#include "foundation/cache/TimeToCacheFrame.h"
#include "max/framework/ClassDescriptors.h"
#include "max/framework/Messages.h"
#include "max/framework/SceneHelpers.h"
#include "max/framework/SceneEffect.h"
#include "max/simulator/SimulatorDescriptor.h"
#include "max/simulator/params/ParamBlocks.h"
#include "max/simulator/render/MeshBuild.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/scene/HostSceneOverMax.h"
#include "max/simulator/scene/SimulatorParticles.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/SimulatorScripts.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

// The processors online on this machine, as many as the mask holds.
uint64_t OnlineProcessorMask()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure; the mask then names one processor rather than none.
    if (count <= 0)
        return 1;
    // Shifting a 64-bit value by 64 is undefined, so a full mask is returned directly. Below that,
    // 8 processors give (1 << 8) - 1 = 0xFF.
    if (count >= 64)
        return ~uint64_t(0);
    return (uint64_t(1) << count) - 1;
}

CSimulator::CMCB createCallback;

// The atmospheric effect's class, so that a scene holding it opens again.
class AtmosDescriptor : public ComponentDescriptor {
public:
    AtmosDescriptor()
        : ComponentDescriptor(Identity{false, L"Kindralis Atmosphere", L"KindralAtmosphere", ATMOSPHERIC_CLASS_ID,
                                       CSimulator::Atmos::kClassID},
                              nullptr)
    {
    }
    void* Create(int) override { return static_cast<Animatable*>(new (std::nothrow) CSimulator::Atmos); }
};

AtmosDescriptor atmosDescriptor;
// The comma expression runs the registration during static initialisation and yields true. The
// descriptor must be defined above it, since objects in one source file are initialised in order
// of definition.
const bool atmosListed = (ReplaceClassDescriptor(3, &atmosDescriptor), true);
CSimulator::NodeExtender::Descriptor extenderDescriptor;
const bool extenderListed = (ReplaceClassDescriptor(2, &extenderDescriptor), true);

}  // namespace

CSimulator::CSimulator(bool loading)
    : particles_(std::make_unique<Particles>(*this)),
      extender_(new NodeExtender(*this)),
      meshCache_(std::make_unique<MeshCache>(*this))
{
    RegisterSimulatorScriptFunctions();
    RunSimulatorMacroScripts();
    revision = kRevision;
    flags = loading ? uint32_t(kFlagLoading) : 0u;
    // The blocks must exist from here on: the curve defaults, SetCount and the size tables below
    // use them without a null test. The loading flag is already set, so whatever these steps
    // trigger can see it.
    SimulatorDescriptor().MakeAutoParamBlocks(this);
    ResetRenderCurves();
    for (ParamID id : {simpb::boxsz, simpb::boxszlimneg, simpb::boxszlimpos})
        SimPB()->SetCount(id, 3);
    RebuildSizeTables();
    if (Interface* core = GetCOREInterface())
        scenePath = core->GetCurFilePath();
    processorMask = OnlineProcessorMask();
    // A scene being loaded may bring its own effect, so only a newly made simulator asks for one
    // here.
    if (!loading)
        Atmos::FindOrCreate(true);
}

CSimulator::~CSimulator()
{
    // The run's threads work on this object: they end first, whatever the
    // flags say.
    StopSim();
    // Its rollouts and the script's window edit this object's blocks.
    CloseRendDlg(false);
    scriptEditor.reset();
    extender_->OnSimulationEnd();
    delete extender_;
    // GetReference tests this pointer, so index 3 answers null while the blocks are released
    // below.
    extender_ = nullptr;
    // ReplaceReference comes back through SetReference, which clears blocks_. It has to run in
    // this destructor, because in a base class's destructor the override would no longer be
    // reached.
    for (int i = 0; i < 3; ++i)
        ReplaceReference(i, nullptr, true);
}

ClassDesc2* CSimulator::GetDescriptor() { return &SimulatorDescriptor(); }

CSimulator* CSimulator::OfNode(INode* node)
{
    return dynamic_cast<CSimulator*>(BaseObjectOf(node));
}

ReferenceTarget* CSimulator::GetReference(int i)
{
    if (i >= 0 && i < 3)
        return blocks_[i];
    if (i == 3)
        return extender_ ? extender_->meshTree : nullptr;
    return nullptr;
}

// Index 3 is kept in the extender, which must exist at that point. Indices 0 to 2 must receive
// parameter blocks, as the cast is unchecked; null empties the slot.
void CSimulator::SetReference(int i, ReferenceTarget* target)
{
    if (i == 3) {
        extender_->meshTree = target;
        return;
    }
    if (i < 0 || i > 2)
        return;
    auto* block = static_cast<IParamBlock2*>(target);
    blocks_[i] = block;
    if (block)
        block->SetOwner(this);
}

IParamBlock2* CSimulator::GetParamBlock(int i) { return i >= 0 && i < 3 ? blocks_[i] : nullptr; }

IParamBlock2* CSimulator::GetParamBlockByID(BlockID id)
{
    switch (id) {
    case kRendPBId: return RendPB();
    case kSimPBId: return SimPB();
    case kCommonPBId: return CommonPB();
    default: return nullptr;
    }
}

void* CSimulator::GetInterface(ULONG id)
{
    // The render object is offered only for modes above 3, the same limit newRenderInstance
    // applies. The casts matter: each base can lie at its own address, and void* keeps no type to
    // correct it later.
    if (id == kRenderObjectInterface && RendPB() && RendPB()->GetInt(rendpb::rendmode, 0) > 3)
        return static_cast<GlimraUtils::GlimraRenderObject*>(this);
    if (id == kParticleObjectInterface)
        return static_cast<ParticleObject*>(particles_.get());
    if (id == KINDRALIS_INTERFACE)
        return static_cast<IKindralis*>(this);
    return CBaseComponent::GetInterface(id);
}

void* CSimulator::GetInterface(const Interface_ID& id)
{
    // The particle part is asked first, so its answer takes precedence over the base class's.
    if (void* part = particles_->GetInterface(id))
        return part;
    return CBaseComponent::GetInterface(id);
}

CreateMouseCallBack* CSimulator::GetCreateMouseCallBack()
{
    createCallback.simulator = this;
    return &createCallback;
}

IYlk* CSimulator::GetSimData(INode* node)
{
    CSimulator* simulator = OfNode(node);
    if (!simulator || simulator->GetNodeExtender().GetNode() != node)
        return nullptr;
    // Null here also means that the right node was given but no frame is shown.
    return simulator->GetNodeExtender().player.current;
}

bool CSimulator::FrameShownOn(INode* node, IYlk*& frame)
{
    NodeExtender* extender = NodeExtender::FromNode(node);
    frame = extender ? extender->player.current : nullptr;
    // True with a null frame means that the node is the simulator's but nothing is loaded.
    return extender != nullptr;
}

bool CSimulator::CachePathOn(INode* node, std::string& prefix)
{
    NodeExtender* extender = NodeExtender::FromNode(node);
    if (!extender)
        return false;
    prefix = extender->GetCachePath(true, false);
    return true;
}

bool CSimulator::PrepareSampling(INode* node, TimeValue t, bool shading, const VolumeShader*& shader,
                                 KindralFrameData*& frame)
{
    NodeExtender* extender = NodeExtender::FromNode(node);
    if (!extender)
        return false;
    // Shading needs the whole render set-up, while plain sampling needs only the cache frame. Both
    // can change the player's current frame, so the outputs are read afterwards; they remain the
    // extender's property.
    if (shading)
        BeginRendFrame(*extender, t, 0, 0);
    else
        extender->LoadFrame(t);
    shader = extender->shader.get();
    frame = extender->player.current;
    return true;
}

std::wstring CSimulator::GetResultPath(int pathFlags)
{
    std::string path = extender_->GetCachePath((pathFlags & pathInput) != 0, (pathFlags & pathResimulation) != 0);
    return Utf8ToWide(path);
}

// The flag counts only while a worker exists; the result is then the bit itself, 1 or 0.
int CSimulator::isSimStarted() { return extender_->worker ? static_cast<int>(flags & kFlagSimulating) : 0; }

int CSimulator::frameTime2contentTime(double t, int)
{
    IParamBlock2& rend = *RendPB();
    CachePlayback playback;
    playback.enabled = (flags & kFlagSimulating) == 0;
    playback.mode = rend.GetInt(rendpb::animmode, 0);
    playback.speed = rend.GetFloat(rendpb::play_speed, 0);
    playback.offset = static_cast<float>(rend.GetInt(rendpb::inpoffset, 0));
    playback.playAt = static_cast<float>(rend.GetInt(rendpb::playat, 0));
    playback.length = static_cast<float>(rend.GetInt(rendpb::inplength, 0));
    playback.t2f = rend.GetFloat(rendpb::t2f, static_cast<TimeValue>(t));
    playback.loopJoint = static_cast<float>(rend.GetInt(rendpb::loopjnt, 0));
    CacheLoopFade fade;
    int32_t frame = TimeToCacheFrame(static_cast<int32_t>(t), Interface::GetTicksPerFrame(), playback, &fade);
    extender_->player.loopBlendWeight = fade.weight;
    extender_->player.loopStartFrame = fade.loopStart;
    return frame;
}

GlimraUtils::GlimraRenderInstance* CSimulator::newRenderInstance(INode* node, GlimraUtils::GlimraCore* core,
                                                                  int renderID)
{
    CSimulator* simulator = OfNode(node);
    if (!simulator || simulator->GetNodeExtender().GetNode() != node)
        return nullptr;
    NodeExtender& extender = simulator->GetNodeExtender();
    // The core is stored before the mode test below, so modes up to 3 also get it, and the depth
    // channel, although they receive no instance. A null core overwrites the previous one.
    extender.renderCore = core;
    extender.shader->renderCore = core;
    if (core) {
        if (auto* channels = static_cast<GlimraUtils::RenderChannelList*>(
                core->getInterface(GlimraUtils::InterfaceIds::kRenderChannelList)))
            if (Atmos* effect = Atmos::FindOrCreate(true))
                effect->renderChannel = FindRenderChannel(*channels, GlimraUtils::kChannelZDepth);
    }
    if (simulator->RendPB()->GetInt(rendpb::rendmode, 0) <= 3)
        return nullptr;
    // The instance is a member of the extender's shader, not a new object: another call
    // initialises the same one again, and the caller must not delete it.
    NodeExtender::Shader::RenderPart& instance = extender.shader->renderPart;
    instance.init(simulator, node, core, renderID);
    instance.mesh = &simulator->mesh;
    return &instance;
}

int CSimulator::FindRenderChannel(GlimraUtils::RenderChannelList& channels, int type)
{
    // With matches at indexes 1 and 4 the loop meets 4 first; an empty list starts at -1 and skips
    // the loop.
    for (int i = channels.channelCount() - 1; i >= 0; --i)
        if (channels.channelType(i) == type)
            return i;
    return -1;
}

CSimulator::Atmos* CSimulator::Atmos::FindOrCreate(bool create)
{
    // An effect of another class turns into null, so callers test the result even with create set.
    return dynamic_cast<Atmos*>(FindSceneEffect(create));
}

CSimulator::NodeExtender::Descriptor::Descriptor()
    : ComponentDescriptor(
          Identity{false, L"Kindral Node Extender", L"KindralNodeExtender", REF_MAKER_CLASS_ID, kClassID}, nullptr)
{
}

void* CSimulator::NodeExtender::Descriptor::Create(int)
{
    return static_cast<Animatable*>(new (std::nothrow) Dmy);
}

// Members are initialised in declaration order, so shader is built before owner_ is bound.
// Shader's constructor may keep the extender reference but must not ask it for the simulator.
CSimulator::NodeExtender::NodeExtender(CSimulator& owner) : shader(std::make_unique<Shader>(*this)), owner_(owner)
{
    RegisterNotification(OnNodeDeleted, this, NOTIFY_SCENE_PRE_DELETED_NODE);
}

CSimulator::NodeExtender::~NodeExtender()
{
    // Must repeat the constructor's three arguments, or a later node deletion would call into a
    // destroyed extender.
    UnRegisterNotification(OnNodeDeleted, this, NOTIFY_SCENE_PRE_DELETED_NODE);
    ForgetScriptSimulator(this);
}

// Runs for any node about to be deleted, not just the simulator's own. Clearing the stored pointer
// makes later node comparisons fail instead of matching a dead node.
void CSimulator::NodeExtender::OnNodeDeleted(void* param, NotifyInfo* info)
{
    auto* extender = static_cast<NodeExtender*>(param);
    auto* going = info ? static_cast<INode*>(info->callParam) : nullptr;
    if (!going)
        return;
    if (going == extender->node)
        extender->node = nullptr;
    // A running step may be applying the node's operator: the solver lets go
    // of it before the node takes its object along.
    IFluidCore::OperatorCallback* callback = SimData::OperatorOf(BaseObjectOf(going));
    if (callback && extender->worker && extender->worker->solver)
        extender->worker->solver->RemoveOperator(callback);
}

CSimulator::NodeExtender* CSimulator::NodeExtender::FromNode(INode* node)
{
    CSimulator* simulator = OfNode(node);
    if (!simulator || simulator->GetNodeExtender().node != node)
        return nullptr;
    return &simulator->GetNodeExtender();
}

std::string CSimulator::NodeExtender::GetCachePath(bool input, bool resim, const char* scenePathOverride)
{
    Interface* core = GetCOREInterface();
    if (!core)
        return {};
    HostSceneOverMax scene(*core);
    // The leading :: is needed, since the member of the same name hides the cache function.
    return ::GetCachePath(scene, *scene.Wrap(owner_), input, resim, scenePathOverride);
}

namespace {

// A simulator the user makes or clones takes its node as soon as the node
// exists; a node that appears outside an undoable operation (a loaded scene)
// is bound after the load instead.
void OnNodeAdded(void*, NotifyInfo* info)
{
    if (theHold.Holding())
        BindNewSimulatorNode(static_cast<INode*>(info->callParam));
}

const struct NodeAddedRegistration {
    NodeAddedRegistration()
    {
        // Both notifications can arrive for one node; binding it twice just stores the same
        // pointer again.
        RegisterNotification(OnNodeAdded, nullptr, NOTIFY_NODE_CREATED);
        RegisterNotification(OnNodeAdded, nullptr, NOTIFY_SCENE_ADDED_NODE);
    }
    ~NodeAddedRegistration()
    {
        UnRegisterNotification(OnNodeAdded, nullptr, NOTIFY_NODE_CREATED);
        UnRegisterNotification(OnNodeAdded, nullptr, NOTIFY_SCENE_ADDED_NODE);
    }
} nodeAddedRegistration;

}  // namespace

void BindNewSimulatorNode(INode* node)
{
    CSimulator* simulator = CSimulator::OfNode(node);
    if (!simulator)
        return;
    std::string group;
    // Only the property's presence counts, not its text. Group nodes share the simulator's object,
    // so without this test one would replace the simulator's own node in the extender.
    if (node->GetUserPropString("kvqgroupname", group))
        return;
    // Replaces whichever node was bound before: the last one bound is the simulator's node.
    simulator->GetNodeExtender().node = node;
}
