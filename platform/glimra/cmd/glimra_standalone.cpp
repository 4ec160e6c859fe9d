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

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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
        if (!SavePng(image, path)) {
            std::fprintf(stderr, "%s: could not write %s\n", kProgram, path.c_str());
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

int Render(const std::string& scenePath, const std::string& libraryPath, const std::string& folder, FrameRange frames,
           int threads)
{
    CatchStopSignals();
    LoadedScene loaded;
    if (std::string error = LoadScene(scenePath, libraryPath, loaded); !error.empty())
        return Fail(error);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return Fail("cannot make the folder " + folder);
    const SceneDescription& description = loaded.description;
    const int first = frames.given ? frames.first : description.firstFrame;
    const int last = frames.given ? frames.last : description.lastFrame;
    SequenceProgress progress(stderr, isatty(STDERR_FILENO) != 0, first, last - first + 1, stopSignal);
    GlimraRenderer renderer(loaded.scene, SettingsOf(description, threads));
    FrameWriter writer(folder, SceneName(scenePath));
    bool writeFailed = false;
    const bool completed =
        stopSignal.load() == 0 &&
        renderer.Render(first, last, &progress, [&](int frame, const Image& image, const RenderChannels& channels) {
            if (!writer.Write(frame, image, channels)) {
                writeFailed = true;
                stopSignal.store(-1);
            }
            progress.FrameDone();
        });
    progress.Finish();
    if (writeFailed)
        return 1;
    std::printf("%s: %d image(s) in %s%s%s\n", kProgram, writer.Written(), folder.c_str(),
                writer.Written() ? ", the first " : "", writer.First().c_str());
    if (!completed && stopSignal.load() > 0) {
        std::fprintf(stderr, "%s: stopped by signal %d; the images written are kept\n", kProgram, stopSignal.load());
        return 128 + stopSignal.load();
    }
    return completed ? 0 : Fail("the render failed");
}

bool ParseFrame(const char* text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < INT_MIN / 2 || value > INT_MAX / 2)
        return false;
    out = int(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string list, render, folder = "render", libraryPath = ProgramFolder() + kDefaultLibrary;
    FrameRange frames;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--list" && hasValue) {
            list = argv[++i];
        } else if (flag == "--render" && hasValue) {
            render = argv[++i];
        } else if (flag == "--lib" && hasValue) {
            libraryPath = argv[++i];
        } else if (flag == "--out" && hasValue) {
            folder = argv[++i];
        } else if (flag == "--threads" && hasValue && ParseFrame(argv[i + 1], threads) && threads > 0) {
            ++i;
        } else if (flag == "--frame" && hasValue && ParseFrame(argv[i + 1], frames.first)) {
            frames.last = frames.first;
            frames.given = true;
            ++i;
        } else if (flag == "--frames" && i + 2 < argc && ParseFrame(argv[i + 1], frames.first) &&
                   ParseFrame(argv[i + 2], frames.last) && frames.first <= frames.last) {
            frames.given = true;
            i += 2;
        } else {
            return Fail("bad argument '" + flag + "'");
        }
    }
    if (int(!list.empty()) + int(!render.empty()) != 1)
        return Fail("give one of --list LIB or --render SCENE");
    if (!list.empty())
        return List(list);
    return Render(render, libraryPath, folder, frames, threads);
}
