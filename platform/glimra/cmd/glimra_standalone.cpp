// The stand-alone renderer's program for plug-in libraries.
//   glimra_standalone --list LIB
//       the library's name and description, its descriptors and their tables
//   glimra_standalone --render SCENE [--lib LIB] [--out DIR] [--threads N]
//                     [--frame N | --frames FIRST LAST]
//       renders SCENE's frames (or those given, which override the scene's)
//       into DIR/NAME.FFFF.png, NAME the scene file's name without its
//       extension, and each kept render channel into DIR/NAME.chID.FFFF.png
// LIB defaults to libglimra_kindral.so beside this program. Errors are one
// line on stderr and a non-zero exit; a render stopped by SIGINT, SIGTERM or
// SIGHUP keeps the images written so far and exits with 128 + the signal.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "foundation/FolderLock.h"
#include "foundation/MemoryStatus.h"
#include "foundation/ProgramArguments.h"
#include "foundation/QuotedShort.h"
#include "platform/glimra/sdk/FrameDataReport.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"
#include "platform/glimra/standalone/ParameterListing.h"
#include "platform/glimra/standalone/SequenceProgress.h"

namespace {

using namespace GlimraUtils;

constexpr const char* kProgram = "glimra_standalone";
constexpr const char* kDefaultLibrary = "libglimra_kindral.so";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "";
    const std::string self(path, size_t(n));
    return self.substr(0, self.rfind('/') + 1);
}

int List(const std::string& libraryPath)
{
    PluginLibrary library;
    std::string error;
    if (!library.Open(libraryPath, error))
        return Fail(error);
    WriteLibraryListing(library, stdout);
    return 0;
}

// The frames of a run: the command line's when given, else the scene's.
struct FrameRange {
    bool given = false;
    int first = 0;
    int last = 0;
};

// The signal that asked a render to stop, or 0.
std::atomic<int> stopSignal{0};

void RequestStop(int signal) { stopSignal.store(signal); }

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

std::string SceneName(const std::string& scenePath)
{
    std::string name = scenePath.substr(scenePath.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name.empty() ? "frame" : name;
}

std::string ImagePath(const std::string& folder, const std::string& name, const std::string& part, int frame)
{
    char number[16];
    std::snprintf(number, sizeof(number), "%04d", frame);
    return folder + "/" + name + part + "." + number + ".png";
}

// Writes a finished frame and its channels; false once a write failed.
class FrameWriter {
public:
    FrameWriter(std::string folder, std::string name) : folder(std::move(folder)), name(std::move(name)) {}

    bool Write(int frame, const Image& image, const RenderChannels& channels)
    {
        if (!Save(image, ImagePath(folder, name, "", frame)))
            return false;
        for (int32_t i = 0; i < channels.Count(); ++i) {
            const int32_t id = channels.IdAt(i);
            if (!Save(*channels.Find(id), ImagePath(folder, name, ".ch" + std::to_string(id), frame)))
                return false;
        }
        return true;
    }
    int Written() const { return written; }
    const std::string& First() const { return first; }

private:
    bool Save(const Image& image, const std::string& path)
    {
        std::string reason;
        if (!SavePng(image, path, &reason)) {
            std::fprintf(stderr, "%s: could not write %s: %s\n", kProgram, path.c_str(), reason.c_str());
            return false;
        }
        if (written++ == 0)
            first = path;
        return true;
    }

    const std::string folder;
    const std::string name;
    int written = 0;
    std::string first;
};

// True when the scene has objects that report their frame data and none of
// them has data for the time: the image shows none of it. Only the objects
// that draw their data count when there are any: a cache's frame that its
// simulator refused (a channel that does not decode) is not shown.
bool HasNoData(const BuiltScene& built, double time)
{
    bool reporters = false, drawers = false, data = false, shownData = false;
    for (const BuiltScene::Instance& instance : built.instances) {
        auto* report = instance.object ? static_cast<FrameDataReport*>(instance.object->getInterface(FrameDataReport::kId))
                                       : nullptr;
        if (report == nullptr)
            continue;
        reporters = true;
        const bool loaded = report->hasFrameData(time);
        data = data || loaded;
        if (report->drawsFrameData()) {
            drawers = true;
            shownData = shownData || loaded;
        }
    }
    return reporters && !(drawers ? shownData : data);
}

// The temporary images a killed render left behind; the folder is locked,
// so no other render is writing them.
void RemoveLeftoverPartials(const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const size_t prefix = std::strlen(kPartialImagePrefix), suffix = std::strlen(kPartialImageSuffix);
        if (name.size() > prefix + suffix && name.compare(0, prefix, kPartialImagePrefix) == 0 &&
            name.compare(name.size() - suffix, suffix, kPartialImageSuffix) == 0)
            std::filesystem::remove(entry.path(), error);
    }
}

