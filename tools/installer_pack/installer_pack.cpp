// Packs the setup program's payload archive from a manifest:
//   installer_pack --manifest FILE [--stripes N | --records] [--program EXE]
//                  --out FILE [--payload FILE]
// With --program the output is the program carrying the archive (and the
// program itself as the uninstaller's record); --payload also writes the
// bare archive. Give the program stripped: the trailer covers its bytes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include "tools/installer_pack/Manifest.h"
#include "tools/installer_pack/PayloadWriter.h"

namespace {

struct Options {
    std::string manifest;
    std::string program;
    std::string out;
    std::string payload;
    int stripes = 8;
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "installer_pack: %s\n", message.c_str());
    std::exit(1);
}

int ParseStripes(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 256)
        Fail(std::string("the stripe count must be 1..256, not ") + text);
    return static_cast<int>(n);
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--records")
            o.stripes = 0;
        else if (arg == "--stripes" && hasValue)
            o.stripes = ParseStripes(argv[++i]);
        else if (arg == "--manifest" && hasValue)
            o.manifest = argv[++i];
        else if (arg == "--program" && hasValue)
            o.program = argv[++i];
        else if (arg == "--out" && hasValue)
            o.out = argv[++i];
        else if (arg == "--payload" && hasValue)
            o.payload = argv[++i];
        else
            Fail("unknown or incomplete option " + arg);
    }
    if (o.manifest.empty() || o.out.empty())
        Fail("usage: installer_pack --manifest FILE [--stripes N | --records] [--program EXE] --out FILE "
             "[--payload FILE]");
    return o;
}

std::string ReadProgram(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read the program " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written beside the target and renamed over it, so a failed run leaves
// the earlier file whole.
void WriteFile(const std::string& path, const std::string& bytes, bool executable)
{
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            Fail("cannot write " + partial);
    }
    if (executable)
        chmod(partial.c_str(), 0755);
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec)
        Fail("cannot rename " + partial + " to " + path + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = ParseOptions(argc, argv);
    std::vector<PackRecord> records;
    std::string error;
    if (!ReadManifest(o.manifest, &records, &error))
        Fail(error);
    std::string program;
    if (!o.program.empty()) {
        program = ReadProgram(o.program);
        const PackRecord uninstaller{kUninstallerKey, "installer.exe", program};
        if (!AcceptRecord(records, uninstaller, &error))
            Fail(error);
        records.push_back(uninstaller);
    }
    try {
        const std::string archive = Payload(records, o.stripes);
        if (!o.payload.empty())
            WriteFile(o.payload, archive, false);
        if (program.empty()) {
            WriteFile(o.out, archive, false);
            return 0;
        }
        const std::string packed = SelfCarryingProgram(program, archive, &error);
        if (packed.empty())
            Fail(o.program + ": " + error);
        WriteFile(o.out, packed, true);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return 0;
}
