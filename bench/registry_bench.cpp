// The setup program's machine: one registry change committed to a hive of
// 10,000 values, one value read from it, and one scan of /proc for a program.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/win/Processes.h"
#include "platform/win/RegistryStore.h"

namespace {

// Measures the registry store against a hive file on disk, and the process search against the live
// system. Both registry benchmarks build their own temporary hive first, open a store on its
// folder and then time a single operation on a key in the middle. The process search needs no
// set-up.
constexpr int keyCount = 100;
constexpr int valuesPerKey = 100;

// A hive of keyCount keys of valuesPerKey values each, in a temporary folder.
class LargeHive {
public:
    LargeHive() : folder(std::filesystem::temp_directory_path() / ("kvq_registry_bench_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        // A key is a bracketed line, followed by one line per value: name, type and data, parted
        // by tabs. Backslashes are doubled in the data but single in the key path.
        std::string text;
        for (int k = 0; k < keyCount; ++k) {
            text += "[SOFTWARE\\Bench\\Key " + std::to_string(k) + "]\n";
            for (int v = 0; v < valuesPerKey; ++v)
                text += "Value " + std::to_string(v) + "\tSZ\tC:\\\\Program Files\\\\Kindralis\\\\file " + std::to_string(v) + ".dll\n";
        }
        std::string error;
        auto hive = win::RegistryHive::Parse(text, &error);
        if (!hive)
            throw std::runtime_error(error);
        FILE* f = std::fopen((folder / "HKEY_LOCAL_MACHINE.hive").c_str(), "wb");
        // Saving the parsed hive instead of the raw text gives the file the form that the hive
        // class itself writes.
        std::string sorted = hive->Serialize();
        std::fwrite(sorted.data(), 1, sorted.size(), f);
        std::fclose(f);
    }
    ~LargeHive() { std::filesystem::remove_all(folder); }
    win::RegistryStore Store() const { return win::RegistryStore(folder.string()); }

private:
    std::filesystem::path folder;
};

void BM_SetAndCommitOneValue(benchmark::State& state)
{
    // Declared before the store, so the folder is removed only after the store is destroyed.
    LargeHive hive;
    win::RegistryStore store = hive.Store();
    win::RegistryValue value;
    value.name = "DisplayVersion";
    int n = 0;
    for (auto _ : state) {
        // The text differs in each iteration, so every commit carries a real change. The first
        // adds the value, as the hive only has names like "Value 7"; later ones replace it.
        value.text = std::to_string(n++);
        if (store.SetValue(win::RegistryRoot::LocalMachine, "SOFTWARE\\Bench\\Key 50", value) != win::RegistryStatus::Ok)
            state.SkipWithError("the commit failed");
    }
}
BENCHMARK(BM_SetAndCommitOneValue)->Unit(benchmark::kMillisecond);

void BM_ReadOneValue(benchmark::State& state)
{
    LargeHive hive;
    win::RegistryStore store = hive.Store();
    win::RegistryValue value;
    for (auto _ : state) {
        // Key and value are spelled in another case than in the hive, so the read succeeds only
        // through a case-insensitive lookup.
        if (store.GetValue(win::RegistryRoot::LocalMachine, "software\\bench\\key 50", "VALUE 50", &value) !=
            win::RegistryStatus::Ok)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(value.text.data());
    }
}
BENCHMARK(BM_ReadOneValue)->Unit(benchmark::kMillisecond);

// The name is meant to match nothing, so no hit can cut the search short.
void BM_ScanProcForAProgramName(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(win::FindProcesses("NO-SUCH-PROGRAM.EXE"));
}
BENCHMARK(BM_ScanProcForAProgramName)->Unit(benchmark::kMillisecond);

}  // namespace
