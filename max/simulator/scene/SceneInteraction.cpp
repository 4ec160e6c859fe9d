/*
 * Feeds a simulator's surroundings into its solver. Interacts and IsSourceIncluded apply the
 * include or exclude list, and the Proceed methods turn a node into per-cell forces, a rigid body,
 * injected samples or an operator. These methods share SimData's solver and its transforms between
 * world and grid, which must be current for time t before a call; without a solver they do
 * nothing. A rigid body outlives the step: ProceedObstacle finds it again and tells the solver
 * whether it changed.
 */
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/MTJobs.h"
#include "foundation/cache/GridChannel.h"
#include "max/framework/ParamLog.h"
#include "max/framework/TextureSampler.h"
#include "max/framework/TransformConversion.h"
#include "max/objects/FuelSource.h"
#include "max/objects/PFExpander.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/scene/RigidBody.h"
#include "max/simulator/scene/SourcesOfNode.h"
#include "platform/maxsdk/sdk/ForceField.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/maxsdk/sdk/Units.h"

using GlimraUtils::Vector;

namespace {

constexpr float kTicksPerSecond = float(TIME_TICKSPERSEC);
// Two transforms closer than this (root of the summed squared entry
// differences) are the same.
constexpr float kTransformTolerance = 0.001f;

// Touching faces count as a meeting: a box from 10 to 12 meets a grid from 0 to 10.
bool BoxesMeet(const Box3& a, const Box3& b)
{
    return !a.IsEmpty() && a.pmin.x <= b.pmax.x && a.pmax.x >= b.pmin.x && a.pmin.y <= b.pmax.y &&
           a.pmax.y >= b.pmin.y && a.pmin.z <= b.pmax.z && a.pmax.z >= b.pmin.z;
}

// Bits 0, 1 and 2 of i pick the max side in x, y and z, so i = 5 is the corner (max, min, max).
// All eight corners are needed because a rotation can make any of them the extreme one.
Box3 TransformBox(const Box3& box, const Matrix3& m)
{
    Box3 out;
    for (int i = 0; i < 8; ++i)
        out += Point3(i & 1 ? box.pmax.x : box.pmin.x, i & 2 ? box.pmax.y : box.pmin.y,
                      i & 4 ? box.pmax.z : box.pmin.z) *
               m;
    return out;
}

// The sum stays squared, so it must be compared with a squared tolerance. The fourth row brings in
// the translation.
float SquaredDifference(const Matrix3& a, const Matrix3& b)
{
    float sum = 0;
    for (int r = 0; r < 4; ++r) {
        Point3 d = a.GetRow(r) - b.GetRow(r);
        sum += d % d;
    }
    return sum;
}

// The object's box in its own space: its own report, else its mesh's.
Box3 LocalBox(Object* object, TimeValue t)
{
    Box3 box;
    if (auto* simple = dynamic_cast<SimpleObject2*>(object)) {
        simple->GetLocalBoundBox(t, nullptr, nullptr, box);
        return box;
    }
    // An object that has no mesh form leaves the box empty.
    if (!object->CanConvertToType(triObjectClassID))
        return box;
    Object* converted = object->ConvertToType(t, triObjectClassID);
    if (!converted)
        return box;
    for (const Point3& p : static_cast<TriObject*>(converted)->mesh.verts)
        box += p;
    // The conversion may hand back the object itself, which belongs to the scene; only a separate
    // mesh object is deleted here.
    if (converted != object)
        converted->DeleteThis();
    return box;
}

// The per-cell body of the space warps, run on the caller's thread.
class SpaceWarpJobs : public MTJobs {
public:
    void Run(Job& job) override
    {
        const int nx = solver->gridSize.x, ny = solver->gridSize.y;
        // The index runs over x first, then y, then z. With nx = 10 and ny = 5, index 127 gives x
        // = 7, y = 12 % 5 = 2 and z = 127 / 50 = 2. After this start the loop only carries, which
        // saves the divisions for each cell.
        int x = job.first % nx, y = (job.first / nx) % ny, z = job.first / (nx * ny);
        for (int i = job.first; i < job.first + job.count; ++i) {
            Point3 position = Point3(float(x), float(y), float(z)) * *gridToWorld;
            float v[3] = {0, 0, 0};
            solver->GetCellValue(i, GridChannel::kVelocityVector, v);
            // The solver counts in seconds and the field in ticks, so velocity is divided by the
            // tick rate and the force multiplied by its square, 23,040,000 at 4800 ticks a second.
            // VectorTransform leaves out the translation, which has no meaning for a direction.
            Point3 velocity = VectorTransform(*gridToWorld, Point3(v[0], v[1], v[2]) * (1.0f / kTicksPerSecond));
            Point3 force = field->Force(t, position, velocity, 0) * (kTicksPerSecond * kTicksPerSecond);
            Point3 g = VectorTransform(*worldToGridAxes, force);
            const float f[3] = {g.x, g.y, g.z};
            solver->ApplyForce(i, f, mode);
            if (++x == nx) {
                x = 0;
                if (++y == ny) {
                    y = 0;
                    ++z;
                }
            }
        }
    }
    IFluidCore* solver = nullptr;
    ForceField* field = nullptr;
    // Both matrices are borrowed, and the second points to a local of ProceedSpaceWarps, so they
    // hold only during its call to Run and are set anew for each warp.
    const Matrix3* gridToWorld = nullptr;
    const Matrix3* worldToGridAxes = nullptr;
    TimeValue t = 0;
    int mode = 0;
};

int MaskOfSwitches(IParamBlock2* pb, TimeValue t)
{
    using P = CFuelSource::Param;
    int mask = 0;
    if (pb->GetInt(P::uset, t))
        mask |= 1 << GridChannel::kTemperature;
    if (pb->GetInt(P::usesm, t))
        mask |= 1 << GridChannel::kSmoke;
    // The X bit alone stands for the whole velocity, and ProceedParticleSource tests the three
    // velocity bits together. Colour sets three bits at once, which relies on green and blue
    // following red in the channel order.
    if (pb->GetInt(P::usevel, t))
        mask |= 1 << GridChannel::kVelocityX;
    if (pb->GetInt(P::useuvw, t))
        mask |= 7 << GridChannel::kRed;
    if (pb->GetInt(P::usefl, t))
        mask |= 1 << GridChannel::kFuel;
    if (pb->GetInt(P::useprt, t))
        mask |= 1 << GridChannel::kBirthRate;
    return mask;
}

}  // namespace

