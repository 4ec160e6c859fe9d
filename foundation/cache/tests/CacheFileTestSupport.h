#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SGCompressor.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/FrameChannels.h"
#include "foundation/tests/FreshFolder.h"

namespace ylktest {

using Bytes = std::vector<uint8_t>;

// Little-endian fields appended in order, as a cache file lays them out.
class ByteWriter {
public:
    template <typename T>
    ByteWriter& Put(const T& value)
    {
        return Raw(&value, sizeof value);
    }

    ByteWriter& Raw(const void* data, size_t n)
    {
        auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }

    ByteWriter& Text(const std::string& text) { return Raw(text.data(), text.size()); }

    Bytes bytes;
};

// A compressor whose streams have two zones whenever the grid has two slices.
class TwoZoneCompressor : public SGCompressor<3> {
public:
    int NumThreads() override { return 2; }
};

// One compressed channel; quality 20 stores the floats exactly.
inline Bytes Compressed(const std::vector<float>& values, const IntPoint& size, int quality = 20)
{
    TwoZoneCompressor compressor;
    EXPECT_TRUE(compressor.Compress(values.data(), size, quality, 0.0f, 1));
    auto* p = reinterpret_cast<const uint8_t*>(compressor.Bytes());
    return Bytes(p, p + compressor.ByteCount());
}

// Appends a channel record: id, n = m / 4 + 1, the stream and zero filler.
inline void AppendRecord(std::vector<int32_t>& blob, int id, const Bytes& stream)
{
    int32_t n = int32_t(stream.size() / 4 + 1);
    blob.push_back(id);
    blob.push_back(n);
    size_t at = blob.size();
    blob.resize(at + size_t(n), 0);
    std::memcpy(blob.data() + at, stream.data(), stream.size());
}

inline void SetBlob(IFluidCore::VisualData& frame, const std::vector<int32_t>& words)
{
    frame.blob.SetCount(int(words.size()), nullptr, true);
    if (!words.empty())
        std::memcpy(frame.blob.Data(), words.data(), words.size() * 4);
}

// The grid channels compressed into the frame's blob over its grid, in the
// list's order; returns their channel mask.
inline int32_t StoreGridChannels(IFluidCore::VisualData& frame, const ChannelList& channels)
{
    std::vector<int32_t> blob;
    int32_t bits = 0;
    for (const auto& [channel, values] : channels) {
        AppendRecord(blob, channel, Compressed(values, frame.gridSize));
        bits |= int32_t(GridChannel::Bit(channel));
    }
    SetBlob(frame, blob);
    return bits;
}

// Cell values that differ everywhere, so any misplaced cell shows.
inline std::vector<float> Ramp(const IntPoint& size, float scale, float offset)
{
    std::vector<float> values(size_t(size.x) * size.y * size.z);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = offset + scale * float(i % 7) + 0.25f * float(i);
    return values;
}

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One particle group record of tag 7.
struct GroupParts {
    std::string name = "Foam";
    int32_t count = 0;
    std::vector<std::pair<int, int32_t>> offsets;  // channel, pool index; the rest -1
    int32_t type = 0x10000;
    Bytes ids;  // the coded id stream; empty: no sub-tag 2
    int64_t nextId = 0;
};

inline Bytes GroupRecord(const GroupParts& group)
{
    ByteWriter w;
    w.Put(int32_t(group.name.size())).Text(group.name).Put(group.count);
    int32_t offsets[32];
    std::fill(std::begin(offsets), std::end(offsets), -1);
    for (auto [channel, index] : group.offsets)
        offsets[channel] = index;
    w.Put(offsets).Put(int32_t(1)).Put(group.type);
    if (!group.ids.empty())
        w.Put(int32_t(2)).Put(int32_t(group.ids.size())).Raw(group.ids.data(), group.ids.size());
    w.Put(int32_t(3)).Put(group.nextId).Put(int32_t(0));
    return w.bytes;
}

// The payload of tag 7.
inline Bytes ParticleSection(const std::vector<float>& pool, const std::vector<GroupParts>& groups)
{
    ByteWriter w;
    w.Put(int32_t(pool.size())).Raw(pool.data(), pool.size() * 4).Put(int32_t(groups.size()));
    for (const GroupParts& group : groups) {
        Bytes record = GroupRecord(group);
        w.Raw(record.data(), record.size());
    }
    return w.bytes;
}

// The coded stream of increasing ids.
inline Bytes CodedIds(const std::vector<int64_t>& ids)
{
    IFluidCore::VisualData::PGroup group;
    EXPECT_TRUE(group.EncodeIds(ids.data(), int(ids.size())));
    auto* p = reinterpret_cast<const uint8_t*>(group.codedIds.Data());
    return Bytes(p, p + group.codedIds.Count());
}

// Every field of a file as the writer lays it out; the block agrees with
// tags 9 to 11, as a written file's does.
struct FileParts {
    FileParts()
    {
        block.speed = 1234.5f;
        block.time = 1.25;
        block.nextFrameTime = 1.5;
        for (int i = 0; i < SolverState::kPhaseCount; ++i) {
            block.phaseTotal[i] = 0.5 * i;
            block.phaseLast[i] = 0.01 * i;
        }
        block.stepsPerFrame = 12.0f;
        block.cycle = 77;
        block.lastTransformTime = 0.75;
        for (int i = 0; i < 36; ++i)
            motion[i] = 0.125f * float(i + 1);
    }

