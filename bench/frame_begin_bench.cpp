// The preparation of frame 47 of kindral_sim's default fire with 8 fire
// lights and self-shadowing 2, in this process: the host's
// CSimulator::BeginRendFrame under the renderer's host build, and the
// stand-alone simulator plug-in's frame begin (its cache's and its volume's
// with it) under the renderer. Each loads the frame, fills its volume shader
// (with the light cache), makes the self-illumination map and places the
// fire's lights. The host runs with its shipped settings; the stand-alone
// plug-in, which ships others, gets the host's where they change that work
// (emission curve, transparency source, light placing, scattering).
// "threads" is the render's thread count; pin the run to as many cores
// (taskset), as the passes run on every processor they see. Run both
// interleaved (--benchmark_enable_random_interleaving,
// --benchmark_repetitions) and compare medians; cpu_ms is the process's
// processor time over the same span. The counters show each side's work:
// its fire lights, its self-illumination map's cells and the cells that
// glow. The cache is KINDRALIS_FIRE_CACHE, else the source tree's out/,
// else simulated once into the build folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FireCache.h"
#include "LoadAverage.h"
#include "ProcessSeconds.h"
#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/FireLight.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/render/RenderHooks.h"
#include "platform/glimra/host/HostRenderer.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "shading/DefaultEmissionKeys.h"
#include "shading/EmissiveDownsample.h"
#include "shading/VolumeShader.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/tests/LibraryPlugins.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrame = 47;
constexpr int kTicksPerFrame = 160;  // kindral_sim's, and the host's
constexpr int kLights = 8;
constexpr int kGridSelfShadow = 2;
// The library's class list: the simulator's classes, and the fire's light
// that the renderer draws the fire's lights through.
constexpr int kSimulatorClassIndices[] = {0, 2, 3, 13};

// The default fire's frames as a sequence prefix, or empty without them.
std::string FirePrefix()
{
    const fs::path cache = FireCacheFolder(kFrame);
    return HasFireFrame(cache, kFrame) ? (fs::absolute(cache) / "fire").string() : std::string();
}

// The wall time and the process's processor time since it was made (the
// passes run on worker threads).
class Stopwatch {
public:
    // Sets the iteration's wall time and answers the processor seconds.
    double Stop(benchmark::State& state) const
    {
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wall_).count());
        return ProcessSeconds() - cpu_;
    }

private:
    Clock::time_point wall_ = Clock::now();
    double cpu_ = ProcessSeconds();
};

// The cells that glow: the work of the passes over the fire's emission.
double EmissiveCells(const VolumeShader& shader)
{
    const GlimraUtils::Transform cellsToGizmo = CellsToGizmo(shader);
    double glowing = 0.0;
    int index = 0;
    for (int z = 0; z < shader.gridSize.z; ++z)
        for (int y = 0; y < shader.gridSize.y; ++y)
            for (int x = 0; x < shader.gridSize.x; ++x, ++index) {
                const GlimraUtils::Color c = shader.CellEmission(index, IntPoint(x, y, z), cellsToGizmo);
                glowing += c.r + c.g + c.b != 0.0f ? 1.0 : 0.0;
            }
    return glowing;
}

// What a frame begin made and worked on: the fire's lights, the
// self-illumination map's cells and the glowing cells.
struct Work {
    Work() = default;
    Work(double fireLights, const VolumeShader& shader)
        : lights(fireLights),
          selfIllumCells(double(shader.selfIllumMap.Count())),
          emissiveCells(EmissiveCells(shader))
    {
    }
    double lights = -1.0, selfIllumCells = -1.0, emissiveCells = -1.0;
};

// The mean processor time of a frame begin, and its work.
void Report(benchmark::State& state, double cpuSeconds, const Work& work)
{
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * cpuSeconds, benchmark::Counter::kAvgIterations);
    state.counters["lights"] = work.lights;
    state.counters["selfillum"] = work.selfIllumCells;
    state.counters["emissive"] = work.emissiveCells;
    state.counters["load"] = LoadAverage();
}

