// The headless host: a run of the host program that loads libkindral2.so and
// runs one action, and parameter reads and sets through a component's block.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoadAverage.h"
#include "max/framework/BaseComponent.h"

namespace {

void LoadPluginAndRunOneAction(benchmark::State& state)
{
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kvq_host_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string scene = (folder / "one.act").string();
    std::ofstream(scene) << "create Box Box001\n";
    std::string documents = "XDG_DOCUMENTS_DIR=" + folder.string();
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            putenv(documents.data());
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

const ParamBlockDesc2 block(0, L"PB", nullptr, 0, nullptr,
                            {{1, L"size", TYPE_FLOAT, PB2Value::Float(1), 0, 0, 0, &CBaseComponent::nrc},
                             {2, L"width", TYPE_FLOAT, PB2Value::Float(1), 0, 0, 0, &CBaseComponent::nrc}});

class Component : public CBaseComponent {
public:
    Component() { MakeParamBlock(block); }
};

void ParameterSets(benchmark::State& state)
{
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
