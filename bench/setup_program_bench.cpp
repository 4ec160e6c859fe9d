// kindralis-setup: from start to the end of an unattended run (start-up,
// checksum of the whole program and payload, the description and the first
// page dominate), and the engine's walk over the shipped pages alone.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/engine/Wini.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/ui/console/ConsoleUI.h"

namespace {

// A fresh simulated machine for the program, removed at exit.
struct Machine {
    Machine()
    {
        root = std::filesystem::temp_directory_path() / ("kvq_setup_bench_" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        const std::string command = std::string("'") + KVQ_MKSYSROOT + "' '" + root.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    }
    ~Machine() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

void BM_UnattendedRun(benchmark::State& state)
{
    static Machine machine;
    const std::string command = std::string("'") + SETUP_PROGRAM + "' -auto </dev/null >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the run failed");
    state.counters["program_MB"] = static_cast<double>(std::filesystem::file_size(SETUP_PROGRAM)) / 1e6;
}
BENCHMARK(BM_UnattendedRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NextOverTheShippedPages(benchmark::State& state)
{
    static Machine machine;
    long size = 0;
    char* text = nullptr;
    if (ReadWholeFile(INSTALL_XML, &size, &text) != 0)
        std::abort();
    const std::string xml(text, static_cast<size_t>(size));
    delete[] text;
    for (auto _ : state) {
        state.PauseTiming();
        Wini engine(0, 0, 0);
        engine.Description().Parse(xml.c_str());
        engine.ReadProductDescription();
        engine.ReadDialogs(0);
        engine.ReadControlVariables();
        engine.ReadDefaultValues(engine.Description());
        engine.SetCurrentDialog(0);
        ConsoleUI console(0, 0, 1);
        console.SetInputMode("autoInstall", nullptr);
        console.SetEngine(&engine);
        state.ResumeTiming();
        benchmark::DoNotOptimize(console.Run());
    }
}
BENCHMARK(BM_NextOverTheShippedPages)->Unit(benchmark::kMicrosecond);

}  // namespace
