/*
 * Loads the built plugin through the host's loader and checks what it offers: its class
 * descriptors, the simulator's parameter blocks, the objects it creates, and the log and warning
 * its DllMain produces. The fixture loads the library for each test and keeps a second handle, so
 * that tests can call DllMain again themselves. Renderer revision, quiet mode, shown message boxes
 * and the documents variable are process-wide state, so SetUp resets them before the load and a
 * test changes them before it attaches.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "foundation/tests/FreshFolder.h"
#include "platform/glimra/sdk/GlimraRevision.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

// Turns spaces into underscores so that a name stays one column in the golden table: "Object PB"
// becomes "Object_PB". The cast keeps just the low byte, so the text must be ASCII, and it must
// not be null.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text == L' ' ? '_' : static_cast<char>(*text);
    return out;
}

// A missing file yields an empty string rather than an error, so a log that was not written shows
// up as a failed text check in the caller.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Kindral2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        documents = testsupport::FreshFolder("kindral2_test");
        // Must come before the load and before DllMain runs, or the log would land outside the
        // test's folder.
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        MessageBoxes::Clear();
        GlimraUtils::setGlimraRevision(0x00030005);
        GetCOREInterface()->SetQuietMode(0);
        std::string error;
        plugin = LoadedPlugin::Load(KINDRAL2_LIBRARY, error);
        ASSERT_TRUE(plugin.IsLoaded()) << error;
        // RTLD_NOLOAD succeeds when the library is already resident, so this is the same instance
        // that plugin holds. It also takes a reference, which TearDown gives back.
        handle = dlopen(KINDRAL2_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        dllMain = reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, void*)>(dlsym(handle, "DllMain"));
        ASSERT_NE(dllMain, nullptr);
        // Drops boxes raised during loading, so a test counts those of its own attaches.
        MessageBoxes::Clear();
    }

    void TearDown() override
    {
        dlclose(handle);
        unsetenv("XDG_DOCUMENTS_DIR");
        std::filesystem::remove_all(documents);
    }

    // Calls DllMain with reason 1, DLL_PROCESS_ATTACH, and returns the log as it stands
    // afterwards.
    std::string Attach()
    {
        EXPECT_EQ(dllMain(handle, 1, nullptr), 1);
        return ReadFile(documents / "Kindralis" / "kindral_maxver17.log");
    }

    std::filesystem::path documents;
    LoadedPlugin plugin;
    void* handle = nullptr;
    BOOL (*dllMain)(HINSTANCE, DWORD, void*) = nullptr;
};

TEST_F(Kindral2Test, DescriptorsEqualTheGoldenTable)
{
    std::ostringstream rows;
    ASSERT_EQ(plugin.Classes().size(), 16u);
    for (int i = 0; i < 16; ++i) {
        ClassDesc* desc = plugin.ClassAt(i);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc, plugin.Classes()[i]) << "the same objects every time";
        EXPECT_EQ(Narrow(desc->Category()), "Kindralis");
        EXPECT_EQ(desc->OkToCreate(), 1);
        EXPECT_EQ(desc->InitialRollupPageState(), 0x7FFFFFFFu);
        EXPECT_EQ(desc->HInstance(), handle);
        // The previous row leaves the stream in hex, so std::dec is needed for the index: row 10
        // would otherwise print as "a". The width has to be repeated because it applies to one
        // value.
        rows << std::dec << i << (desc->IsPublic() ? " public " : " hidden ") << Narrow(desc->ClassName()) << ' '
             << Narrow(desc->InternalName()) << std::hex << " 0x" << desc->SuperClassID() << std::setfill('0')
             << " 0x" << std::setw(8) << desc->ClassID().PartA() << " 0x" << std::setw(8) << desc->ClassID().PartB()
             << std::setfill(' ') << '\n';
    }
    EXPECT_EQ(rows.str(), ReadFile(std::filesystem::path(KINDRAL2_TEST_DATA) / "class_descriptors.txt"));
    EXPECT_EQ(plugin.ClassAt(-1), nullptr);
    EXPECT_EQ(plugin.ClassAt(16), nullptr);
    // 16900 is 0x4204 and 44 is 0x2C, which gives 0x42042C00.
    EXPECT_EQ(plugin.Version(), (16900ul << 16) + (44ul << 8));
    EXPECT_EQ(plugin.Version(), 0x42042C00ul);
    EXPECT_EQ(plugin.Description(), L"Kindralis");
}

TEST_F(Kindral2Test, TheSimulatorsDescriptorOwnsItsFourBlockTables)
{
    auto* simulator = dynamic_cast<ClassDesc2*>(plugin.ClassAt(0));
    ASSERT_NE(simulator, nullptr);
    ASSERT_EQ(simulator->NumParamBlockDescs(), 4);
    const wchar_t* names[] = {L"Object PB", L"Common PB", L"Sim PB", L"Rend PB"};
    const int counts[] = {6, 54, 172, 118};
    for (int i = 0; i < 4; ++i) {
        const ParamBlockDesc2* desc = simulator->GetParamBlockDesc(i);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->InternalName(), names[i]);
        EXPECT_EQ(desc->Count(), counts[i]);
        EXPECT_EQ(desc->Owner(), simulator);
    }
    // 4661 is a block ID, not a position; 107 is the parameter's index within that block.
    EXPECT_EQ(simulator->GetParamBlockDescByID(4661)->NameToIndex(L"adv step"), 107);
    EXPECT_STREQ(simulator->GetRsrcString(simulator->GetParamBlockDescByID(4661)->ParamAt(4).localNameId),
                 L"Grid X Cells");
}

TEST_F(Kindral2Test, EveryClassMakesObjectsOfItsOwnClass)
{
    for (ClassDesc* desc : plugin.Classes()) {
        std::string name = Narrow(desc->ClassName());
        auto* made = static_cast<Animatable*>(desc->Create(1));
        ASSERT_NE(made, nullptr) << name;
        // A liquid source is a fuel source switched into liquid mode.
        const Class_ID expected =
            desc->ClassID() == Class_ID(0x25600AD3, 0x7C893029) ? Class_ID(0x7E366FE0, 0x178F35ED) : desc->ClassID();
        EXPECT_EQ(made->ClassID(), expected) << name;
        EXPECT_EQ(made->SuperClassID(), desc->SuperClassID()) << name;
        // The test owns what Create returned, and the object frees itself.
        made->DeleteThis();
    }
}

TEST_F(Kindral2Test, AttachWarnsOfAnotherRendererMajorVersionOnlyOutsideQuietMode)
{
    struct Case {
        uint32_t revision;
        int quiet;
        bool warned;
    };
    // The upper 16 bits decide: 0x0003FFFF still has major 3 and passes, while 2 and 4 both warn.
    // Quiet mode suppresses the box, but the log is expected in all cases.
    for (Case c : {Case{0x00030005, 0, false}, Case{0x00030005, 1, false}, Case{0x0003FFFF, 0, false},
                   Case{0x00020000, 0, true}, Case{0x00020000, 1, false}, Case{0x00040001, 0, true},
                   Case{0x00040001, 1, false}}) {
        GlimraUtils::setGlimraRevision(c.revision);
        GetCOREInterface()->SetQuietMode(c.quiet);
        std::string log = Attach();
        // Taken in each round, because a box left over from a warned case would spoil the count of
        // the quiet case after it.
        std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
        std::ostringstream installed;
        installed << "Installed Glimra " << std::hex << c.revision << '\n';
        // Position 0 means the log opens with this line. The revision is hex without leading
        // zeros, so 0x00030005 reads "30005".
        EXPECT_EQ(log.find(installed.str()), 0u) << log;
        ASSERT_EQ(shown.size(), c.warned ? 1u : 0u) << std::hex << c.revision << " quiet " << c.quiet;
        if (c.warned) {
            EXPECT_EQ(shown[0].text, "Incompatible Glimra version!");
            EXPECT_EQ(shown[0].caption, "Kindralis");
            EXPECT_EQ(shown[0].type, MB_ICONWARNING);
            EXPECT_EQ(shown[0].owner, nullptr);
        }
    }
}

TEST_F(Kindral2Test, EachAttachStartsAnEmptyLogWithTheSystemRecord)
{
    std::filesystem::path log = documents / "Kindralis" / "kindral_maxver17.log";
    Attach();
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // second attach.
    std::ofstream(log, std::ios::app) << "from an earlier run\n";
    std::string text = Attach();
    EXPECT_EQ(text.find("from an earlier run"), std::string::npos);
    EXPECT_EQ(text.find("Installed Glimra 30005\n"), 0u);
    for (const char* line : {"max ver: 17\n", "target renderer: Glimra 3.x\n", "platform: 64\n", "revision:24510\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Kindral2Test, TheLogFitsUnderALongDocumentsFolder)
{
    std::filesystem::path deep = documents;
    // Adds 41 characters a step, separator included, until the path is at least 600 long, well
    // beyond the Windows MAX_PATH of 260, while each folder name stays short enough for the file
    // system.
    while (deep.string().size() < 600)
        deep /= std::string(40, 'd');
    std::filesystem::create_directories(deep);
    setenv("XDG_DOCUMENTS_DIR", deep.c_str(), 1);
    // Attach() would read the log under documents, so DllMain is called directly here. The
    // variable changed after loading, so the folder has to be looked up at attach time.
    EXPECT_EQ(dllMain(handle, 1, nullptr), 1);
    std::string text = ReadFile(deep / "Kindralis" / "kindral_maxver17.log");
    EXPECT_EQ(text.find("Installed Glimra 30005\n"), 0u);
    EXPECT_NE(text.find("revision:24510\n"), std::string::npos);
}

}  // namespace