// Made at the first call; later calls share the same state for as long as sim_ holds it.
CSimulator::NodeExtender::SimData& CSimulator::NodeExtender::Sim()
{
    if (!sim_)
        sim_ = std::make_unique<SimData>(*this);
    return *sim_;
}

int CSimulator::NodeExtender::Interacts(INode* candidate)
{
    if (!candidate)
        return 0;
    IParamBlock2* pb = owner_.SimPB();
    int systemId = 0;
    // A hidden node that carries the kvq_system_id property does not count as hidden. Only the
    // presence of the property matters, as its value is not used.
    bool hidden = candidate->IsHidden() && !candidate->GetUserPropInt("kvq_system_id", systemId);
    if (pb->GetInt(simpb::exclhidden_new) && hidden)
        return 0;
    bool listed = false;
    for (int i = 0; i < pb->Count(simpb::ielist_new) && !listed; ++i)
        listed = pb->GetINode(simpb::ielist_new, 0, i) == candidate;
    // Mode 0 makes the list an include list, any other mode an exclude list. An empty list
    // therefore admits no node in mode 0 and every remaining node otherwise.
    return pb->GetInt(simpb::iemode_new) == 0 ? listed : !listed;
}

bool CSimulator::NodeExtender::IsSourceIncluded(Object* source)
{
    IParamBlock2* pb = owner_.SimPB();
    bool listed = false;
    for (int i = 0; i < pb->Count(simpb::ielist_new) && !listed; ++i) {
        INode* entry = pb->GetINode(simpb::ielist_new, 0, i);
        Object* object = entry ? entry->GetObjectRef() : nullptr;
        // Compared by base object, so an entry matches even when modifiers sit on top of the
        // source, and so does any node that shares it.
        listed = object && object->FindBaseObject() == source;
    }
    return pb->GetInt(simpb::iemode_new) != 0 ? !listed : listed;
}

