/*
 * Presents a scene node to the fluid solver as a body with a surface, a velocity and the values
 * its sources emit. UpdateSources reads the source settings into records, UpdateDeformation
 * prepares the mesh or another simulator's frame, and Place sets the transforms; Intersect and
 * Sample then rely on that state and meet in SampleSources. The body holds its node, mesh tree and
 * simulator as references 0, 1 and 2. When a node is about to be deleted, the solver is told to
 * drop the bodies that depend on it first.
 */
#include "max/simulator/scene/RigidBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/RSRay.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "max/framework/TextureSampler.h"
#include "max/framework/TransformConversion.h"
#include "max/objects/FuelSource.h"
#include "max/objects/MeshTree.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/scene/SourcesOfNode.h"
#include "platform/maxsdk/sdk/BitmapTex.h"
#include "platform/maxsdk/sdk/DependentIterator.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"

using GlimraUtils::Vector;

namespace {

// A dependent was told to drop its reference 1 (the mesh tree).
constexpr int kRefMsgDropMeshTree = 0x10002;
// Three adjacent bits, which relies on the y and z velocity channels being numbered right after x.
constexpr uint32_t kVelocityBits = 7u << GridChannel::kVelocityX;

// A source's bitmap texture reads its image before the step samples it; one
// that cannot says why in the log and samples as transparent black.
void LoadBitmap(Texmap* map, TimeValue t)
{
    auto* bitmap = map->ClassID() == BitmapTex::kClassID ? dynamic_cast<BitmapTex*>(map) : nullptr;
    if (bitmap && !bitmap->LoadMapFiles(t))
        LogPrintf("Kindralis: %s\n", bitmap->LoadError().c_str());
}

// Characters outside ASCII become '?', one for each wchar_t, and a null text gives an empty
// string.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// The face's barycentric coordinates of p, by the areas opposite each
// corner.
Point3 Barycentric(const Mesh& mesh, int face, const Point3& p)
{
    const Face& f = mesh.faces[face];
    const Point3& a = mesh.verts[f.v[0]];
    const Point3& b = mesh.verts[f.v[1]];
    const Point3& c = mesh.verts[f.v[2]];
    // The cross product is twice the face's area long, and area holds its squared length. At p = a
    // the first quotient is 1, so u belongs to corner 0, v to corner 1 and the rest to corner 2. A
    // face without area would divide by zero, so it weighs its corners equally.
    Point3 n = (b - a) ^ (c - a);
    float area = n % n;
    if (area <= 0)
        return Point3(1.0f / 3, 1.0f / 3, 1.0f / 3);
    float u = (((c - b) ^ (p - b)) % n) / area;
    float v = (((a - c) ^ (p - c)) % n) / area;
    return Point3(u, v, 1.0f - u - v);
}

}  // namespace

CSimulator::NodeExtender::RigidBody::RigidBody(NodeExtender& extender, INode* node) : extender(&extender)
{
    // The function-local static registers the callback with the first body built and not again.
    // One registration is enough, as the callback finds the bodies concerned through the
    // dependents of the node it is given.
    static bool registered =
        RegisterNotification(&RigidBody::OnNodePreDeleted, nullptr, NOTIFY_SCENE_PRE_DELETED_NODE) != 0;
    (void)registered;
    ReplaceReference(0, node);
    ReplaceReference(2, &extender.GetSimulator(), false);
    name = node ? Narrow(node->GetName()) : std::string();
}

CSimulator::NodeExtender::RigidBody::~RigidBody()
{
    DeleteAllRefsFromMe();
}

// The pointers are cleared before the delete because the destructor drops the references once
// more, and GetReference then has only null to report.
void CSimulator::NodeExtender::RigidBody::DeleteThis()
{
    NotifyTargetDeleted();
    DeleteAllRefsFromMe();
    node = nullptr;
    meshTree = nullptr;
    simulator = nullptr;
    delete this;
}

IFluidCore* CSimulator::NodeExtender::RigidBody::Solver() const
{
    return extender ? extender->Sim().solver : nullptr;
}

