// ylk_info: prints one JSON line per cache frame file, loaded through the
// same loader the plug-ins use (.ylk, and the foreign formats whose importer
// is present). Exits non-zero, with the reason, at the first file that does
// not load. stdout carries the JSON alone: what the loader and the importer
// libraries print while a file loads is caught, and goes to stderr.
//
// ylk_info --prt GROUP OUT FRAME writes the particle group GROUP of the cache
// frame FRAME to the PRT file OUT, as the host's particle export does:
// position, velocity, size, age and id, positions taken from grid cells into
// the simulator's object space. A channel that failed for some particle is
// named on stderr; its failed values are stored as zeros. OUT is written
// beside itself and renamed into place once whole; OUT that is not a regular
// file, or is FRAME, is refused.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "foundation/ProgramArguments.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ImporterLibraries.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "foundation/prt/PrtFormat.h"
#include "foundation/prt/WritePRT.h"

namespace {

// The bit of the printed mask above the channel bits: the frame can resume
// a run.
constexpr uint32_t kResumableBit = uint32_t(1) << 31;

std::string JsonString(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

// Non-finite values have no JSON form; they print as null.
std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string ChannelStats(int id, const float* values, int cells)
{
    double sum = 0;
    float low = values[0], high = values[0];
    for (int i = 0; i < cells; ++i) {
        low = std::fmin(low, values[i]);
        high = std::fmax(high, values[i]);
        sum += values[i];
    }
    return "{\"id\":" + std::to_string(id) + ",\"name\":" + JsonString(GridChannel::Name(id)) + ",\"min\":" + JsonNumber(low) + ",\"max\":" + JsonNumber(high) +
           ",\"mean\":" + JsonNumber(sum / cells) + ",\"sum\":" + JsonNumber(sum) +
           ",\"count\":" + std::to_string(cells) + "}";
}

// Returns false with the reason when a stored channel does not decode.
bool ChannelsJson(const IFluidCore::VisualData& frame, uint32_t& mask, std::string& json, std::string& error)
{
    const int cells = frame.CellCount();
    json = "[";
    for (int id = 1; id < GridChannel::kFrameChannels && cells > 0; ++id) {
        if (!frame.HasChannel(id))
            continue;
        const float* values = frame.GetChannel(id);
        if (!values) {
            error = "channel " + std::to_string(id) + " does not decode";
            return false;
        }
        mask |= GridChannel::Bit(id);
        json += (json.size() > 1 ? "," : "") + ChannelStats(id, values, cells);
    }
    json += "]";
    return true;
}

// What the group itself holds: a reader may ask a group for the grid's
// velocity at its particles, which it does not store.
bool Stores(const IFluidCore::VisualData::PGroup& group, int channel)
{
    return channel == ParticleChannel::kId ? group.HasChannel(channel) : group.channelOffsets[channel] != -1;
}

std::string GroupsJson(IFluidCore::VisualData& frame)
{
    std::string json = "[";
    for (int g = 0; g < frame.GetParticleGroupCount(); ++g) {
        IFluidCore::VisualData::PGroup* group = frame.GetParticleGroup(g);
        std::string channels, names;
        for (int c = 0; c < ParticleChannel::kCount; ++c) {
            if (!Stores(*group, c))
                continue;
            channels += (channels.empty() ? "" : ",") + std::to_string(c);
            names += (names.empty() ? "" : ",") + JsonString(PrtIO::MakeChannelDefinition(c).name);
        }
        json += std::string(g ? "," : "") + "{\"name\":" + JsonString(group->GetName()) +
                ",\"count\":" + std::to_string(group->GetCount()) + ",\"channels\":[" + channels +
                "],\"channel_names\":[" + names + "]}";
    }
    return json + "]";
}

// Why a path cannot hold a frame, found before anything opens it (a FIFO
// or a device would block or never end); empty when it may.
std::string FileProblem(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "a folder, not a frame file";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (info.st_size == 0)
        return "empty file";
    return "";
}

// While it lives, the standard output and error and the log go into an
// unnamed temporary file: OpenVDB and the importer libraries write their
// warnings and reasons there themselves.
class CapturedOutput {
public:
    CapturedOutput()
    {
        Flush();
        file = std::tmpfile();
        if (file == nullptr)
            return;
        savedOut = dup(STDOUT_FILENO);
        savedError = dup(STDERR_FILENO);
        dup2(fileno(file), STDOUT_FILENO);
        dup2(fileno(file), STDERR_FILENO);
        SetLogFilePath("/proc/self/fd/" + std::to_string(fileno(file)));
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() { Finish(); }

    // Puts the streams back and returns what was caught.
    std::string Finish()
    {
        if (file == nullptr)
            return "";
        Flush();
        SetLogFilePath("");
        Restore(savedOut, STDOUT_FILENO);
        Restore(savedError, STDERR_FILENO);
        std::string text;
        std::rewind(file);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        std::fclose(file);
        file = nullptr;
        return text;
    }

private:
    static void Flush()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }

    static void Restore(int& saved, int fd)
    {
        if (saved >= 0) {
            dup2(saved, fd);
            close(saved);
        }
        saved = -1;
    }

    FILE* file = nullptr;
    int savedOut = -1;
    int savedError = -1;
};

// The text after marker up to the end of its line; empty when marker is not
// in text.
std::string AfterMarker(const std::string& text, const std::string& marker, bool withMarker = false)
{
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return "";
    size_t from = withMarker ? at : at + marker.size();
    size_t end = text.find('\n', from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Why a regular file did not load, from what the loader and the importer
// libraries ("<name>_kvq: <path>: <why>") said while they tried.
std::string LoadFailure(const std::string& path, const std::string& caught)
{
    if (std::string memory = AfterMarker(caught, "not enough memory", true); !memory.empty())
        return memory;
    if (std::string importer = AfterMarker(caught, "_kvq: " + path + ": "); !importer.empty())
        return importer;
    for (const char* format : {"OpenVDB", "Field3D"})
        if (caught.find(std::string("no ") + format + " importer") != std::string::npos)
            return std::string("no ") + format + " importer is loaded";
    if (path.find(".ylk") == std::string::npos && path.find(".vdb") == std::string::npos &&
        path.find(".f3d") == std::string::npos)
        return "unknown format (not .ylk, .vdb or .f3d)";
    return "broken file";
}

bool LoadFrame(IFluidCore::VisualData& frame, const char* path, std::string& error)
{
    if (std::string problem = FileProblem(path); !problem.empty()) {
        error = "cannot load the frame: " + problem;
        return false;
    }
    CapturedOutput capture;
    bool loaded = frame.Load(path, true);
    std::string caught = capture.Finish();
    if (!loaded) {
        error = "cannot load the frame: " + LoadFailure(path, caught);
        return false;
    }
    std::fputs(caught.c_str(), stderr);
    return true;
}

bool PrintFrame(const char* path, std::string& error)
{
    IFluidCore::VisualData frame;
    if (!LoadFrame(frame, path, error))
        return false;
    uint32_t mask = frame.resumable ? kResumableBit : 0;
    std::string channels;
    if (!ChannelsJson(frame, mask, channels, error))
        return false;
    std::printf("{\"file\":%s,\"grid\":[%d,%d,%d],\"mask\":%u,\"time\":%d,\"frame_duration\":%s,"
                "\"channels\":%s,\"particle_groups\":%s}\n",
                JsonString(path).c_str(), frame.gridSize.x, frame.gridSize.y, frame.gridSize.z, mask, frame.time,
                JsonNumber(frame.frameDuration).c_str(), channels.c_str(), GroupsJson(frame).c_str());
    return true;
}

// The channel ids the host's particle export offers, in its order.
iArray<int> ExportedChannels()
{
    iArray<int> ids;
    for (int id : {ParticleChannel::kPosition, ParticleChannel::kVelocity, ParticleChannel::kSize,
                   ParticleChannel::kAge, ParticleChannel::kId})
        ids.Append(id);
    return ids;
}

// Whether both paths name one existing file: the PRT file must not replace
// the frame it is made of.
bool SameFile(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Returns false with "<file>: <reason>" on a failure; names the flagged
// channels.
bool WriteGroup(const char* groupName, const char* out, const char* path, std::string& error)
{
    if (SameFile(out, path)) {
        error = out + std::string(": is the frame the group is read from");
        return false;
    }
    IFluidCore::VisualData frame;
    std::string reason;
    if (!LoadFrame(frame, path, reason)) {
        error = path + (": " + reason);
        return false;
    }
    IFluidCore::VisualData::PGroup* group = frame.FindParticleGroup(groupName);
    if (group == nullptr) {
        error = path + (": no particle group " + JsonString(groupName));
        return false;
    }
    GlimraUtils::Transform cellsToObject = frame.gridTransform;
    if (!cellsToObject.MakeInverse()) {
        error = path + std::string(": the grid transform cannot be inverted");
        return false;
    }
    int errorFlags[ParticleChannel::kGroupSlots] = {};
    CapturedOutput capture;
    const int written = PrtIO::WritePRT(out, group, ExportedChannels(), cellsToObject, errorFlags);
    const std::string caught = capture.Finish();
    if (!written) {
        error = out + (": cannot write the PRT file: " +
                       AfterMarker(caught, "PrtIO::WritePRT cannot write " + std::string(out) + ": "));
        return false;
    }
    for (int id = 0; id < ParticleChannel::kGroupSlots; ++id)
        if (errorFlags[id])
            std::fprintf(stderr, "ylk_info: %s: there were errors exporting the %s channel\n", out,
                         PrtIO::MakeChannelDefinition(id).name);
    return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: ylk_info FILE...\n"
    "       ylk_info --prt GROUP OUT FRAME\n"
    "Prints one JSON line per cache frame FILE (.ylk, or .vdb through the importer\n"
    "library beside this program): its grid, its channels by id and name with their\n"
    "ranges and sums, and its particle groups with the channels each stores.\n"
    "  --prt GROUP OUT FRAME   write the particle group GROUP of the frame FRAME to\n"
    "                          the PRT file OUT\n"
    "  --help, -h              print this text\n"
    "  --version               print the product's version\n";

// The exit code when the command line decides the run: help, or a refusal.
// A file whose name starts with '-' is given as ./-name.
std::optional<int> CheckArguments(int argc, char** argv)
{
    ProgramArguments args("ylk_info", kUsage, argc, argv);
    if (!args.Next())
        return args.Refuse("no frame file");
    do {
        if (args.Standard())
            return 0;
        if (args.Is("--prt")) {
            if (args.Left() != 3 || argc != 5)
                return args.Refuse("--prt takes GROUP OUT FRAME, and no other argument");
            return std::nullopt;
        }
        if (args.IsOption())
            return args.Unknown();
    } while (args.Next());
    return std::nullopt;
}

int main(int argc, char** argv)
{
    if (const std::optional<int> exit = CheckArguments(argc, argv))
        return *exit;
    // A missing importer only makes its format unreadable; the log says why.
    LoadImporterLibraries(ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB);
    if (std::strcmp(argv[1], "--prt") == 0) {
        std::string error;
        if (!WriteGroup(argv[2], argv[3], argv[4], error)) {
            std::fprintf(stderr, "ylk_info: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (!PrintFrame(argv[i], error)) {
            std::fprintf(stderr, "ylk_info: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    return 0;
}
