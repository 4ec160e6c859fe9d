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

#include "foundation/ProgramArguments.h"
#include "tools/installer_pack/Manifest.h"
#include "tools/installer_pack/PayloadWriter.h"

namespace {

struct Options {
    std::string manifest;
    std::string program;
    std::string out;
    std::string payload;
    // 1 to 256 asks for a solid archive; 0, set only by --records, asks for records compressed one
    // by one. Payload takes the same convention.
    int stripes = 8;
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "installer_pack: %s\n", message.c_str());
    std::exit(1);
}

// Takes the whole text or nothing: an empty text leaves end at its start, and "8x" leaves end on
// the x. A number too large for long comes back from strtol as its limit and fails the range
// check. 0 is refused, so --stripes cannot switch to record mode.
int ParseStripes(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 256)
        Fail(std::string("the stripe count must be 1..256, not ") + text);
    return static_cast<int>(n);
}

constexpr const char* kUsage =
    "usage: installer_pack --manifest FILE [--stripes N | --records] [--program EXE]\n"
    "                      --out FILE [--payload FILE]\n"
    "Packs the files a manifest lists (lines of key<TAB>file name<TAB>source) into the\n"
    "setup program's payload archive.\n"
    "  --manifest FILE   the manifest\n"
    "  --stripes N       a solid archive of N zlib streams, 1 to 256 (default: 8)\n"
    "  --records         each file compressed on its own instead\n"
    "  --program EXE     write EXE carrying the archive (and itself as the\n"
    "                    uninstaller's record); give it stripped\n"
    "  --out FILE        the archive, or with --program the program, to write\n"
    "  --payload FILE    also write the bare archive to FILE\n"
    "  --help, -h        print this text\n"
    "  --version         print the product's version\n";

// Exits by itself on help, version or a bad command line, so a returned Options has both a
// manifest and an output. Options are applied in order and the last one wins: "--stripes 4
// --records" ends at 0, the reverse order at 4.
Options ParseOptions(int argc, char** argv)
{
    Options o;
    ProgramArguments args("installer_pack", kUsage, argc, argv);
    while (args.Next()) {
        if (args.Standard())
            std::exit(0);
        if (args.Is("--records")) {
            o.stripes = 0;
            continue;
        }
        // Options with a text value share one path through this pointer. Null means --stripes or
        // something unknown, which the next check tells apart, so past it null stands for
        // --stripes alone.
        std::string* text = args.Is("--manifest") ? &o.manifest
                             : args.Is("--program") ? &o.program
                             : args.Is("--out")     ? &o.out
                             : args.Is("--payload") ? &o.payload
                                                    : nullptr;
        if (text == nullptr && !args.Is("--stripes"))
            std::exit(args.IsOption() ? args.Unknown() : args.Refuse("not an option: " + args.Arg()));
        const char* value = args.Value();
        if (value == nullptr)
            std::exit(args.Refuse(args.Arg() + " needs a value"));
        if (text != nullptr)
            *text = value;
        else
            o.stripes = ParseStripes(value);
    }
    if (o.manifest.empty() || o.out.empty())
        std::exit(args.Refuse("--manifest and --out are needed"));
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
    // The partial file lies in the target's own folder, which keeps the rename within one file
    // system, where it replaces the target in one step.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may fail only when they reach the disk, so the flush is what shows a full
        // disk. The enclosing block closes the stream before the mode is changed and the file
        // renamed.
        if (!out.flush())
            Fail("cannot write " + partial);
    }
    // Done before the rename, so the program never appears under its final name without its
    // execute permission.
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
        // The record holds the program as read, before its offset field is patched and without
        // payload or trailer. It goes through the manifest's checks, so a manifest that already
        // uses kUninstallerKey is refused.
        const PackRecord uninstaller{kUninstallerKey, "installer.exe", program};
        if (!AcceptRecord(records, uninstaller, &error))
            Fail(error);
        records.push_back(uninstaller);
    }
    // Payload throws when zlib fails or the archive grows too large; the handler turns that into
    // the same message and exit code 1 as other failures.
    try {
        const std::string archive = Payload(records, o.stripes);
        // The bare archive is written first, so it is already in place if joining it to the
        // program fails afterwards.
        if (!o.payload.empty())
            WriteFile(o.payload, archive, false);
        if (program.empty()) {
            WriteFile(o.out, archive, false);
            return 0;
        }
        const std::string packed = SelfCarryingProgram(program, archive, &error);
        // Empty can only mean failure, since a successful result holds at least the trailer.
        if (packed.empty())
            Fail(o.program + ": " + error);
        WriteFile(o.out, packed, true);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return 0;
}