    int32_t mask = int32_t(0x80000074u);
    float transform[12] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 2, 3, 4};
    int32_t size[3] = {4, 3, 2};
    std::vector<int32_t> blob;
    int32_t time = 4800;
    float duration = 0.04f;
    Bytes particles;  // the payload of tag 7; empty: no tag 7
    float step = 0.002f;
    float motion[36];
    SolverState block{};
};

inline Bytes CanonicalFile(const FileParts& f)
{
    ByteWriter w;
    w.Text("YELK");
    w.Put(int32_t(1)).Put(f.mask);
    w.Put(int32_t(2)).Put(f.transform);
    w.Put(int32_t(3)).Put(f.size).Put(int32_t(f.blob.size())).Raw(f.blob.data(), f.blob.size() * 4);
    w.Put(int32_t(4)).Put(f.time);
    w.Put(int32_t(5)).Put(f.duration);
    if (!f.particles.empty())
        w.Put(int32_t(7)).Raw(f.particles.data(), f.particles.size());
    w.Put(int32_t(9)).Put(f.block.cycle).Put(f.step);
    w.Put(int32_t(10)).Put(f.block.time).Put(f.block.nextFrameTime);
    w.Put(int32_t(11)).Put(f.motion).Put(f.block.lastTransformTime);
    w.Put(int32_t(12)).Put(int32_t(392)).Put(f.block);
    w.Put(int32_t(0));
    return w.bytes;
}

// Runs write in a child process that may write only limit bytes to any
// file: the write that passes the limit ends the child by SIGXFSZ, as a kill
// in the middle of it would, leaving exactly limit bytes where it wrote.
// True when the child was ended so, false when it ran to its end.
inline bool EndedAfterBytes(rlim_t limit, const std::function<void()>& write)
{
    const pid_t child = fork();
    if (child == 0) {
        SetLogFilePath("");  // the log must not take the limit
        const rlimit small{limit, limit};
        std::signal(SIGXFSZ, SIG_DFL);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(2);
        write();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGXFSZ : WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status;
    return WIFSIGNALED(status);
}

// A fresh folder per test, with the log file inside it.
class CacheFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> serial{0};
        dir = testsupport::FreshFolder("ylk_test_" + std::to_string(serial++));
        logPath = Path("kindral.log");
        SetLogFilePath(logPath);
    }

    void TearDown() override
    {
        SetLogFilePath("");
        std::filesystem::remove_all(dir);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The log written since the last ForgetLog. The log keeps its file
    // open, so it is never removed while the test runs.
    std::string Log() const { return ReadFileText(logPath).substr(logMark); }
    void ForgetLog() { logMark = ReadFileText(logPath).size(); }

    // Writes bytes to a file of the folder and loads it into frame.
    bool LoadBytes(IFluidCore::VisualData& frame, const Bytes& bytes, const std::string& name = "frame_1.ylk")
    {
        WriteFileBytes(Path(name), bytes);
        return frame.Load(Path(name).c_str(), true);
    }

    std::filesystem::path dir;
    std::string logPath;
    size_t logMark = 0;
};

}  // namespace ylktest
