// The particle export of a simulator's cache beside the PRT writer alone on
// the same group: two frames of 250,000 foam particles with position,
// velocity, size and age, each frame loaded, named and written as the export
// does it. Items are particles, so the two rates compare per particle; run
// with --benchmark_enable_random_interleaving=true to interleave them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/LoadAverage.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/tests/FrameChannels.h"
#include "foundation/prt/WritePRT.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/scripts/ParticleExport.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

constexpr int kParticles = 250000, kFrames = 2;
constexpr int kChannels[] = {ParticleChannel::kPosition, ParticleChannel::kVelocity, ParticleChannel::kSize,
                             ParticleChannel::kAge};

namespace fs = std::filesystem;

// Foam scattered through a 100-cell box, slow, of a few sizes and ages.
void WriteFrame(const std::string& prefix, int n)
{
    IFluidCore::VisualData frame;
    frame.gridSize = IntPoint{100, 100, 100};
    frame.gridTransform =
        GlimraUtils::Transform(GlimraUtils::Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), GlimraUtils::Vector(5, 5, 0));
    uint32_t state = uint32_t(n + 1);
    auto next = [&state] { return float((state = state * 1103515245u + 12345u) >> 8) / 16777216.0f; };
    ylktest::ChannelList channels;
    for (int channel : kChannels) {
        const float scale = channel == ParticleChannel::kPosition ? 100.0f : 1.0f;
        std::vector<float>& values = channels.emplace_back(channel, std::vector<float>()).second;
        for (int i = 0; i < kParticles * ParticleChannel::Width(channel); ++i)
            values.push_back(next() * scale);
    }
    ylktest::AddParticleGroup(frame, "Foam", kParticles, channels);
    frame.Write((prefix + "_" + std::to_string(n) + ".ylk").c_str(), 0);
}

iArray<int> Channels()
{
    iArray<int> ids;
    for (int id : kChannels)
        ids.Append(id);
    return ids;
}

// A simulator reading the frames, in a folder removed at exit.
struct Exporting {
    Exporting() : folder(fs::temp_directory_path() / ("particle_export_bench_" + std::to_string(getpid())))
    {
        fs::create_directories(folder);
        const std::string prefix = (folder / "sim").string();
        for (int n = 0; n < kFrames; ++n)
            WriteFrame(prefix, n);
        Interface& core = *GetCOREInterface();
        core.SetQuietMode(1);
        auto* simulator = new CSimulator(false);
        BindNewSimulatorNode(core.CreateObjectNode(simulator, L"Sim01"));
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        extender = &simulator->GetNodeExtender();
        fileTemplate = (folder / "out" / "foam_####.prt").string();
    }
    ~Exporting() { fs::remove_all(folder); }

    fs::path folder;
    CSimulator::NodeExtender* extender = nullptr;
    std::string fileTemplate;
};

Exporting& Run()
{
    static Exporting run;
    return run;
}

void SetParticles(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles * kFrames);
    state.counters["load"] = LoadAverage();
}

void ExportTwoFrames(benchmark::State& state)
{
    Exporting& run = Run();
    const iArray<int> channels = Channels();
    for (auto _ : state)
        if (!ExportParticles(*run.extender, "Foam", run.fileTemplate.c_str(), 0, kFrames - 1, channels))
            state.SkipWithError("the export failed");
    SetParticles(state);
}

// The writer alone on the frames' groups, loaded beforehand, into the same
// files.
void WritePRTOfTheSameGroups(benchmark::State& state)
{
    Exporting& run = Run();
    const iArray<int> channels = Channels();
    KindralFrameData frames[kFrames];
    const std::string prefix = (run.folder / "sim").string();
    for (int n = 0; n < kFrames; ++n)
        if (!frames[n].Load((prefix + "_" + std::to_string(n) + ".ylk").c_str(), true))
            state.SkipWithError("a frame did not load");
    fs::create_directories(run.folder / "out");
    for (auto _ : state)
        for (int n = 0; n < kFrames; ++n) {
            GlimraUtils::Transform toObject = frames[n].gridTransform;
            int errors[ParticleChannel::kGroupSlots] = {};
            const std::string path = (run.folder / "out" / ("foam_000" + std::to_string(n) + ".prt")).string();
            if (!toObject.MakeInverse() ||
                !PrtIO::WritePRT(path.c_str(), frames[n].FindParticleGroup("Foam"), channels, toObject, errors))
                state.SkipWithError("the writer failed");
        }
    SetParticles(state);
}

BENCHMARK(ExportTwoFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WritePRTOfTheSameGroups)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
