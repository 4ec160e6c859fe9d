// The headless host: a run of the host program that loads libkindral2.so and
// runs one action, parameter reads and sets through a component's block, and
// saving and opening a scene of 10,000 component nodes.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoadAverage.h"
#include "max/framework/BaseComponent.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// Measures the host from outside, as a child process that must exit with 0, and from inside,
// through an Interface or a bare parameter block. Component and ComponentDesc are a minimal
// plug-in class for the inside cases, and BuildScene makes its nodes from them. An Interface needs
// the descriptor in its class directory before it opens a saved scene. Scratch paths carry the
// process id, so that runs side by side do not share files.
void LoadPluginAndRunOneAction(benchmark::State& state)
{
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kvq_host_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string scene = (folder / "one.act").string();
    // The temporary stream closes at the end of this statement, so the script is written out
    // before a child reads it.
    std::ofstream(scene) << "create Box Box001\n";
    std::string documents = "XDG_DOCUMENTS_DIR=" + folder.string();
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            putenv(documents.data());
            // The new program inherits the environment changed by putenv, which the parent never
            // sees. execl returns only on failure; _exit(127) then ends the child without the
            // parent's exit handlers, and the status test below catches it.
            execl(HEADLESS_HOST, HEADLESS_HOST, "--quiet", "--plugin", KINDRAL2_LIBRARY, scene.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the host run failed");
    }
    std::filesystem::remove_all(folder);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(LoadPluginAndRunOneAction)->Unit(benchmark::kMillisecond);

// The benchmarks address these parameters by id, not by position: the 2 in their calls means
// width.
const ParamBlockDesc2 block(0, L"PB", nullptr, 0, nullptr,
                            {{1, L"size", TYPE_FLOAT, PB2Value::Float(1), 0, 0, 0, &CBaseComponent::nrc},
                             {2, L"width", TYPE_FLOAT, PB2Value::Float(1), 0, 0, 0, &CBaseComponent::nrc}});

class Component : public CBaseComponent {
public:
    Component() { MakeParamBlock(block); }
    Class_ID ClassID() override { return Class_ID(0xBE4C, 1); }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

class ComponentDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The pointer travels as void*, so it is cast to Animatable first: a receiver can only cast
    // back to the exact type that went in.
    void* Create(int) override { return static_cast<Animatable*>(new Component); }
    const wchar_t* ClassName() override { return L"BenchComponent"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0xBE4C, 1); }
    const wchar_t* Category() override { return L"Bench"; }
};
ComponentDesc componentDesc;

constexpr int kSceneNodes = 10000;

// A scene of component nodes in a hierarchy ten deep, each with a property.
void BuildScene(Interface& core)
{
    core.GetClassDirectory().AddClass(&componentDesc);
    INode* parent = nullptr;
    for (int i = 0; i < kSceneNodes; ++i) {
        auto* component = new Component;
        component->pblock2->SetValue(2, 0, float(i));
        INode* node = core.CreateObjectNode(component, L"Node" + std::to_wstring(i));
        node->SetUserPropString("KVQ_Solid", "true");
        // Node 0 starts a chain and nodes 1 to 9 each hang below the one before; node 10 starts
        // the next, which makes 1000 chains of ten.
        if (parent && i % 10 != 0)
            parent->AttachChild(node);
        parent = node;
    }
}

std::string ScenePath()
{
    return (std::filesystem::temp_directory_path() / ("kvq_host_bench_" + std::to_string(getpid()) + ".scene"))
        .string();
}

void SaveTenThousandNodes(benchmark::State& state)
{
    Interface core;
    BuildScene(core);
    std::string path = ScenePath();
    for (auto _ : state)
        if (!core.SaveToFile(path))
            state.SkipWithError(core.LastFileError().c_str());
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kSceneNodes);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(SaveTenThousandNodes)->Unit(benchmark::kMillisecond);

void OpenTenThousandNodes(benchmark::State& state)
{
    std::string path = ScenePath();
    {
        // The inner scope destroys the writing Interface, so the reading one below starts without
        // its nodes and has to be given the class again.
        Interface core;
        BuildScene(core);
        core.SaveToFile(path);
    }
    Interface core;
    core.GetClassDirectory().AddClass(&componentDesc);
    // The count must be exactly 10,000 after every pass, so a load that added to the nodes of the
    // pass before would be reported as an error.
    for (auto _ : state)
        if (!core.LoadFromFile(path) || core.NodeCount() != kSceneNodes)
            state.SkipWithError("the scene did not open whole");
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kSceneNodes);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(OpenTenThousandNodes)->Unit(benchmark::kMillisecond);

void ParameterSets(benchmark::State& state)
{
    // The component stands alone, without a node or an Interface; its constructor makes the block,
    // so the loop times only the sets.
    Component component;
    float value = 0;
    for (auto _ : state) {
        component.pblock2->SetValue(2, 0, value);
        value += 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(ParameterSets);

void ParameterReads(benchmark::State& state)
{
    Component component;
    for (auto _ : state)
        benchmark::DoNotOptimize(component.pblock2->GetFloat(2, 0));
    state.SetItemsProcessed(state.iterations());
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(ParameterReads);

}  // namespace