// One node can have bodies in several simulators, so the class alone does not settle the match:
// the body must also belong to this extender.
CSimulator::NodeExtender::RigidBody* CSimulator::NodeExtender::RigidBody::FindForNode(NodeExtender* extender,
                                                                                      INode* node)
{
    if (!node)
        return nullptr;
    DependentIterator dependents(node);
    while (ReferenceMaker* maker = dependents.Next())
        if (maker->ClassID() == kClassID && static_cast<RigidBody*>(maker)->extender == extender)
            return static_cast<RigidBody*>(maker);
    return nullptr;
}

// Runs while the node still exists. It handles two roles of the node in turn: as the simulator
// that bodies belong to, and as the object that bodies stand for.
void CSimulator::NodeExtender::RigidBody::OnNodePreDeleted(void*, NotifyInfo* info)
{
    auto* going = info ? static_cast<INode*>(info->callParam) : nullptr;
    if (!going)
        return;
    ForgetSimulatorOf(going);
    // The solver lets go of the body before the node takes it along.
    DependentIterator dependents(going);
    while (ReferenceMaker* maker = dependents.Next()) {
        if (maker->ClassID() != kClassID)
            continue;
        auto* body = static_cast<RigidBody*>(maker);
        if (IFluidCore* solver = body->Solver())
            solver->RemoveRigidBody(body);
    }
}

// A simulator's node takes its part along, which no body of its run may
// reach after it: each lets go of it first.
void CSimulator::NodeExtender::RigidBody::ForgetSimulatorOf(INode* going)
{
    CSimulator* owner = CSimulator::OfNode(going);
    if (!owner)
        return;
    NodeExtender* part = &owner->GetNodeExtender();
    // Collected first and changed afterwards, since dropping reference 2 alters the very list of
    // dependents that the iterator walks.
    std::vector<RigidBody*> bodies;
    DependentIterator dependents(owner);
    while (ReferenceMaker* maker = dependents.Next())
        if (maker->ClassID() == kClassID && static_cast<RigidBody*>(maker)->extender == part)
            bodies.push_back(static_cast<RigidBody*>(maker));
    for (RigidBody* body : bodies) {
        // The solver must be asked before extender is cleared, because Solver() reaches it through
        // extender and returns null from then on.
        if (IFluidCore* solver = body->Solver())
            solver->RemoveRigidBody(body);
        body->extender = nullptr;
        body->ReplaceReference(2, nullptr, false);
    }
}

ReferenceTarget* CSimulator::NodeExtender::RigidBody::GetReference(int i)
{
    switch (i) {
    case 0: return node;
    case 1: return meshTree;
    case 2: return simulator;
    default: return nullptr;
    }
}

// A target of the wrong kind is stored as null, so the typed pointers can be used without a
// further check of the class.
void CSimulator::NodeExtender::RigidBody::SetReference(int i, ReferenceTarget* target)
{
    switch (i) {
    case 0: node = target && target->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode*>(target) : nullptr; break;
    case 1:
        meshTree = target && target->ClassID() == MeshTree::kClassID ? static_cast<MeshTree*>(target) : nullptr;
        break;
    case 2: simulator = dynamic_cast<CSimulator*>(target); break;
    default: break;
    }
}

RefResult CSimulator::NodeExtender::RigidBody::NotifyRefChanged(const Interval&, ReferenceTarget*, int message)
{
    // The message is not tied to one reference: losing the node, the mesh tree or the simulator
    // each asks for the body's deletion.
    if (message == REFMSG_TARGET_DELETED)
        return REF_AUTO_DELETE;
    if (message == kRefMsgDropMeshTree)
        ReplaceReference(1, nullptr, false);
    return REF_SUCCEED;
}

