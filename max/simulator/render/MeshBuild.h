#pragma once

#include "foundation/MTJobs.h"
#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/Mesh.h"
#include "render/mesher/Mesher.h"
#include "render/mesher/OceanFade.h"

class Texmap;

// The liquid mesh build's surface record: the ocean, the camera and the
// displacement texture, all in the grid's cells.
class CSimulator::WATER : public Mesher::WATERSURFACE {
public:
    WATER();
    // The texture's colour at p as ((r - 0.5) * 2, (g - 0.5) * 2, b) along
    // the world axes, times the multiplier and the ocean fade, in cells;
    // zero without a texture.
    GlimraUtils::Vector& Eval(GlimraUtils::Vector& out, const GlimraUtils::Vector& p, int thread) const override;
    using Mesher::WATERSURFACE::Eval;
    // Everything but the extension from the simulator's settings and the
    // host's camera, for a grid of size cells that gridTM (object space to
    // cells) places; true when a displacement texture displaces.
    bool SetUp(CSimulator& simulator, const IntPoint& size, const GlimraUtils::Transform& gridTM, int renderMode,
               TimeValue t);

    Texmap* displacementTexture = nullptr;
    float multiplier = 1.0f;
    TimeValue time = 0;
    Matrix3 gridToWorld;
    Matrix3 gridToObject;
    // The world's axes in cells.
    GlimraUtils::Matrix worldToGrid{GlimraUtils::Vector(1, 0, 0), GlimraUtils::Vector(0, 1, 0),
                                    GlimraUtils::Vector(0, 0, 1)};
    OceanFade fade;
};

// Samples a texture into one float a cell (its green), x fastest. One pool
// serves every simulator: builds never overlap.
class CSimulator::TXTscan : public MTJobs {
public:
    void Run(Job& job) override;
    using MTJobs::Run;

    Texmap* texture = nullptr;
    const int32_t* cellCounts = nullptr;
    float* output = nullptr;
    TimeValue time = 0;
    Matrix3 gridToWorld;
    Matrix3 gridToObject;
};

// What motion blur keeps of a render's mesh: the vertices in cells before
// their blur offset, and the object-space vertices of each build time. Its
// job moves the base positions for one more time into the owner's mesh.
class CSimulator::MeshCache : public MTJobs {
public:
    explicit MeshCache(CSimulator& owner) : owner_(owner) {}
    void Run(Job& job) override;
    using MTJobs::Run;
    // Empties the three arrays and frees their storage.
    void Free();

    float velocityStep = 0.0f;
    const Mesher::WATERSURFACE* displacement = nullptr;
    iArray<GlimraUtils::Vector> basePositions{0, 4};
    iArray<int> times{0, 4};
    iArray<iArray<Point3>> vertexSets{0, 4};

private:
    CSimulator& owner_;
};

// The ocean fade of the simulator's shown frame at t; none (level -1)
// without a simulator or a frame.
void InitOceanFade(OceanFade& fade, CSimulator* simulator, TimeValue t);

// Writes p into map vertex i of the channel when the channel has vertices.
void SetMapVertex(Mesh& mesh, int channel, int i, const Point3& p);