// The image, each kept channel and the rows of the PNG written from them
// must fit the memory before anything renders: a size the scene accepts may
// not fit this machine.
std::string ImageMemoryProblem(const SceneDescription& description)
{
    const uint64_t pixels = uint64_t(description.width) * uint64_t(description.height);
    const uint64_t needed = pixels * (sizeof(Color) * (1 + description.channels.size()) + 4);
    const uint64_t available = GetAvailableMemoryMB() << 20;
    if (needed <= available)
        return "";
    return "the image of " + std::to_string(description.width) + " x " + std::to_string(description.height) +
           " pixels needs " + std::to_string((needed + (1 << 20) - 1) >> 20) + " MB, " +
           std::to_string(available >> 20) + " MB are available";
}

int Render(const std::string& scenePath, const std::string& libraryPath, const std::string& folder, FrameRange frames,
           int threads)
{
    CatchStopSignals();
    LoadedScene loaded;
    if (std::string error = LoadScene(scenePath, libraryPath, loaded); !error.empty())
        return Fail(error);
    if (std::string problem = ImageMemoryProblem(loaded.description); !problem.empty())
        return Fail(problem);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return Fail("cannot create " + folder + ": " + made.message());
    const FolderLock lock(folder, "another glimra_standalone render");
    if (!lock.Reason().empty())
        return Fail("cannot render into " + folder + ": " + lock.Reason());
    RemoveLeftoverPartials(folder);
    const SceneDescription& description = loaded.description;
    const int first = frames.given ? frames.first : description.firstFrame;
    const int last = frames.given ? frames.last : description.lastFrame;
    SequenceProgress progress(stderr, isatty(STDERR_FILENO) != 0, first, last - first + 1, stopSignal);
    GlimraRenderer renderer(loaded.scene, SettingsOf(description, threads));
    FrameWriter writer(folder, SceneName(scenePath));
    bool writeFailed = false, outOfMemory = false;
    int withoutData = 0;  // frames whose reporting objects had no data
    int rendering = first;
    bool completed = false;
    try {
        completed = stopSignal.load() == 0 &&
                    renderer.Render(first, last, &progress,
                                    [&](int frame, const Image& image, const RenderChannels& channels) {
                                        if (!writer.Write(frame, image, channels)) {
                                            writeFailed = true;
                                            stopSignal.store(-1);
                                        }
                                        rendering = frame + 1;
                                        progress.FrameDone();
                                    },
                                    [&](int) { withoutData += HasNoData(loaded.built, renderer.FrameTime()) ? 1 : 0; });
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    outOfMemory = outOfMemory || renderer.OutOfMemory();
    progress.Finish();
    // What is kept is said on every exit, a failed one too.
    std::fflush(stdout);
    std::printf("%s: %d image(s) in %s%s%s", kProgram, writer.Written(), folder.c_str(),
                writer.Written() ? ", the first " : "", writer.First().c_str());
    if (withoutData > 0)
        std::printf("; %d frame(s) rendered without data", withoutData);
    std::printf("\n");
    std::fflush(stdout);
    if (writeFailed)
        return 1;
    if (outOfMemory)
        return Fail("frame " + std::to_string(rendering) + ": out of memory; the images written are kept");
    if (!completed && stopSignal.load() > 0) {
        std::fprintf(stderr, "%s: stopped by signal %d; the images written are kept\n", kProgram, stopSignal.load());
        return 128 + stopSignal.load();
    }
    if (completed && withoutData == last - first + 1)
        return Fail("no frame had data (see the lines above)");
    return completed ? 0 : Fail("the render failed");
}

// A whole number in [low, high]; an empty result, or why not.
std::string ParseWhole(const char* text, long low, long high, int& out)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0)
        return QuotedShort(text) + " is not a whole number";
    if (value < low || value > high)
        return std::to_string(value) + " is not from " + std::to_string(low) + " to " + std::to_string(high);
    out = int(value);
    return "";
}