// Rebuilds the records from the sources' settings at t and reports whether something differs from
// the last call. Each old record is matched to its source by pointer, and the stored flags,
// multiplier and masks are compared before they are overwritten.
bool CSimulator::NodeExtender::RigidBody::UpdateSources(TimeValue t)
{
    using P = CFuelSource::Param;
    std::vector<SourceRecord> old = std::move(records);
    records.clear();
    vanishedMask = 0;
    bool changed = false;
    const bool liquid = simulator && simulator->SimPB()->GetInt(simpb::liquid, t) != 0;

    // The scene's source objects with a node of their own.
    std::vector<Object*> placed;
    // Walks the node tree with a stack of its own instead of recursion, so a deep hierarchy does
    // not use up the call stack.
    std::vector<INode*> stack{GetCOREInterface()->GetRootNode()};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            stack.push_back(n->GetChildNode(i));
        if (Object* o = n->GetObjectRef(); o && o->ClassID() == CFuelSource::kClassID)
            placed.push_back(o);
    }

    bool velocity = false;
    float multiplier = 1.0f;
    int32_t channels = 0;
    for (CFuelSource* source : extender ? SourcesOfNode(*extender, node) : std::vector<CFuelSource*>{}) {
        IParamBlock2* pb = source->GetParamBlock(0);
        if (!liquid && pb->GetInt(P::liquidmode, t))
            continue;
        const SourceRecord* before = nullptr;
        for (const SourceRecord& r : old)
            if (r.source == source)
                before = &r;
        if (before && before->changeStamp != source->changeStamp)
            changed = true;
        // The source is still linked to the node but has no place in the scene any more. Its
        // former channels go into vanishedMask, which lets SampleSources still deliver them; as no
        // record is kept, this lasts for one update.
        if (std::find(placed.begin(), placed.end(), static_cast<Object*>(source)) == placed.end()) {
            if (before)
                vanishedMask |= before->channelMask;
            continue;
        }
        // With several sources the last one kept decides the brush flag, and without any the flag
        // stays as it was.
        flags = uint8_t(pb->GetInt(P::ifnotsolid, 0) ? flags | kBrush : flags & ~kBrush);

        SourceRecord r;
        // Zeroes the padding too, because the records are compared byte by byte below and stray
        // padding would look like a change. SourceRecord must therefore stay a plain structure
        // without members that own memory.
        std::memset(&r, 0, sizeof r);
        const bool useT = pb->GetInt(P::uset, t), useSm = pb->GetInt(P::usesm, t), useUvw = pb->GetInt(P::useuvw, t),
                   useFl = pb->GetInt(P::usefl, t), usePrt = pb->GetInt(P::useprt, t);
        r.channelMask = (useT ? 1 << GridChannel::kTemperature : 0) | (useSm ? 1 << GridChannel::kSmoke : 0) |
                        (useUvw ? 7 << GridChannel::kRed : 0) | (useFl ? 1 << GridChannel::kFuel : 0) |
                        (usePrt ? 1 << GridChannel::kBirthRate : 0);
        r.changeStamp = source->changeStamp;
        r.smoke = pb->GetFloat(P::smoke, t);
        r.discharge = pb->GetFloat(P::discharge, t);
        if (useT)
            r.temperature = pb->GetFloat(P::temperature, t);
        if (useFl)
            r.fuel = pb->GetFloat(P::fuel, t);
        // The parameter counts material IDs from 1: a value of 1 selects ID 0, and 0 becomes -1,
        // which SampleSources takes as no filter.
        r.materialFilter = pb->GetInt(P::mtl_index, t) - 1;
        if (useUvw) {
            Point3 rgb = pb->GetPoint3(P::rgb, t);
            r.colour[0] = rgb.x;
            r.colour[1] = rgb.y;
            r.colour[2] = rgb.z;
        }
        if (usePrt) {
            r.particles = pb->GetFloat(P::particles, t);
            r.particleLife = pb->GetFloat(P::prtlife, t);
            r.lifeVariation = pb->GetFloat(P::prtlifevar, t);
            r.particleType = pb->GetInt(P::prttype, t);
        }
        r.noise = pb->GetFloat(P::noise, t);
        multiplier = pb->GetFloat(P::velmult, t);
        if (pb->GetInt(P::usevel, t))
            velocity = true;
        channels |= r.channelMask;
        r.source = source;

        // The position in this table is the bit in mapMask and the index into maps and into the
        // factors of SampleSources: discharge, temperature, smoke, colour, fuel, particles. A new
        // order here has to be carried over there.
        const ParamID pairs[6][2] = {{P::usedmap, P::dmap},     {P::usetmap, P::tmap},   {P::usesmap, P::smap},
                                     {P::useuvwmap, P::uvwmap}, {P::useflmap, P::flmap}, {P::useprtmap, P::prtmap}};
        for (int j = 0; j < 6; ++j) {
            Texmap* map = pb->GetTexmap(pairs[j][1], t);
            if (!pb->GetInt(pairs[j][0], t) || !map)
                continue;
            r.maps[j] = map;
            Interval valid;
            map->Update(t, valid);
            LoadBitmap(map, t);
            // A map can vary over time while its pointer, and so the record's bytes, stay the
            // same. Its validity interval reveals that: one that leaves out changeTime counts as a
            // change.
            if (!valid.InInterval(changeTime))
                changed = true;
            r.mapMask |= 1 << j;
        }
        if (before && std::memcmp(before, &r, sizeof r) != 0)
            changed = true;
        records.push_back(r);
    }
    if (records.size() != old.size())
        changed = true;
    if (velocity != ((flags & kVelocity) != 0))
        changed = true;
    if (std::fabs(multiplier - velocityMultiplier) > 1e-6f)
        changed = true;
    velocityMultiplier = multiplier;
    // A KVQ_VelMult property on the node takes precedence over the multiplier read from the
    // sources.
    float own = 0;
    if (node && node->GetUserPropFloat("KVQ_VelMult", own))
        velocityMultiplier = own;
    flags = uint8_t(velocity ? flags | kVelocity : flags & ~kVelocity);
    if (channels != sourceChannelMask)
        changed = true;
    sourceChannelMask = channels;
    IFluidCore* solver = Solver();
    int32_t m = solver ? int32_t(solver->GetChannelMask()) : 0;
    // The exclusive or leaves the channels the solver gained or lost since the last call. Those
    // that no source of this body feeds do not count as a change.
    if (((m ^ solverChannelMask) & sourceChannelMask) != 0)
        changed = true;
    solverChannelMask = m;
    return changed;
}

