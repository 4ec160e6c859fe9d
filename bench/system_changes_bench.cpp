// The system changes that undo cleanly: appending a folder to a 32 KB PATH
// in the machine's registry store and taking it out again, and adding lines
// after every anchor of a 20 MB text file and removing them again. Each
// iteration is one apply and its undo, on a machine from mksysroot.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoadAverage.h"
#include "installer/engine/Wini.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"

namespace fs = std::filesystem;

namespace {

// A throwaway system root for one benchmark. It must exist before an engine or registry store is
// used, because the constructor is what points KVQ_SYSTEM_ROOT at the new folder; the destructor
// deletes the folder but leaves the variable set.
struct Machine {
    Machine()
    {
        root = fs::temp_directory_path() / ("kvq_changes_bench_" + std::to_string(getpid()));
        // The process id keeps concurrent runs apart, but ids are reused, so a folder left by an
        // earlier process is cleared first.
        fs::remove_all(root);
        // The quotes keep a path with spaces together as one shell argument.
        const std::string command = std::string("'") + KVQ_MKSYSROOT + "' '" + root.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    }
    ~Machine() { fs::remove_all(root); }
    fs::path root;
};

void BM_EnvironmentAppendAndUndo(benchmark::State& state)
{
    Machine machine;
    std::string path;
    // Adds whole folder names until the text reaches 32768 bytes, so it ends at most one entry
    // beyond that. The separator goes before each entry but the first, which leaves no empty entry
    // at either end.
    for (int i = 0; path.size() < 32 * 1024; ++i)
        path += (i ? ";" : "") + (machine.root / ("folder" + std::to_string(i))).string();
    win::RegistryValue value;
    value.name = "PATH";
    value.text = path;
    win::RegistryStore::OfCurrentRoot().SetValue(win::RegistryRoot::LocalMachine, win::environmentKey, value);
    Wini engine(0, 0, 0);
    const std::string added = (machine.root / "kindralis" / "bin").string();
    for (auto _ : state) {
        char record[4096];
        // Undo gets its information from the record that Apply filled, and runs only if Apply
        // returned 1. A successful pair leaves PATH as it was, so the value does not grow from
        // iteration to iteration.
        if (engine.ApplyEnvironmentEntry("PATH", added.c_str(), Installer::kEnvironmentAppend, record, 1020, nullptr,
                                         1) != 1 ||
            engine.UndoEnvironmentEntry(record, nullptr) != 1)
            state.SkipWithError("the change failed");
    }
    state.counters["PATH_KB"] = path.size() / 1024.0;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_EnvironmentAppendAndUndo)->Unit(benchmark::kMillisecond);

void BM_FileModificationAndUndo(benchmark::State& state)
{
    Machine machine;
    const std::string target = (machine.root / "startup.ms").string();
    const std::string rules = (machine.root / "kvq.rules").string();
    {
        // The inner scope closes the file, so its buffered tail is on disk before the engine opens
        // it.
        std::ofstream out(target, std::ios::binary);
        std::string line;
        size_t written = 0;
        // Counts bytes, not lines. Ordinary lines take 16 to 21 bytes here, so the loop ends after
        // roughly 958000 steps, and an anchor at each multiple of 5000 makes 192 places to change.
        for (int i = 0; written < 20u * 1000 * 1000; ++i) {
            line = i % 5000 == 0 ? "-- plugins\r\nloadPlugins()\r\n" : "print \"line " + std::to_string(i) + "\"\r\n";
            out << line;
            written += line.size();
        }
        // Each block is a line count followed by that many lines: first the two anchor lines, then
        // the two to add. The anchor text has to match what the loop above writes, line ends
        // included.
        std::ofstream(rules, std::ios::binary) << "2\r\n-- plugins\r\nloadPlugins()\r\n2\r\nkvq.load()\r\nkvq.init()\r\n";
    }
    Installer engine;
    for (auto _ : state) {
        char record[4096];
        if (engine.ApplyFileModification(target.c_str(), rules.c_str(), Installer::kModifyAddAfter, record, 1013,
                                         nullptr) != 1 ||
            engine.UndoFileModification(record, nullptr) != 1)
            state.SkipWithError("the modification failed");
    }
    // The factor 2 counts the file once for the change and once for its undo. The size is read
    // after the loop, when the undo has taken the added lines out again.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * static_cast<int64_t>(fs::file_size(target)));
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_FileModificationAndUndo)->Unit(benchmark::kMillisecond);

}  // namespace
