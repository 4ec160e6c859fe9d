// The setup program's text readers: a 200 KB description parsed and queried
// along every Value, a 100 KB licence read with wrapping, and one INI key
// written into a 5,000-line file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/engine/util/IniFile.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/RtfReader.h"

namespace {

std::string Description()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Install>\n <DefValues>\n";
    // The size is tested before each append, so the text ends less than one Value beyond 204,800
    // bytes, plus the closing tags. The &amp; gives the parser an entity to decode in every value.
    for (int i = 0; xml.size() < 200 * 1024; ++i)
        xml += "  <Value Name=\"Var" + std::to_string(i) + "\" DataType=\"0\">C:\\Program Files\\Kindralis &amp; " +
               std::to_string(i) + "</Value>\n";
    return xml + " </DefValues>\n</Install>\n";
}

std::string Licence()
{
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qj ";
    // Every seventh sentence gets a bold heading and every fifth ends a paragraph. Five sentences
    // of 72 characters make at least 360, so a full paragraph has to wrap at 78.
    for (int i = 0; rtf.size() < 100 * 1024; ++i)
        rtf += (i % 7 == 0 ? "\\b Licence\\b0  " : "") +
               std::string("the licensee may install and use the software on any number of machines ") +
               (i % 5 == 4 ? "\\par " : "");
    return rtf + "}";
}

void BM_ParseAndQueryDescription(benchmark::State& state)
{
    const std::string xml = Description();
    for (auto _ : state) {
        PXML x;
        x.Parse(xml.c_str());
        int found = 0;
        // The search starts at -1 and resumes from the last match; -1 as a result means there are
        // no more.
        for (int i = x.FindPath("/Install/DefValues/Value", -1); i != -1; i = x.FindPath("/Install/DefValues/Value", i))
            found += x.GetAttribute(i, "Name") != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}
BENCHMARK(BM_ParseAndQueryDescription)->Unit(benchmark::kMillisecond);

void BM_WrapLicence(benchmark::State& state)
{
    const std::string rtf = Licence();
    for (auto _ : state) {
        RtfReader r;
        benchmark::DoNotOptimize(r.Parse(rtf.c_str(), 78));
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_WrapLicence)->Unit(benchmark::kMillisecond);

void BM_WriteIniValue(benchmark::State& state)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "kvq-bench-app.ini";
    {
        // The inner block closes the stream, so the file is complete before the first
        // WriteIniValue opens it.
        std::ofstream out(path, std::ios::binary);
        // Every 50th line is a header, giving Section0 to Section99 with 49 keys each. Section50
        // starts at line index 2500, the middle of the file, and has key2501 to key2549 but no
        // plain "key" at first.
        for (int i = 0; i < 5000; ++i)
            out << (i % 50 == 0 ? "[Section" + std::to_string(i / 50) + "]" : "key" + std::to_string(i) + "=value") << "\r\n";
    }
    // The number goes up with every pass, so the value written always differs from the one before.
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteIniValue(path.c_str(), "Section50", "key", std::to_string(n++).c_str()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteIniValue)->Unit(benchmark::kMillisecond);

}  // namespace
