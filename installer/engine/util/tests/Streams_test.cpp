/*
 * Pins down how the memory stream, the file stream and the log-line writer behave at their edges:
 * text that does not fit, the end of the data, a missing file, a disabled console. The streams
 * answer 0 for success and give the byte count through an out parameter, so a short write shows
 * only in that count. Log lines go from a formatter to a console, here either a recorder in memory
 * or a file that is read back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PBufStream.h"
#include "installer/engine/util/PFileStream.h"
#include "installer/engine/util/tests/TempFolder.h"

namespace {

class RecordingConsole : public PConsole {
public:
    void WriteText(const char* text, int length) override { out.append(text, length); }
    std::string out;
};

void Log(PConsole* c, const std::tm* t, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLineAt(c, t, format, args);
    va_end(args);
}

}  // namespace

TEST(PBufStream, ReadString16Bounded)
{
    // Three records with a two-byte length, low byte first: four letters at offset 0, three at 6
    // and an empty one at 11.
    unsigned char bytes[] = {4, 0, 'a', 'b', 'c', 'd', 3, 0, 'x', 'y', 'z', 0, 0};
    PBufStream s;
    s.SetBuffer(bytes, sizeof bytes);
    char out[8];
    std::memset(out, '#', sizeof out);
    uint16_t capacity = 4;
    int read = 0;
    // Four letters and the terminator need five bytes, so a capacity of 4 is refused; the prefix
    // has been consumed by then, which leaves the position at 2.
    EXPECT_EQ(s.ReadString16Bounded(out, &capacity, &read), -1);
    EXPECT_EQ(s.Tell(), 2);
    ASSERT_EQ(s.Seek(6), 0);
    capacity = 4;
    ASSERT_EQ(s.ReadString16Bounded(out, &capacity, &read), 0);
    EXPECT_STREQ(out, "xyz");
    EXPECT_EQ(capacity, 3);
    EXPECT_EQ(read, 5);
    std::memset(out, '#', sizeof out);
    capacity = 4;
    // An empty record succeeds but touches neither the buffer nor the capacity, so a caller cannot
    // take the capacity for the length here.
    ASSERT_EQ(s.ReadString16Bounded(out, &capacity, &read), 0);
    EXPECT_EQ(capacity, 4);
    EXPECT_EQ(out[0], '#');
}

TEST(PBufStream, ReadString16RefusesALengthBeyondTheBuffer)
{
    unsigned char bytes[] = {5, 0, 'a', 'b', 'c', 'd', 'e'};
    PBufStream s;
    s.SetBuffer(bytes, sizeof bytes);
    char out[4];
    uint16_t length = 0;
    int read = 0;
    EXPECT_EQ(s.ReadString16(out, sizeof out, &length, &read), -1);
    ASSERT_EQ(s.Seek(0), 0);
    // Unlike the bounded read, this one needs no room for a terminator: five bytes hold the five
    // letters, and 7 counts the prefix too.
    char big[5];
    ASSERT_EQ(s.ReadString16(big, sizeof big, &length, &read), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(read, 7);
    EXPECT_EQ(std::string(big, 5), "abcde");
}

TEST(PBufStream, WritesStopAtTheEndAndSeeksStayInside)
{
    char block[10] = {};
    PBufStream s;
    s.SetBuffer(block, sizeof block);
    int written = -1;
    ASSERT_EQ(s.Seek(8), 0);
    // From offset 8 of 10 only two bytes fit; a cut write still returns 0, and so does one at the
    // very end.
    EXPECT_EQ(s.Write("abc", 3, &written), 0);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(s.Write("abc", 3, &written), 0);
    EXPECT_EQ(written, 0);
    int read = -1;
    char out[4];
    EXPECT_EQ(s.Read(out, 4, &read), -1);
    EXPECT_EQ(read, 0);

    // The offset counts back from the last byte, not from the end: 0 gives 9 and 9 gives 0, while
    // 10 fails and leaves the position alone.
    EXPECT_EQ(s.SeekFromEnd(0), 0);
    EXPECT_EQ(s.Tell(), 9);
    EXPECT_EQ(s.SeekFromEnd(9), 0);
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.SeekFromEnd(10), -1);
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Seek(11), -1);
    EXPECT_EQ(s.Seek(-1), -1);
}

TEST(PFileStream, OpenForWriteAppendsOrEmpties)
{
    TempFolder dir;
    const std::string path = dir.File("log.txt");
    WriteBytes(path, "old");
    PFileStream s;
    ASSERT_EQ(s.OpenForWrite(path.c_str(), 1), 0);
    EXPECT_EQ(s.WriteText("+new"), 0);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(ReadBytes(path), "old+new");
    // A null path opens the stream's former file again, and 0 in place of 1 empties it.
    ASSERT_EQ(s.OpenForWrite(nullptr, 0), 0);
    EXPECT_EQ(s.GetSize(), 0);
    s.Close();
    EXPECT_EQ(PFileStream::GetFileSizeOf(path.c_str()), 0);
    EXPECT_EQ(PFileStream::GetFileSizeOf(dir.File("none").c_str()), -1);
    PFileStream missing;
    EXPECT_EQ(missing.OpenPath(dir.File("none").c_str(), PFileStream::kGenericRead, 0, 0), ENOENT);
}

TEST(PFileStream, CopyFromMovesALargeFileInBlocks)
{
    TempFolder dir;
    const std::string from = dir.File("from.bin");
    const int64_t size = 100 << 20;
    {
        PFileStream src;
        ASSERT_EQ(src.OpenForWrite(from.c_str(), 0), 0);
        ASSERT_EQ(src.Seek(size - 5), 0);
        ASSERT_EQ(src.WriteText("tail!"), 0);
    }
    PFileStream src, dst;
    ASSERT_EQ(src.OpenPath(from.c_str(), PFileStream::kGenericRead, PFileStream::kShareRead, PFileStream::kOpenExisting), 0);
    ASSERT_EQ(dst.OpenForWrite(dir.File("to.bin").c_str(), 0), 0);
    int64_t read = 0, written = 0;
    ASSERT_EQ(dst.CopyFrom(src, size, &read, &written, 0), 0);
    EXPECT_EQ(read, size);
    EXPECT_EQ(written, size);
    EXPECT_EQ(dst.GetSize(), size);
    // Here the offset is added to the end, so it is negative, unlike in the memory stream.
    ASSERT_EQ(dst.SeekFromEnd(-5), 0);
    char tail[6] = {};
    int n = 0;
    ASSERT_EQ(dst.Read(tail, 5, &n), 0);
    EXPECT_STREQ(tail, "tail!");

    // A source shorter than asked stops at its end.
    ASSERT_EQ(src.Seek(size - 3), 0);
    ASSERT_EQ(dst.CopyFrom(src, 100, &read, &written, 2), 0);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(written, 3);
}

TEST(LogLine, PrefixesAndCut)
{
    RecordingConsole c;
    std::tm t = {};
    // tm counts years from 1900 and months from 0, so 114 and 2 are March 2014.
    t.tm_year = 114;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    Log(&c, &t, "Start %s", "here");
    EXPECT_EQ(c.out, "   0:  [2014/Mar/3|14:05:09]    Start here\r\n");

    c.out.clear();
    c.prefixFlags = 0;
    Log(&c, &t, "%s", std::string(2000, 'x').c_str());
    // The text is cut at 1023 characters before the line end is added, so the line end is kept.
    EXPECT_EQ(c.out, std::string(1023, 'x') + "\r\n");

    c.out.clear();
    c.prefixFlags = PConsole::kLineNumbers | PConsole::kTimeStamps;
    // Without a time the stamp is left out though its flag is set. The number is 1, so the line
    // without a prefix took none.
    Log(&c, nullptr, "x");
    EXPECT_EQ(c.out, "   1:      x\r\n");

    c.out.clear();
    c.enabled = 0;
    Log(&c, &t, "x");
    EXPECT_EQ(c.out, "");
}

TEST(PFileConsole, WritesLinesAndDropsThemWhenTheFileFailed)
{
    TempFolder dir;
    const std::string path = dir.File("wininstaller.log.txt");
    {
        PFileConsole console;
        ASSERT_EQ(console.Open(path.c_str(), 0), 0);
        console.prefixFlags = 0;
        LogLine(&console, "line %d", 1);
    }
    EXPECT_EQ(ReadBytes(path), "line 1\r\n");
    PFileConsole failed;
    EXPECT_NE(failed.Open(dir.File("no/such/folder").c_str(), 0), 0);
    // A console whose file did not open swallows lines, so a caller may go on logging to it.
    LogLine(&failed, "dropped");
    EXPECT_EQ(failed.Close(), -1);
}

TEST(PBufStream, String16RoundTrip)
{
    char block[16] = {};
    PBufStream s;
    s.SetBuffer(block, sizeof block);
    int written = 0;
    ASSERT_EQ(s.WriteString16("hello", 5, &written), 0);
    EXPECT_EQ(written, 7);
    EXPECT_EQ(std::string(block, 7), std::string("\x05\x00hello", 7));
    ASSERT_EQ(s.Seek(0), 0);
    char out[8];
    uint16_t capacity = sizeof out;
    int read = 0;
    ASSERT_EQ(s.ReadString16Bounded(out, &capacity, &read), 0);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(capacity, 5);
    // A length cut short by the end of the data is an error.
    ASSERT_EQ(s.Seek(15), 0);
    EXPECT_EQ(s.ReadString16Bounded(out, &capacity, &read), -1);
}
