// The loader of the importer libraries and the frames they hand over, with
// the stand-in importers built beside the tests: importers-stub/ holds a
// Field3D and an OpenVDB importer that hand over a fixed frame,
// importers-lacking/ an OpenVDB importer without its import entry.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ImporterLibraries.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using VisualData = IFluidCore::VisualData;

const std::string kStubs = std::string(KINDRALIS_STUB_IMPORTERS_DIR) + "/importers-stub/";
const std::string kLacking = std::string(KINDRALIS_STUB_IMPORTERS_DIR) + "/importers-lacking/";
const char* const kCannotLoadAll = "Kindralis: Cannot load all 3rd party volume libraries!\n";

class ImporterLibrariesTest : public ylktest::CacheFileTest {
protected:
    void TearDown() override
    {
        UnloadImporterLibraries();
        CacheFileTest::TearDown();
    }

    // A file of that name in the test's folder; the stand-ins never read it.
    std::string FramePath(const std::string& name)
    {
        std::ofstream(Path(name)) << "not read";
        return Path(name);
    }

    bool Contains(const std::string& text) const { return Log().find(text) != std::string::npos; }
};

bool IsInProcess(const std::string& path)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr)
        dlclose(module);
    return module != nullptr;
}

TEST_F(ImporterLibrariesTest, MissingLibrariesLeaveTheImportersUnloaded)
{
    EXPECT_FALSE(LoadImporterLibraries(ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB, dir.c_str()));
    EXPECT_FALSE(IsField3DImporterLoaded());
    EXPECT_FALSE(IsOpenVDBImporterLoaded());
    EXPECT_TRUE(Contains(kCannotLoadAll)) << Log();
    EXPECT_TRUE(Contains("cannot load " + Path("libfield3dio_kvq.so") + ": ")) << Log();
    EXPECT_TRUE(Contains("cannot load " + Path("libopenvdbio_kvq.so") + ": ")) << Log();
    // What is missing, and what the user loses by it.
    EXPECT_TRUE(Contains(std::string(kCannotLoadAll) +
                         "Kindralis: no Field3D importer (libfield3dio_kvq.so): Field3D (.f3d) frames cannot be read; "
                         "the other formats are not affected\n"
                         "Kindralis: no OpenVDB importer (libopenvdbio_kvq.so): OpenVDB (.vdb) frames cannot be "
                         "read; the other formats are not affected\n"))
        << Log();

    VisualData frame;
    for (const char* name : {"smoke.0001.vdb", "smoke.0001.f3d"}) {
        EXPECT_FALSE(frame.Load(FramePath(name).c_str(), true)) << name;
        EXPECT_STREQ(frame.fileName, "");
    }
    EXPECT_TRUE(Contains("VisualData::Load no OpenVDB importer for " + Path("smoke.0001.vdb"))) << Log();
}

// Only an absolute folder is searched; the library search path never is.
TEST_F(ImporterLibrariesTest, RelativeFolderIsRefused)
{
    EXPECT_FALSE(LoadImporterLibraries(ImporterLibrary::kOpenVDB, "importers-stub"));
    EXPECT_FALSE(LoadImporterLibraries(ImporterLibrary::kOpenVDB, ""));
    EXPECT_FALSE(IsOpenVDBImporterLoaded());
    EXPECT_TRUE(Contains("importers-stub is not an absolute folder")) << Log();
}

TEST_F(ImporterLibrariesTest, LibraryLackingAnEntryIsRefusedAndUnloaded)
{
    EXPECT_FALSE(LoadImporterLibraries(ImporterLibrary::kOpenVDB, kLacking.c_str()));
    EXPECT_FALSE(IsOpenVDBImporterLoaded());
    EXPECT_FALSE(IsInProcess(kLacking + "libopenvdbio_kvq.so"));
    EXPECT_TRUE(Contains("libopenvdbio_kvq.so lacks \"ImportFrameVDB\"")) << Log();
    EXPECT_TRUE(Contains(kCannotLoadAll)) << Log();

    VisualData frame;
    EXPECT_FALSE(frame.Load(FramePath("smoke.0001.vdb").c_str(), true));
}

TEST_F(ImporterLibrariesTest, LoadedLibrariesStayUntilUnloaded)
{
    const int both = ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB;
    ASSERT_TRUE(LoadImporterLibraries(both, kStubs.c_str()));
    EXPECT_TRUE(IsField3DImporterLoaded());
    EXPECT_TRUE(IsOpenVDBImporterLoaded());
    // Loaded already: another folder is not looked at.
    EXPECT_TRUE(LoadImporterLibraries(both, dir.c_str()));
    EXPECT_FALSE(Contains(kCannotLoadAll)) << Log();

    UnloadImporterLibraries();
    EXPECT_FALSE(IsField3DImporterLoaded());
    EXPECT_FALSE(IsOpenVDBImporterLoaded());
    EXPECT_FALSE(IsInProcess(kStubs + "libopenvdbio_kvq.so"));
    VisualData frame;
    EXPECT_FALSE(frame.Load(FramePath("smoke.0001.vdb").c_str(), true));
}

