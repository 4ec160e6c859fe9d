/*
 * Tests the search for numbered cache files against small files in the fixture's folder. Scan
 * takes a prefix and an extension and hands the matching files to OnFile, while FindFrame also
 * accepts a pattern with a number placeholder. The search classes differ in what they do with a
 * match: select one, gather a range, copy, move or erase. Their results stay in public fields, so
 * a search object is set up first, run, and then read. Many tests use empty files, since names
 * alone decide there; the probe and the state and cell searches get files with a real head.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/cache/CacheFileProbe.h"
#include "foundation/cache/FramePattern.h"
#include "foundation/cache/KindralEnum.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Records what Scan offers, and keeps the base selection.
class Recorder : public KindralEnum::EnumFiles {
public:
    using EnumFiles::EnumFiles;
    // Returning the base's result keeps the selection working as it would without the recording.
    int32_t OnFile(const char* path, const char* ext) override
    {
        // Only the file name is kept, in a set, so neither the folder nor the order of the
        // directory listing affects a comparison.
        offered.insert(fs::path(path).filename().string());
        return EnumFiles::OnFile(path, ext);
    }
    std::set<std::string> offered;
};

class KindralEnumTest : public ylktest::CacheFileTest {
protected:
    // Writes a file of zero bytes, enough wherever the name alone decides.
    void Touch(const std::string& name) const { ylktest::WriteFileBytes(Path(name), {}); }

    // A cache file head: channel mask and grid size.
    void WriteHead(const std::string& name, int32_t mask, int nx, int ny, int nz) const
    {
        ylktest::FileParts parts;
        parts.mask = mask;
        parts.size[0] = nx;
        parts.size[1] = ny;
        parts.size[2] = nz;
        ylktest::WriteFileBytes(Path(name), ylktest::CanonicalFile(parts));
    }

    // Every file of the folder but the log.
    std::set<std::string> Files() const
    {
        // Names are relative to the test folder, so a file in a subfolder shows as
        // new/sub/copied_7.ylk. Directories are left out and need a check of their own.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename() != "kindral.log")
                names.insert(fs::relative(entry.path(), dir).string());
        return names;
    }

    // Runs an exact search and gives the bare file name, or an empty string when FindFrame returns
    // 0. A file of a neighbouring frame therefore never counts as found.
    std::string FoundIn(const std::string& pattern, const char* ext, int32_t wanted) const
    {
        KindralEnum::EnumFiles files(wanted, true);
        return files.FindFrame(Path(pattern).c_str(), ext) ? fs::path(files.foundName).filename().string() : "";
    }
};

TEST(CacheFileNamesTest, FrameNumbersAndFolders)
{
    // Blanks before the digits are skipped and text after them is ignored, so "a_ 7x" gives 7.
    // INT32_MIN is a valid frame but INT32_MAX reads as no number, and longer digit strings must
    // not wrap into some valid frame.
    const std::pair<const char*, int32_t> names[] = {
        {"fire_0012.ylk", 12},
        {"d_9/fire_-3.ylk", -3},
        {"a_ 7x", 7},
        {"fire.ylk", kNoFrameNumber},
        {"fire_x.ylk", kNoFrameNumber},
        {"a_2147483647", kNoFrameNumber},
        {"a_2147483648", kNoFrameNumber},
        {"a_-2147483648", INT32_MIN},
        {"a_99999999999999999999", kNoFrameNumber},
    };
    for (const auto& [name, frame] : names)
        EXPECT_EQ(ParseFrameNumber(name), frame) << name;
    EXPECT_EQ(ParseFrameNumber(nullptr), kNoFrameNumber);
    std::string folder, name;
    // The cut comes after the last separator of either kind, and the folder keeps that separator,
    // so folder and name joined give the path again.
    SplitPath("D:\\p/q\\fire.max", &folder, &name);
    EXPECT_EQ(folder, "D:\\p/q\\");
    EXPECT_EQ(name, "fire.max");
    // An output that is not wanted may be null. With no separator the folder is overwritten with
    // an empty string, not left at its earlier value.
    SplitPath("fire.max", &folder, nullptr);
    EXPECT_EQ(folder, "");
}

TEST_F(KindralEnumTest, ScanOffersOnlyFilesOfTheSequence)
{
    // ND7_Sim_x_3.ylk also ends in a number, but more than an underscore stands between prefix and
    // number, so it belongs to another sequence.
    for (const char* name : {"ND7_Sim_0.ylk", "ND7_Sim_5.ylk", "ND7_Sim_x_3.ylk", "ND7_Simx_4.ylk", "ND7_Sim_2.f3d"})
        Touch(name);
    Recorder files(4, false);
    // a prefix written with the other separator finds the same files
    std::string prefix = dir.string() + "\\ND7_Sim";
    EXPECT_EQ(files.Scan(prefix.c_str(), "ylk"), 1);
    EXPECT_EQ(files.offered, (std::set<std::string>{"ND7_Sim_0.ylk", "ND7_Sim_5.ylk"}));
    // Frame 4 does not exist; 0 is four frames away and 5 only one, so 5 is selected. The name
    // comes back as Path spells it, although the prefix was given with a backslash.
    EXPECT_EQ(files.foundName, Path("ND7_Sim_5.ylk"));
    EXPECT_EQ(files.foundFrame, 5);
    EXPECT_EQ(Recorder(0, false).Scan(Path("Other").c_str(), "ylk"), 0);
}

TEST_F(KindralEnumTest, NearestAndExactSelection)
{
    Touch("seq_3.ylk");
    Touch("seq_5.ylk");
    Touch("seq_abc.ylk");
    // the base selection, fed in a known order: a tie keeps the file met first
    KindralEnum::EnumFiles nearest(4, false);
    EXPECT_EQ(nearest.OnFile(Path("seq_3.ylk").c_str(), "ylk"), 3);
    EXPECT_EQ(nearest.OnFile(Path("seq_5.ylk").c_str(), "ylk"), 5);
    // A name without a number is reported as such and leaves the selection as it was.
    EXPECT_EQ(nearest.OnFile(Path("seq_abc.ylk").c_str(), "ylk"), kNoFrameNumber);
    // Frames 3 and 5 are both at distance 1 from 4, so only a strictly nearer file may replace the
    // earlier one.
    EXPECT_EQ(nearest.foundFrame, 3);

    KindralEnum::EnumFiles exact(4, true);
    // The result 1 says that the sequence has files, not that the wanted frame was found; an exact
    // search has to be judged by foundName.
    EXPECT_EQ(exact.Scan(Path("seq").c_str(), "ylk"), 1);
    EXPECT_TRUE(exact.foundName.empty());
    KindralEnum::EnumFiles exactFive(5, true);
    exactFive.Scan(Path("seq").c_str(), "ylk");
    EXPECT_EQ(exactFive.foundName, Path("seq_5.ylk"));
    // the farthest wanted frames do not overflow the distance
    KindralEnum::EnumFiles far(INT32_MIN + 1, false);
    // The distance from INT32_MIN + 1 to frame 3 is 2147483650, already more than an int32_t
    // holds, and to frame 5 it is two more.
    far.Scan(Path("seq").c_str(), "ylk");
    EXPECT_EQ(far.foundFrame, 3);
}

TEST_F(KindralEnumTest, FindFrameNamingRules)
{
    for (const char* name : {"smoke_0007.vdb", "smoke_0007.f3d", "fire_0012.f3d", "fire_00013.f3d", "fire_14.f3d",
                             "fire_12345.f3d", "wide_   7.vdb", "pre_-0007.vdb", "cloud.f3d", "solo.f3d"})
        Touch(name);
    struct Case {
        const char* pattern;
        const char* ext;
        int32_t wanted;
        const char* found;  // empty: not found
    };
    // A pattern with exactly one valid placeholder is printed with the frame and tried as a name;
    // the width counts the sign, so %05d turns -7 into -0007. Other patterns are taken as names or
    // prefixes. A prefix accepts any zero padding, which is why fire finds both fire_00013.f3d and
    // fire_14.f3d.
    const Case cases[] = {
        {"smoke_%04d.vdb", "vdb", 7, "smoke_0007.vdb"},
        {"smoke_%04d", "f3d", 7, "smoke_0007.f3d"},  // candidate B: the extension appended
        {"smoke_%04d", "f3d", 8, ""},
        {"smoke_%.4d.vdb", "f3d", 7, "smoke_0007.vdb"},  // the pattern's own extension wins
        {"smoke_%04u.vdb", "vdb", 7, "smoke_0007.vdb"},
        {"wide_%4d.vdb", "vdb", 7, "wide_   7.vdb"},
        {"pre_%05d.vdb", "vdb", -7, "pre_-0007.vdb"},
        {"fire", "f3d", 12, "fire_0012.f3d"},
        {"fire", "f3d", 13, "fire_00013.f3d"},
        {"fire", "f3d", 14, "fire_14.f3d"},
        {"fire", "f3d", 12345, "fire_12345.f3d"},  // "%.4d" is a minimum width
        {"fire", "f3d", 15, ""},
        {"fire_%*d", "f3d", 12, ""},            // no placeholder: the prefix fire_%*d has no files
        {"fire_%d_%d", "f3d", 12, ""},          // two placeholders: a plain prefix too
        {"cloud.f3d", "f3d", 99, "cloud.f3d"},  // a file named exactly serves every frame
        {"cloud.F3D", "f3d", 99, ""},           // the extension test ignores case; the name does not
        {"solo", "f3d", 42, "solo.f3d"},        // the one file of solo*.f3d
        {"fire_%04x", "f3d", 12, ""},
        {"%s%n_%d", "vdb", 7, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoundIn(c.pattern, c.ext, c.wanted), c.found) << c.pattern << " frame " << c.wanted;
    // a lone unnumbered file does not serve when the prefix has other files
    Touch("fire.f3d");
    // This differs from solo.f3d above only in that numbered fire files lie beside it, and none of
    // them is frame 99.
    EXPECT_EQ(FoundIn("fire", "f3d", 99), "");
}

TEST_F(KindralEnumTest, PlaceholderFormatsAsPrintf)
{
    // The list covers zero and blank padding, precision, and both together: a precision switches
    // the zero flag off, so %07.3d prints 7 as four blanks and 007.
    for (const char* conversion : {"%d", "%u", "%04d", "%.4d", "%.0d", "%7d", "%07.3d", "%0d", "%8u", "%.5d"}) {
        for (int frame : {0, 7, -7, 12345, INT32_MIN, INT32_MAX}) {
            std::string pattern = std::string("f_") + conversion + ".vdb";
            std::optional<FramePattern> placeholder = FramePattern::Find(pattern);
            // An assertion that ends the test, because the optional is dereferenced below.
            ASSERT_TRUE(placeholder) << pattern;
            // The longest text is f_-2147483648.vdb, 17 characters and the terminator.
            char expected[64];
            std::snprintf(expected, sizeof expected, pattern.c_str(), frame);
            EXPECT_EQ(placeholder->Format(frame), expected) << pattern << " " << frame;
            // what a pattern prints, it reads back (a number printed at all, and in range)
            bool printed = std::string(conversion) != "%.0d" || frame != 0;
            // As unsigned, -7 prints as 4294967289, which is no int32_t frame and cannot be read
            // back.
            bool inRange = std::string(conversion).back() != 'u' || frame >= 0;
            if (printed && inRange) {
                EXPECT_EQ(placeholder->Read(expected), frame) << pattern << " " << frame;
            }
        }
    }
}

TEST_F(KindralEnumTest, HostilePatternsStayText)
{
    Touch("a%n%s_3.ylk");
    Touch("a%n%s_10.ylk");
    Touch("victim_1.ylk");
    // the '%' before the placeholder is plain text, also when reading frames
    KindralEnum::MinMaxFrameSearch range;
    EXPECT_EQ(range.FindFrame(Path("a%n%s_%d.ylk").c_str(), "ylk"), 1);
    // Frames compare as numbers; as text, 10 would sort before 3.
    EXPECT_EQ(range.smallestFrame, 3);
    EXPECT_EQ(range.largestFrame, 10);
    EXPECT_EQ(FoundIn("a%n%s_%d.ylk", "ylk", 10), "a%n%s_10.ylk");
    // Of these patterns only a%n%s, taken as a plain prefix, has files. The others must simply
    // come back without a match, however much they resemble printf conversions.
    for (const char* pattern : {"%s", "%n", "%x", "%s%s%s%s_%d", "%n_%04d", "a%n%s", "%999999d", "%%d", "%.%d"}) {
        KindralEnum::MinMaxFrameSearch any;
        any.FindFrame(Path(pattern).c_str(), "ylk");
        // The lookup has to precede the erasing below, which takes the numbered files of the
        // prefix a%n%s. The std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(FoundIn(pattern, "ylk", 3), pattern == std::string("a%n%s") ? "a%n%s_3.ylk" : "") << pattern;
        KindralEnum::EraseFiles erase;
        erase.Scan(Path(pattern).c_str(), "ylk");
        erase.FindFrame(Path(pattern).c_str(), "ylk");
    }
    // erasing by a prefix of wildcard characters takes no other sequence
    for (const char* prefix : {"vi*tim", "vi??im"}) {
        KindralEnum::EraseFiles erase;
        // The result 1 does not mean that a file was removed; only the listing shows that
        // victim_1.ylk stayed.
        EXPECT_EQ(erase.Scan(Path(prefix).c_str(), "ylk"), 1);
        EXPECT_TRUE(Files().count("victim_1.ylk")) << prefix;
    }
}

TEST_F(KindralEnumTest, OverlongPathsFindAndTouchNothing)
{
    Touch("seq_1.ylk");
    std::string longName = dir.string();
    // Each round adds 201 characters, so the path ends up beyond the 4096 bytes Linux allows.
    while (longName.size() <= 5000)
        longName += "/" + std::string(200, 'd');
    std::string longPrefix = longName + "/seq";
    std::set<std::string> before = Files();
    KindralEnum::EnumFiles files(1, false);
    EXPECT_EQ(files.Scan(longPrefix.c_str(), "ylk"), 0);
    EXPECT_EQ(files.FindFrame((longPrefix + "_%d").c_str(), "ylk"), 0);
    KindralEnum::EraseFiles erase;
    EXPECT_EQ(erase.Scan(longPrefix.c_str(), "ylk"), 0);
    KindralEnum::MoveFiles move(longPrefix.c_str(), false);
    // The source prefix is short and matches, hence 1, yet the file must survive a target name
    // that cannot be created.
    EXPECT_EQ(move.Scan(Path("seq").c_str(), "ylk"), 1);
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(ProbeCacheFile(longPrefix.c_str(), 0));
}

TEST_F(KindralEnumTest, MoveCopyAndErase)
{
    Touch("src_0007.ylk");
    Touch("src_8.ylk");
    Touch("src_x.ylk");
    Touch("keep_1.ylk");
    // The folders new/sub do not exist yet; copying creates them. The copy runs before the move
    // because it needs the sources in place.
    KindralEnum::MoveFiles copy(Path("new/sub/copied").c_str(), true);
    EXPECT_EQ(copy.Scan(Path("src").c_str(), "ylk"), 1);
    KindralEnum::MoveFiles move(Path("moved").c_str(), false);
    EXPECT_EQ(move.Scan(Path("src").c_str(), "ylk"), 1);
    // Targets get the plain number, so src_0007.ylk becomes moved_7.ylk and the zero padding is
    // lost.
    EXPECT_EQ(Files(), (std::set<std::string>{"keep_1.ylk", "moved_7.ylk", "moved_8.ylk", "new/sub/copied_7.ylk",
                                              "new/sub/copied_8.ylk", "src_x.ylk"}));
    KindralEnum::EraseFiles erase;
    EXPECT_EQ(erase.Scan(Path("moved").c_str(), "ylk"), 1);
    fs::create_directory(Path("src_9.ylk"));  // a folder that matches is not erased
    erase.Scan(Path("src").c_str(), "ylk");
    // src_x.ylk names no frame, so it is not part of the sequence to erase
    EXPECT_EQ(Files(),
              (std::set<std::string>{"keep_1.ylk", "new/sub/copied_7.ylk", "new/sub/copied_8.ylk", "src_x.ylk"}));
    EXPECT_TRUE(fs::is_directory(Path("src_9.ylk")));
}

TEST_F(KindralEnumTest, EraseTakesOnlyFrameNumberedNames)
{
    for (const char* name : {"seq_0.ylk", "seq_0012.ylk", "seq_-3.ylk", "seq_notes.ylk", "seq_12b.ylk", "seq_.ylk",
                             "seq_7.ylk.bak", "seq_7.vdb", "seq2_1.ylk", "other_1.ylk"})
        Touch(name);
    KindralEnum::EraseFiles erase;
    // Erasing is stricter than ParseFrameNumber, which ignores text after the digits: the whole
    // rest of the name must be a number, so seq_12b.ylk stays.
    EXPECT_EQ(erase.Scan(Path("seq").c_str(), "ylk"), 1);
    EXPECT_EQ(Files(), (std::set<std::string>{"seq_notes.ylk", "seq_12b.ylk", "seq_.ylk", "seq_7.ylk.bak", "seq_7.vdb",
                                              "seq2_1.ylk", "other_1.ylk"}));
}

TEST_F(KindralEnumTest, ProbeReadsTheHead)
{
    WriteHead("good_1.ylk", 0x54, 4, 3, 2);  // velocity y and z and smoke, no velocity x
    int64_t cells = 10;
    // The file's mask 0x54 lacks bit 0x20 of the wanted 0x70. A failed probe leaves the caller's
    // count alone.
    EXPECT_FALSE(ProbeCacheFile(Path("good_1.ylk").c_str(), 0x70, &cells));
    EXPECT_EQ(cells, 10);
    EXPECT_TRUE(ProbeCacheFile(Path("good_1.ylk").c_str(), 0x50, &cells));
    EXPECT_EQ(cells, 24);
    // The count 4 * 3 * 2 = 24 is not added to what is there: a second probe leaves 24, not 48.
    EXPECT_TRUE(ProbeCacheFile(Path("good_1.ylk").c_str(), 0x50, &cells));
    EXPECT_EQ(cells, 24);

    ylktest::Bytes bytes = ylktest::CanonicalFile(ylktest::FileParts());
    ylktest::WriteFileBytes(Path("short.ylk"), ylktest::Bytes(bytes.begin(), bytes.begin() + 70));
    ylktest::Bytes otherMagic = bytes;
    otherMagic[0] = 'X';
    ylktest::WriteFileBytes(Path("magic.ylk"), otherMagic);
    WriteHead("negative.ylk", 0x54, 4, -3, 2);
    // A wanted mask of 0 asks for no channel, so these failures come from the file itself: cut
    // short, wrong first byte, negative side or absent.
    for (const char* name : {"short.ylk", "magic.ylk", "negative.ylk", "missing.ylk"})
        EXPECT_FALSE(ProbeCacheFile(Path(name).c_str(), 0)) << name;
}

TEST_F(KindralEnumTest, SearchesOfASequence)
{
    WriteHead("run_2.ylk", int32_t(0x80000074u), 10, 10, 10);
    WriteHead("run_4.ylk", int32_t(0x80000074u), 20, 10, 10);
    WriteHead("run_6.ylk", 0x74, 30, 10, 10);  // not resumable
    WriteHead("run_9.ylk", int32_t(0x80000074u), 5, 5, 5);
    Touch("run_abc.ylk");
    Touch("twin_2.ylk");

    KindralEnum::StateSearch state(int32_t(0x80000000u));
    // The wanted frame is an upper bound and must be set before Scan. Frame 9 is nearer to 8 but
    // later, and frame 6 lacks the top mask bit, which leaves 4.
    state.wantedFrame = 8;
    state.Scan(Path("run").c_str(), "ylk");
    EXPECT_EQ(state.bestFrame, 4);
    EXPECT_EQ(state.bestName, Path("run_4.ylk"));
    KindralEnum::StateSearch withTwin(int32_t(0x80000000u));
    withTwin.wantedFrame = 8;
    // With a companion prefix, a frame qualifies only if the companion sequence has it too. The
    // only twin is frame 2, and an empty file is enough.
    withTwin.companionPrefix = Path("twin");
    withTwin.Scan(Path("run").c_str(), "ylk");
    EXPECT_EQ(withTwin.bestFrame, 2);

    KindralEnum::CellsCountSearch cells(Path("run").c_str(), 0x70);
    cells.Scan(Path("run").c_str(), "ylk");
    // The two maxima are independent: 30 * 10 * 10 cells come from frame 6, while the last frame,
    // 9, has only 125.
    EXPECT_EQ(cells.largestCellCount, 3000);
    EXPECT_EQ(cells.largestFrame, 9);

    KindralEnum::MinMaxFrameSearch range;
    range.Scan(Path("run").c_str(), "ylk");
    EXPECT_EQ(range.smallestFrame, 2);
    EXPECT_EQ(range.largestFrame, 9);
}

}  // namespace
