/*
 * Holds the per-vertex and per-cell work of the mesh build, most of it run from pool jobs.
 * WATER::Eval turns a texture colour into a displacement in cells, TXTscan fills a grid from a
 * texture, and MeshCache moves the base positions for one more blur time using both that
 * displacement and SampleMeshVelocity. Jobs write only the elements of their own index range and
 * otherwise read shared state, so they need no locks.
 */
#include <algorithm>

#include "foundation/IntPoint.h"
#include "max/framework/TextureSampler.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/MeshBuild.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Texmap.h"

using GlimraUtils::Vector;

CSimulator::WATER::WATER()
{
    // Defaults for a record used without SetUp, which replaces both values.
    displace = 1;
    finestStep = 0.5f;
}

Vector& CSimulator::WATER::Eval(Vector& out, const Vector& p, int) const
{
    out = Vector(0, 0, 0);
    if (!displacementTexture)
        return out;
    TextureSampler sampler;
    sampler.positionTransform = &gridToWorld;
    sampler.objectTransform = &gridToObject;
    const Point3 cell = ToPoint3(p);
    // Texture coordinates are a hundredth of the cell position, so cell 50 samples at 0.5.
    sampler.SetPoint(cell * 0.01f, cell, time);
    const AColor c = displacementTexture->EvalColor(sampler);
    const float m = multiplier * fade.Weight(ToVector(gridToWorld.PointTransform(cell)));
    // With m = 2, a red of 0.75 moves the point (0.75 - 0.5) * 2 * 2 = 1 along world x, and 0.5
    // leaves it in place. Blue is not centred, so black still means no movement along z.
    const Vector world((c.r - 0.5f) * 2.0f * m, (c.g - 0.5f) * 2.0f * m, c.b * m);
    out = worldToGrid.Apply(world);
    return out;
}

void CSimulator::TXTscan::Run(Job& job)
{
    const IntPoint size(cellCounts[0], cellCounts[1], cellCounts[2]);
    TextureSampler sampler;
    sampler.positionTransform = &gridToWorld;
    sampler.objectTransform = &gridToObject;
    sampler.objectBox = Box3(Point3(0, 0, 0), Point3(float(size.x), float(size.y), float(size.z)));
    // A job may start in the middle of a row: in a 10 x 10 x 10 grid, index 123 is cell (3, 2, 1).
    // From there the cell is stepped along with the index.
    IntPoint cell = CellFromIndex(job.first, size);
    for (int32_t i = job.first; i < job.first + job.count; ++i) {
        const Point3 at(float(cell.x), float(cell.y), float(cell.z));
        sampler.SetPoint(at, at, time);
        output[i] = texture->EvalColor(sampler).g;
        if (++cell.x == size.x) {
            cell.x = 0;
            if (++cell.y == size.y) {
                cell.y = 0;
                ++cell.z;
            }
        }
    }
}

void CSimulator::MeshCache::Run(Job& job)
{
    const KindralFrameData* frame = owner_.GetNodeExtender().player.current;
    if (!frame)
        return;
    GlimraUtils::Transform gridToObject = frame->gridTransform;
    if (!gridToObject.MakeInverse())
        return;
    iArray<Point3>& vertices = *vertexSets.Last();
    std::vector<Point3>& meshVertices = owner_.mesh.verts;
    for (int32_t v = job.first; v < job.first + job.count; ++v) {
        Vector p = basePositions[v];
        Vector offset(0, 0, 0);
        // Displacement comes first, and the velocity is then sampled at the displaced point, in
        // the same order as the full build.
        if (displacement)
            p += displacement->Eval(offset, p);
        Vector velocity(0, 0, 0);
        p += owner_.SampleMeshVelocity(velocity, p) * velocityStep;
        const Point3 r = ToPoint3(gridToObject.PointTransform(p));
        vertices[v] = r;
        meshVertices[size_t(v)] = r;
    }
}

void CSimulator::MeshCache::Free()
{
    basePositions.Free();
    times.Free();
    vertexSets.Free();
}

Vector& CSimulator::SampleMeshVelocity(Vector& out, const Vector& p) const
{
    out = Vector(0, 0, 0);
    const KindralFrameData* frame = extender_->player.current;
    if (!frame)
        return out;
    // Rounding down matters below zero: -0.5 becomes cell -1 and counts as outside, where a plain
    // cast would give 0.
    const IntPoint cell(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)), int32_t(std::floor(p.z)));
    const IntPoint& size = frame->gridSize;
    const bool inside = cell.x >= 0 && cell.y >= 0 && cell.z >= 0 && cell.x < size.x && cell.y < size.y &&
                        cell.z < size.z;
    if (!inside) {
        // Outside the grid the container's own motion stands in for the velocity, without the blur
        // multiplier.
        out = frame->containerMotion.PointTransform(p);
        return out;
    }
    float velocity[3] = {0, 0, 0};
    const float at[3] = {p.x, p.y, p.z};
    if (frame->SampleTrilinear(at, GridChannel::kVelocityX, 3, velocity) != 0)
        out = Vector(velocity[0], velocity[1], velocity[2]) * blurMultiplier;
    return out;
}

void InitOceanFade(OceanFade& fade, CSimulator* simulator, TimeValue t)
{
    fade.level = -1.0f;
    if (!simulator)
        return;
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    const KindralFrameData* frame = extender.player.current;
    if (!frame || !extender.GetNode())
        return;
    GlimraUtils::Transform gridToObject = frame->gridTransform;
    if (!gridToObject.MakeInverse())
        return;
    // Transforms of this type apply from right to left: cells to object space, then to the world.
    const GlimraUtils::Transform gridToWorld = ToTransform(extender.GetNode()->GetObjectTM(t)) * gridToObject;
    fade.Init(gridToWorld, frame->gridSize.z, simulator->RendPB()->GetFloat(rendpb::oceanlevel, t));
}

void SetMapVertex(Mesh& mesh, int channel, int i, const Point3& p)
{
    if (Point3* vertices = mesh.mapVerts(channel))
        vertices[i] = p;
}