// The frame numbers of the command line: from 0, as the images' names sort
// only then, and no longer a range than a scene may give.
std::string ParseFrames(char** values, int count, FrameRange& frames)
{
    for (int k = 0; k < count; ++k)
        if (std::string why = ParseWhole(values[k], 0, INT_MAX / 2, k == 0 ? frames.first : frames.last); !why.empty())
            return "frame " + why;
    if (count == 1)
        frames.last = frames.first;
    if (frames.last < frames.first)
        return "the last frame " + std::to_string(frames.last) + " is before the first " + std::to_string(frames.first);
    if (int64_t(frames.last) - frames.first >= kMaxFrameCount)
        return "a range of at most " + std::to_string(kMaxFrameCount) + " frames";
    frames.given = true;
    return "";
}

// GLIMRA_NUM_THREADS when no --threads is given: a value that is not a
// positive whole number, or more threads than a render takes, is said.
int ThreadsFromEnvironment()
{
    const char* value = std::getenv("GLIMRA_NUM_THREADS");
    if (value == nullptr)
        return 0;
    int threads = 0;
    if (std::string why = ParseWhole(value, 1, INT_MAX, threads); !why.empty()) {
        std::fprintf(stderr, "%s: warning: GLIMRA_NUM_THREADS %s: %s; one thread per processor is used\n", kProgram,
                     QuotedShort(value).c_str(), why.c_str());
        return 0;
    }
    if (threads > RenderSettings::kMaxThreads) {
        std::fprintf(stderr, "%s: warning: GLIMRA_NUM_THREADS %d: a render runs at most %d threads\n", kProgram,
                     threads, RenderSettings::kMaxThreads);
        return RenderSettings::kMaxThreads;
    }
    return threads;
}

constexpr const char* kUsage =
    "usage: glimra_standalone --list LIB\n"
    "       glimra_standalone --render SCENE [--lib LIB] [--out DIR] [--threads N]\n"
    "                         [--frame N | --frames FIRST LAST]\n"
    "  --list LIB            print the plug-in library's name and description, its\n"
    "                        plug-ins and their parameters with defaults\n"
    "  --render SCENE        render SCENE's frames into DIR/NAME.FFFF.png (NAME: the\n"
    "                        scene file's name), each kept render channel into\n"
    "                        DIR/NAME.chID.FFFF.png\n"
    "  --lib LIB             the plug-in library (default: libglimra_kindral.so beside\n"
    "                        this program)\n"
    "  --out DIR             where the images go (default: render)\n"
    "  --threads N           render threads, 1 to 64 (default: GLIMRA_NUM_THREADS, else\n"
    "                        one per processor)\n"
    "  --frame N             render frame N only\n"
    "  --frames FIRST LAST   render frames FIRST to LAST, not the scene's\n"
    "  --help, -h            print this text\n"
    "  --version             print the product's version\n"
    "The scene statements are in platform/glimra/standalone/SceneDescription.h.\n";

int Run(int argc, char** argv)
{
    std::string list, render, folder = "render", libraryPath = ProgramFolder() + kDefaultLibrary;
    FrameRange frames;
    int threads = 0;
    ProgramArguments args(kProgram, kUsage, argc, argv);
    while (args.Next()) {
        if (args.Standard())
            return 0;
        const std::string flag = args.Arg();
        const int values = flag == "--frames" ? 2 : 1;
        const bool known = flag == "--list" || flag == "--render" || flag == "--lib" ||
                           flag == "--out" || flag == "--threads" || flag == "--frame" || flag == "--frames";
        if (!known)
            return args.IsOption() ? args.Unknown() : args.Refuse("a scene goes after --render: " + flag);
        const std::string bad = "bad argument '" + flag + "': ";
        if (args.Left() < values)
            return Fail(bad + (values == 2 ? "needs two frame numbers" : "needs a value"));
        char** value = argv + (argc - args.Left());
        for (int i = 0; i < values; ++i)
            args.Value();
        std::string why;
        if (flag == "--list")
            list = *value;
        else if (flag == "--render")
            render = *value;
        else if (flag == "--lib")
            libraryPath = *value;
        else if (flag == "--out")
            folder = *value;
        else if (flag == "--threads")
            why = ParseWhole(*value, 1, RenderSettings::kMaxThreads, threads);
        else
            why = ParseFrames(value, values, frames);
        if (!why.empty())
            return Fail(bad + why);
    }
    if (int(!list.empty()) + int(!render.empty()) != 1)
        return args.Refuse("give one of --list LIB or --render SCENE");
    if (!list.empty())
        return List(list);
    if (threads == 0)
        threads = ThreadsFromEnvironment();
    return Render(render, libraryPath, folder, frames, threads);
}

}  // namespace

// An allocation that fails anywhere on the way (a plug-in's buffers, an
// image) ends the run with a line, never an abort.
int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        return Fail("out of memory");
    }
}
