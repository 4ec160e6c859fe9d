// The liquid surface of the simulator plug-in's frame as a triangle mesh in
// simulator space, for the mesh plug-in.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>

#include "foundation/ProgressCallback.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "render/mesher/Mesher.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/KindralSimWater.h"

using GlimraUtils::DVector;
using GlimraUtils::ProgressCallback;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

constexpr int kRenderDisplacementSlot = 6;  // "displ2"
// "meshsubdiv" below this would make the finest ocean step endless.
constexpr float kLeastSubdivision = 0.01f;
// The surface level, in cells, that the mesher gets when there is no ocean; extend is 0 then too.
constexpr float kNoOcean = -1000.0f;

// Each mesh build numbers the threads that call its surface, so that every
// thread has a shading context of its own.
std::atomic<uint64_t> buildCounter{0};
// The slot a thread drew and the build it drew it for. Build numbers are handed out from 1, so the
// initial 0 matches none of them and a new thread draws a slot on its first call.
struct ThreadSlot {
    uint64_t build = 0;
    int32_t slot = -1;
};
thread_local ThreadSlot threadSlot;

// Vertex motion is wanted for motion blur or when a velocity channel is among the render channels.
// Without a renderer there is neither to ask, so the answer is false.
bool MotionWanted(GlimraUtils::GlimraRenderer* renderer)
{
    if (!renderer)
        return false;
    if (renderer->Settings().motionBlur)
        return true;
    const GlimraUtils::RenderChannels& channels = renderer->Core().getChannels();
    for (int32_t i = 0; i < channels.Count(); ++i)
        if (channels.TypeAt(i) == GlimraUtils::kChannelVelocity)
            return true;
    return false;
}

}  // namespace

WATER::WATER()
{
    displace = 1;
    finestStep = 0.5f;
}

WATER::~WATER() = default;

// The displacement at cell position p, in cells: the texture is looked up at the world position,
// scaled by fade and multiplier, and turned back into cells. Mesher threads call this side by
// side, so the lookup state lives in the calling thread's own context. The result is zero without
// a bridge, without displacement or without a context.
Vector& WATER::Eval(Vector& out, const Vector& p, int) const
{
    out = Vector(0, 0, 0);
    if (!bridge || !bridge->Has(VolumeShader::displacementOn))
        return out;
    const Vector world = cellsToWorld.PointTransform(p);
    GlimraUtils::AColor c(0, 0, 0, 0);
    if (GlimraUtils::GlimraContext* context = ContextOfCallingThread()) {
        context->rayTime = rayTime;
        context->shadingPoint = DVector(world.x, world.y, world.z);
        context->rayOrigin = context->shadingPoint;
        // Raising the counter gives successive lookups on a context different seeds, and 2n + 1
        // keeps them odd: counter 3 gives seed 7.
        ++context->dmcCounter;
        context->sampleSeed = context->dmcCounter * 2 + 1;
        // Contexts beyond the render thread count share thread data, by index modulo threadCount.
        // With 8 render threads, contexts 1 and 9 use the same data and so take the same lock,
        // number 1. With no more contexts than threads nothing is shared and the lock is skipped.
        if (contextCount > threadCount) {
            const std::lock_guard<std::mutex> turn(turns[size_t((context - contexts.get()) % threadCount)]);
            c = bridge->EvaluateTextureOn(kRenderDisplacementSlot, *context);
        } else {
            c = bridge->EvaluateTextureOn(kRenderDisplacementSlot, *context);
        }
    }
    const float w = fade.Weight(world) * multiplier;
    Vector v(c.r * w, c.g * w, c.b * w);
    if (axisMode == 1)
        std::swap(v.y, v.z);
    // The displacement is an offset, not a point, so only the matrix of the world-to-cells
    // transform is applied; its translation would shift the whole surface.
    out = worldToCells.Apply(v);
    return out;
}

// Prepares count contexts for the coming build, one for each thread that may call Eval. It must
// run before those threads start calling, because it replaces arrays they read without a lock.
// Without a bound renderer, or for a count below 1, no contexts remain and Eval returns zero.
void WATER::MakeContexts(int32_t count)
{
    GlimraUtils::GlimraRenderer* renderer = bridge ? bridge->BoundRenderer() : nullptr;
    contexts.reset();
    contextCount = 0;
    if (!renderer || count < 1)
        return;
    GlimraUtils::GlimraCore& core = renderer->Core();
    const int32_t threads = std::max(core.getRenderThreadCount(), 1);
    threadCount = threads;
    turns = std::make_unique<std::mutex[]>(size_t(threads));
    contexts = std::make_unique<GlimraUtils::GlimraContext[]>(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        contexts[i].init(core.getThreadData(i % threads), &core);
        contexts[i].currentObject = &bridge->shadeInst;
    }
    contextCount = count;
    nextSlot.store(0);
    // A fresh number makes the slots that threads still hold from an earlier build stale, so they
    // draw again from nextSlot, reset just above.
    build = buildCounter.fetch_add(1) + 1;
}

