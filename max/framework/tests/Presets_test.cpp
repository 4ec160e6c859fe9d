/*
 * Checks preset files by saving a holder's maps and loading them into another holder. A preset is
 * a flat run of chunks: one with the saver's class, then one for each saved reference, which
 * starts with the reference's number. File names come from dialog answers queued before the call,
 * and messages are collected as shown boxes, so the fixture clears both around each test.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "foundation/Utf.h"
#include "max/framework/tests/SerializerFixtures.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

using namespace serializertest;

struct TopChunk {
    USHORT id;
    int32_t first;  // the first i32 of the payload
    size_t end;
};

// Walks the outermost chunks only. Each needs at least 10 bytes here: 2 for the id, 4 for the
// length and 4 for the first i32 of the payload.
std::vector<TopChunk> TopChunks(const Bytes& file)
{
    std::vector<TopChunk> chunks;
    for (size_t at = 0; at + 10 <= file.size();) {
        USHORT id;
        uint32_t length;
        int32_t first;
        std::memcpy(&id, &file[at], 2);
        std::memcpy(&length, &file[at + 2], 4);
        std::memcpy(&first, &file[at + 6], 4);
        chunks.push_back({id, first, at + 2 + length});
        // The length counts itself but not the id, so a chunk of length 20 ends 22 bytes after its
        // start.
        at += 2 + length;
    }
    return chunks;
}

class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterClasses();
        FileDialogs::Clear();
        MessageBoxes::Clear();
        for (int i = 0; i < 3; ++i)
            source.Map(i)->value = 10 + i;
    }
    void TearDown() override
    {
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".prm");
        FileDialogs::Clear();
        MessageBoxes::Clear();
    }
    // refs lists reference numbers and ends with -1.
    void Save(const std::vector<int>& refs, const wchar_t* extension = L"ypr")
    {
        FileDialogs::QueueAnswer(Utf8ToWide(path));
        CBaseComponent::SaveLoadPreset(&source, refs.data(), true, extension, L"/presets");
    }
    void Load(MapHolder& target, const int* refs)
    {
        FileDialogs::QueueAnswer(Utf8ToWide(path));
        CBaseComponent::SaveLoadPreset(&target, refs, false, L"ypr", L"/presets");
    }
    std::vector<int> Values(MapHolder& holder)
    {
        return {holder.Map(0)->value, holder.Map(1)->value, holder.Map(2)->value};
    }

    MapHolder source;
    std::string path = TempPath("preset") + ".ypr";
};

TEST_F(PresetsTest, TheClassComesFirstThenTheListedReferencesInListOrder)
{
    Save({1, 0, -1});
    const auto chunks = TopChunks(ReadAll(path));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].id, 2);
    EXPECT_EQ(chunks[0].first, 0x7E57);
    EXPECT_EQ(chunks[1].id, 1);
    EXPECT_EQ(chunks[1].first, 1);
    EXPECT_EQ(chunks[2].id, 1);
    EXPECT_EQ(chunks[2].first, 0);

    // The 5 is no reference of the holder and ends the list: the 0 behind it is not saved, and the
    // class chunk stands alone.
    Save({5, 0, -1});
    EXPECT_EQ(TopChunks(ReadAll(path)).size(), 1u);
}

TEST_F(PresetsTest, ALoadTakesOnlyTheListedReferences)
{
    Save({0, 1, 2, -1});
    MapHolder target;
    const int onlyFirst[] = {0, -1};
    Load(target, onlyFirst);
    EXPECT_EQ(Values(target), (std::vector<int>{10, 0, 0}));
    MapHolder all;
    // A null list takes every reference in the file.
    Load(all, nullptr);
    EXPECT_EQ(Values(all), (std::vector<int>{10, 11, 12}));
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

TEST_F(PresetsTest, AnotherComponentsPresetIsRefused)
{
    Save({0, -1});
    MapHolder other(Class_ID(0x36CE56E3, 0x293601BD));
    Load(other, nullptr);
    EXPECT_EQ(Values(other), (std::vector<int>{0, 0, 0}));
    const auto shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The file does not match the object");
}

TEST_F(PresetsTest, WithoutAnExtensionTheDialogOffersPrm)
{
    Save({0, -1}, nullptr);
    const auto shown = FileDialogs::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].filter, (std::vector<std::wstring>{L"*.prm", L"*.prm"}));
    EXPECT_EQ(shown[0].initialDir, L"/presets");
    EXPECT_FALSE(shown[0].open);
    // The typed name had an extension already.
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    // Cuts off the four characters of .ypr, to see the default extension added to a bare name.
    const std::string bare = path.substr(0, path.size() - 4);
    FileDialogs::QueueAnswer(Utf8ToWide(bare));
    const int refs[] = {0, -1};
    CBaseComponent::SaveLoadPreset(&source, refs, true, nullptr, nullptr);
    EXPECT_TRUE(std::filesystem::exists(bare + ".prm"));
    std::filesystem::remove(bare + ".prm");
}

TEST_F(PresetsTest, AFileThatCannotBeOpenedIsReportedAndChangesNothing)
{
    // Both the save and the load fail on this path, hence two messages.
    path = "/nonexistent-folder/preset.ypr";
    Save({0, -1});
    MapHolder target;
    Load(target, nullptr);
    EXPECT_EQ(Values(target), (std::vector<int>{0, 0, 0}));
    const auto shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Failed to open file");
    EXPECT_EQ(shown[1].text, "Failed to open file");
}

TEST_F(PresetsTest, AFullDiskLeavesNoPresetFile)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so the old one can be put back. It stops the file at 20
    // bytes.
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    Save({0, 1, 2, -1});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Failed to write file");
}

// Cut anywhere, a preset loads the references whose chunks it holds whole
// and nothing else; a cut inside a chunk is reported once.
TEST_F(PresetsTest, EveryTruncationKeepsWhatCameWhole)
{
    Save({0, 1, 2, -1});
    const Bytes whole = ReadAll(path);
    const auto chunks = TopChunks(whole);
    ASSERT_EQ(chunks.size(), 4u);
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        WriteAll(path, Bytes(whole.begin(), whole.begin() + size));
        MapHolder target;
        Load(target, nullptr);
        // An empty file counts as a boundary, like one cut between two chunks, and shows no
        // message.
        bool atBoundary = size == 0;
        for (int r = 0; r < 3; ++r) {
            // Chunk 0 is the class, so reference r is in chunk r + 1.
            const bool held = chunks[r + 1].end <= size;
            EXPECT_EQ(target.Map(r)->value, held ? 10 + r : 0);
        }
        for (const TopChunk& c : chunks)
            atBoundary |= c.end == size;
        EXPECT_EQ(MessageBoxes::TakeShown().size(), atBoundary ? 0u : 1u);
    }
}

TEST_F(PresetsTest, FlippedBytesNeverBreakTheLoader)
{
    Save({0, 1, 2, -1});
    const Bytes whole = ReadAll(path);
    for (size_t at = 0; at < whole.size(); ++at)
        for (unsigned char mask : {0xFF, 0x01}) {
            // Mask 0xFF flips all bits of the byte and 0x01 only the lowest, which gives large and
            // small changes to lengths and numbers. The loaded values are not compared, since a
            // changed payload byte can still make a valid preset; the loader has to survive and
            // show at most one box.
            Bytes bad = whole;
            bad[at] ^= mask;
            WriteAll(path, bad);
            MapHolder target;
            Load(target, nullptr);
            EXPECT_LE(MessageBoxes::TakeShown().size(), 1u);
        }
}

}  // namespace
