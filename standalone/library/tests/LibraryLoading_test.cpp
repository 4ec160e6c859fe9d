/*
 * Loads copies of libglimra_kindral.so with dlopen, calls their getLibDesc and checks the
 * descriptor it gives and the text it prints. The fixture puts a copy into a folder of its own,
 * and a case adds importer libraries with Beside before the first call of the entry.
 * CallGetLibDesc then loads the copy and returns what reached stdout, where the message about
 * missing importers shows whether they were found. The cases about threads and long paths load the
 * library themselves, and the export case reads the file with nm without loading it.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/FreshFolder.h"
#include "platform/glimra/sdk/PluginDescriptors.h"

// The shared library as the renderer meets it: copies of it are loaded from
// folders of their own, each copy with its own state, beside the importer
// libraries a case puts there.

namespace {

namespace fs = std::filesystem;

const char kMessage[] = "Kindralis: Cannot load all 3rd party volume libraries!\n";

class LibraryLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives each case in this process a path of its own. dlopen hands back the library already
        // loaded for a path it knows, so a repeated path would bring the earlier case's state
        // along.
        static int serial = 0;
        dir = testsupport::FreshFolder("glimra_kindral_" + std::to_string(serial++));
        fs::create_directories(dir / "lib");
        // A real copy, not a link: the loader recognises a linked file as the one already loaded.
        fs::copy_file(fs::path(GLIMRA_BUILD_DIR) / "libglimra_kindral.so", dir / "lib" / "libglimra_kindral.so");
    }
    // The copies stay loaded, as the renderer keeps its libraries: their
    // process-long state must stay reachable.
    void TearDown() override { fs::remove_all(dir); }

    // Keeps the importer's file name. copy_file throws when the target exists, so an importer goes
    // into a folder once.
    void Beside(const fs::path& importer, const fs::path& folder)
    {
        fs::create_directories(folder);
        fs::copy_file(importer, folder / importer.filename());
    }

    // Loads the copy and calls its getLibDesc calls times; what it printed.
    std::string CallGetLibDesc(int calls, PluginLibDesc** last = nullptr)
    {
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a call, and
        // RTLD_LOCAL keeps this copy's symbols from serving libraries loaded later.
        handle = dlopen((dir / "lib" / "libglimra_kindral.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<GetLibDescEntry>(dlsym(handle, "getLibDesc"));
        EXPECT_NE(entry, nullptr);
        const fs::path capture = dir / "stdout.txt";
        // Text already buffered has to leave for the real stdout first, or it would end up in the
        // capture file.
        std::fflush(stdout);
        const int saved = dup(1);
        const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirects the descriptor rather than the stream, so output that bypasses stdio is caught
        // too.
        dup2(file, 1);
        PluginLibDesc* first = entry ? entry() : nullptr;
        PluginLibDesc* result = first;
        // Starts at 1 because the first call is already made: with calls at 3 it runs for i = 1
        // and 2.
        for (int i = 1; i < calls && entry; ++i)
            result = entry();
        // Must come before descriptor 1 is restored: text still buffered would otherwise go to the
        // real stdout and be missing from the result.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(file);
        EXPECT_EQ(first, result);
        if (last)
            *last = result;
        std::ifstream in(capture);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir;
    void* handle = nullptr;
};

int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    // Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(LibraryLoading, ExportsGetLibDescAlone)
{
    const std::string command = "nm -D --defined-only " + (dir / "lib" / "libglimra_kindral.so").string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // T is a global function and W a defined weak symbol, the kind inline functions and
        // template instances get; either would be an extra export.
        if (type == "T" || type == "W")
            functions.insert(name);
    }
    // A failed nm shows up here as a non-zero status.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(functions, std::set<std::string>{"getLibDesc"});
}

TEST_F(LibraryLoading, WithoutImportersEveryCallSaysSo)
{
    PluginLibDesc* desc = nullptr;
    // Three calls give three messages, so the report is repeated and not kept to the first call.
    EXPECT_EQ(Occurrences(CallGetLibDesc(3, &desc), kMessage), 3);
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->libraryName(), "Kindralis");
    EXPECT_EQ(desc->enumDescriptors(nullptr), 10);
}

TEST_F(LibraryLoading, BothImportersBesideLoadQuietly)
{
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libfield3dio_kvq.so", dir / "lib");
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libopenvdbio_kvq.so", dir / "lib");
    EXPECT_EQ(CallGetLibDesc(2), "");
}

// This machine has no Field3D importer, so the OpenVDB one alone still
// reports the missing half.
TEST_F(LibraryLoading, TheOpenVDBImporterAloneIsNotAll)
{
    Beside(OPENVDB_IMPORTER, dir / "lib");
    EXPECT_EQ(Occurrences(CallGetLibDesc(2), kMessage), 2);
}

TEST_F(LibraryLoading, ImportersInTheCurrentFolderAreNotLoaded)
{
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libfield3dio_kvq.so", dir / "cwd");
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libopenvdbio_kvq.so", dir / "cwd");
    // The current folder belongs to the whole process, so it is put back before the check and
    // before TearDown deletes the folder.
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "cwd");
    const std::string printed = CallGetLibDesc(1);
    fs::current_path(previous);
    EXPECT_EQ(Occurrences(printed, kMessage), 1);
}

// Clients may call the entry from several threads at once; the importers
// are loaded under the loader's lock.
TEST_F(LibraryLoading, ConcurrentCallsGiveOneDescriptor)
{
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libfield3dio_kvq.so", dir / "lib");
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libopenvdbio_kvq.so", dir / "lib");
    handle = dlopen((dir / "lib" / "libglimra_kindral.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<GetLibDescEntry>(dlsym(handle, "getLibDesc"));
    ASSERT_NE(entry, nullptr);
    constexpr int kThreads = 8;
    std::vector<PluginLibDesc*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is already full size, so no lock is
    // needed; i is captured by value because the loop goes on changing it.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { got[size_t(i)] = entry(); });
    for (std::thread& t : threads)
        t.join();
    for (PluginLibDesc* d : got)
        EXPECT_EQ(d, got[0]);
    // Eight null results would pass the comparison above, so null is ruled out separately.
    EXPECT_NE(got[0], nullptr);
}

// A folder name far past the old 1024-character buffer still finds the
// importers beside the library.
TEST_F(LibraryLoading, LongFolderNamesAreKeptWhole)
{
    fs::path deep = dir;
    // Twelve names of 120 characters and their separators add 12 * 121 = 1452 characters, while
    // each name stays below the usual limit of 255 for one folder.
    for (int i = 0; i < 12; ++i)
        deep /= std::string(120, char('a' + i));
    fs::create_directories(deep);
    fs::rename(dir / "lib", deep / "lib");
    fs::path moved = deep / "lib";
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libfield3dio_kvq.so", moved);
    Beside(fs::path(STUB_IMPORTERS_DIR) / "libopenvdbio_kvq.so", moved);
    ASSERT_GT(moved.string().size(), 1100u);
    handle = dlopen((moved / "libglimra_kindral.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<GetLibDescEntry>(dlsym(handle, "getLibDesc"));
    ASSERT_NE(entry, nullptr);
    testing::internal::CaptureStdout();
    entry();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
