// The simulator in the scene file: its two chunks, and its implicit cache
// following the scene to a new path.
#include "max/simulator/tests/SimulatorFixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Records the chunks written at the top level.
class RecordingSave : public ISave {
public:
    int GetRefID(void*) override { return -1; }
    void BeginChunk(USHORT id) override { open_.push_back(id); }
    void EndChunk() override { open_.pop_back(); }
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    // Appends to the chunk opened last, so a chunk written in several pieces is put together under
    // its id. A chunk has to be open, since back() of an empty vector is undefined.
    IOResult Write(const void* buffer, ULONG count, ULONG* written) override
    {
        auto* bytes = static_cast<const char*>(buffer);
        chunks[open_.back()].append(bytes, count);
        if (written)
            *written = count;
        return IO_OK;
    }
    IOResult WriteWString(const wchar_t*) override { return IO_OK; }
    IOResult WriteCString(const char*) override { return IO_OK; }

    std::map<USHORT, std::string> chunks;

private:
    std::vector<USHORT> open_;
};

// Hands out a list of chunks, one level deep.
class ListLoad : public ILoad {
public:
    explicit ListLoad(std::vector<std::pair<USHORT, std::string>> chunks) : chunks_(std::move(chunks)) {}
    // The list owns the callbacks registered with it and deletes them without having run them, so
    // a test can count them but sees none of their effects.
    ~ListLoad() override
    {
        for (PostLoadCallback* callback : callbacks)
            delete callback;
    }
    void* GetAddr(int) override { return nullptr; }
    // Moves to the next chunk and starts reading it from its first byte. Because the position is
    // kept here, a chunk that was left unread or half read is simply passed over, and CloseChunk
    // has nothing to do.
    IOResult OpenChunk() override
    {
        if (next_ >= chunks_.size())
            return IO_END;
        current_ = next_++;
        read_ = 0;
        return IO_OK;
    }
    USHORT CurChunkID() override { return chunks_[current_].first; }
    ULONG CurChunkLength() override { return static_cast<ULONG>(chunks_[current_].second.size()); }
    int CurChunkDepth() override { return 1; }
    IOResult CloseChunk() override { return IO_OK; }
    // Answers 0 at the end of the list, so a chunk with the id 0 could not be told from the end.
    USHORT PeekNextChunkID() override { return next_ < chunks_.size() ? chunks_[next_].first : 0; }
    IOResult Read(void* buffer, ULONG count, ULONG* read) override
    {
        const std::string& bytes = chunks_[current_].second;
        // A read is all or nothing: if it would pass the end of the chunk, nothing is copied and
        // the position stays. A request for 4 bytes from a chunk of 2 gives IO_END and a count of
        // 0.
        if (read_ + count > bytes.size()) {
            if (read)
                *read = 0;
            return IO_END;
        }
        std::memcpy(buffer, bytes.data() + read_, count);
        read_ += count;
        if (read)
            *read = count;
        return IO_OK;
    }
    IOResult ReadWStringChunk(wchar_t**) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char**) override { return IO_ERROR; }
    void RecordBackpatch(int, void**) override {}
    void RegisterPostLoadCallback(PostLoadCallback* callback) override { callbacks.push_back(callback); }
    INode* RootNode() override { return nullptr; }
    ULONG FileSaveVersion() override { return 0; }
    const wchar_t* GetDir(int) override { return L""; }

    std::vector<PostLoadCallback*> callbacks;

private:
    std::vector<std::pair<USHORT, std::string>> chunks_;
    size_t next_ = 0, current_ = 0, read_ = 0;
};

