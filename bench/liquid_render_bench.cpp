// Frame 47 of scenes/liquid.scene through the repository's liquid render
// scene (scenes/liquid_render.scene, the road of `make run`).
//
// BM_LiquidMesh times KindralSimInterface::getKindralMesh alone: the
// mesher's surface of the frame and its conversion into the mesh record
// (simulator space, winding, summed normals), inside a render frame's
// events. BM_HostLiquidMesh is the host plug-in's render-mode build of the
// same frame with the stand-alone's smoothing (the mesher, the host mesh,
// its normals); BM_HostMotionSample a motion-blur sample a quarter frame
// later, which moves the vertices of that build; BM_HostTextureMesh a
// texture-mode build of a 100^3 grid, a ball sampled from a texture. The
// mesher runs on one worker per processor in both plug-ins. BM_LiquidFrame640x480 renders the frame at 640 x 480 on 1
// and 8 threads: "setup_s" is the frame's set-up up to the first tile (cache load, the mesh, the node instances and
// their triangle trees), "pixels_s" the tile loop; the 8-thread run reports its ratio to the 1-thread run. The cache is
// KINDRALIS_LIQUID_CACHE, else the source tree's out/liquid (as `make run` leaves it), else simulated once into the
// build folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/LoadAverage.h"
#include "bench/TimedFrames.h"
#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/MeshBuild.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ShadeContext.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "standalone/library/KindralSimInterface.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrame = 47;

bool HasFrame(const fs::path& folder)
{
    return fs::exists(folder / ("liquid_" + std::to_string(kFrame) + ".ylk")) && fs::exists(folder / "pillar.obj");
}

fs::path CacheFolder()
{
    if (const char* given = std::getenv("KINDRALIS_LIQUID_CACHE"))
        return given;
    const fs::path made = fs::path(KINDRALIS_SOURCE_DIR) / "out" / "liquid";
    if (HasFrame(made))
        return made;
    const fs::path own = fs::path(KINDRALIS_BUILD_DIR) / "bench" / "liquid-cache";
    if (!HasFrame(own)) {
        const std::string command = std::string(KINDRAL_SIM) + " --scene " + KINDRALIS_SOURCE_DIR +
                                    "/scenes/liquid.scene --out " + own.string() + " > /dev/null";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "liquid_render_bench: %s failed\n", command.c_str());
        std::error_code ignored;
        fs::copy_file(fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "pillar.obj", own / "pillar.obj",
                      fs::copy_options::overwrite_existing, ignored);
    }
    return own;
}

bool Load(benchmark::State& state, GlimraUtils::LoadedScene& loaded)
{
    const fs::path cache = CacheFolder();
    if (!HasFrame(cache) || chdir(cache.c_str()) != 0) {
        state.SkipWithError("no cache of the liquid scene");
        return false;
    }
    const std::string error =
        GlimraUtils::LoadScene(std::string(KINDRALIS_SOURCE_DIR) + "/scenes/liquid_render.scene", GLIMRA_KINDRAL, loaded);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

void BM_LiquidMesh(benchmark::State& state)
{
    GlimraUtils::LoadedScene loaded;
    if (!Load(state, loaded))
        return;
    PluginBase* sim = nullptr;
    for (const auto& instance : loaded.built.instances)
        if (instance.name == "sim")
            sim = instance.object;
    Kindral::KindralSimInterface* part = Kindral::SimInterfaceOf(sim);
    if (!part) {
        state.SkipWithError("the scene has no simulator \"sim\"");
        return;
    }
    GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, 1);
    GlimraUtils::GlimraRenderer renderer(loaded.scene, settings);
    int64_t faces = 0;
    renderer.RunEvents(kFrame, kFrame, nullptr, [&](int) {
        for (auto _ : state) {
            Kindral::KindralMesh mesh;
            part->getKindralMesh(mesh);
            faces = mesh.faceCount;
            delete[] mesh.positions;
            delete[] mesh.normals;
            delete[] mesh.velocities;
            delete[] mesh.faces;
        }
    });
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_LiquidMesh)->Unit(benchmark::kMillisecond);

// The host with the simulator's classes and one simulator on its node, its
// documents in the build folder; the scene goes with it.
class HostSimulator {
public:
    HostSimulator()
    {
        setenv("XDG_DOCUMENTS_DIR", (fs::path(KINDRALIS_BUILD_DIR) / "bench" / "documents").c_str(), 1);
        Interface& core = *GetCOREInterface();
        ClassDirectory& classes = core.GetClassDirectory();
        for (int index : {0, 2, 3})
            if (!classes.FindClass(ClassDescriptorAt(index)->SuperClassID(), ClassDescriptorAt(index)->ClassID()))
                classes.AddClass(ClassDescriptorAt(index));
        core.ResetScene();
        core.SetQuietMode(1);
        simulator = static_cast<CSimulator*>(
            static_cast<Animatable*>(core.CreateInstance(GEOMOBJECT_CLASS_ID, CSimulator::kClassID)));
        BindNewSimulatorNode(core.CreateObjectNode(simulator, L"Sim01"));
        simulator->RendPB()->SetValue(rendpb::rendmode, 0, 1);
        simulator->RendPB()->SetValue(rendpb::surflevel, 0, 0.5f);
    }
    ~HostSimulator() { GetCOREInterface()->ResetScene(); }
    HostSimulator(const HostSimulator&) = delete;
    HostSimulator& operator=(const HostSimulator&) = delete;