Matrix3 CSimulator::NodeExtender::SimData::ObjectToGrid(INode* node, TimeValue t) const
{
    // Row vectors multiply from the left, so the order reads as the path: object to world, world
    // to simulator, simulator to grid.
    return node->GetObjectTM(t) * worldToSimulator * objectToGrid;
}

void CSimulator::NodeExtender::SimData::ProceedSpaceWarps(TimeValue t, INode* node, Object* object)
{
    // The one pool serves all simulators and keeps its inputs in members, so two calls must not
    // overlap.
    static SpaceWarpJobs pool;
    if (!solver || !node || !object || object->SuperClassID() != WSM_OBJECT_CLASS_ID)
        return;
    // The field belongs to this method from here on and is released at the end, also when no cell
    // was visited.
    ForceField* field = static_cast<WSMObject*>(object)->GetForceField(node);
    if (!field)
        return;
    for (int i = 0; i < object->NumParamBlocks(); ++i) {
        if (IParamBlock2* block = object->GetParamBlock(i))
            SimulationRecorder().LogChanges(*block, t, node->GetName());
    }

    int mode = 0;
    // Gravity takes mode 1 whatever the mass multiplier is. Other warps take mode 2 when the
    // multiplier differs from zero by more than 1e-12, else mode 0.
    if (object->ClassID() == GRAVITYOBJECT_CLASS_ID)
        mode = 1;
    else if (std::fabs(solver->params.forcesMassMultiplier) > 1e-12f)
        mode = 2;

    // The grid may turn during a run: its inverse is this step's.
    Matrix3 axes = gridToWorld;
    // Without its translation the matrix holds just rotation and scale, and its inverse brings a
    // world force back to grid axes.
    axes.SetTrans(Point3());
    Matrix3 inverseAxes = Inverse(axes);
    pool.solver = solver;
    pool.field = field;
    pool.gridToWorld = &gridToWorld;
    pool.worldToGridAxes = &inverseAxes;
    pool.t = t;
    pool.mode = mode;
    const int64_t cells = solver->CellCount();
    // Job indices are 32-bit, so a grid above 2,147,483,647 cells, such as 1300 cubed, gets no
    // force from the warp.
    if (cells > 0 && cells <= INT32_MAX) {
        MTJobs::Job job;
        job.owner = &pool;
        job.first = 0;
        job.count = int32_t(cells);
        pool.Run(job);
    }
    field->DeleteThis();
}

