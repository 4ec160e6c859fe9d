#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/CommandTestSupport.h"
#include "foundation/tests/FreshFolder.h"

// Both plug-in libraries link the renderer, libglimra.so, as they would link
// the real one: they export getLibDesc alone, import the renderer's
// operations and carry no copy of them. The program and the plug-ins find
// the renderer beside them, wherever the folder is.

namespace {

const std::string kBuild = GLIMRA_BUILD_DIR;

struct Symbol {
    char type;
    std::string name;
};

// nm's symbols of file, read with the given flags: "type name" per line.
std::vector<Symbol> Symbols(const std::string& file, const std::string& flags)
{
    const commandtest::CommandRun run = commandtest::RunCommand("nm " + flags + " --format=posix " + file);
    EXPECT_EQ(run.exitCode, 0) << file;
    std::vector<Symbol> symbols;
    std::istringstream in(run.out);
    std::string name, type, rest;
    while (in >> name >> type) {
        std::getline(in, rest);
        symbols.push_back({type[0], name});
    }
    return symbols;
}

// The renderer's own functions: the strong text symbols libglimra.so exports.
std::set<std::string> RendererFunctions()
{
    std::set<std::string> functions;
    for (const Symbol& s : Symbols(kBuild + "/libglimra.so", "-D --defined-only"))
        if (s.type == 'T')
            functions.insert(s.name);
    return functions;
}

class PluginSymbols : public testing::TestWithParam<const char*> {
protected:
    std::string Plugin() const { return kBuild + "/" + GetParam(); }
};

TEST_P(PluginSymbols, ExportsGetLibDescAlone)
{
    std::vector<std::string> exported;
    for (const Symbol& s : Symbols(Plugin(), "-D --defined-only"))
        exported.push_back(s.name);
    EXPECT_EQ(exported, std::vector<std::string>{"getLibDesc"});
}

TEST_P(PluginSymbols, ImportsTheRenderersOperationsAndDefinesNoneOfThem)
{
    const std::set<std::string> renderer = RendererFunctions();
    ASSERT_GT(renderer.size(), 100u);
    std::set<std::string> imported;
    for (const Symbol& s : Symbols(Plugin(), "-D --undefined-only"))
        if (renderer.count(s.name))
            imported.insert(s.name);
    // Shadow rays, secondary rays and light evaluation leave the plug-in for
    // the renderer.
    for (const char* operation : {"_ZN11GlimraUtils10GlimraCore11traceShadowERNS_13GlimraContextE",
                                  "_ZN11GlimraUtils13GlimraContext15newSpawnContextEiRKNS_5ColorEiRKNS_6VectorE",
                                  "_ZN11GlimraUtils13GlimraContext8traceDirERKNS_6VectorERNS_5ColorEidd",
                                  "_ZN11GlimraUtils13GlimraContext9evalLightERNS_11BRDFSamplerE"})
        EXPECT_EQ(imported.count(operation), 1u) << operation;
    const std::vector<Symbol> own = Symbols(Plugin(), "--defined-only");
    ASSERT_FALSE(own.empty()) << "the plug-in has no symbol table to check";
    for (const Symbol& s : own)
        EXPECT_EQ(renderer.count(s.name), 0u) << s.name << " is defined inside " << GetParam();
}

// The program, the renderer and a plug-in copied into a folder of their own
// and run from elsewhere: the program lists the plug-in library.
TEST(RendererLibrary, IsFoundBesideTheProgramInAnyFolder)
{
    namespace fs = std::filesystem;
    const fs::path folder = testsupport::FreshFolder("glimra_layout");
    for (const char* file : {"glimra_standalone", "libglimra.so", "libglimra_kindral.so"})
        fs::copy_file(kBuild + "/" + file, folder / file, fs::copy_options::overwrite_existing);
    const commandtest::CommandRun run = commandtest::RunCommand(
        "cd / && env -u LD_LIBRARY_PATH " + (folder / "glimra_standalone").string() + " --list " +
        (folder / "libglimra_kindral.so").string() + " 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("KindralisSim"), std::string::npos);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(BothSdks, PluginSymbols,
                         testing::Values("libglimra_kindral.so", "libglimra_kindral_sdk2.so"));

}  // namespace
