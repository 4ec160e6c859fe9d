/*
 * Builds the prefix of a simulator's cache files from one of four path settings and the names of
 * the scene and node. The setting is trimmed, $(implicit) is unfolded into a default pattern, and
 * the value macros are then filled in. An input that begins with an output macro is resolved by a
 * second call for the output of the simulator it names. Nothing is kept between calls.
 */
#include "foundation/cache/CachePath.h"

#include <cstring>
#include <optional>
#include <utility>

#include "foundation/cache/CacheFileNames.h"

namespace {

constexpr const char* kSimOutput = "$(simoutput)";
constexpr const char* kResimOutput = "$(resimoutput)";

const char* PathSetting(bool input, bool resim)
{
    if (input)
        return resim ? "resim_inpath" : "rendinput";
    return resim ? "resim_outpath" : "simoutput";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // cannot loop; "..." becomes "__.".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A name as one path component: no separators and no "..".
std::string AsComponent(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    return ReplaceAll(name, "..", "__");
}

struct SceneNames {
    std::string folder;
    std::string scene;
};

SceneNames NamesOfScene(const IHostScene& scene, const char* scenePath)
{
    // An empty scenePath counts as none given, and the host is asked instead.
    std::optional<std::string> path;
    if (scenePath != nullptr && *scenePath != 0)
        path = scenePath;
    else
        path = scene.GetCurrentScenePath();
    if (!path || path->empty())
        return {WithForwardSlashes(scene.GetStandardFolder(1).c_str()), "Untitled"};
    SceneNames names;
    SplitPath(*path, &names.folder, &names.scene);
    // A bare name lies in the current folder: "$(dir)/" must not become "/".
    if (names.folder.empty())
        names.folder = ".";
    else
        names.folder.pop_back();  // its trailing separator
    names.folder = WithForwardSlashes(names.folder.c_str());
    return names;
}

// Expands the four value macros in one pass, so a value that happens to hold
// a macro's text stays as it is.
std::string ExpandValues(const std::string& text, const std::pair<const char*, std::string> (&macros)[4])
{
    std::string out;
    // Only the setting's text is scanned, never the output: a scene named "$(handle)" keeps that
    // name. Text that matches no macro is copied one character at a time, which leaves
    // $(simoutput) and $(resimoutput) for the caller to find.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [macro, value] : macros) {
            size_t n = std::strlen(macro);
            if (text.compare(i, n, macro) == 0) {
                out += value;
                i += n;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

bool BeginsWith(const std::string& text, const char* head)
{
    return text.compare(0, std::strlen(head), head) == 0;
}

// Without leading blanks and control characters; bytes of UTF-8 sequences
// are text, not blanks.
std::string TrimmedLeft(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ')
        ++start;
    return text.substr(start);
}

// The simulator whose output an input setting names after its macro.
const IHostSimulator& OutputSource(IHostScene& scene, const IHostSimulator& self, const std::string& name)
{
    if (name.empty())
        return self;
    IHostNode* node = scene.FindNode(name);
    IHostSimulator* other = node != nullptr ? node->FromNode() : nullptr;
    return other != nullptr ? *other : self;
}

}  // namespace

std::string GetCachePath(IHostScene& scene, const IHostSimulator& simulator, bool input, bool resim,
                         const char* scenePath)
{
    const IHostNode* node = simulator.GetNode();
    if (node == nullptr)
        return "";
    // The names are taken after the node check because the macros below need the node's handle and
    // name.
    SceneNames names = NamesOfScene(scene, scenePath);
    // $(implicit) has to be unfolded before the value macros, since its pattern is itself made of
    // them.
    std::string setting = ReplaceAll(TrimmedLeft(simulator.GetString(PathSetting(input, resim))), "$(implicit)",
                                     resim ? "$(dir)/$(scene)_Kindral2_frames/ND$(handle)_$(nodename)_resim"
                                           : "$(dir)/$(scene)_Kindral2_frames/ND$(handle)_$(nodename)");
    const std::pair<const char*, std::string> macros[4] = {{"$(dir)", names.folder},
                                                           {"$(scene)", AsComponent(names.scene)},
                                                           {"$(handle)", std::to_string(node->GetHandle())},
                                                           {"$(nodename)", AsComponent(node->GetName())}};
    std::string path = ExpandValues(setting, macros);
    if (input && (BeginsWith(path, kSimOutput) || BeginsWith(path, kResimOutput))) {
        bool resimOutput = BeginsWith(path, kResimOutput);
        // The switches are read from the simulator that asks, not from the one named. With
        // resim_resimulate_grid on, $(simoutput) leads to resim_outpath for playback, but to
        // simoutput when resim is true, so a resimulation reads the simulation it starts from.
        bool targetResim = resimOutput || (!resim && (simulator.GetSwitch("resim_resimulate_grid") ||
                                                      simulator.GetSwitch("resim_resimulate_particles")));
        std::string name = TrimmedLeft(path.substr(std::strlen(resimOutput ? kResimOutput : kSimOutput)));
        // Passing false for input ends the recursion after one level, as output settings never
        // follow these macros. The same scenePath goes along, so both calls use the same scene
        // names.
        return GetCachePath(scene, OutputSource(scene, simulator, name), false, targetResim, scenePath);
    }
    return WithForwardSlashes(path.c_str());
}