void CSimulator::NodeExtender::SimData::ProceedObstacle(TimeValue t, INode* node, Object* object)
{
    if (!solver || !node || !object)
        return;
    Box3 local = LocalBox(object, t);
    Matrix3 o2g = ObjectToGrid(node, t);
    Matrix3 g2o = Inverse(o2g);
    Box3 grid = TransformBox(local, o2g);
    const IntPoint& n = solver->gridSize;
    // A node outside the grid gets no new body, and a body it already has keeps its old placement
    // and updateTime.
    if (!BoxesMeet(grid, Box3(Point3(0, 0, 0), Point3(float(n.x), float(n.y), float(n.z)))))
        return;
    // Another simulator stands in the grid as its frame: the body's own
    // space is that frame's cells.
    Matrix3 frameInverse;
    NodeExtender* other = object->ClassID() == CSimulator::kClassID ? NodeExtender::FromNode(node) : nullptr;
    if (const KindralFrameData* frame = other ? other->player.current : nullptr) {
        const Matrix3 objectToCells = ToMatrix3(frame->gridTransform);
        // The body's space changes from the node's object space to the other simulator's cells, so
        // g2o gains one more step and o2g is derived from it again. The grid box above still comes
        // from the node's own box. Without a current frame the plain transforms stay.
        g2o = g2o * objectToCells;
        frameInverse = Inverse(objectToCells);
        o2g = Inverse(g2o);
    }
    RigidBody* body = RigidBody::FindForNode(&owner, node);
    if (!body) {
        body = new RigidBody(owner, node);
        body->localBox = Box3(Point3(0, 0, 0), Point3(0, 0, 0));
        // Placed before the solver receives it, so the solver never holds a body without
        // transforms.
        body->Place(o2g, g2o);
        solver->AddRigidBody(body);
    }
    // Must come before Place below overwrites O2G. A shift of 0.002 in one entry gives 0.000004,
    // above the squared tolerance of 0.000001, and counts as a change.
    bool changed = SquaredDifference(body->O2G, o2g) >= kTransformTolerance * kTransformTolerance;
    // Solid unless the node's property says otherwise. A new body starts with no flags, so a solid
    // one is reported as changed in its first step.
    bool solid = true;
    node->GetUserPropBool("KVQ_Solid", solid);
    if (solid != ((body->flags & RigidBody::kSolid) != 0)) {
        changed = true;
        body->flags ^= RigidBody::kSolid;
    }
    body->gridBox = grid;
    body->objectTM = node->GetObjectTM(t);
    body->Place(o2g, g2o);
    body->frameInverse = frameInverse;
    body->otherSimulator = other;
    body->localBox = local;
    // The |= operator does not short-circuit: both updates run at each step, even when a change is
    // already known, and so keep their own records current.
    changed |= body->UpdateDeformation(t);
    changed |= body->UpdateSources(t);
    solver->UpdateRigidBody(body, changed);
    if (changed)
        body->changeTime = t;
    body->updateTime = t;
}