GlimraUtils::GlimraContext* WATER::ContextOfCallingThread() const
{
    if (contextCount == 0)
        return nullptr;
    if (threadSlot.build != build) {
        threadSlot.build = build;
        threadSlot.slot = nextSlot.fetch_add(1);
    }
    // A thread that drew a number past the last context gets null, not a context another thread is
    // using.
    return threadSlot.slot < contextCount ? &contexts[threadSlot.slot] : nullptr;
}

// The mesher's surface record: the ocean and the camera in cells, and, when
// the frame's displacement is prepared, the displacement with its fade.
bool KindralSimPlugin::PrepareWater(WATER& water, KindralRenderer* shader, const IntPoint& size, double t)
{
    const bool ocean = parameters.Int("ocean", t) != 0;
    const float oceanLevel = parameters.Float("oceanlevel", t);

    water.axis = 2;
    water.extend = ocean ? 1 : 0;
    water.bridge = shader;
    if (ocean) {
        const Transform& worldToCells = nodeFrames.transforms[NodeFrames::kWorldToCellsStart];
        const CameraData& camera = bridge.Camera();
        // The position is transformed as a point, with the translation; the two directions below
        // are transformed as vectors, without it.
        water.cameraPosition = worldToCells.PointTransform(camera.position);
        water.viewDirection = worldToCells.VectorTransform(camera.direction);
        water.upDirection = -worldToCells.VectorTransform(camera.down);
        water.width = camera.width;
        water.fieldOfView = camera.fieldOfView;
        water.height = int32_t(camera.height);
    }
    // "oceanlevel" is a percentage of the grid's height: 200 cells and a value of 30 give 200 *
    // 0.01 * 30 = 60 cells.
    water.level = ocean ? float(size.z) * 0.01f * oceanLevel : kNoOcean;
    // The step is the reciprocal of the subdivision: 4 gives 0.25, while 0 is raised to 0.01 and
    // gives 100.
    water.finestStep = 1.0f / std::max(parameters.Float("meshsubdiv", t), kLeastSubdivision);
    const bool displaced = shader && shader->Has(VolumeShader::displacementOn);
    if (displaced) {
        water.cellsToWorld = shader->gridInvTm[0];
        water.worldToCells = shader->gridTm[0].matrix;
        water.axisMode = shader->axisMode;
        water.multiplier = shader->displacementMultiplier;
        if (ocean)  // the displacement fades out over a band above the ocean level
            water.fade.Init(water.cellsToWorld, size.z, oceanLevel);
    }
    return displaced;
}

