// PRT files of 10^6 particles with position, velocity, size, age and id:
// WritePRT and ReadPRT in MB/s of particle data (40 bytes a particle), and
// beside them the zlib work alone (Compress of the same block, and inflate
// of the same body), whose ratio to the whole is zlib's share of the time.
// Run with --benchmark_enable_random_interleaving=true to interleave.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/cache/IKindralisPrtGroup.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/prt/PRTLoader.h"
#include "foundation/prt/PrtCompress.h"
#include "foundation/prt/WritePRT.h"

namespace {

// Four benchmarks share one set of synthetic particles, built on first use and offered through the
// particle group interface. The write benchmark hands that group to the writer, and the read
// benchmark loads a file written before its timing starts. The two zlib benchmarks leave the file
// out and work on the same values packed into a block in memory. Rates are counted over the
// uncompressed particle data, so the four figures compare directly.
constexpr int kParticles = 1000000;
// Position 12, velocity 12, size 4, age 4 and id 8 bytes. The offsets in Records() depend on this
// sum.
constexpr int64_t kRecordBytes = 40;

// Splash-like particles: scattered positions in a 200-cell box, small
// velocities, sizes and ages, increasing ids.
class BenchGroup final : public IKindralisPrtGroup {
public:
    BenchGroup() : floats(size_t(kParticles) * 8)
    {
        // The fixed seed gives the same particles in every run. The shift keeps the upper 24 bits,
        // which a float holds exactly, so the division by 2^24 yields values from 0 up to, but not
        // including, 1.
        uint32_t state = 1;
        auto next = [&state] { return float((state = state * 1103515245u + 12345u) >> 8) / 16777216.0f; };
        for (float& v : floats)
            v = next();
        // Floats 0 to 2 hold the position, 3 to 5 the velocity, 6 the size and 7 the age. The size
        // keeps its random value; the age cycles every 240 particles, so particle 250 gets 10 /
        // 24, about 0.417.
        for (int i = 0; i < kParticles; ++i) {
            float* p = &floats[size_t(i) * 8];
            p[0] *= 200, p[1] *= 200, p[2] *= 200;
            p[3] -= 0.5f, p[4] -= 0.5f, p[5] -= 0.5f;
            p[7] = float(i % 240) / 24.0f;
        }
    }

    const char* GetName() const override { return "Splashes"; }
    int GetCount() const override { return kParticles; }
    int GetChannelValue(int particle, int channel, void* out) override
    {
        const float* p = &floats[size_t(particle) * 8];
        switch (channel) {
        case ParticleChannel::kPosition:
            std::memcpy(out, p, 12);
            return 1;
        case ParticleChannel::kVelocity:
            std::memcpy(out, p + 3, 12);
            return 1;
        case ParticleChannel::kSize:
        case ParticleChannel::kAge:
            // Size is channel 2 and age channel 3, so 4 + channel lands on floats 6 and 7. Other
            // channel numbers would break this.
            std::memcpy(out, p + 4 + channel, 4);
            return 1;
        case ParticleChannel::kId: {
            const int64_t id = 1000 + int64_t(particle);
            std::memcpy(out, &id, 8);
            return 1;
        }
        default:
            return 0;
        }
    }
    bool HasChannel(int channel) const override { return PrtIO::IsWritableChannel(channel); }
    int GetChannelSize(int channel) const override { return ParticleChannel::Width(channel) * 4; }
    int FindIndex(int64_t) override { return -1; }

private:
    std::vector<float> floats;
};

BenchGroup& Group()
{
    static BenchGroup group;
    return group;
}

iArray<int> AllChannels()
{
    iArray<int> ids;
    for (int id : {0, 1, 2, 3, 10})
        ids.Append(id);
    return ids;
}

// The file written and read, removed at exit.
struct BenchFile {
    ~BenchFile() { std::remove(path.c_str()); }
    // The process id keeps runs at the same time from sharing a file.
    const std::string path = "/tmp/prt_bench_" + std::to_string(getpid()) + ".prt";
} benchFile;

const std::string& FilePath()
{
    return benchFile.path;
}

// The file every read reads, written once.
const std::string& WrittenFile()
{
    // The initialiser runs once, so a failed write is not tried again; later calls repeat the
    // message and still return the path.
    static const bool written = [] {
        int flags[ParticleChannel::kGroupSlots] = {};
        return PrtIO::WritePRT(FilePath().c_str(), &Group(), AllChannels(), GlimraUtils::Transform(1), flags) == 1;
    }();
    if (!written)
        std::fprintf(stderr, "prt_bench: cannot write %s\n", FilePath().c_str());
    return FilePath();
}

// The records as the writer lays them out, for the zlib work alone.
const std::vector<unsigned char>& Records()
{
    static const std::vector<unsigned char> records = [] {
        std::vector<unsigned char> block(size_t(kParticles) * kRecordBytes);
        for (int i = 0; i < kParticles; ++i) {
            // Offsets 0, 12, 24, 28 and 32 follow the channel order of AllChannels(); change both
            // together.
            unsigned char* r = &block[size_t(i) * kRecordBytes];
            Group().GetChannelValue(i, 0, r);
            Group().GetChannelValue(i, 1, r + 12);
            Group().GetChannelValue(i, 2, r + 24);
            Group().GetChannelValue(i, 3, r + 28);
            Group().GetChannelValue(i, 10, r + 32);
        }
        return block;
    }();
    return records;
}

void SetParticleBytes(benchmark::State& state)
{
    // One iteration counts as 40 MB, so 100 ms per iteration reads as 400 MB/s. The cast comes
    // first to keep the product in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * kParticles * kRecordBytes);
}

void BM_WritePRT(benchmark::State& state)
{
    // Builds the particles here, so the first timed write does not pay for them.
    Group();
    const iArray<int> ids = AllChannels();
    int flags[ParticleChannel::kGroupSlots] = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(PrtIO::WritePRT(FilePath().c_str(), &Group(), ids, GlimraUtils::Transform(1), flags));
    SetParticleBytes(state);
}

void BM_WritePRT_CompressAlone(benchmark::State& state)
{
    const std::vector<unsigned char>& records = Records();
    std::vector<unsigned char> body;
    for (auto _ : state)
        benchmark::DoNotOptimize(PrtIO::Compress(records.data(), records.size(), body));
    state.counters["ratio"] = double(records.size()) / double(body.size());
    SetParticleBytes(state);
}

void BM_ReadPRT(benchmark::State& state)
{
    const std::string& path = WrittenFile();
    // Widening char by char is enough because the path is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    PRTLoader loader;
    for (auto _ : state)
        benchmark::DoNotOptimize(loader.Load(wide.c_str()));
    SetParticleBytes(state);
}

void BM_ReadPRT_InflateAlone(benchmark::State& state)
{
    const std::vector<unsigned char>& records = Records();
    std::vector<unsigned char> body;
    PrtIO::Compress(records.data(), records.size(), body);
    std::vector<unsigned char> out(records.size());
    for (auto _ : state) {
        // uncompress takes the capacity here and overwrites it with the length it produced, so it
        // is set anew for each call.
        uLongf size = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &size, body.data(), uLong(body.size())));
    }
    SetParticleBytes(state);
}

BENCHMARK(BM_WritePRT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePRT_CompressAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPRT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPRT_InflateAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