// Each particle is traced back over the step, and samples are injected along its path so that a
// fast one leaves a continuous trail. The fuel sources that list the node inject one after
// another, with their own values, maps and switches.
void CSimulator::NodeExtender::SimData::ProceedParticleSource(TimeValue t, INode* node, Object* object)
{
    using P = CFuelSource::Param;
    if (!solver || !node || !object)
        return;
    const int dt = t - previousStepTime;
    const IntPoint& n = solver->gridSize;
    const float timeScale = owner.GetSimulator().SimPB()->GetFloat(simpb::timescale, t);
    // A time scale of 0 stops time: the particles carry no velocity into
    // the grid, rather than an infinite one.
    const float velocityScale = timeScale != 0.0f ? kTicksPerSecond / timeScale : 0.0f;
    // Cubic metres in one cubic scene unit. With a unit of 0.01 m this is 0.000001, so a particles
    // value of 5 becomes 5,000,000.
    const float m3 = float(std::pow(GetMasterScale(UNITS_METERS), 3.0));
    // The length of the transformed x axis, taken as the scale for all directions, so the grid
    // must be scaled uniformly.
    const float cellsPerUnit = worldToGrid.GetRow(0).Length();
    const std::string name = [node] {
        std::string s;
        for (const wchar_t* c = node->GetName(); *c; ++c)
            s += *c < 0x80 ? char(*c) : '?';
        return s;
    }();
    TextureSampler sampler;
    sampler.sampledNode = node;
    sampler.object = object;

    ParticleObject* particles = nullptr;
    std::vector<int> indices;
    int count = 0;
    bool first = true;
    for (CFuelSource* source : SourcesOfNode(owner, node)) {
        IParamBlock2* pb = source->GetParamBlock(0);
        // The particles are looked up once, at the first source, and shared by the rest; a node
        // without sources skips the lookup.
        if (first) {
            first = false;
            count = PFExpander::GetParticleSource(node, particles, t, indices);
            if (!particles || count < 1)
                return;
        }
        const bool ifNotSolid = pb->GetInt(P::ifnotsolid, 0) != 0;
        const bool partSize = pb->GetInt(P::partsize, 0) != 0;
        const bool byAge = pb->GetInt(P::timebase, t) != 0;
        SourceSample sample{};
        sample.flags = 0;
        sample.mask = uint32_t(-1);
        if (pb->GetInt(P::velmul, t))
            sample.flags |= SourceSample::kSmokeBySpeed;
        float velocityMultiplier = 1.0f;
        // The time is either the scene time or, with timebase on, the age of one particle.
        // Animated values then play over each particle's life: at an age of 800 ticks the key at
        // tick 800 applies.
        auto readValues = [&](TimeValue at) {
            sample.values[GridChannel::kSmoke] = pb->GetFloat(P::smoke, at);
            sample.strength = pb->GetFloat(P::discharge, at);
            sample.values[GridChannel::kTemperature] = pb->GetFloat(P::temperature, at);
            sample.values[GridChannel::kFuel] = pb->GetFloat(P::fuel, at);
            Point3 rgb = pb->GetPoint3(P::rgb, at);
            sample.values[GridChannel::kRed] = rgb.x;
            sample.values[GridChannel::kGreen] = rgb.y;
            sample.values[GridChannel::kBlue] = rgb.z;
            sample.values[GridChannel::kBirthRate] = pb->GetFloat(P::particles, at) / m3;
            sample.variation = pb->GetFloat(P::noise, at);
            velocityMultiplier = pb->GetFloat(P::velmult, at);
        };
        if (!byAge)
            readValues(t);
        sample.mask = uint32_t(MaskOfSwitches(pb, t));
        sample.particleType = pb->GetInt(P::prttype, t);
        // Only a pointer is stored, so name must live as long as the samples are in use here.
        sample.particleSystemName = name.c_str();

        // Maps scale value j by their green at each injection point.
        struct UsedMap {
            int bit;
            Texmap* map;
        };
        std::vector<UsedMap> maps;
        // A map counts when it is set, its own switch is on and its channel is on too. Discharge
        // has no channel switch and passes -1. Its bit 0 marks strength rather than an entry of
        // values.
        auto useMap = [&](int bit, ParamID useId, ParamID mapId, int needs) {
            Texmap* map = pb->GetTexmap(mapId, t);
            if (!map || !pb->GetInt(useId, t) || (needs >= 0 && !pb->GetInt(needs, t)))
                return;
            Interval valid;
            // A map must be updated for the time before its colour is evaluated.
            map->Update(t, valid);
            maps.push_back({bit, map});
        };
        useMap(0, P::usedmap, P::dmap, -1);
        useMap(GridChannel::kTemperature, P::usetmap, P::tmap, P::uset);
        useMap(GridChannel::kSmoke, P::usesmap, P::smap, P::usesm);
        useMap(GridChannel::kFuel, P::useflmap, P::flmap, P::usefl);
        useMap(GridChannel::kBirthRate, P::useprtmap, P::prtmap, P::useprt);
        if (!byAge)
            velocityMultiplier = pb->GetFloat(P::velmult, t);

        auto inject = [&](const Point3& at, SourceSample& s) {
            if (!maps.empty()) {
                // The maps scale a copy, or their factors would pile up from point to point. With
                // strength 8 and a green of 0.5 this point gets 4, and the next starts from 8
                // again.
                SourceSample base = s;
                sampler.SetPoint(Point3(), at * gridToWorld, t);
                for (const UsedMap& used : maps) {
                    float g = used.map->EvalColor(sampler).g;
                    if (used.bit == 0)
                        base.strength *= g;
                    else
                        base.values[used.bit] *= g;
                }
                solver->InjectAt(ToVector(at), base, ifNotSolid);
                return;
            }
            solver->InjectAt(ToVector(at), s, ifNotSolid);
        };

        const Box3 gridBox(Point3(0, 0, 0), Point3(float(n.x), float(n.y), float(n.z)));
        for (int k = 0; k < count; ++k) {
            // An empty index list means that the particles are simply numbered from 0 to count -
            // 1.
            const int c = indices.empty() ? k : indices[k];
            Point3 p = particles->ParticlePosition(t, c);
            Point3 v = particles->ParticleVelocity(t, c);
            // Velocity is per tick and dt is in ticks, so q is where the particle stood one step
            // ago.
            Point3 q = p - v * float(dt);
            p = p * worldToGrid;
            q = q * worldToGrid;
            float m = 1.0f;
            if (partSize)
                m = particles->ParticleSize(t, c) * cellsPerUnit;
            auto inside = [&gridBox](const Point3& x) {
                return x.x >= gridBox.pmin.x && x.x <= gridBox.pmax.x && x.y >= gridBox.pmin.y &&
                       x.y <= gridBox.pmax.y && x.z >= gridBox.pmin.z && x.z <= gridBox.pmax.z;
            };
            // One end inside is enough, so a particle that entered or left during the step still
            // emits.
            if (!inside(p) && !inside(q))
                continue;
            if (byAge)
                readValues(particles->ParticleAge(t, c));
            if (sample.mask & (7u << GridChannel::kVelocityX)) {
                Point3 gv = VectorTransform(worldToGrid, v) * (velocityScale * velocityMultiplier);
                sample.values[GridChannel::kVelocityX] = gv.x;
                sample.values[GridChannel::kVelocityY] = gv.y;
                sample.values[GridChannel::kVelocityZ] = gv.z;
            }
            // The path is centred on p and a fifth longer than the motion, so successive steps
            // overlap. For p = 10 and q = 0 it runs from 16 towards 4; the next step, at p = 20,
            // runs from 26 towards 14.
            Point3 sweep = (q - p) * 1.2f;
            Point3 o = p - sweep * 0.5f;
            m = std::max(m, 1.0f);
            const float length = sweep.Length();
            // About two points per radius: length 12 and m = 1 give 25 steps of 0.48 cells. The
            // cap keeps the conversion to int in range, and a length that is not finite gives a
            // single step.
            const int steps = std::isfinite(length) ? int(std::min(2.0f * length / m, 1e6f)) + 1 : 1;
            Point3 step = sweep * (1.0f / float(steps));
            for (int k = 0; k < steps; ++k) {
                Point3 at = o + step * float(k);
                // A particle larger than a cell fills a ball of cells; m = 2 takes 33 of the 125
                // in the cube. The sample is shared by all particles, so both branches must write
                // the flag.
                if (m > 1.0001f) {
                    sample.flags &= ~SourceSample::kStrengthByCellsPerUnit;
                    const int r = int(std::ceil(m));
                    for (int K = -r; K <= r; ++K)
                        for (int L = -r; L <= r; ++L)
                            for (int M = -r; M <= r; ++M)
                                if (float(K * K + L * L + M * M) <= m * m)
                                    inject(at + Point3(float(K), float(L), float(M)), sample);
                } else {
                    sample.flags |= SourceSample::kStrengthByCellsPerUnit;
                    inject(at, sample);
                }
            }
        }
    }
}

// Null for a null object or one without the interface, so ProceedOperator needs no object check of
// its own.
IFluidCore::OperatorCallback* CSimulator::NodeExtender::SimData::OperatorOf(Object* object)
{
    return object ? static_cast<IFluidCore::OperatorCallback*>(
                        object->GetInterface(IFluidCore::OperatorCallback::kInterfaceId))
                  : nullptr;
}

void CSimulator::NodeExtender::SimData::ProceedOperator(TimeValue t, INode* node, Object* object)
{
    IFluidCore::OperatorCallback* callback = OperatorOf(object);
    if (!callback || !solver)
        return;
    callback->Prepare(double(t));
    // The operator is placed in simulator space, not in grid cells: objectToGrid is left out. The
    // node must not be null.
    solver->AddOperator(callback, ToTransform(node->GetObjectTM(t) * worldToSimulator));
}