// Looks at the base object, so a simulator below modifiers is recognised too.
bool CSimulator::NodeExtender::RigidBody::IsSimulatorNode() const
{
    Object* object = node ? node->GetObjectRef() : nullptr;
    return object && object->FindBaseObject()->ClassID() == CSimulator::kClassID;
}

// Used when the body's node is itself a simulator, whose fluid surface then serves as the shape.
// otherSimulator is set before the later checks can fail, so IntersectFrame tests the frame and
// the volume again by itself.
bool CSimulator::NodeExtender::RigidBody::UpdateFrame(TimeValue t)
{
    NodeExtender* other = otherSimulator ? otherSimulator : NodeExtender::FromNode(node);
    if (!other)
        return false;
    otherSimulator = other;
    localBox = Box3(Point3(0, 0, 0), Point3(1, 1, 1));
    // Its volume prepared for t as a render prepares it, for the surface
    // search.
    other->GetSimulator().BeginRendFrame(*other, t, 0, 0);
    KindralFrameData* frame = other->player.current;
    if (!frame || !other->shader)
        return false;
    // The velocity channels are requested here, before SampleSources reads them through a const
    // frame.
    for (int channel : {GridChannel::kVelocityX, GridChannel::kVelocityY, GridChannel::kVelocityZ})
        frame->GetChannel(channel);
    return true;
}

bool CSimulator::NodeExtender::RigidBody::UpdateDeformation(TimeValue t)
{
    if (!node)
        return false;
    if (IsSimulatorNode())
        return UpdateFrame(t);
    if (!meshTree)
        ReplaceReference(1, MeshTree::GetForNode(node, true));
    if (!meshTree || !meshTree->Update(t)) {
        storedPositions.clear();
        vertexVelocities.clear();
        return false;
    }
    // Starts as true, so a node has to switch deformation off through its property.
    bool deformable = true;
    node->GetUserPropBool("KVQ_Deformable", deformable);
    const std::vector<Point3>& current = meshTree->GetMesh().verts;
    if (!current.empty() && deformable && (flags & kSolid)) {
        IFluidCore* solver = Solver();
        if (!storedPositions.empty() && storedPositions.size() == current.size() && solver && solver->dt > 0) {
            vertexVelocities.resize(current.size());
            const float inverse = 1.0f / solver->dt;
            for (size_t v = 0; v < current.size(); ++v)
                vertexVelocities[v] = (current[v] - storedPositions[v]) * inverse;
            storedPositions = current;
            return true;
        }
        storedPositions = current;
        vertexVelocities.clear();
        return true;
    }
    storedPositions.clear();
    vertexVelocities.clear();
    return true;
}