// The four bytes as they lie in memory, so in the byte order of the machine: 6 is 06 00 00 00 on a
// little-endian one.
std::string Int32Bytes(int32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Points the user's documents folder into the fixture's folder for the length of a test, so that
// what is kept under the documents does not land in the real ones.
class SimulatorSaveTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        const char* old = std::getenv("XDG_DOCUMENTS_DIR");
        // A variable that is unset differs from one that is empty, so the old state is kept as an
        // optional and TearDown either sets or unsets it. The text is copied because setenv may
        // invalidate the pointer that getenv gave.
        oldDocuments_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DOCUMENTS_DIR", (folder / "docs").c_str(), 1);
    }
    void TearDown() override
    {
        if (oldDocuments_)
            setenv("XDG_DOCUMENTS_DIR", oldDocuments_->c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
        SimulatorFixture::TearDown();
    }

    // A simulator whose cache is the implicit one, with frames 0 to 2 in it.
    CSimulator* SimulatorWithFrames(const wchar_t* name)
    {
        CSimulator* simulator = NewSimulator(name);
        simulator->SimPB()->SetValue(simpb::simoutput, 0, std::wstring(L"$(implicit)"));
        // Asked only after the output is set to the implicit path, since the prefix depends on
        // that setting. A frame file is the prefix with its number, such as prefix_0.ylk.
        std::string prefix = Prefix(*simulator);
        fs::create_directories(fs::path(prefix).parent_path());
        for (int frame = 0; frame < 3; ++frame)
            std::ofstream(prefix + "_" + std::to_string(frame) + ".ylk") << "frame " << frame;
        return simulator;
    }
    // Works out the prefix anew at each call, so the answer follows the scene to its new path. A
    // test that wants to look at the old place has to keep the string from before the save.
    static std::string Prefix(CSimulator& simulator) { return simulator.GetNodeExtender().GetCachePath(false, false); }
    // Counts the files of frames 0 to 2, the ones SimulatorWithFrames writes: 3 is a full set and
    // 0 an empty place. It looks at their existence, not their contents.
    static int Frames(const std::string& prefix)
    {
        int count = 0;
        for (int frame = 0; frame < 3; ++frame)
            count += fs::exists(prefix + "_" + std::to_string(frame) + ".ylk") ? 1 : 0;
        return count;
    }
    bool Save(const fs::path& path) { return core().SaveToFile(path.string()); }

private:
    std::optional<std::string> oldDocuments_;
};

TEST_F(SimulatorSaveTest, SavingWritesTheFormatVersionAndTheRevision)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    RecordingSave save;
    EXPECT_EQ(simulator->Save(&save), IO_OK);
    // Chunk 1 holds the format version and chunk 2 the revision, each as a bare 32-bit integer.
    EXPECT_EQ(save.chunks[1], Int32Bytes(6));
    EXPECT_EQ(save.chunks[2], Int32Bytes(24510));
    // Saving also brings the simulator in memory to the version it wrote; a new one starts at 0.
    EXPECT_EQ(simulator->formatVersion, 6);
}

TEST_F(SimulatorSaveTest, LoadingTakesWhatTheChunksHoldAndSkipsTheRest)
{
    struct Case {
        std::vector<std::pair<USHORT, std::string>> chunks;
        int32_t version;
        int32_t revision;
    };
    const Case cases[] = {
        {{{1, Int32Bytes(6)}, {2, Int32Bytes(24000)}}, 6, 24000},
        {{{2, Int32Bytes(23000)}}, 0, 23000},                      // no chunk 1: version 0
        {{{7, "xyz"}, {1, Int32Bytes(3)}}, 3, 24510},              // unknown chunks skipped
        {{{1, std::string("\x01\x02", 2)}}, 0, 24510},             // a chunk cut short changes nothing
        {{}, 0, 24510},
    };
    for (const Case& c : cases) {
        CSimulator* simulator = NewSimulator(L"Sim01");
        // None of the cases expects 99, so a Load that left the old version in place would show.
        // The revision is not touched here, which is why the cases without chunk 2 expect the
        // 24510 of a new simulator.
        simulator->formatVersion = 99;
        ListLoad load(c.chunks);
        EXPECT_EQ(simulator->Load(&load), IO_OK);
        EXPECT_EQ(simulator->formatVersion, c.version);
        EXPECT_EQ(simulator->revision, c.revision);
        EXPECT_EQ(load.callbacks.size(), 1u);
        // Empties the scene so that the next case can make its own Sim01. The simulator of this
        // round must not be used after this.
        core().ResetScene();
    }
}

TEST_F(SimulatorSaveTest, TheFirstSaveMovesTheImplicitFramesWithoutAsking)
{
    CSimulator* simulator = SimulatorWithFrames(L"Sim01");
    std::string before = Prefix(*simulator);
    ASSERT_TRUE(Save(folder / "first.scene")) << core().LastFileError();
    std::string after = Prefix(*simulator);
    // Stops here if the prefix did not change, because the two counts below would then look at the
    // same files and could not show a move.
    ASSERT_NE(before, after);
    EXPECT_EQ(Frames(after), 3);
    EXPECT_EQ(Frames(before), 0);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    EXPECT_EQ(simulator->scenePath, (folder / "first.scene").string());
}

