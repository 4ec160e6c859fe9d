/*
 * Builds the simulator's triangle mesh from a grid of floats, for the viewport and for renders.
 * BuildMesh decides whether a build is due, takes the grid from a frame channel or samples it from
 * a texture, lets WATER::SetUp place the ocean and camera in cells, and has FillMesh run the
 * mesher and copy its result into the host's mesh. Later render times within the same frame skip
 * the mesher: SampleMotion moves the base positions kept by the full build. Both kinds of build
 * rely on the simulator's blur time and blur multiplier being set beforehand.
 */
#include "max/simulator/render/MeshBuild.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "foundation/PerfTimer.h"
#include "foundation/Utf.h"
#include "foundation/cache/GridChannel.h"
#include "max/framework/ParamLog.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

using GlimraUtils::Vector;

namespace {

// "meshsubdiv" below this would make the ocean's finest step endless.
constexpr float kLeastSubdivision = 0.01f;
// The ocean level, in cells, for render modes without an ocean: far below the grid's lowest cell
// at 0.
constexpr float kNoOcean = -1000.0f;
constexpr double kTicksPerSecond = 4800.0;
constexpr int kMapChannel = 1;


// The pool keeps its fields from one build to the next, including pointers into a finished build's
// MeshSource. TextureSource therefore sets them all again before it runs the pool.
CSimulator::TXTscan& TextureScan()
{
    static CSimulator::TXTscan pool;
    return pool;
}

// Empties the geometry but leaves kFlagMeshValid and the motion caches alone; callers deal with
// those themselves. The host's cached geometry and topology must go too, or it could go on showing
// the old mesh.
void ClearMesh(Mesh& mesh)
{
    mesh.setNumVerts(0);
    mesh.setNumFaces(0);
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

void NotifyMeshChanged(CSimulator& simulator)
{
    simulator.NotifyDependents(Interval(TIME_NegInfinity, TIME_PosInfinity), REFMSG_CHANGE);
}

bool IsMeshMode(int renderMode) { return renderMode >= 1 && renderMode <= 3; }

// The grid a build meshes, in the cells the grid transform leads to.
struct MeshSource {
    // The size goes to the mesher; cellCounts is filled for texture grids alone, because the
    // sampling pool reads the counts through a pointer.
    IntPoint size{0, 0, 0};
    int32_t cellCounts[3] = {0, 0, 0};
    GlimraUtils::Transform gridTM{1};  // object space to cells
    // Points into the frame's channel or at sampled below, so it is valid only as long as its
    // owner. Null means there is nothing to mesh.
    const float* grid = nullptr;
    std::unique_ptr<float[]> sampled;  // the texture's grid
    bool motion = false;               // the build fills the motion-blur caches
};

void ChannelSource(const KindralFrameData& frame, int channel, bool rendering, float blurTime, MeshSource& source)
{
    source.size = frame.gridSize;
    source.gridTM = frame.gridTransform;
    source.grid = frame.GetChannel(channel);
    // Only renders of a frame with velocity collect motion caches here; BuildMesh may still switch
    // motion on for a displacement texture.
    source.motion = rendering && frame.HasChannel(GridChannel::kVelocityX);
    // The velocity is decompressed here so that the parallel passes only read it.
    if (std::fabs(double(blurTime)) > 1e-6)
        for (int c = GridChannel::kVelocityX; c <= GridChannel::kVelocityZ; ++c)
            frame.GetChannel(c);
}

// Leaves source.grid null when there is no texture, the grid has too many cells or memory runs
// out; BuildMesh then skips meshing. The source must outlive the scan, which writes into its
// buffer and reads its cell counts.
void TextureSource(CSimulator& simulator, TimeValue t, PerfTimer& timer, MeshSource& source)
{
    CSimulator::NodeExtender& extender = simulator.GetNodeExtender();
    extender.GetGridResolution(source.cellCounts, 0);
    source.size = IntPoint(source.cellCounts[0], source.cellCounts[1], source.cellCounts[2]);
    Matrix3 objectToGrid;
    extender.ObjectToGridTM(&objectToGrid);
    CSimulator::TXTscan& scan = TextureScan();
    scan.gridToObject = Inverse(objectToGrid);
    // Host matrices apply from left to right: cells go to object space first, then to the world.
    scan.gridToWorld = scan.gridToObject * extender.GetNode()->GetObjectTM(t);
    source.gridTM = ToTransform(objectToGrid);
    scan.texture = simulator.RendPB()->GetTexmap(rendpb::stex, 0);
    scan.cellCounts = source.cellCounts;
    scan.time = t;
    if (!scan.texture)
        return;
    // A count of zero or less stands for an empty grid or one too large to count, and must be
    // caught before it is used as an array size.
    const int n = IFluidCore::VisualData::CellsOf(source.size);
    if (n <= 0) {
        LogPrintf("#texture to grid: %d x %d x %d cells are too many\n", source.size.x, source.size.y,
                  source.size.z);
        return;
    }
    Interval valid;
    scan.texture->Update(t, valid);
    simulator.UpdateGridTransform(t);
    source.sampled.reset(new (std::nothrow) float[size_t(n)]);
    if (!source.sampled)
        return;
    scan.output = source.sampled.get();
    // Split divides the n cells into jobs, each of which goes through TXTscan::Run. The grid is
    // handed over only after Run has returned.
    scan.Start(-1);
    scan.Split(n);
    scan.Run(0, nullptr);
    LogPrintf("#texture to grid: n:%d t: %f\n", n, timer.Lap());
    source.grid = source.sampled.get();
}

// The camera in cells: the active viewport's camera node, or the view of
// its own.
void SetCamera(CSimulator::WATER& water, const Matrix3& worldToGrid, TimeValue frameTime, TimeValue t)
{
    // The viewport's own field of view is the fallback, kept when the view has no camera node or
    // when the node's object is not a camera.
    ViewExp& view = GetCOREInterface()->GetActiveViewExp();
    Matrix3 camera;
    float fieldOfView = view.GetFOV();
    if (INode* node = view.GetViewCamera()) {
        camera = node->GetObjTMAfterWSM(frameTime);
        Object* object = node->GetObjectRef();
        if (object && object->SuperClassID() == CAMERA_CLASS_ID)
            fieldOfView = static_cast<CameraObject*>(object)->GetFOV(t);
    } else {
        Matrix3 affine;
        view.GetAffineTM(affine);
        camera = Inverse(affine);
    }
    water.cameraPosition = ToVector(worldToGrid.PointTransform(camera.GetRow(3)));
    // Row 2 of the camera matrix is its z axis. Host cameras look down their negative z, hence the
    // minus sign.
    water.viewDirection = -ToVector(worldToGrid.VectorTransform(camera.GetRow(2)));
    water.upDirection = ToVector(worldToGrid.VectorTransform(camera.GetRow(1)));
    water.fieldOfView = fieldOfView;
}

// The normal matrix of a cells-to-object matrix: its cofactors, negated for
// a mirroring one, so that normals keep pointing out of the liquid.
GlimraUtils::Matrix NormalMatrix(const GlimraUtils::Matrix& a)
{
    // The cofactors are not divided by the determinant, since FillNormals normalizes the results.
    // For a scale of (2, 1, 1) the matrix is diagonal (1, 2, 2), which keeps normals at right
    // angles to the stretched surface. For a mirror of (-1, 1, 1) the determinant is -1 and the
    // swapped products give (-1, 1, 1), so a normal along x flips with the surface.
    const Vector& c0 = a.axis[0];
    const Vector& c1 = a.axis[1];
    const Vector& c2 = a.axis[2];
    const Vector c01 = Cross(c0, c1);
    const double det = double(c01.x) * c2.x + double(c01.y) * c2.y + double(c01.z) * c2.z;
    if (det < 0)
        return GlimraUtils::Matrix(Cross(c2, c1), Cross(c0, c2), Cross(c1, c0));
    return GlimraUtils::Matrix(Cross(c1, c2), Cross(c2, c0), c01);
}

// Map vertices and map faces match the mesh's own one to one, so FillFaces can use the same
// indices for both. Map support has to be on before the channel can be sized.
void SizeMesh(Mesh& mesh, int vertexCount, int faceCount)
{
    mesh.setNumVerts(vertexCount);
    mesh.setNumFaces(faceCount);
    mesh.setMapSupport(kMapChannel, true);
    mesh.setNumMapFaces(kMapChannel, faceCount, false, 0);
    mesh.setNumMapVerts(kMapChannel, vertexCount, false);
}

// Starts the caches anew with one entry, the full build's own time and vertices. Set 0 always
// belongs to that build, and SampleMotion appends one set and one time for each later sample.
void StartMotionCaches(CSimulator::MeshCache& cache, int vertexCount, TimeValue t)
{
    cache.basePositions.SetCount(vertexCount);
    cache.vertexSets.SetCount(0);
    cache.vertexSets.SetCount(1, nullptr, true);
    cache.vertexSets[0].SetCount(vertexCount);
    cache.times.SetCount(0);
    cache.times.SetCount(1, &t, true);
}

}  // namespace

// Returns true only when displacement is switched on and has a texture. The other fields are
// filled either way, as the mesher needs the ocean and camera without displacement too.
bool CSimulator::WATER::SetUp(CSimulator& simulator, const IntPoint& size, const GlimraUtils::Transform& gridTM,
                              int renderMode, TimeValue t)
{
    NodeExtender& extender = simulator.GetNodeExtender();
    IParamBlock2& rend = *simulator.RendPB();
    // The fade, the node's transform and the camera's position use the loaded frame's time, not t,
    // so they stay fixed across the motion-blur samples of one frame.
    const TimeValue frameTime = extender.frameTime;
    InitOceanFade(fade, &simulator, frameTime);
    // The setting is a percentage of the grid's height: 40 in a grid 50 cells high gives 50 * 0.01
    // * 40 = 20 cells.
    level = renderMode == 2 || renderMode == 3
                      ? float(size.z) * 0.01f * rend.GetFloat(rendpb::oceanlevel, t)
                      : kNoOcean;
    RendParams params;
    GetCOREInterface()->SetupRendParams(params);
    width = params.width;
    height = params.height;
    gridToObject = Inverse(ToMatrix3(gridTM));
    gridToWorld = gridToObject * extender.GetNode()->GetObjectTM(frameTime);
    const Matrix3 worldToCells = Inverse(gridToWorld);
    // Only the rows for the axes are taken, not the translation, because this matrix turns
    // displacement directions, not points, into cells.
    worldToGrid = GlimraUtils::Matrix(ToVector(worldToCells.GetRow(0)), ToVector(worldToCells.GetRow(1)),
                                            ToVector(worldToCells.GetRow(2)));
    LogPrintf("#displ scale:%f \n", double(worldToGrid.axis[2].Length()));
    axis = 2;
    SetCamera(*this, worldToCells, frameTime, t);
    const float subdivision = rend.GetFloat(rendpb::meshsubdiv, frameTime);
    // A subdivision of 2 gives a step of 0.5; 0 is raised to 0.01 and gives 100.
    finestStep = 1.0f / (subdivision >= kLeastSubdivision ? subdivision : kLeastSubdivision);
    // Clears the 1 set by the constructor, so the early return below leaves displacement off.
    displace = 0;
    time = t;
    if (!rend.GetInt(rendpb::displacement, 0))
        return false;
    displacementTexture = rend.GetTexmap(rendpb::displ2, 0);
    displace = displacementTexture ? 1 : 0;
    if (displacementTexture) {
        Interval valid;
        displacementTexture->Update(t, valid);
    }
    multiplier = rend.GetFloat(rendpb::displmul, t);
    return displace != 0;
}

namespace {

// A motion-blur sample: the render's vertices moved from their base
// positions for this build's blur time; topology and normals stay.
void SampleMotion(CSimulator& simulator, const CSimulator::WATER& water, TimeValue t)
{
    // Works only on top of the full build of the same frame, whose vertex count the base positions
    // must match. FillMesh empties them when it builds without motion, which makes this function
    // do nothing.
    CSimulator::MeshCache& cache = simulator.GetMeshCache();
    const int n = simulator.mesh.getNumVerts();
    // A full build without motion data left no base positions to move.
    if (cache.basePositions.Count() != n || n == 0)
        return;
    cache.times.Append(t);
    // The new set must be in place and sized before the jobs start, since they write to the last
    // set by index.
    cache.vertexSets.AddItem()->SetCount(n);
    cache.displacement = &water;
    cache.velocityStep = simulator.blurTime;
    cache.Start(-1);
    cache.Split(n);
    cache.Run(0, nullptr);
    // The surface record lives on BuildMesh's stack, so the cache must not keep a pointer to it
    // after the run.
    cache.displacement = nullptr;
}

// Moves each vertex by its velocity times the blur time while still in cells, then takes it to
// object space. The map vertex gets the same moved position.
void FillVertices(CSimulator& simulator, const Mesher& mesher, const GlimraUtils::Transform& gridToObject,
                  bool motion, bool displaced)
{
    Mesh& mesh = simulator.mesh;
    CSimulator::MeshCache& cache = simulator.GetMeshCache();
    for (int i = 0; i < mesher.vertices.Count(); ++i) {
        const Vector& p = mesher.vertices[i].position;
        Vector v(0, 0, 0);
        simulator.SampleMeshVelocity(v, p);
        const Point3 vertex = ToPoint3(gridToObject.PointTransform(p + v * simulator.blurTime));
        mesh.verts[size_t(i)] = vertex;
        if (motion) {
            cache.vertexSets[0][i] = vertex;
            // MeshCache::Run adds the displacement for its own time, so the position before
            // displacement is stored. Storing the displaced one would displace later samples
            // twice.
            cache.basePositions[i] = displaced ? mesher.undisplaced[i] : p;
        }
        SetMapVertex(mesh, kMapChannel, i, vertex);
    }
}

void FillFaces(Mesh& mesh, const Mesher& mesher)
{
    TVFace* mapFaces = mesh.mapFaces(kMapChannel);
    for (int f = 0; f < mesher.triangles.Count(); ++f) {
        const int32_t* v = mesher.triangles[f].v;
        Face& face = mesh.faces[size_t(f)];
        face.setVerts(DWORD(v[0]), DWORD(v[1]), DWORD(v[2]));
        // One smoothing group for all faces gives a smooth surface, and every edge is marked
        // visible.
        face.smGroup = 1;
        face.flags = (face.flags & ~DWORD(EDGE_ALL)) | EDGE_ALL;
        if (mapFaces)
            mapFaces[f] = TVFace{{DWORD(v[0]), DWORD(v[1]), DWORD(v[2])}};
    }
}

void FillNormals(Mesh& mesh, const Mesher& mesher, const GlimraUtils::Transform& gridToObject, PerfTimer& timer)
{
    timer.Lap();
    // The host builds its own normals first, and the mesher's then replace them. A vertex whose
    // mesher normal has no length keeps the host's, which also avoids a division by zero.
    mesh.buildNormals();
    LogPrintf("#mesh normals:%f\n", timer.Lap());
    const GlimraUtils::Matrix normalMatrix = NormalMatrix(gridToObject.matrix);
    for (int i = 0; i < mesher.vertices.Count(); ++i) {
        const Point3 n = ToPoint3(normalMatrix.Apply(mesher.vertices[i].normal));
        if (n.Length() > 0.0f)
            mesh.setNormal(i, Normalize(n));
    }
}

// The mesher's surface as the object's mesh, the render's motion caches
// started when motion is on.
void FillMesh(CSimulator& simulator, const MeshSource& source, const CSimulator::WATER& water, TimeValue t,
              PerfTimer& timer)
{
    IParamBlock2& rend = *simulator.RendPB();
    Mesher mesher;
    const int32_t sense = rend.GetInt(rendpb::solidbelow, 0) ? 0 : 1;
    mesher.BuildMesh(source.grid, &source.size, rend.GetFloat(rendpb::surflevel, 0), &water, sense,
                     rend.GetInt(rendpb::smoothmesh, 0), 1);
    const int nv = mesher.vertices.Count(), nf = mesher.triangles.Count();
    LogPrintf("#meshing: vrt:%d trg:%d time:%f\n", nv, nf, timer.Lap());
    GlimraUtils::Transform gridToObject = source.gridTM;
    // A grid transform without an inverse cannot be brought back to object space, so the mesh is
    // left as BuildMesh cleared it.
    if (!gridToObject.MakeInverse())
        return;
    Mesh& mesh = simulator.mesh;
    SizeMesh(mesh, nv, nf);
    if (source.motion)
        StartMotionCaches(simulator.GetMeshCache(), nv, t);
    else  // a later sample must not move this mesh by another's positions
        simulator.GetMeshCache().basePositions.SetCount(0);
    // The mesher's undisplaced positions are used only if there is one for each vertex; otherwise
    // the final positions serve as the base.
    const bool displaced = water.displace != 0 && mesher.undisplaced.Count() == nv;
    FillVertices(simulator, mesher, gridToObject, source.motion, displaced);
    FillFaces(mesh, mesher);
    FillNormals(mesh, mesher, gridToObject, timer);
}

}  // namespace

// Viewport builds load the frame and stop if the mesh is still valid. Render builds use the frame
// already loaded and are told apart by time: the same time again does nothing, a nearby time
// becomes a motion-blur sample, and other times get a full build.
void CSimulator::BuildMesh(TimeValue t)
{
    NodeExtender& extender = *extender_;
    INode* node = extender.GetNode();
    if (!node) {
        ClearMesh(mesh);
        NotifyMeshChanged(*this);
        return;
    }
    const bool rendering = (flags & kFlagRendering) != 0;
    // Material editor renders take the viewport's path, with no blur time and no ocean extension.
    const bool renderBuild = rendering && !(flags & kFlagMaterialEditor);
    if (rendering)
        LogPrintf("#build mesh for %s t:%d <---- V V V V V\n", WideToUtf8(node->GetName()).c_str(), int(t));
    blurTime = 0.0f;
    WATER water;
    water.extend = 0;
    IParamBlock2& rend = *RendPB();
    const int renderMode = rend.GetInt(rendpb::rendmode, 0);
    bool sameFrame = false;
    if (!renderBuild) {
        if (!CommonPB()->GetInt(commonpb::showmesh, 0)) {
            ClearMesh(mesh);
            return;
        }
        // Loading comes before the test of the flag, because LoadFrame clears kFlagMeshValid when
        // it shows a new frame.
        extender.LoadFrame(t);
        if (flags & kFlagMeshValid)
            return;
    } else {
        // The difference is taken in 64 bits, since lastMeshTime may be TIME_NegInfinity and would
        // overflow a 32-bit subtraction. At 160 ticks a frame, a time up to 79 ticks away counts
        // as the same frame.
        const int64_t sinceLast = int64_t(t) - int64_t(lastMeshTime);
        sameFrame = std::llabs(sinceLast) < Interface::GetTicksPerFrame() / 2 && lastMeshTime != TIME_NegInfinity;
        if (!IsMeshMode(renderMode)) {
            ClearMesh(mesh);
            return;
        }
        if (t == lastMeshTime)
            return;
        lastMeshTime = t;
        // Seconds from the loaded frame to this sample, negative before it: 80 ticks later is 80 /
        // 4800, about 0.0167 s.
        blurTime = float(double(int64_t(t) - int64_t(extender.frameTime)) / kTicksPerSecond);
        LogPrintf("#moblur time:%f\n", double(blurTime));
        water.extend = renderMode == 2 ? 1 : 0;
        RenderRecorder().LogChanges(rend, t, node->GetName());
    }
    // A sample of the same frame needs the vertices and faces of the full build, so they are
    // cleared only for a new frame.
    if (!sameFrame)
        ClearMesh(mesh);
    MeshSource source;
    const int channel = rend.GetInt(rendpb::sarg, 0);
    // SampleMeshVelocity scales by this, so it must be set before either kind of build reads a
    // velocity.
    blurMultiplier = rend.GetFloat(rendpb::mbmult, t);
    PerfTimer timer;
    timer.Start();
    if (channel != 0) {
        const KindralFrameData* frame = extender.player.current;
        if (!frame)
            return;
        ChannelSource(*frame, channel, rendering, blurTime, source);
        LogPrintf("# expand %f\n", timer.Lap());
    } else {
        // Texture surfaces get no motion-blur samples.
        if (sameFrame)
            return;
        TextureSource(*this, t, timer, source);
    }
    if (source.grid) {
        // SetUp stands first in the condition so that it runs in viewport builds too. A
        // displacement texture turns motion on even without velocity, as it may change over time.
        if (water.SetUp(*this, source.size, source.gridTM, renderMode, t) && rendering)
            source.motion = true;
        if (sameFrame) {
            if (extender.player.current && source.motion)
                SampleMotion(*this, water, t);
            return;
        }
        FillMesh(*this, source, water, t, timer);
    }
    // A full build that found no grid is marked valid as well: its empty mesh stands until the
    // flag is cleared, for instance by LoadFrame.
    flags |= kFlagMeshValid;
    LogPrintf("# ~buildmesh  ^^^^^^^^^^^^^ \n");
    NotifyMeshChanged(*this);
}
