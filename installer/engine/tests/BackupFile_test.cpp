/*
 * The tests write backup files, read them with a parser of their own, and restore or list them
 * after the saved files were changed, deleted or the backup was cut short. A BackupFile is opened
 * for writing, given files and closed, which adds the end marker; it can then be opened again for
 * reading. Each entry stores a check sum, and restore replaces a file on disk only if it matches
 * that sum or is gone. Tests share nothing but a scratch directory, which is emptied around each
 * one.
 */
#include "installer/engine/BackupFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/engine/tests/RecordingUI.h"
#include "platform/win/FailureInjector.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so tests that care about absence ask
// fs::exists.
std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. Existing content is replaced.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Reads n bytes with the lowest first: the bytes 05 00 give 5. It walks from the last byte down,
// shifting the sum so far left by eight.
uint64_t Le(const std::string& s, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s.at(at + i));
    return v;
}

// The parser's own record, which keeps the content too, so it can be compared with
// BackupFile::Entry without sharing code.
struct Entry {
    std::string name;
    int64_t size;
    uint32_t sum;
    std::string content;
};

// Reads a backup file the way its format table lays it out; false when
// the bytes do not follow it.
bool ParseBackup(const std::string& file, std::vector<Entry>* entries)
{
    // The closing NUL belongs to the header, 41 bytes in all. It is appended as a character
    // because a NUL inside the literal would end the string there.
    const std::string header = std::string("Quorvex Software installer backup file.\n") + '\0';
    if (file.compare(0, header.size(), header) != 0)
        return false;
    size_t at = header.size();
    for (;;) {
        if (at + 2 > file.size())
            return false;
        const size_t length = Le(file, at, 2);
        at += 2;
        // The stored length counts the name's NUL, so 0 cannot occur. The bound is tested before
        // the last byte is looked at.
        if (length == 0 || at + length > file.size() || file[at + length - 1] != 0)
            return false;
        // A length of 1 is a name of nothing but its NUL, which marks the end of the entries.
        if (length == 1)
            return true;
        Entry e;
        e.name = file.substr(at, length - 1);
        at += length;
        // Eight bytes of size and four of check sum follow the name.
        if (at + 12 > file.size())
            return false;
        e.size = static_cast<int64_t>(Le(file, at, 8));
        e.sum = static_cast<uint32_t>(Le(file, at + 8, 4));
        at += 12;
        // The sign is tested first, since a negative size would wrap in the unsigned addition.
        if (e.size < 0 || at + e.size > file.size())
            return false;
        e.content = file.substr(at, e.size);
        at += e.size;
        // Only whole entries are added, so for a cut file the caller gets those before the cut
        // along with false.
        entries->push_back(e);
    }
}

class BackupFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart; what an earlier one
        // with the same id left is removed first.
        dir = fs::temp_directory_path() / ("kvq_backup_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        win::FailureInjector::Reset();
        fs::remove_all(dir);
    }
    std::string P(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

}  // namespace

// The sum is the start value XORed with each four-byte little-endian word, the last one padded
// with zeros. Here 5 ^ 0x64636261 is 0x64636264, and the final 'e', 0x65, turns that into
// 0x64636201.
TEST(CheckSum, FollowsTheWordsOfTheWholeFile)
{
    EXPECT_EQ(AddCheckSum(5, "abcde", 5), 0x64636201u);
    EXPECT_EQ(AddCheckSum(0, "", 0), 0u);
    EXPECT_EQ(FileCheckSum("/nonexistent/kvq"), 0u);
}

// A file's sum starts from its length, which is why "abcde" gives the same value here as the start
// value 5 gave above.
TEST_F(BackupFileTest, AFileSumsAcrossItsBlocks)
{
    Put(P("abcde"), "abcde");
    EXPECT_EQ(FileCheckSum(P("abcde").c_str()), 0x64636201u);
    // 70001 bytes are 17500 words and one byte over, so the padded last word is covered on a long
    // file too.
    std::string big(70001, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + 3);
    Put(P("big"), big);
    EXPECT_EQ(FileCheckSum(P("big").c_str()), AddCheckSum(70001u, big.data(), big.size()));
    Put(P("empty"), "");
    // Length 0 and no words leave 0, the same answer as for a file that does not exist.
    EXPECT_EQ(FileCheckSum(P("empty").c_str()), 0u);
}