// The host's documents and the render's records; gone when the program ends.
struct ScratchFolder {
    ScratchFolder()
    {
        fs::create_directories(path);
        setenv("XDG_DOCUMENTS_DIR", path.c_str(), 1);
        // A scene never saved records its render settings under the current folder.
        fs::current_path(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path = fs::temp_directory_path() / ("kvq_frame_begin_" + std::to_string(getpid()));
};

class StillCamera : public CameraObject {
public:
    float GetFOV(TimeValue) override { return 0.8f; }
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return -1.0f; }
};

// One simulator reading the fire with the host's shipped settings but the
// fire's lights, in a scene with a camera, under the renderer's host build.
struct HostScene {
    explicit HostScene(const std::string& prefix)
    {
        Interface& core = *GetCOREInterface();
        ClassDirectory& classes = core.GetClassDirectory();
        for (int index : kSimulatorClassIndices)
            if (ClassDesc* desc = ClassDescriptorAt(index); !classes.FindClass(desc->SuperClassID(), desc->ClassID()))
                classes.AddClass(desc);
        core.SetQuietMode(1);
        for (auto [hook, code] : hooks)
            RegisterNotification(hook, nullptr, code);
        core.AssignCurRenderer(new GlimraUtils::HostRenderer);
        simulator = static_cast<CSimulator*>(
            static_cast<Animatable*>(core.CreateInstance(GEOMOBJECT_CLASS_ID, CSimulator::kClassID)));
        BindNewSimulatorNode(core.CreateObjectNode(simulator, L"Kindralis"));
        IParamBlock2& rend = *simulator->RendPB();
        rend.SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        rend.SetValue(rendpb::al_enable, 0, 1);
        rend.SetValue(rendpb::lights, 0, kLights);
        rend.SetValue(rendpb::selfshadow, 0, kGridSelfShadow);
        camera = core.CreateObjectNode(new StillCamera, L"Camera01");
    }
    ~HostScene()
    {
        for (auto [hook, code] : hooks)
            UnRegisterNotification(hook, nullptr, code);
        GetCOREInterface()->AssignCurRenderer(nullptr);
        GetCOREInterface()->ResetScene();
    }

