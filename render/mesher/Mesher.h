#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "foundation/PerfTimer.h"
#include "foundation/Vector.h"
#include "foundation/iArray.h"

// The liquid surface as a triangle mesh. Mesher turns one float channel of a
// frame into the closed surface where the channel crosses a level (marching
// cubes on a grid padded by one margin cell on every side), optionally
// extends it by an ocean plane to the camera's horizon, smooths, displaces
// and subdivides it and gives it vertex normals. Positions are in grid index
// space: grid sample (i, j, k) lies at (i, j, k). Every parallel phase is one
// numbered pass of the job body on the mesher's own pool.
//
//   Mesher mesher;
//   mesher.BuildMesh(channel, &size, level, &surface, 1, smoothing, 1);
//   // mesher.vertices, mesher.triangles, mesher.undisplaced
//
// A mesher is built, used for one BuildMesh and destroyed. A caller that wants
// a given thread count calls Start(n) before BuildMesh. A caller whose work
// can be stopped sets stopRequested: the ocean extension, which can run long
// on the calling thread, asks it between rows and between zipper runs, and a
// build it stops ends with no mesh at all.
class Mesher : public MTJobs {
public:
    using Vector = GlimraUtils::Vector;

    struct VERTEX {
        int32_t mark = 0;  // scratch label of the phase at work
        Vector position;
        Vector normal;            // during smoothing: the centroid of the neighbours
        int32_t firstTriangle;    // start of the triangle list in the adjacency storage
        int32_t triangleCount = 0;
    };

    struct TRG {
        int32_t v[3];
    };

    // One smoothing record per vertex.
    struct SMVRT {
        float volume;  // umbrella volume
        float value;   // averaged volume, later the averaged weight
        float scratch; // a pass's new value, and the raw weight
        int32_t firstNeighbour;
        int32_t neighbourCount;
    };

    // One point of an ocean row.
    struct ROW {
        int32_t vertex;  // index the ocean vertex will have, or -1 over the grid
        float column;    // pixel x
    };

    // What the caller supplies: the ocean level, the camera and the
    // displacement. Eval is called from several jobs at once and must only
    // read the object.
    class WATERSURFACE {
    public:
        virtual ~WATERSURFACE() = default;
        // Writes the displacement at p (grid units) into out and returns it.
        virtual Vector& Eval(Vector& out, const Vector& p, int thread) const = 0;
        Vector& Eval(Vector& out, const Vector& p) const { return Eval(out, p, 0); }

        int32_t displace = 0;  // displacement, subdivision and displaced normals
        int32_t extend = 0;    // ocean extension and subdivision
        int32_t axis = 2;      // vertical axis
        float level = 0.0f;    // ocean level along the vertical axis
        Vector cameraPosition{0.0f, 0.0f, 0.0f};
        Vector viewDirection{0.0f, 1.0f, 0.0f};  // any length
        Vector upDirection{0.0f, 0.0f, 1.0f};    // any length
        float fieldOfView = 1.0f;                 // horizontal, radians
        int32_t width = 640;
        int32_t height = 480;
        float finestStep = 0.5f;  // smallest row and column step, pixels
    };

    // The pinhole projection shared by the extension, the subdivision and the
    // underwater quad. Projected points are (x, y, depth), y growing downward.
    struct CAMERA {
        int32_t axis = 2;
        float level = 0.0f;
        Vector position{0.0f, 0.0f, 0.0f};
        Vector view{0.0f, 1.0f, 0.0f};
        Vector up{0.0f, 0.0f, 1.0f};     // unit up * 2 tan(fov / 2) * height / width
        Vector right{1.0f, 0.0f, 0.0f};  // unit view x unit up * 2 tan(fov / 2)
        float centreX = 0.0f;
        float centreY = 0.0f;
        Vector pixelDown{0.0f, 0.0f, -1.0f};
        Vector pixelRight{1.0f, 0.0f, 0.0f};

        void Setup(const WATERSURFACE& surface);
        Vector Project(const Vector& point) const;
        bool InImage(const Vector& projected) const;
        Vector PixelRay(float x, float y) const;
        // The point where the ray through pixel (x, y) meets the level.
        bool HitLevel(float x, float y, Vector& hit) const;
    };

    struct Steps {
        float horizontal;
        float vertical;
    };

    Mesher();
    ~Mesher() override;

    void Run(Job& job) override;
    using MTJobs::Run;
    const char* JobName() const { return "MesherJob"; }