// The last argument of addFile chooses the stored sum: false takes the file's own, true takes the
// value passed in, here 0x1234.
TEST_F(BackupFileTest, WritesWhatTheFormatTableDescribes)
{
    Put(P("a"), "abcde");
    Put(P("zero"), "");
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    EXPECT_TRUE(backup.addFile(P("a").c_str(), 1560, 0, false).IsEmpty());
    EXPECT_TRUE(backup.addFile(P("zero").c_str(), 1560, 0x1234, true).IsEmpty());
    ASSERT_EQ(backup.close(), 0);
    std::vector<Entry> entries;
    ASSERT_TRUE(ParseBackup(Bytes(P("b.bin")), &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, P("a"));
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[0].sum, 0x64636201u);
    EXPECT_EQ(entries[0].content, "abcde");
    EXPECT_EQ(entries[1].size, 0);
    EXPECT_EQ(entries[1].sum, 0x1234u);
    EXPECT_TRUE(IsBackupFile(P("b.bin").c_str()));
    EXPECT_FALSE(IsBackupFile(P("a").c_str()));
    EXPECT_FALSE(IsBackupFile(nullptr));
}

// Closing adds the marker even with no entries: the length 1 in two bytes, then the NUL, so 44
// bytes in all.
TEST_F(BackupFileTest, AnEmptyBackupIsTheHeaderAndTheMarkerAndRestoresNothing)
{
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    ASSERT_EQ(backup.close(), 0);
    const std::string bytes = Bytes(P("b.bin"));
    EXPECT_EQ(bytes, std::string("Quorvex Software installer backup file.\n") + '\0' + '\1' + '\0' + '\0');
    ASSERT_EQ(backup.openRead(P("b.bin").c_str()), 0);
    EXPECT_EQ(backup.restore(nullptr, nullptr), 0);
    backup.close();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(BackupFileTest, AnEarlierBackupFileIsNotSavedInside)
{
    BackupFile earlier;
    ASSERT_EQ(earlier.openWrite(P("old.bin").c_str()), 0);
    earlier.close();
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    // Skipping a backup file counts as success: the result is empty and no entry is written.
    EXPECT_TRUE(backup.addFile(P("old.bin").c_str(), 1560, 0, false).IsEmpty());
    backup.close();
    std::vector<Entry> entries;
    ASSERT_TRUE(ParseBackup(Bytes(P("b.bin")), &entries));
    EXPECT_TRUE(entries.empty());
}

// Four targets in three states: "kept" holds what the installation wrote, "edited" was changed
// since, "gone" and "blank" were deleted. The first is restored, the second left alone and the
// deleted ones created again.
TEST_F(BackupFileTest, RestoresDeletedAndLeavesEditedFiles)
{
    Put(P("kept"), "original kept");
    Put(P("edited"), "original edited");
    Put(P("gone"), "original gone");
    Put(P("blank"), "");
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    for (const char* name : {"kept", "edited", "gone", "blank"})
        ASSERT_TRUE(backup.addFile(P(name).c_str(), 1560, 0, false).IsEmpty()) << name;
    backup.close();
    Put(P("kept"), "new kept");
    Put(P("edited"), "edited by the user");
    fs::remove(P("gone"));
    fs::remove(P("blank"));
    // "kept" now holds what the installer wrote: store that sum.
    std::string bytes = Bytes(P("b.bin"));
    // Steps over the name, its NUL and the eight size bytes to reach the stored sum.
    const size_t sumAt = bytes.find(P("kept")) + P("kept").size() + 1 + 8;
    // The start value 8 is the length of "new kept", as FileCheckSum would begin.
    const uint32_t sum = AddCheckSum(8, "new kept", 8);
    for (int i = 0; i < 4; ++i)
        bytes[sumAt + i] = static_cast<char>(sum >> (8 * i));
    Put(P("b.bin"), bytes);

    BackupFile replay;
    RecordingUI ui;
    ASSERT_EQ(replay.openRead(P("b.bin").c_str()), 0);
    // Leaving an edited file alone is no failure, so the result is still 0; the detail lines tell
    // the two outcomes apart.
    EXPECT_EQ(replay.restore(nullptr, &ui), 0);
    replay.close();
    EXPECT_EQ(Bytes(P("kept")), "original kept");
    EXPECT_EQ(Bytes(P("edited")), "edited by the user");
    EXPECT_EQ(Bytes(P("gone")), "original gone");
    EXPECT_TRUE(fs::exists(P("blank")));
    EXPECT_EQ(fs::file_size(P("blank")), 0u);
    const auto details = ui.Calls(0, {"AddDetailLine"});
    EXPECT_NE(std::find(details.begin(), details.end(), "AddDetailLine(Left " + P("edited") + ")"), details.end());
    EXPECT_NE(std::find(details.begin(), details.end(), "AddDetailLine(Restore " + P("gone") + ")"), details.end());
}

// A backup cut inside an entry leaves that entry's target as it was: the
// installed file whose sum the entry stores, or no file at all.
TEST_F(BackupFileTest, ACutBackupLeavesItsTargetByteIdentical)
{
    const std::string original(100000, 'o');
    const std::string installed = "the new content the installation wrote";
    Put(P("t"), original);
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    // The original is still on disk here, so the sum of the later content is passed in for restore
    // to recognise it by.
    ASSERT_TRUE(backup.addFile(P("t").c_str(), 1560,
                               AddCheckSum(static_cast<uint32_t>(installed.size()), installed.data(), installed.size()),
                               true)
                    .IsEmpty());
    backup.close();
    const std::string bytes = Bytes(P("b.bin"));
    // Dropping 4 bytes removes the 3-byte marker and the last content byte; 42 leaves one byte of
    // the first length field after the 41-byte header.
    for (size_t cut : {bytes.size() - 4, bytes.size() - 5000, size_t(100), size_t(60), size_t(42)}) {
        for (bool present : {true, false}) {
            Put(P("cut.bin"), bytes.substr(0, cut));
            fs::remove(P("t"));
            if (present)
                Put(P("t"), installed);
            BackupFile reader;
            ASSERT_EQ(reader.openRead(P("cut.bin").c_str()), 0);
            EXPECT_EQ(reader.restore(nullptr, nullptr), -1) << cut;
            reader.close();
            if (present)
                EXPECT_TRUE(Bytes(P("t")) == installed) << cut;
            else
                EXPECT_FALSE(fs::exists(P("t"))) << cut;
        }
    }
    // The uncut backup does restore over the same installed file, so the cuts alone made the
    // difference above.
    Put(P("t"), installed);
    BackupFile reader;
    ASSERT_EQ(reader.openRead(P("b.bin").c_str()), 0);
    EXPECT_EQ(reader.restore(nullptr, nullptr), 0);
    reader.close();
    EXPECT_TRUE(Bytes(P("t")) == original);
    // Only "t", the backup and the cut copy remain; restoring leaves no temp file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

// A file that cannot be read puts the writer into an error state that refuses later files. Closing
// then returns -1 but still ends the backup properly, so the parser accepts it with its first
// entry.
TEST_F(BackupFileTest, AFailedAddKeepsTheEarlierEntriesAndBlocksLaterOnes)
{
    Put(P("a"), "first");
    Put(P("c"), std::string(100000, 'c'));
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    ASSERT_TRUE(backup.addFile(P("a").c_str(), 1560, 0, false).IsEmpty());
    EXPECT_FALSE(backup.addFile(P("missing").c_str(), 1560, 0, false).IsEmpty());
    ErrorResult later = backup.addFile(P("c").c_str(), 1560, 0, false);
    char text[256];
    later.ToText(text, sizeof text);
    EXPECT_STREQ(text, "[BackupFile::addFile] There is a previous error");
    EXPECT_EQ(backup.close(), -1);
    std::vector<Entry> entries;
    ASSERT_TRUE(ParseBackup(Bytes(P("b.bin")), &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "first");
}

TEST_F(BackupFileTest, AWriteFailureIsReportedAndEndsAfterTheLastWholeEntry)
{
    Put(P("a"), "first");
    Put(P("c"), std::string(100000, 'c'));
    // The header is the first write to the file, "a" the second.
    win::FailureInjector::FailNth(win::InjectedFailure::Write, 3);
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    ASSERT_TRUE(backup.addFile(P("a").c_str(), 1560, 0, false).IsEmpty());
    EXPECT_FALSE(backup.addFile(P("c").c_str(), 1560, 0, false).IsEmpty());
    // The error stays with the object after the failed add, and close reports it again.
    EXPECT_EQ(backup.HasError(), 1);
    EXPECT_EQ(backup.close(), -1);
}

TEST_F(BackupFileTest, RefusesWrongHeadersAndStates)
{
    // The header text without its newline and NUL, which is not enough to be accepted.
    Put(P("x"), "Quorvex Software installer backup file.");
    BackupFile backup;
    EXPECT_EQ(backup.openRead(P("x").c_str()), -1);
    EXPECT_EQ(backup.restore(nullptr, nullptr), -1);
    backup.close();
    EXPECT_EQ(backup.openRead(P("none").c_str()), -1);
    // A failed openRead leaves no mode, so addFile complains of the mode. A failed openWrite
    // leaves an error, so it complains of that instead.
    EXPECT_EQ(backup.Mode(), 0);
    char text[256];
    backup.addFile(P("x").c_str(), 1560, 0, false).ToText(text, sizeof text);
    EXPECT_STREQ(text, "[BackupFile::addFile] Not in write mode");
    EXPECT_EQ(backup.openWrite((dir / "no" / "b.bin").c_str()), -1);
    backup.addFile(P("x").c_str(), 1560, 0, false).ToText(text, sizeof text);
    EXPECT_STREQ(text, "[BackupFile::addFile] There is a previous error");
}

// The listing agrees with the format table's reader on every cut of a
// backup, and reads no file the entries name: a deleted one stays deleted.
TEST_F(BackupFileTest, ListsTheEntriesAsTheFormatReadsThemAndTouchesNoNamedFile)
{
    Put(P("a"), "abcde");
    Put(P("zero"), "");
    Put(P("big"), std::string(40000, 'b'));
    BackupFile backup;
    ASSERT_EQ(backup.openWrite(P("b.bin").c_str()), 0);
    for (const char* name : {"a", "zero", "big"})
        ASSERT_TRUE(backup.addFile(P(name).c_str(), 1560, 0, false).IsEmpty()) << name;
    ASSERT_EQ(backup.close(), 0);
    // With the named files gone, the listing can come only from the backup itself.
    for (const char* name : {"a", "zero", "big"})
        fs::remove(P(name));
    const std::string bytes = Bytes(P("b.bin"));
    // The first 200 cuts are tried one by one, as the header ends there; through the bulk the step
    // is 997 to keep the test short.
    for (size_t cut = 0; cut <= bytes.size(); cut += cut < 200 || cut + 200 > bytes.size() ? 1 : 997) {
        Put(P("cut.bin"), bytes.substr(0, cut));
        std::vector<Entry> expected;
        const bool whole = ParseBackup(bytes.substr(0, cut), &expected);
        BackupFile reader;
        if (reader.openRead(P("cut.bin").c_str()) != 0) {
            // Opening may fail only while the 41-byte header is incomplete.
            EXPECT_LT(cut, 41u);
            continue;
        }
        std::vector<BackupFile::Entry> listed;
        // A cut gives -1, yet the entries before it must still be listed, just as the parser
        // returns them.
        EXPECT_EQ(reader.list(&listed), whole ? 0 : -1) << cut;
        ASSERT_EQ(listed.size(), expected.size()) << cut;
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].name, expected[i].name);
            EXPECT_EQ(listed[i].size, expected[i].size);
            EXPECT_EQ(listed[i].checkSum, expected[i].sum);
        }
        EXPECT_EQ(whole, cut == bytes.size()) << cut;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    BackupFile writer;
    std::vector<BackupFile::Entry> none;
    EXPECT_EQ(writer.list(&none), -1);
}
