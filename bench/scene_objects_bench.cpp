// The scene objects' costs: a mesh tree's build (triangles per second) and
// ray casts against it on 1 and 8 threads, and the mapper's work per cell.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "bench/LoadAverage.h"
#include "foundation/cache/tests/InertFluidCore.h"
#include "max/objects/Mapper.h"
#include "max/objects/MeshTree.h"
#include "max/objects/tests/TestMeshes.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

using GlimraUtils::Vector;

namespace {

// Mesh trees are timed on spheres that this function makes once per subdivision level and then
// reuses; levels must lie in 0 to 7, the size of its table. MeshTreeBuild forces a rebuild on each
// pass, while MeshTreeRays builds the tree once and then casts a fixed set of rays at it from
// several threads. MapperPerCell stands apart: it runs a Mapper with a constant map over a plain
// array of cells.
INode* SphereNode(int levels)
{
    static std::vector<INode*> nodes(8, nullptr);
    if (!nodes[levels]) {
        auto* object = new MeshObject;
        object->mesh = Icosphere(2.0f, levels);
        nodes[levels] = GetCOREInterface()->CreateObjectNode(object, L"Sphere");
    }
    return nodes[levels];
}

void MeshTreeBuild(benchmark::State& state)
{
    MeshTree* tree = MeshTree::GetForNode(SphereNode(int(state.range(0))), true);
    for (auto _ : state) {
        // Update is given the same time on every pass, so the tree is marked dirty to make it
        // build again.
        tree->MarkDirty();
        tree->Update(0);
    }
    state.SetItemsProcessed(state.iterations() * tree->GetMesh().getNumFaces());
    state.counters["load"] = LoadAverage();
}
BENCHMARK(MeshTreeBuild)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void MeshTreeRays(benchmark::State& state)
{
    MeshTree* tree = MeshTree::GetForNode(SphereNode(5), true);
    // Built before the threads start, so the build is neither timed nor shared between them.
    tree->Update(0);
    const int threads = int(state.range(0));
    constexpr int kRays = 20000;
    std::vector<Vector> origins, directions;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < kRays; ++i) {
        origins.emplace_back(u(rng), u(rng), u(rng));
        Vector d(u(rng), u(rng), u(rng));
        // The small term avoids a division by zero for a zero vector and leaves other directions a
        // hair short of unit length.
        directions.push_back(d / (d.Length() + 1e-6f));
    }
    // Threads are started and joined within each pass, so their cost is part of the figure.
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                int hits = 0;
                // Rays are dealt out in turn: of 8 threads, number 3 takes rays 3, 11, 19 and so
                // on, 2500 in all.
                for (int i = t; i < kRays; i += threads) {
                    GlimraUtils::RSRay ray;
                    ray.Init(GlimraUtils::DVector(origins[i].x, origins[i].y, origins[i].z), directions[i], 0.0, 1e18);
                    hits += tree->Root().TraverseRay(*tree, ray, nullptr, 0.0f, nullptr) >= 0;
                }
                benchmark::DoNotOptimize(hits);
            });
        for (auto& t : pool)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * kRays);
    state.counters["load"] = LoadAverage();
}
// Wall time is needed because the main thread mostly waits in join, and its own processor time
// would miss the work.
BENCHMARK(MeshTreeRays)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One float per cell for 4096 cells, starting at 300. The channel argument is ignored and the
// index is not checked, so callers must stay below 4096.
class CellStore : public InertFluidCore {
public:
    void GetCellValue(int cell, int, float* out) override { *out = values[size_t(cell)]; }
    void SetCellValue(int cell, int, const float* v) override { values[size_t(cell)] = *v; }
    std::vector<float> values = std::vector<float>(4096, 300.0f);
};

class Flat : public Texmap {
public:
    AColor EvalColor(ShadeContext&) override { return AColor(600, 600, 600, 1); }
};

void MapperPerCell(benchmark::State& state)
{
    Mapper mapper;
    Flat map;
    mapper.GetParamBlock(0)->SetValue(Mapper::mapParam, 0, &map);
    mapper.GetParamBlock(0)->SetValue(Mapper::init, 0, 0);
    CellStore solver;
    mapper.Prepare(0.0);
    const GlimraUtils::Transform identity(1);
    for (auto _ : state)
        for (int cell = 0; cell < 4096; ++cell) {
            // Unpacks the index into a 16 x 16 x 16 grid with x fastest: cell 291 becomes (3, 2,
            // 1), as 291 = 3 + 2 * 16 + 1 * 256.
            const float p[3] = {float(cell % 16), float((cell / 16) % 16), float(cell / 256)};
            mapper.Apply(p, cell, identity, identity, &solver, 0);
        }
    state.SetItemsProcessed(state.iterations() * 4096);
    state.counters["load"] = LoadAverage();
}
BENCHMARK(MapperPerCell);

}  // namespace