// Averages the records, weighted by the size of their discharge. Sources with discharges 1 and 3
// and temperatures 600 and 1000 give (600 + 3000) / 4 = 900. On entry sample.mask names the
// channels wanted; on return it holds those that the body delivers.
void CSimulator::NodeExtender::RigidBody::SampleSources(const Point3& point, int face, SourceSample& sample)
{
    std::fill(std::begin(sample.values), std::end(sample.values), 0.0f);
    sample.strength = 0;
    sample.variation = 0;
    sample.normal[0] = sample.normal[1] = sample.normal[2] = 0;
    IFluidCore* solver = Solver();
    const bool liquid = solver && solver->params.liquidMode != 0;
    // The tiny starting weight keeps the divisions below defined when no source contributes.
    // Temperature starts at 300 times that weight, so a vanished source's channel comes out as 300
    // outside liquid mode.
    float w = 1e-8f;
    sample.values[GridChannel::kTemperature] = liquid ? 0.0f : 300.0f * w;

    const Mesh* mesh = meshTree ? &meshTree->GetMesh() : nullptr;
    const bool onFace = mesh && face >= 0 && face < mesh->getNumFaces();
    TextureSampler sampler;
    sampler.sampledNode = node;
    sampler.objectBox = localBox;
    sampler.positionTransform = &objectTM;
    if (otherSimulator)
        sampler.objectTransform = &frameInverse;
    sampler.mesh = onFace ? mesh : nullptr;
    sampler.face = onFace ? face : -1;
    bool haveBary = false;
    Point3 bary = point;

    // A brush body sampled away from a face counts as having values even without a source, because
    // local is then not zero.
    uint32_t local = (face == -1 && (flags & kBrush)) ? 1u : 0u;
    for (const SourceRecord& s : records) {
        // The material filter applies to solid bodies hit on a face; samples inside the volume
        // have no face to take an ID from.
        if (onFace && (flags & kSolid) && s.materialFilter >= 0 &&
            int(mesh->faces[face].getMatID()) != s.materialFilter)
            continue;
        sample.variation += s.noise;
        float f[6] = {1, 1, 1, 1, 1, 1};
        AColor uvw;
        if (s.mapMask) {
            // Computed at the first record that has a map, then reused by later records and by the
            // vertex velocities below.
            if (!haveBary && onFace && (flags & kSolid)) {
                bary = Barycentric(*mesh, face, point);
                haveBary = true;
            }
            sampler.SetPoint(bary, point, changeTime);
            for (int j = 0; j < 6; ++j) {
                if (!(s.mapMask & (1 << j)))
                    continue;
                AColor c = s.maps[j]->EvalColor(sampler);
                // The colour map keeps its three components, while the others act as a factor by
                // their mean: (0.3, 0.6, 0.9) gives 0.6.
                if (j == 3)
                    uvw = c;
                else
                    f[j] = (c.r + c.g + c.b) / 3.0f;
            }
        }
        // The weight is absolute but strength keeps the sign: a lone discharge of -2 has weight 2
        // and strength -2 * 2 / 2 = -2. Discharges of 1 and -1 cancel to a strength of 0, yet
        // still average their other values.
        const float c = std::fabs(f[0] * s.discharge);
        sample.flags |= SourceSample::kValuesPresent;
        w += c;
        sample.strength += s.discharge * c * f[0];
        if (s.channelMask & (1 << GridChannel::kTemperature))
            sample.values[GridChannel::kTemperature] += s.temperature * c * f[1];
        if (s.channelMask & (1 << GridChannel::kSmoke))
            sample.values[GridChannel::kSmoke] += s.smoke * c * f[2];
        if (s.channelMask & (1 << GridChannel::kFuel))
            sample.values[GridChannel::kFuel] += s.fuel * c * f[4];
        if (s.channelMask & (1 << GridChannel::kBirthRate)) {
            sample.values[GridChannel::kBirthRate] += s.particles * c * f[5];
            sample.particleType = s.particleType;
        }
        if (s.channelMask & (1 << GridChannel::kRed)) {
            const bool mapped = (s.mapMask & (1 << 3)) != 0;
            sample.values[GridChannel::kRed] += (mapped ? uvw.r : s.colour[0]) * c;
            sample.values[GridChannel::kGreen] += (mapped ? uvw.g : s.colour[1]) * c;
            sample.values[GridChannel::kBlue] += (mapped ? uvw.b : s.colour[2]) * c;
        }
        local |= uint32_t(s.channelMask);
    }
    local |= uint32_t(vanishedMask);
    if (local)
        sample.flags |= SourceSample::kValuesPresent;
    // Turns the weighted sums into means. Channels that are not both delivered and wanted keep
    // their raw sums, so a caller has to consult the returned mask before it uses a value.
    sample.strength /= w;
    for (int i = 0; i < 32; ++i)
        if ((local & sample.mask) & (1u << i))
            sample.values[i] /= w;
    if (liquid)
        sample.values[GridChannel::kTemperature] = std::min(sample.values[GridChannel::kTemperature], 1.0f);

    // Velocity is offered by solid bodies and by those with a source that uses velocity, whatever
    // the records' channels say.
    local &= ~kVelocityBits;
    if ((flags & kSolid) || (flags & kVelocity))
        local |= kVelocityBits;
    if (const KindralFrameData* frame = otherSimulator ? otherSimulator->player.current : nullptr) {
        const float at[3] = {point.x, point.y, point.z};
        float v[3] = {0, 0, 0};
        frame->SampleTrilinear(at, GridChannel::kVelocityX, 3, v);
        const Point3 g = VectorTransform(O2G, Point3(v[0], v[1], v[2]));
        sample.values[GridChannel::kVelocityX] = g.x;
        sample.values[GridChannel::kVelocityY] = g.y;
        sample.values[GridChannel::kVelocityZ] = g.z;
    }
    // A deforming mesh moves differently at each corner, so the hit point blends the three corner
    // velocities by its barycentric weights. The result is a direction and takes no offset from
    // the transform.
    if (onFace && !vertexVelocities.empty() && vertexVelocities.size() == mesh->verts.size()) {
        Point3 b = haveBary ? bary : Barycentric(*mesh, face, point);
        const Face& fc = mesh->faces[face];
        Point3 v = vertexVelocities[fc.v[0]] * b.x + vertexVelocities[fc.v[1]] * b.y + vertexVelocities[fc.v[2]] * b.z;
        v = VectorTransform(O2G, v);
        sample.values[GridChannel::kVelocityX] = v.x;
        sample.values[GridChannel::kVelocityY] = v.y;
        sample.values[GridChannel::kVelocityZ] = v.z;
    }
    sample.mask &= local;
}

