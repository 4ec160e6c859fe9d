// The engine's description: every load step of the shipped description on
// a simulated machine, the recalculation of 200 dependent values, one
// condition, and answers files of growing size (their time grows with the
// count of values, not its square).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

#include "installer/engine/Wini.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/SystemRoot.h"

namespace {

// A machine made once for the process in a temporary folder, never the
// user's own.
const std::string& Machine()
{
    // The lambda runs on the first call only, and later calls return the stored path, so every
    // benchmark in the process shares one seeded machine.
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq_bench_XXXXXX").string();
        // mkdtemp replaces the six X's inside the buffer it is given, so it needs the writable
        // pattern.data() and not a constant string.
        std::string made = mkdtemp(pattern.data());
        win::SystemRoot root(made, true);
        std::string error;
        win::RegistryStore store(root.RegistryFolder());
        root.EnsureFolders(&error);
        win::SeedMachine(store, win::SimulatedMachineFolders(made), &error);
        win::SeedHost(store, win::SimulatedHostFolder(made), &error);
        // Set after the seeding, for the rest of the process. The last argument replaces a value
        // inherited from the user's environment.
        setenv("KVQ_SYSTEM_ROOT", made.c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(Machine()); });
        return made;
    }();
    return folder;
}

std::string ShippedDescription()
{
    long size = 0;
    char* text = nullptr;
    ReadWholeFile(INSTALL_XML, &size, &text);
    // The text is copied with its length. If the read leaves both variables at their starting
    // values, the result is an empty string and not a null access.
    std::string xml(text != nullptr ? text : "", static_cast<size_t>(size));
    // The buffer belongs to the caller; xml already holds its own copy.
    delete[] text;
    return xml;
}

void BM_LoadShippedDescription(benchmark::State& state)
{
    // Called for its effect: it sets KVQ_SYSTEM_ROOT before the first engine is constructed. The
    // returned path is not needed.
    Machine();
    const std::string xml = ShippedDescription();
    for (auto _ : state) {
        // A new engine for each pass keeps one pass from finding values left by another; its
        // construction and destruction are part of the time.
        Wini engine(0, 1, 0);
        engine.SetGraphical(1);
        engine.Description().Parse(xml.c_str());
        engine.ReadProductDescription();
        engine.ReadFileSets();
        engine.ReadDialogs(0);
        engine.ReadControlVariables();
        engine.ReadColourTheme();
        engine.CheckPreviousInstallations(nullptr, 0);
        benchmark::DoNotOptimize(engine.ReadDefaultValues(engine.Description()));
    }
}
BENCHMARK(BM_LoadShippedDescription)->Unit(benchmark::kMillisecond);

void BM_RecalculateValues(benchmark::State& state)
{
    Installer engine;
    engine.SetVariable("ROOT", "C:\\Root");
    // A chain: each value refers to the one before it.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "R" + std::to_string(i);
        // R0 is "$ROOT\d", R1 is "$R0\d" and so on, so R199 depends on 200 links and in full is
        // C:\Root followed by 200 times \d.
        const std::string raw = (i == 0 ? std::string("$ROOT") : "$R" + std::to_string(i - 1)) + "\\d";
        engine.DefineVariable(name.c_str(), "", raw.c_str(), 1, "");
    }
    for (auto _ : state)
        engine.RecalculateValues(-1);
}
BENCHMARK(BM_RecalculateValues)->Unit(benchmark::kMicrosecond);

void BM_EvaluateCondition(benchmark::State& state)
{
    Installer engine;
    engine.SetVariable("INSTALL_ERROR", "0");
    engine.SetVariable("REVERT_INSTALL", "1");
    engine.SetVariable("SHOULDUNINSTALL", "1");
    // With the values above, INSTALL_ERROR==0 holds, REVERT_INSTALL==0 fails and
    // SHOULDUNINSTALL==1 holds, so the text mixes true and false terms.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            engine.EvaluateCondition("([INSTALL_ERROR]==0;[REVERT_INSTALL]==0),[SHOULDUNINSTALL]==1"));
}
BENCHMARK(BM_EvaluateCondition);

// An answers file as the setup program writes it, of count values.
std::string AnswersFile(int count)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kvq_bench_answers_" + std::to_string(count) + ".xml")).string();
    std::ofstream out(path, std::ios::binary);
    out << "<DefValues>\r\n";
    for (int i = 0; i < count; ++i)
        out << "  <Value Name=\"V" << i << "\" DataType=\"value\">C:\\Folder\\" << i << "</Value>\r\n";
    out << "</DefValues>\r\n";
    // The stream is closed when the function returns, so the whole file is on disk before a reader
    // opens it.
    return path;
}

void BM_LoadAnswersFile(benchmark::State& state)
{
    const std::string path = AnswersFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Wini engine(0, 0, 0);
        engine.Description().Parse("<QuorvexInstallation><ProductDesc/><DefValues/></QuorvexInstallation>");
        engine.SetConfigFile(path.c_str());
        benchmark::DoNotOptimize(engine.LoadConfigurationFile(nullptr));
    }
    std::filesystem::remove(path);
    // Complexity() fits its curve against this number; it has to be the count of values.
    state.SetComplexityN(state.range(0));
}
// The sizes double, so from the first to the last linear work grows 16 times and quadratic work
// 256 times.
BENCHMARK(BM_LoadAnswersFile)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