    // Builds the mesh of the level surface of data (size.x * size.y * size.z
    // floats, x fastest). sense 1: a cell is inside where its value is above
    // the level; 0: at or below it. surface may be null. Results stay in the
    // mesher: vertices (unit normals when computeNormals), triangles and, when
    // displacement ran, the undisplaced positions.
    void BuildMesh(const float* data, const IntPoint* size, float level, const WATERSURFACE* surface,
                   int32_t sense, int32_t smoothIterations, int32_t computeNormals);

    // Whether stopRequested answered true during this build; once it has, the
    // build gives up and leaves the mesh empty.
    bool StopRequested();
    bool Stopped() const { return stopped; }

    // Row and column steps in pixels for a view ray d.
    Steps StepSizes(const Vector& d) const;
    // The rim neighbours of v: the corners met in exactly one of v's
    // triangles, in the order first met; returns their count.
    int BoundaryNeighbours(int v, iArray<int>& out) const;
    int NextBoundaryVertex(int v, int previous) const;
    // Whether the segment a -> b, stretched to twice its length, passes over
    // the grid's horizontal box (shrunk by 0.1).
    bool CrossesGrid(int a, int b) const;
    // The ocean extension; 1 when the zipper ran.
    int Extend();
    // One subdivision step; nonzero when more than a tenth of the triangles
    // are new.
    int Subdivide();
    // The unit normal of the displaced surface at an undisplaced point u
    // displaced by d, from the unit normal n.
    Vector DisplacedNormal(const Vector& u, const Vector& d, const Vector& n) const;
    // (p1 - p0) x (p2 - p0): twice the area along the normal.
    Vector FaceNormal(int triangle) const;
    void BuildAdjacency();
    const int32_t* TrianglesOf(int v) const { return adjacency.Data() + vertices[v].firstTriangle; }

    CAMERA camera;
    std::function<bool()> stopRequested;
    std::atomic<int32_t> turn{0};
    iArray<SMVRT> smoothing{0, 4};
    std::unique_ptr<uint8_t[]> scalarMap;
    std::unique_ptr<int32_t[]> cellTriples;
    iArray<int> tripleList{0, 4};
    IntPoint paddedSize{0, 0, 0};
    int32_t strides[3] = {1, 0, 0};
    iArray<int> active{0, 4};
    iArray<int> adjacency{0, 4};
    iArray<Vector> undisplaced{0, 4};
    iArray<int> edgeMidpoints{0, 4};
    float displacementScale = 0.0f;
    const IntPoint* size = nullptr;
    const float* data = nullptr;
    float level = 0.0f;
    const WATERSURFACE* surface = nullptr;
    int32_t sense = 1;
    iArray<VERTEX> vertices{0, 4};
    iArray<TRG> triangles{0, 4};

    static constexpr int kReservedVertices = 2000000;
    static constexpr int kReservedTriangles = 4000000;

private:
    enum Pass {
        kScalarMap = -5,
        kVertices = -4,
        kInterest = -3,
        kConnection = -2,
        kCentroids = 1,
        kUmbrellaVolumes = 2,
        kVolumeAveraging = 3,
        kMoveTowardsCentroid = 4,
        kSmoothingWeights = 5,
        kWeightAveraging = 6,
        kDisplacement = 7,
        kNormalFinishing = 8,
        kEdgeSplitMarking = 10,
    };

    // Passes -5 to -2; false when the input yields nothing.
    bool MarchCubes(PerfTimer& timer);
    void ScalarMapPass(const Job& job);
    void VertexPass(const Job& job);
    void InterestPass(const Job& job);
    void ConnectionPass(const Job& job);
    void TriangulateCube(int cell, iArray<TRG>& out) const;
    bool CellInside(const IntPoint& q) const;
    double CellValue(const IntPoint& q, int insideBit) const;

    void Smooth(int iterations);
    void SmoothingPass(const Job& job);
    void Displace();
    void DisplacementPass(const Job& job);
    void EdgeSplitPass(const Job& job);
    void AppendMidpoints(const Job& job, const iArray<Vector>& midpoints, const iArray<int>& setSlots);
    void ComputeNormals();
    void NormalPass(const Job& job);
    void AddUnderwaterQuad();
    void SplitTriangles(int oldTriangleCount, iArray<TRG>& added);

    // Spins, yielding, until the turn counter names the job.
    void WaitForTurn(int jobIndex) const;

    // Empties the mesh of a build that was stopped.
    void Discard();

    double fallback[2] = {0.0, 0.0};  // margin values indexed by the inside bit
    bool stopped = false;
    iArray<int> neighbourBuffer{0, 4};  // smoothing's neighbour lists, packed
    int splitVertexCount = 0;           // vertices before the current subdivision step
};