// The caller supplies both matrices, and gridToObject has to be the inverse of objectToGrid: hits
// go one way and normals and velocities the other. If the ray search refuses the placement,
// Intersect finds nothing on the mesh.
void CSimulator::NodeExtender::RigidBody::Place(const Matrix3& objectToGrid, const Matrix3& gridToObject)
{
    O2G = objectToGrid;
    G2O = gridToObject;
    raysPlaced = rays.SetPlacement(ToTransform(objectToGrid));
}

int CSimulator::NodeExtender::RigidBody::Intersect(const float origin[3], const float direction[3], float maxDistance,
                                                   SourceSample& hit, int* counters)
{
    // Cleared before the search, so a miss does not leave the mark of an earlier hit in a reused
    // record.
    hit.flags &= ~SourceSample::kValuesPresent;
    if (otherSimulator)
        return IntersectFrame(origin, direction, maxDistance, hit);
    if (!meshTree || !raysPlaced)
        return 0;
    // The record's distance is where the search starts, in the grid's
    // units along the direction; a hit exactly there counts.
    (void)maxDistance;
    iKDTree::Statistics stats;
    MeshRayCore::Hit met;
    const bool found = rays.Cast(*meshTree, origin, direction, hit.distance, met, counters ? &stats : nullptr);
    if (counters) {
        // Added to what the counters hold, which lets a caller total several rays; the caller sets
        // them to zero.
        counters[0] += stats.leavesVisited;
        counters[1] += stats.itemsOffered;
    }
    if (!found)
        return 0;
    hit.distance = met.distance;
    SampleSources(Point3(met.bodyPoint.x, met.bodyPoint.y, met.bodyPoint.z), met.item, hit);
    // The normal has to be written after SampleSources, which resets it to zero.
    const Point3 front = meshTree->FaceNormal(met.item);
    rays.GridNormal(Vector(front.x, front.y, front.z), hit.normal);
    return 1;
}

