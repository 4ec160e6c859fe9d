/*
 * Supplies the PRT tests with both ends of a file. TableGroup stands in for a particle group that
 * the writer reads, and CraftFile builds file bytes directly, so that a test can store fields that
 * contradict each other. The reference functions run a Python script as a separate process:
 * WriteReference has it write a file from JSON, and RunReference parses the lines it prints into a
 * ReferenceRead. Tests then compare those values with what they put in.
 */
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cache/IKindralisPrtGroup.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/CommandTestSupport.h"

namespace prttest {

using ylktest::Bytes;

// A group of fixed values per channel; a listed (particle, channel) fails
// and, as the frame's groups do, then writes nothing.
class TableGroup final : public IKindralisPrtGroup {
public:
    // The count is not checked against the vectors given to Set; each must hold at least count
    // particles, since GetChannelValue copies without a range check.
    explicit TableGroup(int count) : count(count) {}

    // count x GetChannelSize(channel) bytes, particle after particle.
    template <typename T>
    void Set(int channel, const std::vector<T>& perParticle)
    {
        // The lookup creates the entry even for an empty vector, so a group of no particles still
        // reports the channel through HasChannel.
        Bytes& bytes = values[channel];
        bytes.resize(perParticle.size() * sizeof(T));
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (!bytes.empty())
            std::memcpy(bytes.data(), perParticle.data(), bytes.size());
    }
    void Fail(int particle, int channel) { failing.insert({particle, channel}); }

    const char* GetName() const override { return "Table"; }
    int GetCount() const override { return count; }
    int GetChannelValue(int particle, int channel, void* out) override
    {
        auto found = values.find(channel);
        // Returning before the copy leaves out untouched, so a caller that reuses its buffer would
        // still find the previous particle there.
        if (found == values.end() || failing.count({particle, channel}) != 0)
            return 0;
        const size_t size = size_t(GetChannelSize(channel));
        std::memcpy(out, found->second.data() + size_t(particle) * size, size);
        return 1;
    }
    bool HasChannel(int channel) const override { return values.count(channel) != 0; }
    // Width counts 4-byte units: a position of three floats takes 12 bytes, a 64-bit id 8.
    int GetChannelSize(int channel) const override { return ParticleChannel::Width(channel) * 4; }
    int FindIndex(int64_t) override { return -1; }

private:
    int count;
    std::map<int, Bytes> values;
    std::set<std::pair<int, int>> failing;
};

// One channel definition as a file stores it.
struct Definition {
    std::string name;  // padded to 32 bytes with zeros; 32 characters leave no zero
    // The offset counts bytes from the start of a particle's record; arity is the number of values
    // of that type.
    int32_t type, arity, offset;
};

// A PRT file from its parts, with a zlib body of the records at level.
inline Bytes CraftFile(int64_t count, const std::vector<Definition>& definitions, const Bytes& records,
                       int32_t headerLength = 56, int32_t version = 1, int32_t definitionLength = 44, int level = 9)
{
    // The arguments go in as given, without a check against each other, which is how tests get
    // negative counts or offsets outside the record.
    ylktest::ByteWriter w;
    const uint8_t magic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string signature = "Extensible Particle Format";
    signature.resize(32, '\0');
    w.Raw(magic, 8).Put(headerLength).Text(signature).Put(version).Put(count);
    // The fixed fields take 8 + 4 + 32 + 4 + 8 = 56 bytes. A length of 60 adds four zero bytes; 55
    // or -1 adds none and only the stored field differs.
    w.Text(std::string(size_t(std::max(headerLength - 56, 0)), '\0'));
    w.Put(int32_t(4)).Put(int32_t(definitions.size())).Put(definitionLength);
    for (const Definition& definition : definitions) {
        std::string name = definition.name;
        name.resize(32, '\0');
        w.Text(name).Put(definition.type).Put(definition.arity).Put(definition.offset);
        // A definition takes 32 + 3 x 4 = 44 bytes. A length of 52 adds eight zeros after each;
        // with 43 the full 44 bytes are still written.
        w.Text(std::string(size_t(std::max(definitionLength - 44, 0)), '\0'));
    }
    // compressBound gives the worst case, so compress2 cannot run out of room at any level. It
    // then lowers size to the bytes produced, and only those are appended.
    Bytes body(compressBound(uLong(records.size())));
    uLongf size = uLongf(body.size());
    EXPECT_EQ(compress2(body.data(), &size, records.data(), uLong(records.size()), level), Z_OK);
    w.Raw(body.data(), size);
    return w.bytes;
}

// What the reference reader printed for a file.
struct ReferenceRead {
    int exitCode = -1;
    std::string text;  // its stdout and stderr
    // This and record stay -1 when the script printed no such line.
    int64_t count = -1;
    int64_t record = -1;
    struct Channel {
        std::string name;
        int type, arity, offset;
    };
    std::vector<Channel> channels;
    // (particle, channel name) -> values as printed; a repeated name keeps
    // the first.
    std::map<std::pair<int64_t, std::string>, std::vector<std::string>> values;

