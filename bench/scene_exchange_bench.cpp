// The whole scene through the object file against the host's own scene file,
// a preset of the default simulator, and the conversion of an old simulator.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "LoadAverage.h"
#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/scene/SceneExchange.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/win/dialogs/FileDialog.h"

namespace {

namespace fs = std::filesystem;

// Saving, exporting, opening and importing are each timed on the same 10000-node scene, and preset
// and conversion work on a single simulator. Every scene benchmark starts with BuildSavedScene,
// which empties the host's one scene, fills it and writes nodes.scn into Folder(); the export is
// then found beside that file as nodes.scn.xport. File dialogs are answered from a queue, so a
// path must be queued before each call that asks for one. NewSimulator empties the same scene, so
// no benchmark may count on nodes left by another.
constexpr int kSceneNodes = 10000;

// The process id in the name keeps two runs at the same time out of each other's files. The lambda
// runs on the first call only, so the environment variable is set no earlier than that.
fs::path Folder()
{
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("kvq_exchange_bench_" + std::to_string(getpid()));
        fs::create_directories(made);
        setenv("XDG_DOCUMENTS_DIR", (made / "home").c_str(), 1);
        return made;
    }();
    return folder;
}

void RegisterSimulatorClasses()
{
    ClassDirectory& classes = GetCOREInterface()->GetClassDirectory();
    // The lookup by both ids makes a repeated call harmless, which matters because the library may
    // enter a benchmark function several times while it settles the iteration count.
    for (int index : {0, 2, 3})
        if (!classes.FindClass(ClassDescriptorAt(index)->SuperClassID(), ClassDescriptorAt(index)->ClassID()))
            classes.AddClass(ClassDescriptorAt(index));
}

// Nodes in a hierarchy ten deep, each with a property, saved once so that
// the scene has a file to export beside.
void BuildSavedScene(Interface& core)
{
    // Without this, a second call would add to the first call's nodes, and the checks against
    // kSceneNodes would fail.
    core.ResetScene();
    INode* parent = nullptr;
    for (int i = 0; i < kSceneNodes; ++i) {
        INode* node = core.CreateObjectNode(nullptr, L"Node" + std::to_wstring(i));
        node->SetUserPropString("KVQ_Solid", "true");
        // Node9 hangs from Node8, but Node10 is left unattached and starts a new chain, which
        // gives 1000 chains of ten.
        if (parent && i % 10 != 0)
            parent->AttachChild(node);
        parent = node;
    }
    core.SaveToFile((Folder() / "nodes.scn").string());
}

void SaveTenThousandNodes(benchmark::State& state)
{
    Interface& core = *GetCOREInterface();
    BuildSavedScene(core);
    for (auto _ : state)
        if (!core.SaveToFile((Folder() / "nodes.scn").string()))
            state.SkipWithError(core.LastFileError().c_str());
    // Counts nodes, not saves, so the reported rate is nodes per second and compares directly with
    // the other scene benchmarks.
    state.SetItemsProcessed(state.iterations() * kSceneNodes);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(SaveTenThousandNodes)->Unit(benchmark::kMillisecond);

void ExportTenThousandNodes(benchmark::State& state)
{
    Interface& core = *GetCOREInterface();
    BuildSavedScene(core);
    for (auto _ : state)
        ExportScene();
    // This overload of file_size throws when the file does not exist, so a run whose export wrote
    // nothing cannot pass unnoticed.
    state.counters["bytes"] = double(fs::file_size(Folder() / "nodes.scn.xport"));
    state.SetItemsProcessed(state.iterations() * kSceneNodes);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(ExportTenThousandNodes)->Unit(benchmark::kMillisecond);

void OpenTenThousandNodes(benchmark::State& state)
{
    Interface& core = *GetCOREInterface();
    BuildSavedScene(core);
    // Each pass opens over the nodes of the pass before. A load that merged instead of replacing
    // would give 20000 nodes on the second pass and be reported.
    for (auto _ : state)
        if (!core.LoadFromFile((Folder() / "nodes.scn").string()) || core.NodeCount() != kSceneNodes)
            state.SkipWithError("the scene did not open whole");
    state.SetItemsProcessed(state.iterations() * kSceneNodes);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(OpenTenThousandNodes)->Unit(benchmark::kMillisecond);

// Into an emptied scene, as the host's open replaces the scene.
void ImportTenThousandNodes(benchmark::State& state)
{
    Interface& core = *GetCOREInterface();
    BuildSavedScene(core);
    ExportScene();
    for (auto _ : state) {
        // Part of the timed work, and needed for the count below: without it the second import
        // would end at 20000 nodes.
        core.ResetScene();
        FileDialogs::QueueAnswer((Folder() / "nodes.scn.xport").wstring());
        ImportScene();
        if (core.NodeCount() != kSceneNodes)
            state.SkipWithError("the import did not load whole");
    }
    // An answer left in the queue would otherwise go to the next benchmark's dialog.
    FileDialogs::Clear();
    state.SetItemsProcessed(state.iterations() * kSceneNodes);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(ImportTenThousandNodes)->Unit(benchmark::kMillisecond);

CSimulator* NewSimulator()
{
    RegisterSimulatorClasses();
    GetCOREInterface()->ResetScene();
    // Neither cast is checked at run time; the class id passed here is what makes the result a
    // CSimulator. The classes must be registered first.
    auto* simulator = static_cast<CSimulator*>(
        static_cast<Animatable*>(GetCOREInterface()->CreateInstance(GEOMOBJECT_CLASS_ID, CSimulator::kClassID)));
    BindNewSimulatorNode(GetCOREInterface()->CreateObjectNode(simulator, L"Fire"));
    return simulator;
}

// All three blocks of the default simulator written and read back.
void PresetSaveAndLoad(benchmark::State& state)
{
    CSimulator* simulator = NewSimulator();
    // Reference indices of the three blocks, with -1 ending the list.
    const int refs[] = {0, 1, 2, -1};
    const std::wstring path = (Folder() / "default.prm").wstring();
    for (auto _ : state) {
        // One answer for the save and another for the load, both the same path. The save comes
        // first so that the load has a file on the first pass, and the reported time covers the
        // pair.
        FileDialogs::QueueAnswer(path);
        CBaseComponent::SaveLoadPreset(simulator, refs, true, nullptr, nullptr);
        FileDialogs::QueueAnswer(path);
        CBaseComponent::SaveLoadPreset(simulator, refs, false, nullptr, nullptr);
    }
    FileDialogs::Clear();
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(PresetSaveAndLoad)->Unit(benchmark::kMicrosecond);

void PostLoadConvertVersionZero(benchmark::State& state)
{
    CSimulator* simulator = NewSimulator();
    for (auto _ : state) {
        state.PauseTiming();
        // Curves and version are put back outside the timing, so that each conversion starts from
        // version 0 and not from what the last one left.
        simulator->ResetRenderCurves();
        simulator->formatVersion = 0;
        state.ResumeTiming();
        simulator->PostLoadConvert();
    }
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(PostLoadConvertVersionZero)->Unit(benchmark::kMicrosecond);

}  // namespace
