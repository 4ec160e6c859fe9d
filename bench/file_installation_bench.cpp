// Installing the build's payload with its backup and action log, taking it
// back by replaying that log, and saving a replaced file into a backup: the
// bytes and files of the engine's own work, on a machine from mksysroot
// --with-host. Opening the payload and reading the description are outside
// the timing; a pass runs in this process, as the setup program's page work
// does.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "installer/engine/BackupFile.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/Wini.h"
#include "installer/engine/tests/SilentUI.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/PBufStream.h"

namespace fs = std::filesystem;

namespace {

// A front end that shows nothing and says yes to every message.
struct QuietUI : SilentUI<> {
    int ShowMessage(const char*, int) override { return 1; }
};

// A fresh machine with the host, removed at exit.
struct Machine {
    Machine()
    {
        root = fs::temp_directory_path() / ("kvq_install_bench_" + std::to_string(getpid()));
        fs::remove_all(root);
        const std::string command = std::string("'") + KVQ_MKSYSROOT + "' --with-host '" + root.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    }
    ~Machine() { fs::remove_all(root); }

    // The regular files of the machine outside its temporary folder.
    std::set<std::string> Files() const
    {
        std::set<std::string> files;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == root / "tmp") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file())
                files.insert(it->path().string());
        }
        return files;
    }
    fs::path root;
};

Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

// The engine as the setup program has it when the copy page starts.
bool LoadPayload(Wini& engine)
{
    const std::string payload = std::string(SETUP_PROGRAM) + ".bin";
    if (engine.OpenPayload(payload.c_str(), 0, Installer::kBackupFlag) != 0)
        return false;
    int64_t size = 0;
    unsigned char* text = nullptr;
    if (engine.ReadPayloadFile("install.xml", &size, &text, nullptr) != 0)
        return false;
    int parsed;
    {
        PBufStream stream;
        stream.SetBuffer(reinterpret_cast<char*>(text), static_cast<long>(size));
        parsed = engine.Description().Load(stream);
    }
    delete[] text;
    if (parsed != 0 || engine.ReadProductDescription() != 0)
        return false;
    engine.ReadFileSets();
    engine.ReadDialogs(0);
    engine.ReadControlVariables();
    engine.CheckPreviousInstallations(nullptr, 0);
    engine.ReadDefaultValues(engine.Description());
    return true;
}

bool Install(std::string* logPath)
{
    QuietUI ui;
    Wini engine(0, 0, 0);
    if (!LoadPayload(engine) || engine.InstallFiles(&ui) != 0 || engine.RegisterApplication() != 1)
        return false;
    char path[Installer::kPathSize];
    if (engine.GetInstallLogFile(path, sizeof path) != 0)
        return false;
    *logPath = HostPath(path);
    engine.ReleaseRunResources();
    return true;
}

// As the registered uninstaller does, in this process.
bool Uninstall(const std::string& logPath)
{
    QuietUI ui;
    Wini remover(0, 0, 0);
    if (remover.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag) != 0)
        return false;
    try {
        remover.LoadDescriptionFromActionLog(nullptr);
    } catch (const std::exception&) {
        return false;
    }
    const int result = remover.ReplayUninstall(&ui, nullptr);
    char product[512];
    remover.GetProductName(product, sizeof product);
    remover.UnregisterApplication(product);
    remover.ReleaseRunResources();
    return result == 0;
}

// What one installation writes: its files and their bytes.
struct Written {
    double files = 0;
    double bytes = 0;
};

Written Measure()
{
    static const Written written = [] {
        const std::set<std::string> before = TheMachine().Files();
        std::string log;
        if (!Install(&log))
            std::abort();
        Written w;
        for (const std::string& file : TheMachine().Files())
            if (!before.count(file)) {
                w.files += 1;
                w.bytes += static_cast<double>(fs::file_size(file));
            }
        if (!Uninstall(log) || TheMachine().Files() != before)
            std::abort();
        return w;
    }();
    return written;
}

void Report(benchmark::State& state, const Written& w)
{
    state.SetBytesProcessed(static_cast<int64_t>(w.bytes) * state.iterations());
    state.counters["files/s"] = benchmark::Counter(w.files * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["payload_MB"] = w.bytes / 1e6;
}

void BM_InstallPayload(benchmark::State& state)
{
    const Written w = Measure();
    for (auto _ : state) {
        std::string log;
        if (!Install(&log)) {
            state.SkipWithError("the installation failed");
            break;
        }
        state.PauseTiming();
        if (!Uninstall(log))
            state.SkipWithError("the uninstall failed");
        state.ResumeTiming();
    }
    Report(state, w);
}
BENCHMARK(BM_InstallPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UninstallPayload(benchmark::State& state)
{
    const Written w = Measure();
    for (auto _ : state) {
        state.PauseTiming();
        std::string log;
        if (!Install(&log)) {
            state.SkipWithError("the installation failed");
            break;
        }
        state.ResumeTiming();
        if (!Uninstall(log)) {
            state.SkipWithError("the uninstall failed");
            break;
        }
    }
    Report(state, w);
}
BENCHMARK(BM_UninstallPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

// One replaced file of range(0) MB saved into a backup; range(1) 1: with the
// check sum given, as the installation gives it, 0: summed from the file
// first, as the backup of an earlier installation does.
void BM_BackupAddFile(benchmark::State& state)
{
    const fs::path folder = TheMachine().root / "backup";
    fs::create_directories(folder);
    const std::string source = (folder / "original.bin").string();
    const std::string backupPath = (folder / "backup.bin").string();
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    {
        std::string bytes(size, '\0');
        uint32_t x = 12345;
        for (char& c : bytes)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        FILE* out = std::fopen(source.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, size, out) != size || std::fclose(out) != 0)
            std::abort();
    }
    for (auto _ : state) {
        BackupFile backup;
        if (backup.openWrite(backupPath.c_str()) != 0 || !backup.addFile(source.c_str(), 1560, 0x1234, state.range(1) != 0).IsEmpty() ||
            backup.close() != 0) {
            state.SkipWithError("the backup failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
    fs::remove_all(folder);
}
BENCHMARK(BM_BackupAddFile)->Args({1, 1})->Args({16, 1})->Args({16, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