    // A missing particle or name gives an empty list, so a comparison with expected values fails
    // instead of reading out of range.
    std::vector<double> Floats(int64_t particle, const std::string& name) const
    {
        std::vector<double> numbers;
        if (auto found = values.find({particle, name}); found != values.end())
            for (const std::string& value : found->second)
                numbers.push_back(std::strtod(value.c_str(), nullptr));
        return numbers;
    }
    std::vector<uint64_t> Unsigned(int64_t particle, const std::string& name) const
    {
        // Parsed as integers because a double holds whole numbers exactly only up to 2^53, and ids
        // use all 64 bits.
        std::vector<uint64_t> numbers;
        if (auto found = values.find({particle, name}); found != values.end())
            for (const std::string& value : found->second)
                numbers.push_back(std::strtoull(value.c_str(), nullptr, 10));
        return numbers;
    }
};

inline std::string ReferenceScript()
{
    // Without the variable the script is looked for below the current directory.
    const char* source = std::getenv("KINDRALIS_SOURCE_DIR");
    return std::string(source ? source : ".") + "/foundation/prt/tests/prt_reference.py";
}

// Runs the reader written from the published format alone.
inline ReferenceRead RunReference(const std::string& path)
{
    ReferenceRead read;
    // Standard error is merged into the output, so a failing test can show the script's message.
    commandtest::CommandRun run = commandtest::RunCommand("python3 " + ReferenceScript() + " read '" + path + "' 2>&1");
    read.exitCode = run.exitCode;
    read.text = run.out;
    std::istringstream lines(run.out);
    std::string line;
    // The first word of a line selects its meaning. Other lines, such as error messages, are
    // skipped here but remain in text.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "count")
            fields >> read.count;
        else if (kind == "record")
            fields >> read.record;
        else if (kind == "channel") {
            ReferenceRead::Channel channel;
            fields >> channel.name >> channel.type >> channel.arity >> channel.offset;
            read.channels.push_back(channel);
        } else if (kind == "value") {
            int64_t particle;
            std::string name, number;
            fields >> particle >> name;
            std::vector<std::string> values;
            // The values stay text until the caller chooses Floats or Unsigned, since the line
            // does not say which type they have.
            while (fields >> number)
                values.push_back(number);
            read.values.emplace(std::make_pair(particle, name), values);
        }
    }
    return read;
}

// Writes a file through the reference writer from a JSON description.
inline bool WriteReference(const std::string& path, const std::string& layoutPath, const std::string& layout)
{
    // The script takes the description from a file, so it has to be on disk before the command
    // runs.
    ylktest::WriteFileBytes(layoutPath, Bytes(layout.begin(), layout.end()));
    commandtest::CommandRun run =
        commandtest::RunCommand("python3 " + ReferenceScript() + " write '" + path + "' '" + layoutPath + "' 2>&1");
    // The expectation records the script's output; the returned flag lets the caller stop before
    // it reads a file that was not made.
    EXPECT_EQ(run.exitCode, 0) << run.out;
    return run.exitCode == 0;
}

}  // namespace prttest