// Meshes the surface in cells, converts the vertices to simulator space, adds velocities when
// motion is wanted and derives the normals from the faces. The counts are zeroed first and set
// only at the end, so an early return hands over an empty mesh. The arrays handed over come from
// new[] and are no longer owned here.
void KindralSimPlugin::GetKindralMesh(KindralMesh& mesh)
{
    mesh.vertexCount = 0;
    mesh.faceCount = 0;
    GlimraUtils::GlimraRenderer* renderer = renderRenderer;
    ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr;
    // No host connection in this build: the plug-in always meshes its own frame.
    bool motion = MotionWanted(renderer);
    KindralFrameData* data = LoadFrameAtTime(double(1e18f));
    if (!data)
        return;
    KindralRenderer* shader = static_cast<KindralRenderer*>(GetRenderer(0));
    const double t = renderer ? renderer->FrameTime() : 0.0;
    const float* surface = data->GetChannel(parameters.Int("sarg", t));
    if (!surface)
        return;
    const bool displacement = parameters.Int("displacement", t) != 0;
    const bool uvw = shader && velocitiesFromUvw != 0;
    bool velocities = false;
    if (motion) {
        const int first = uvw ? GridChannel::kRed : GridChannel::kVelocityX;
        // All three components must be present. When they are not, motion is still kept if
        // displacement is on, because a displacement that changes over the interval gives
        // velocities by itself; the grid's share is then zero.
        velocities = data->HasChannel(first) && data->HasChannel(first + 1) && data->HasChannel(first + 2);
        if (!velocities && !displacement)
            motion = false;
    }
    IntPoint size;
    data->GetGridSize(size);
    WATER water;
    const bool displaced = PrepareWater(water, shader, size, t);

    const float level = parameters.Float("surflevel", t);
    const int32_t sense = parameters.Int("solidbelow", t) == 0 ? 1 : 0;
    const int32_t smoothing = parameters.Int("smoothmesh", t);
    const bool leftHanded = parameters.Int("left_handed_coord", t) != 0;
    const Transform& cellsToSimulator = nodeFrames.transforms[NodeFrames::kCellsToSimulator];
    try {
        // Start settles threadCount, which MakeContexts needs, and BuildMesh comes last because it
        // is what calls Eval. Both builds share the one water record, so its ray time and contexts
        // are those of the latest build.
        auto Build = [&](Mesher& mesher, double rayTime) {
            water.rayTime = rayTime;
            if (displaced) {
                // The pool's own size, whatever the render's: the vertex
                // order follows the jobs. The driving thread calls the
                // surface too.
                mesher.Start(-1);
                water.MakeContexts(mesher.threadCount + 1);
            }
            // A render stopped during a long ocean extension gets no mesh.
            mesher.stopRequested = [progress] { return progress && progress->GetAbort() != 0; };
            mesher.BuildMesh(surface, &size, level, &water, sense, smoothing, 0);
        };
        Mesher mesher;
        Build(mesher, 0.0);
        const int32_t vertexCount = mesher.vertices.Count(), triangleCount = mesher.triangles.Count();
        if (vertexCount == 0 || triangleCount == 0)
            return;
        // The arrays stay in unique_ptrs until the record is filled, so a stopped second build or
        // a failed allocation frees them.
        std::unique_ptr<Vector[]> positions(new Vector[size_t(vertexCount)]);
        std::unique_ptr<Vector[]> normals(new Vector[size_t(vertexCount)]);
        std::unique_ptr<int32_t[]> faces(new int32_t[size_t(triangleCount) * 3]);
        std::unique_ptr<Vector[]> motionVectors(motion ? new Vector[size_t(vertexCount)] : nullptr);
        const float s = shader ? shader->frameDuration : 1.0f;
        const float velocityScale = uvw ? s * parameters.Float("play_speed", t) * velocityMult : s;
        // The start of the blur interval as a factor of the motion vector: centre 0.5 with
        // duration 1 gives 0, and centre 0 with duration 1 gives -0.5, which moves a vertex back
        // by half its motion.
        const float shift = shader ? shader->motionBlurCenter - 0.5f * shader->motionBlurDuration : 0.0f;
        for (int32_t i = 0; i < vertexCount; ++i) {
            const Vector& p = mesher.vertices[i].position;
            positions[i] = cellsToSimulator.PointTransform(p);
            normals[i] = Vector(0, 0, 0);
            if (!motion)
                continue;
            Vector cells(0, 0, 0);
            if (velocities && shader) {
                if (uvw) {
                    float v[3] = {0, 0, 0};
                    const float at[3] = {p.x, p.y, p.z};
                    if (data->SampleTrilinear(at, GridChannel::kRed, 3, v) > 0)
                        cells = Vector(v[0], v[1], v[2]);
                } else {
                    cells = shader->GetCellMotion(p);
                }
            }
            motionVectors[i] = cellsToSimulator.VectorTransform(cells) * velocityScale;
            positions[i] += motionVectors[i] * shift;
        }
        for (int32_t f = 0; f < triangleCount; ++f) {
            const Mesher::TRG& triangle = mesher.triangles[f];
            int32_t* face = faces.get() + 3 * size_t(f);
            // Reversing the corners flips the winding: (5, 6, 7) becomes (7, 6, 5). The normals
            // follow, since they are computed from the order stored here.
            for (int c = 0; c < 3; ++c)
                face[c] = leftHanded ? triangle.v[c] : triangle.v[2 - c];
            const Vector& a = positions[face[0]];
            const Vector& b = positions[face[1]];
            const Vector& c = positions[face[2]];
            const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
            const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
            // The cross product of two edges is as long as twice the triangle's area, so larger
            // faces weigh more in a vertex's sum. Edges (2, 0, 0) and (0, 1, 0) give (0, 0, 2) for
            // an area of 1. This needs the final positions, hence a loop of its own after the
            // vertices.
            const Vector n(float(u[1] * v[2] - u[2] * v[1]), float(u[2] * v[0] - u[0] * v[2]),
                           float(u[0] * v[1] - u[1] * v[0]));
            for (int k = 0; k < 3; ++k)
                normals[face[k]] += n;
        }
        if (motion && displaced) {
            // The displacement's own motion: the surface again at the end of
            // the interval.
            Mesher end;
            Build(end, 1.0);
            // The counts in mesh are still 0 here, so a stop during the second build also yields
            // an empty mesh, although the first surface is complete.
            if (end.Stopped())
                return;
            // Vertices are paired by index, which relies on both builds numbering them alike. If
            // the counts differ, the surplus vertices of the first mesh keep the velocity they
            // already have.
            const int32_t common = std::min(vertexCount, end.vertices.Count());
            for (int32_t i = 0; i < common; ++i)
                motionVectors[i] += cellsToSimulator.VectorTransform(mesher.vertices[i].position -
                                                                     end.vertices[i].position);
        }
        mesh.vertexCount = vertexCount;
        mesh.faceCount = triangleCount;
        // Ownership passes on only here, after the last step that can throw or return early.
        mesh.positions = positions.release();
        mesh.normals = normals.release();
        mesh.faces = faces.release();
        // Without motion the velocities pointer is not written and keeps the value the caller gave
        // it.
        if (motion)
            mesh.velocities = motionVectors.release();
    } catch (const std::bad_alloc&) {
        // Meshing and the array allocations can both end up here; the unique_ptrs have already
        // freed their arrays, and the caller sees an empty mesh.
        mesh.vertexCount = 0;
        mesh.faceCount = 0;
        if (progress)
            progress->Message(0, ProgressCallback::kLevelWarning,
                              "[KindralSimPlugin] Not enough memory for the liquid mesh.\n");
    }
}

}  // namespace Kindral