    // A full render-mode build at t, as the first build of a render frame.
    void FullBuild(TimeValue t)
    {
        simulator->lastMeshTime = TIME_NegInfinity;
        simulator->BuildMesh(t);
    }

    CSimulator* simulator = nullptr;
};

// The liquid's frame 47, loaded for a render at 200 frames a second and
// meshed with the stand-alone plug-in's 5 smoothing iterations.
bool ShowLiquidFrame(benchmark::State& state, HostSimulator& host, TimeValue& t)
{
    const fs::path cache = CacheFolder();
    if (!HasFrame(cache)) {
        state.SkipWithError("no cache of the liquid scene");
        return false;
    }
    Interface::SetFrameRate(200);
    host.simulator->SimPB()->SetValue(simpb::simoutput, 0, (cache / "liquid").wstring());
    host.simulator->RendPB()->SetValue(rendpb::smoothmesh, 0, 5);
    t = kFrame * Interface::GetTicksPerFrame();
    host.simulator->RenderBegin(t);
    host.FullBuild(t);
    if (host.simulator->mesh.getNumFaces() == 0) {
        state.SkipWithError("the host shows no liquid in frame 47");
        return false;
    }
    return true;
}

void BM_HostLiquidMesh(benchmark::State& state)
{
    HostSimulator host;
    TimeValue t = 0;
    if (!ShowLiquidFrame(state, host, t))
        return;
    for (auto _ : state)
        host.FullBuild(t);
    state.counters["faces"] = double(host.simulator->mesh.getNumFaces());
    state.counters["load_average"] = LoadAverage();
    host.simulator->RenderEnd(t);
}
BENCHMARK(BM_HostLiquidMesh)->Unit(benchmark::kMillisecond);

void BM_HostMotionSample(benchmark::State& state)
{
    HostSimulator host;
    TimeValue t = 0;
    if (!ShowLiquidFrame(state, host, t))
        return;
    CSimulator::MeshCache& cache = host.simulator->GetMeshCache();
    const TimeValue sample = t + Interface::GetTicksPerFrame() / 4;
    for (auto _ : state) {
        state.PauseTiming();
        cache.vertexSets.SetCount(1);
        cache.times.SetCount(1);
        host.simulator->lastMeshTime = t;
        state.ResumeTiming();
        host.simulator->BuildMesh(sample);
    }
    if (cache.times.Count() != 2)
        state.SkipWithError("the build took no motion-blur sample");
    state.counters["vertices"] = double(host.simulator->mesh.getNumVerts());
    state.counters["load_average"] = LoadAverage();
    host.simulator->RenderEnd(t);
}
BENCHMARK(BM_HostMotionSample)->Unit(benchmark::kMillisecond);

// Green is the depth inside a ball of radius 40 cells at the grid's centre.
class BallMap : public Texmap {
public:
    AColor EvalColor(ShadeContext& context) override
    {
        const Point3 p = context.UVW(1) - Point3(50, 50, 50);
        return AColor(0, 40.0f - p.Length(), 0, 1);
    }
};

void BM_HostTextureMesh(benchmark::State& state)
{
    HostSimulator host;
    BallMap ball;
    for (int id : {simpb::xc, simpb::yc, simpb::zc})
        host.simulator->SimPB()->SetValue(id, 0, 100);
    host.simulator->RendPB()->SetValue(rendpb::sarg, 0, 0);
    host.simulator->RendPB()->SetValue(rendpb::surflevel, 0, 0.0f);
    host.simulator->RendPB()->SetValue(rendpb::stex, 0, static_cast<Texmap*>(&ball));
    host.simulator->RenderBegin(0);
    for (auto _ : state)
        host.FullBuild(0);
    state.counters["faces"] = double(host.simulator->mesh.getNumFaces());
    state.counters["load_average"] = LoadAverage();
    host.simulator->RenderEnd(0);
    host.simulator->RendPB()->SetValue(rendpb::stex, 0, static_cast<Texmap*>(nullptr));
}
BENCHMARK(BM_HostTextureMesh)->Unit(benchmark::kMillisecond);

double oneThreadSeconds = 0.0;

void BM_LiquidFrame640x480(benchmark::State& state)
{
    GlimraUtils::LoadedScene loaded;
    if (!Load(state, loaded))
        return;
    GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, int(state.range(0)));
    settings.width = 640;
    settings.height = 480;
    const double frame = TimedFrames(state, loaded, settings, kFrame);
    if (state.range(0) == 1)
        oneThreadSeconds = frame;
    else if (oneThreadSeconds > 0.0)
        state.counters["ratio_to_1_thread"] = frame / oneThreadSeconds;
}
BENCHMARK(BM_LiquidFrame640x480)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