    const std::pair<NOTIFYPROC, int> hooks[4] = {{OnPreRender, NOTIFY_PRE_RENDER},
                                                 {OnRenderPreEval, NOTIFY_RENDER_PREEVAL},
                                                 {OnPostRenderFrame, NOTIFY_POST_RENDERFRAME},
                                                 {OnPostRender, NOTIFY_POST_RENDER}};
    CSimulator* simulator = nullptr;
    INode* camera = nullptr;
};

void HostBeginRendFrame(benchmark::State& state)
{
    static const ScratchFolder scratch;
    const std::string prefix = FirePrefix();
    if (prefix.empty()) {
        state.SkipWithError("no cache of the default fire");
        return;
    }
    HostScene scene(prefix);
    Interface& core = *GetCOREInterface();
    RendParams params;
    params.width = 4;
    params.height = 3;
    params.threads = int(state.range(0));
    if (!core.OpenCurRenderer(scene.camera, params)) {
        state.SkipWithError("the render did not open");
        return;
    }
    CSimulator::NodeExtender& part = scene.simulator->GetNodeExtender();
    const TimeValue t = kFrame * kTicksPerFrame;
    double cpu = 0.0;
    for (auto _ : state) {
        // The frame read anew from its file, as a render's next frame is.
        part.preparedTime = TIME_NegInfinity;
        part.player.current = nullptr;
        const Stopwatch started;
        scene.simulator->BeginRendFrame(part, t, 0, 0);
        cpu += started.Stop(state);
    }
    const CSimulator::Light::RendObj* lights = part.fireLight ? part.fireLight->RenderObject() : nullptr;
    Report(state, cpu, Work(lights ? double(lights->lights.Count()) : -1.0, *part.shader));
    core.CloseCurRenderer();
}

// The stamp of the render's beginning: the last plug-in of the scene, so
// that every other one has begun its render before it.
class RenderBegun final : public PluginBase {
public:
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override
    {
        return id == GlimraUtils::InterfaceIds::kGlimraPlugin ? &part : PluginBase::getInterface(id);
    }
    Stopwatch at;

private:
    struct Part final : GlimraUtils::GlimraPluginInterface {
        explicit Part(RenderBegun& s) : GlimraPluginInterface(nullptr), stamp(s) {}
        PluginBase* getPlugin() override { return &stamp; }
        void renderBegin(GlimraUtils::GlimraRenderer*) override { stamp.at = Stopwatch(); }
        RenderBegun& stamp;
    } part{*this};
};

// The host's shipped settings that change the frame's preparation where
// the stand-alone plug-in ships others, with the fire's lights.
void SetHostSettings(GlimraUtils::GlimraPlugin& sim, kindraltest::Parameters& parameters)
{
    using namespace kindraltest;
    // The host's curve is black below its first key; the stand-alone
    // plug-in's table keeps the first key's value there, which would make
    // the air of the whole grid glow.
    const std::array<EmissionKey, 5> shipped = DefaultEmissionKeys();
    std::vector<EmissionKey> keys = {{0.0f, shipped[0].colour, 0.0f},
                                     {shipped[0].kelvin - 1.0f, shipped[0].colour, 0.0f}};
    keys.insert(keys.end(), shipped.begin(), shipped.end());
    std::vector<double> kelvins, powers, codes;
    std::vector<ParamValue> colours;
    for (const EmissionKey& key : keys) {
        kelvins.push_back(key.kelvin);
        powers.push_back(key.power);
        colours.push_back(Rgb(key.colour.r, key.colour.g, key.colour.b));
        codes.push_back(3);
    }
    const std::pair<const char*, std::vector<ParamValue>> settings[] = {
        {"targ", {Int(0)}},
        {"noscatter", {Int(3)}},
        {"no_alpha_e", {Int(1)}},
        {"al_placing", {Int(1)}},
        {"lights", {Int(kLights)}},
        {"selfshadow", {Int(kGridSelfShadow)}},
        {"ecolor_offset", {Number(0)}},
        {"ecolor_scale", {Number(4000)}},
        {"ecolor_positions", Numbers(kelvins)},
        {"ecolor_colors", colours},
        {"ecolor_interpolations", Numbers(codes, ValueKind::kInteger)},
        {"elum_positions", Numbers(kelvins)},
        {"elum_values", Numbers(powers)},
        {"elum_interpolations", Numbers(codes, ValueKind::kInteger)}};
    for (const auto& [name, values] : settings)
        sim.pluginInterface().setParameter(parameters.Make(name, values));
}

void StandaloneFrameBegin(benchmark::State& state)
{
    using namespace kindraltest;
    const std::string prefix = FirePrefix();
    if (prefix.empty()) {
        state.SkipWithError("no cache of the default fire");
        return;
    }
    GlimraUtils::RenderSettings settings;
    settings.width = 4;
    settings.height = 3;
    settings.threads = int(state.range(0));
    Parameters parameters;
    MadePlugins made;
    GlimraUtils::GlimraPlugin* cache = made.Make("KindralisCache");
    cache->pluginInterface().setParameter(parameters.Make("cache_path", Text(prefix)));
    cache->pluginInterface().setParameter(parameters.Make("TPF", Int(kTicksPerFrame)));
    GlimraUtils::GlimraPlugin* sim = made.Make("KindralisSim");
    sim->pluginInterface().setParameter(parameters.Make("cache", Reference(cache)));
    SetHostSettings(*sim, parameters);
    GlimraUtils::GlimraPlugin* volume = made.Make("KindralisSimVol");
    volume->pluginInterface().setParameter(parameters.Make("kindral_sim", std::vector<ParamValue>{Reference(sim)}));
    RenderBegun begun;
    GlimraUtils::Scene scene;
    scene.plugins = {cache, sim, volume, &begun};
    auto& simulator = dynamic_cast<Kindral::KindralSimPlugin&>(*sim);
    double cpu = 0.0;
    Work work;
    for (auto _ : state) {
        // The cache lets its frame go at each frame's end: each render
        // reads it anew from its file.
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.RunEvents(kFrame, kFrame, nullptr, [&](int) {
            cpu += begun.at.Stop(state);
            // Each round does the same work: counted once, untimed.
            if (work.lights < 0.0)
                work = Work(double(simulator.Lights().lights.Count()), simulator.Bridge());
        });
    }
    made.DeleteAll();
    Report(state, cpu, work);
}

BENCHMARK(HostBeginRendFrame)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StandaloneFrameBegin)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
