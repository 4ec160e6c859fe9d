/*
 * Checks a packed setup program and the packer that makes payloads, reading both back through the
 * engine's own reader. The first two tests compare the finished program byte by byte with the
 * unpacked one and with the payload file beside it. The Packer fixture then writes a small source
 * tree, runs the packer on a manifest through the shell, and either reads every entry back or
 * checks that a refused run left the output file alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "installer/engine/ExecutableChecksum.h"
#include "installer/engine/Installer.h"
#include "installer/engine/tests/Shell.h"
#include "installer/engine/util/tests/TempFolder.h"

namespace {

// The closing zero is part of the text, which makes it 20 bytes: 4 that the offset replaces and 16
// that must survive. It is appended separately because building a string from a literal stops at
// the first zero.
const std::string kOffsetText = std::string("_BINARYIMAGEOFFSET_") + '\0';

// Steps one byte past each match, so overlapping matches count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& bytes, const std::string& text)
{
    size_t n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++n;
    return n;
}

std::string Lookup(Installer& engine, const std::string& key)
{
    int64_t size = 0;
    unsigned char* data = nullptr;
    if (engine.ReadPayloadFile(key.c_str(), &size, &data, nullptr) != 0)
        return "<none>";
    std::string bytes(reinterpret_cast<char*>(data), size);
    delete[] data;
    return bytes;
}

TEST(PackedProgram, FindsItsPayloadAtThePatchedOffsetWithItsKeys)
{
    EXPECT_EQ(CheckExecutableChecksum(SETUP_PROGRAM), 1);
    const std::string unpacked = ReadBytes(UNPACKED_PROGRAM);
    const std::string packed = ReadBytes(SETUP_PROGRAM);
    ASSERT_EQ(Occurrences(unpacked, kOffsetText), 1u);
    EXPECT_GE(Occurrences(unpacked, "SupportsSolidZlib"), 1u);
    // The position has to come from the unpacked program: in the packed one the first 4 bytes of
    // the text are overwritten, so a search there would miss the field.
    const size_t field = unpacked.find(kOffsetText);
    uint32_t offset = 0;
    std::memcpy(&offset, packed.data() + field, 4);
    EXPECT_EQ(offset, unpacked.size());
    EXPECT_EQ(packed.compare(field + 4, 16, kOffsetText, 4, 16), 0) << "the rest of the text stays";
    // The payload starts right where the unpacked program ends and stops 24 bytes before the end
    // of the file, so those last bytes are left out of the comparison.
    EXPECT_EQ(packed.substr(unpacked.size(), packed.size() - unpacked.size() - 24),
              ReadBytes(std::string(SETUP_PROGRAM) + ".bin"));
    Installer engine;
    ASSERT_EQ(engine.OpenPayload(SETUP_PROGRAM, offset, 0), 0);
    for (const char* key : {"install.xml", "AppIcon", "samplesfire.scene", "libglimra_kindral.so",
                            "installationinstaller.exe"})
        EXPECT_NE(Lookup(engine, key), "<none>") << key;
}

TEST(PackedProgram, CarriesItsOwnUnpatchedProgramAsTheUninstaller)
{
    Installer engine;
    // Here the payload is a file of its own, so it starts at offset 0.
    ASSERT_EQ(engine.OpenPayload((std::string(SETUP_PROGRAM) + ".bin").c_str(), 0, 0), 0);
    EXPECT_EQ(Lookup(engine, "installationinstaller.exe"), ReadBytes(UNPACKED_PROGRAM));
}

class Packer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.File("tree/sub"));
        WriteBytes(folder.File("tree/a.txt"), "alpha\n");
        WriteBytes(folder.File("tree/sub/b.bin"), std::string(300000, '\x7f') + "end");
        WriteBytes(folder.File("tree/empty"), "");
        // Bytes from a generator with a fixed seed: they hardly compress, unlike the long run in
        // b.bin, yet are the same on each run.
        std::string noise(123457, '\0');
        uint32_t x = 7;
        for (char& c : noise)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
        WriteBytes(folder.File("tree/sub/noise"), noise);
    }

    // Returns the packer's exit status. The paths stand in single quotes, so they must not contain
    // one themselves.
    int Pack(const std::string& manifest, const std::string& options, const std::string& out)
    {
        WriteBytes(folder.File("manifest.txt"), manifest);
        return Shell(std::string("'") + INSTALLER_PACK + "' --manifest '" + folder.File("manifest.txt") + "' " +
                     options + " --out '" + out + "' 2>/dev/null")
            .status;
    }

    TempFolder folder;
    // Each entry is key, name and source, separated by tabs. The comment line and the blank line
    // are there to show that the packer skips them.
    const std::string tree = "a.txt\ta.txt\ttree/a.txt\n# a comment line\n\n"
                             "subb.bin\tb.bin\ttree/sub/b.bin\nempty\tempty\ttree/empty\n"
                             "subnoise\tnoise\ttree/sub/noise\n";
};

TEST_F(Packer, RoundTripsATreeSolidAndRecordByRecord)
{
    const struct {
        const char* key;
        const char* source;
    } kFiles[] = {{"a.txt", "tree/a.txt"}, {"subb.bin", "tree/sub/b.bin"}, {"empty", "tree/empty"},
                  {"subnoise", "tree/sub/noise"}};
    for (const char* options : {"--stripes 8", "--records"}) {
        const std::string out = folder.File("payload.bin");
        ASSERT_EQ(Pack(tree, options, out), 0) << options;
        Installer engine;
        ASSERT_EQ(engine.OpenPayload(out.c_str(), 0, 0), 0) << options;
        for (const auto& f : kFiles) {
            int64_t size = 0;
            unsigned char* data = nullptr;
            unsigned char md5[16];
            ASSERT_EQ(engine.ReadPayloadFile(f.key, &size, &data, md5), 0) << f.key;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), ReadBytes(folder.File(f.source))) << f.key;
            EXPECT_EQ(Hex(md5, 16), Md5sum(folder.File(f.source))) << f.key;
            delete[] data;
        }
    }
}

TEST_F(Packer, RefusesABadManifestAndLeavesTheEarlierOutput)
{
    const std::string out = folder.File("kept.bin");
    // A known content that any write by a refused run would change.
    WriteBytes(out, "earlier");
    const struct {
        const char* what;
        std::string manifest;
    } kCases[] = {
        {"missing source", "a\ta\ttree/none\n"},
        {"folder as source", "a\ta\ttree/sub\n"},
        {"key given twice", "a\ta\ttree/a.txt\na\tb\ttree/empty\n"},
        {"name of 300 bytes", "a\t" + std::string(300, 'n') + "\ttree/a.txt\n"},
        {"key of 276 bytes", std::string(276, 'k') + "\ta\ttree/a.txt\n"},
        {"two fields", "a\ttree/a.txt\n"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Pack(c.manifest, "--records", out), 1) << c.what;
        EXPECT_EQ(ReadBytes(out), "earlier") << c.what;
    }
    for (const char* stripes : {"--stripes 0", "--stripes 257", "--stripes x"}) {
        EXPECT_EQ(Pack(tree, stripes, out), 1) << stripes;
        EXPECT_EQ(ReadBytes(out), "earlier") << stripes;
    }
    // One byte under each refused length, 300 and 276. This comes last because a successful run
    // replaces the earlier output.
    EXPECT_EQ(Pack("a\t" + std::string(299, 'n') + "\ttree/a.txt\n" + std::string(275, 'k') + "\ta\ttree/a.txt\n",
                   "--records", out),
              0)
        << "the longest name and key";
}

}  // namespace