// The handed-over arrays become the frame's decompressed channels; a
// channel id outside the frame's table is dropped.
TEST_F(ImporterLibrariesTest, ImportedFrameIsAnOrdinaryCacheFrame)
{
    ASSERT_TRUE(LoadImporterLibraries(ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB, kStubs.c_str()));
    VisualData frame;
    frame.resumable = 1;
    frame.frameDuration = 5.0f;
    frame.simulationStep = 9.0f;
    frame.parameterBlock.cycle = 12;
    frame.motionChange.MakeIdentity();
    std::string path = FramePath("fire.0007.f3d");
    ASSERT_TRUE(frame.Load(path.c_str(), true));

    EXPECT_STREQ(frame.fileName, path.c_str());
    EXPECT_EQ(frame.CellCount(), 24);
    EXPECT_EQ(frame.gridSize.x, 2);
    EXPECT_EQ(frame.gridSize.z, 4);
    EXPECT_EQ(frame.blob.Count(), 0);
    EXPECT_EQ(frame.GetParticleGroupCount(), 0);
    EXPECT_EQ(frame.resumable, 0);
    EXPECT_FLOAT_EQ(frame.frameDuration, 0.0333f);
    EXPECT_FLOAT_EQ(frame.simulationStep, 0.001f);
    EXPECT_EQ(frame.parameterBlock.cycle, 0);
    EXPECT_EQ(frame.motionChange.matrix.axis[0].x, 0.0f);
    for (int id = -1; id <= GridChannel::kFrameChannels; ++id) {
        bool stored = id == 2 || (id >= 4 && id <= 6);
        const float* values = frame.GetChannel(id);
        EXPECT_EQ(values != nullptr, stored) << id;
        EXPECT_EQ(frame.HasChannel(id), stored) << id;
        for (int cell = 0; stored && cell < 24; ++cell)
            ASSERT_EQ(values[cell], float(id * 1000 + cell)) << id;
    }
    EXPECT_TRUE(Contains("VisualData::Load ignored channel 40 of " + path)) << Log();
    // Field3D transforms come as they are.
    EXPECT_EQ(frame.gridTransform.matrix.axis[1].y, 1.0f);
    EXPECT_EQ(frame.gridTransform.matrix.axis[2].z, 1.0f);
    EXPECT_EQ(frame.gridTransform.offset.z, 3.0f);
}

// An OpenVDB frame with an identity matrix comes out with the second axis
// (0, 0, 1) and the third (0, -1, 0).
TEST_F(ImporterLibrariesTest, OpenVDBTransformIsTurnedAQuarterAboutTheFirstAxis)
{
    ASSERT_TRUE(LoadImporterLibraries(ImporterLibrary::kOpenVDB, kStubs.c_str()));
    VisualData frame;
    ASSERT_TRUE(frame.Load(FramePath("smoke.0001.vdb").c_str(), true));
    const GlimraUtils::Transform& t = frame.gridTransform;
    const float expected[12] = {1, 0, 0, 0, 0, 1, 0, -1, 0, 1, 2, 3};
    const GlimraUtils::Vector got[4] = {t.matrix.axis[0], t.matrix.axis[1], t.matrix.axis[2], t.offset};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].x, expected[3 * i]) << i;
        EXPECT_EQ(got[i].y, expected[3 * i + 1]) << i;
        EXPECT_EQ(got[i].z, expected[3 * i + 2]) << i;
    }
}

// A failed import leaves the frame reset and empty, and frees what the
// importer left in the record.
TEST_F(ImporterLibrariesTest, FailedImportLeavesTheFrameEmpty)
{
    ASSERT_TRUE(LoadImporterLibraries(ImporterLibrary::kOpenVDB, kStubs.c_str()));
    VisualData frame;
    ASSERT_TRUE(frame.Load(FramePath("smoke.0001.vdb").c_str(), true));
    EXPECT_FALSE(frame.Load(FramePath("fail.0002.vdb").c_str(), true));
    EXPECT_STREQ(frame.fileName, "");
    EXPECT_EQ(frame.GetChannel(GridChannel::kSmoke), nullptr);
    EXPECT_TRUE(Contains("VisualData::Load no OpenVDB frame from " + Path("fail.0002.vdb"))) << Log();
}

// An importer that crashes on a file costs that frame alone: the frame is
// refused with the signal named on the standard error, and the next frame
// imports. What an importer prints goes to the standard error, never into
// the output of the program that imports.
TEST_F(ImporterLibrariesTest, AnImporterCrashCostsOnlyThatFrame)
{
    ASSERT_TRUE(LoadImporterLibraries(ImporterLibrary::kOpenVDB, kStubs.c_str()));
    VisualData frame;
    const std::string crash = FramePath("crash.0001.vdb");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(frame.Load(crash.c_str(), true));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("openvdbio_kvq: " + crash + ": the import ended by signal 6 (Aborted)\n"), std::string::npos)
        << said;
    EXPECT_STREQ(frame.fileName, "");
    EXPECT_EQ(frame.GetChannel(GridChannel::kSmoke), nullptr);

    const std::string chatty = FramePath("chatty.0002.vdb");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(frame.Load(chatty.c_str(), true));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("stub importer: reading " + chatty + "\n"), std::string::npos) << err;
    EXPECT_NE(frame.GetChannel(GridChannel::kSmoke), nullptr);
}

}  // namespace
