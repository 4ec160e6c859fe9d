/*
 * Checks the INI reader and writer by the exact bytes they leave on disk or put into the caller's
 * buffer. Edits start from a known file and compare the whole file afterwards, so line ends,
 * comments and neighbouring sections are covered too. Failed writes are provoked with process
 * resource limits and must leave the old file as the only one in the folder.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "installer/engine/util/IniFile.h"
#include "installer/engine/util/tests/TempFolder.h"

namespace {

class IniFile : public ::testing::Test {
protected:
    std::string Path() const { return dir.File("app.ini"); }
    // Returns as many bytes as the result says, zero bytes included, so that lists and terminators
    // can be compared. A size above 64 would let the reader run past buf.
    std::string Read(const char* section, const char* key, const char* def, int* result = nullptr, int size = 64)
    {
        char buf[64] = "untouched";
        const int r = ReadIniValue(Path().c_str(), section, key, def, buf, size);
        if (result)
            *result = r;
        return std::string(buf, r > 0 ? r : 0);
    }
    TempFolder dir;
};

// Lowers one resource limit for the life of the object.
class LimitedResource {
public:
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    LimitedResource(int resource, rlim_t soft) : resource(resource)
    {
        getrlimit(resource, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = soft;
        setrlimit(resource, &lowered);
    }
    ~LimitedResource() { setrlimit(resource, &saved); }

private:
    int resource;
    rlimit saved;
};

}  // namespace

TEST_F(IniFile, EditsCompareAsBytesOnDisk)
{
    // Rows two and three differ only in the [T] that follows: with it, "s" finds [S], without it a
    // new [s] is appended. A null value removes the key, and a null key empties the section but
    // keeps its comment line. insertBefore moves an existing key in front of the named one.
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* insertBefore;
        const char* after;
    } cases[] = {
        {"[S]\r\na=0\r\n\r\n[T]\r\n", "S", "k", "1", nullptr, "[S]\r\na=0\r\nk=1\r\n\r\n[T]\r\n"},
        {"[S]\r\na=0\r\n", "s", "k", "1", nullptr, "[S]\r\na=0\r\n[s]\r\nk=1\r\n"},
        {"[S]\r\na=0\r\n[T]\r\n", "s", "k", "1", nullptr, "[S]\r\na=0\r\nk=1\r\n[T]\r\n"},
        {"[S]\r\nk=0\r\nk=2", "S", "k", "1", nullptr, "[S]\r\nk=1\r\nk=2\r\n"},
        {"[S]\r\nk=0\r\nb=2\r\n", "S", "k", nullptr, nullptr, "[S]\r\nb=2\r\n"},
        {"[A]\r\nx=1\r\n[S]\r\na=1\r\n; note\r\nb=2\r\n[T]\r\nc=3\r\n", "S", nullptr, nullptr, nullptr,
         "[A]\r\nx=1\r\n; note\r\n[T]\r\nc=3\r\n"},
        {"[S]\r\na=1\r\nk=0\r\nb=2\r\n[T]\r\n", "S", "k", "9", "a", "[S]\r\nk=9\r\na=1\r\nb=2\r\n[T]\r\n"},
        {"", "New", "k", "v", nullptr, "[New]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        WriteBytes(Path(), c.before);
        ASSERT_EQ(WriteIniValue(Path().c_str(), c.section, c.key, c.value, c.insertBefore), 1) << c.before;
        EXPECT_EQ(ReadBytes(Path()), c.after) << c.before;
    }
    std::filesystem::remove(Path());
    ASSERT_EQ(WriteIniValue(Path().c_str(), "S", "k", "1"), 1);
    EXPECT_EQ(ReadBytes(Path()), "[S]\r\nk=1\r\n");
    EXPECT_EQ(WriteIniValue(nullptr, "S", "k", "1"), 0);
}

TEST_F(IniFile, Reads)
{
    WriteBytes(Path(), "x=0\r\n[S]\r\nK=1\r\nk = 2\r\nk=\r\nj=5\r\n[T]\r\nk=3\r\n[S]\r\n");
    int r = -1;
    // K and "k " with its blank are other keys, so the empty k= is the match. The result 1 counts
    // the terminator alone.
    EXPECT_EQ(Read("S", "k", nullptr, &r), std::string("", 1));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Read("S", "j", nullptr, &r), std::string("5\0", 2));
    EXPECT_EQ(Read("S", "missing", nullptr, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Read("S", "missing", "x", &r), std::string("x\0", 2));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(Read("s", "j", nullptr, &r), "");  // the value's section compares exactly
    EXPECT_EQ(Read(nullptr, nullptr, nullptr), std::string("S\0T\0S\0", 6));
    // Listing the keys ignores the case of the section name, unlike reading a value. The four
    // names with their terminators take 2 + 3 + 2 + 2 = 9 bytes.
    EXPECT_EQ(Read("s", nullptr, nullptr), std::string("K\0k \0k\0j\0", 9));
    EXPECT_EQ(Read(nullptr, nullptr, nullptr, &r, 4), std::string("S\0\0", 3));
    EXPECT_EQ(r, 3);
    char buf[4] = "abc";
    // Without a file not even the default is copied, and the buffer keeps its content.
    EXPECT_EQ(ReadIniValue(dir.File("none").c_str(), "S", "k", "d", buf, 4), 0);
    EXPECT_STREQ(buf, "abc");
}

TEST_F(IniFile, AFailedWriteLeavesTheFileAsItWas)
{
    const std::string before = "[Other]\r\nsetting=kept\r\n";
    WriteBytes(Path(), before);
    {
        // With a limit of 0 no further file can be opened, while those already open go on working.
        LimitedResource noFiles(RLIMIT_NOFILE, 0);
        EXPECT_EQ(WriteIniValue(Path().c_str(), "S", "k", "1"), 0);
    }
    EXPECT_EQ(ReadBytes(Path()), before);
    {
        // Writing past the size limit raises SIGXFSZ, which would end the test program. Once
        // ignored, the write returns an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        LimitedResource noBytes(RLIMIT_FSIZE, 0);
        EXPECT_EQ(WriteIniValue(Path().c_str(), "S", "k", "1"), 0);
    }
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(ReadBytes(Path()), before);
    // A single entry means that no temporary file was left behind by either failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}