TEST_F(SimulatorSaveTest, ASaveUnderANewPathAsksOnceForEverySimulatorSavedThere)
{
    CSimulator* first = SimulatorWithFrames(L"Sim01");
    CSimulator* second = SimulatorWithFrames(L"Sim02");
    // This first save moves the frames without a question, so no answer is queued for it. It only
    // gives the scene a path that the next save can differ from.
    ASSERT_TRUE(Save(folder / "a.scene"));
    std::string oldFirst = Prefix(*first), oldSecond = Prefix(*second);
    // One answer for two simulators: if the second asked for itself, the record below would hold
    // two boxes.
    MessageBoxes::QueueAnswer(IDYES);
    ASSERT_TRUE(Save(folder / "b.scene"));
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "There are Kindral cache files stored in the implicit path.\nWould you like to copy them?");
    EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(Frames(Prefix(*first)), 3);
    EXPECT_EQ(Frames(Prefix(*second)), 3);
    EXPECT_EQ(Frames(oldFirst), 3) << "copied, not moved";
    EXPECT_EQ(Frames(oldSecond), 3);
    ASSERT_TRUE(Save(folder / "b.scene"));
    EXPECT_TRUE(MessageBoxes::TakeShown().empty()) << "the same path again asks nothing";
}

TEST_F(SimulatorSaveTest, AnswerNoOrAQuietSaveCopiesNothing)
{
    CSimulator* simulator = SimulatorWithFrames(L"Sim01");
    ASSERT_TRUE(Save(folder / "a.scene"));
    MessageBoxes::QueueAnswer(IDNO);
    ASSERT_TRUE(Save(folder / "no.scene"));
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 1u);
    // The prefix is asked for after the save and so names the place that belongs to the new path;
    // 0 means that nothing arrived there.
    EXPECT_EQ(Frames(Prefix(*simulator)), 0);
    core().SetQuietMode(1);
    ASSERT_TRUE(Save(folder / "quiet.scene"));
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    EXPECT_EQ(Frames(Prefix(*simulator)), 0);
}

TEST_F(SimulatorSaveTest, ASaveThroughAnotherPathToTheSameFolderKeepsEveryFrame)
{
    fs::create_directories(folder / "real");
    // Makes one folder reachable under two names. A comparison of the paths as text would take
    // source and target for different places, and copying the frames onto themselves could destroy
    // them.
    fs::create_directory_symlink(folder / "real", folder / "link");
    CSimulator* simulator = SimulatorWithFrames(L"Sim01");
    ASSERT_TRUE(Save(folder / "real" / "x.scene"));
    std::string real = Prefix(*simulator);
    ASSERT_EQ(Frames(real), 3);
    // The answer is yes, so that the copy is wanted and the frames are really put at risk.
    MessageBoxes::QueueAnswer(IDYES);
    ASSERT_TRUE(Save(folder / "link" / "x.scene"));
    EXPECT_EQ(Frames(real), 3);
    EXPECT_EQ(Frames(Prefix(*simulator)), 3);
}

TEST_F(SimulatorSaveTest, ATransferThatFailsLosesNoFrameAndTheSaveSucceeds)
{
    CSimulator* simulator = SimulatorWithFrames(L"Sim01");
    std::string before = Prefix(*simulator);
    // A file where the new frames folder would go.
    std::ofstream(folder / "blocked.scene_Kindral2_frames") << "in the way";
    // Blocks the folder's name without the scene's extension as well, so the folder cannot be made
    // whichever of the two forms the prefix takes.
    std::ofstream(folder / "blocked_Kindral2_frames") << "in the way";
    ASSERT_TRUE(Save(folder / "blocked.scene")) << core().LastFileError();
    // Three in the sum and three at the old prefix together mean that none is at the new one: the
    // failed transfer left no partial set behind.
    EXPECT_EQ(Frames(before) + Frames(Prefix(*simulator)), 3);
    EXPECT_EQ(Frames(before), 3);
}

}  // namespace
