// The stand-alone renderer's program for plug-in libraries.
//   glimra_standalone --list LIB
//       the library's name and description, its descriptors and their tables
//   glimra_standalone --probe SCENE [--lib LIB] [--frame N]
//       the plug-ins' life cycle of a render of SCENE, without pixels; LIB
//       defaults to libglimra_kindral.so beside this program
// Errors are one line on stderr and a non-zero exit.

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "foundation/ProgressCallback.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/GlimraRenderer.h"
#include "platform/glimra/Scene.h"
#include "platform/glimra/standalone/ParameterListing.h"
#include "platform/glimra/standalone/PluginLibrary.h"
#include "platform/glimra/standalone/SceneBuilder.h"
#include "platform/glimra/standalone/SceneDescription.h"
#include "standalone/library/KindralSimInterface.h"

namespace {

using namespace GlimraUtils;

constexpr const char* kProgram = "glimra_standalone";
constexpr const char* kDefaultLibrary = "libglimra_kindral.so";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

// The plug-ins' messages, as the renderer prints them.
class MessagePrinter final : public ProgressCallback {
public:
    void SetTotal(int) override {}
    void SetProgress(int) override {}
    void SetText(const char*) override {}
    int GetAbort() override { return 0; }
    bool WantsUpdates() override { return false; }
    void Update() override {}
    void Message(int, int, const char* fmt, ...) override __attribute__((format(printf, 4, 5)))
    {
        va_list args;
        va_start(args, fmt);
        std::vprintf(fmt, args);
        va_end(args);
    }
};

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "";
    const std::string self(path, size_t(n));
    return self.substr(0, self.rfind('/') + 1);
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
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

// Stands in for the library's clients: each simulation provider is asked
// for the frame of the render time, as the plug-ins that draw it would.
void AskProviders(const BuiltScene& built, double time, int frame)
{
    for (const BuiltScene::Instance& instance : built.instances) {
        Kindral::KindralSimInterface* provider = Kindral::SimInterfaceOf(instance.object);
        if (provider == nullptr)
            continue;
        const KindralFrameData* data = provider->loadFrameAtTime(time);
        if (data == nullptr) {
            std::printf("probe: frame %d: %s: no frame\n", frame, instance.name.c_str());
            continue;
        }
        IntPoint size;
        data->GetGridSize(size);
        std::printf("probe: frame %d: %s: grid %dx%dx%d\n", frame, instance.name.c_str(), size.x, size.y, size.z);
    }
}

int Probe(const std::string& scenePath, const std::string& libraryPath, const int* onlyFrame)
{
    std::string text;
    if (!ReadFile(scenePath, text))
        return Fail("cannot read " + scenePath);
    SceneDescription description;
    SceneError error;
    if (!ParseScene(text, description, error))
        return Fail(scenePath + ":" + std::to_string(error.line) + ": " + error.message);
    PluginLibrary library;
    std::string loadError;
    if (!library.Open(libraryPath, loadError))
        return Fail(loadError);
    std::fflush(stdout);
    BuiltScene built;
    if (!BuildScene(description, library.registry(), built, error))
        return Fail(scenePath + ":" + std::to_string(error.line) + ": " + error.message);
    Scene scene;
    for (const BuiltScene::Instance& instance : built.instances)
        scene.plugins.push_back(instance.object);
    RenderSettings settings;
    settings.width = description.width;
    settings.height = description.height;
    MessagePrinter printer;
    GlimraRenderer renderer(scene, settings);
    const int first = onlyFrame ? *onlyFrame : description.firstFrame;
    const int last = onlyFrame ? *onlyFrame : description.lastFrame;
    renderer.RunEvents(first, last, &printer, [&](int frame) { AskProviders(built, renderer.FrameTime(), frame); });
    return 0;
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
    std::string list, probe, libraryPath = ProgramFolder() + kDefaultLibrary;
    int frame = 0;
    bool frameGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--list" && hasValue) {
            list = argv[++i];
        } else if (flag == "--probe" && hasValue) {
            probe = argv[++i];
        } else if (flag == "--lib" && hasValue) {
            libraryPath = argv[++i];
        } else if (flag == "--frame" && hasValue && ParseFrame(argv[i + 1], frame)) {
            frameGiven = true;
            ++i;
        } else {
            return Fail("bad argument '" + flag + "'");
        }
    }
    if (!list.empty() == !probe.empty())
        return Fail("give either --list LIB or --probe SCENE");
    return list.empty() ? Probe(probe, libraryPath, frameGiven ? &frame : nullptr) : List(list);
}