int CSimulator::NodeExtender::RigidBody::IntersectFrame(const float origin[3], const float direction[3],
                                                        float maxDistance, SourceSample& hit)
{
    // Half a cell of the other grid between the samples of the search.
    constexpr float kSearchStep = 0.5f;
    constexpr int kEitherSide = 3;
    const NodeExtender::Shader* volume = otherSimulator->shader.get();
    if (!otherSimulator->player.current || !volume || !volume->Has(VolumeShader::volumeReady))
        return 0;
    // The ray is carried into object space with its direction left unnormalised, so a distance
    // along it means the same in both spaces and tMax can go straight into hit.distance. The
    // search step is divided by the length instead: with a length of 2 it is 0.25 along the ray.
    const Point3 from = Point3(origin[0], origin[1], origin[2]) * G2O;
    const Point3 along = VectorTransform(G2O, Point3(direction[0], direction[1], direction[2]));
    const float length = along.Length();
    if (!(length > 0.0f))
        return 0;
    GlimraUtils::RSRay ray;
    ray.Init(GlimraUtils::DVector(from.x, from.y, from.z), GlimraUtils::Vector(along.x, along.y, along.z), hit.distance,
             maxDistance);
    GlimraUtils::Vector normal(0, 0, 0);
    if (!volume->FindSurface(ray, &normal, kSearchStep / length, kEitherSide, 0.0f, nullptr))
        return 0;
    hit.distance = float(ray.tMax);
    const GlimraUtils::DVector at = ray.At(ray.tMax);
    // Face -1 tells SampleSources that there is no mesh face, so neither the material filter nor
    // vertex velocities apply.
    SampleSources(Point3(float(at.x), float(at.y), float(at.z)), -1, hit);
    const Point3 n = Normalize(VectorTransform(O2G, Point3(normal.x, normal.y, normal.z)));
    hit.normal[0] = n.x;
    hit.normal[1] = n.y;
    hit.normal[2] = n.z;
    return 1;
}

void CSimulator::NodeExtender::RigidBody::GetBox(BBox& out)
{
    out.min = Vector(gridBox.pmin.x, gridBox.pmin.y, gridBox.pmin.z);
    out.max = Vector(gridBox.pmax.x, gridBox.pmax.y, gridBox.pmax.z);
}

void CSimulator::NodeExtender::RigidBody::GetTransform(GlimraUtils::Transform& out)
{
    // Both keep the images of the three axes and the offset.
    for (int r = 0; r < 3; ++r) {
        const Point3& row = O2G.GetRow(r);
        out.matrix.axis[r] = Vector(row.x, row.y, row.z);
    }
    Point3 trans = O2G.GetTrans();
    out.offset = Vector(trans.x, trans.y, trans.z);
}

// Does nothing while other objects still depend on the body; the last one to let go has to call it
// again.
void CSimulator::NodeExtender::RigidBody::Release()
{
    if (NumDependents() == 0)
        DeleteThis();
}

int CSimulator::NodeExtender::RigidBody::ClearInside()
{
    bool on = false;
    return node && node->GetUserPropBool("KVQ_ClearInside", on) && on ? 1 : 0;
}

// Carries the cell's coordinates back into object space and samples there without a face, so a
// body marked as a brush reports its values even without sources.
void CSimulator::NodeExtender::RigidBody::Sample(const IntPoint& cell, SourceSample& out)
{
    Point3 p = Point3(float(cell.x), float(cell.y), float(cell.z)) * G2O;
    SampleSources(p, -1, out);
    out.normal[0] = out.normal[1] = out.normal[2] = 0;
}

// Answers 0 without a node; with one, the starting value of -1 stands for a node that sets no
// mode.
int CSimulator::NodeExtender::RigidBody::GetVoxelMode()
{
    if (!node)
        return 0;
    int mode = -1;
    node->GetUserPropInt("KVQ_Voxels", mode);
    return mode;
}

float CSimulator::NodeExtender::RigidBody::GetAttraction()
{
    float attraction = 0;
    if (node)
        node->GetUserPropFloat("KVQ_Attract", attraction);
    return attraction;
}

// The values come from the first record alone. Without records the outputs are left untouched, so
// the caller should set them beforehand; either pointer may be null.
int CSimulator::NodeExtender::RigidBody::GetCounts(float* life, float* lifeVariation)
{
    if (!records.empty()) {
        if (life)
            *life = records[0].particleLife;
        if (lifeVariation)
            *lifeVariation = records[0].lifeVariation;
    }
    return 1;
}
