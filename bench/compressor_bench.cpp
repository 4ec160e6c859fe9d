// Throughput of the grid-channel compressor on a smoke-like 128^3 field, at
// the fill's settings (one difference pass), by zone count and quality (14 is
// the simulator's default storage quality), beside zlib level 6 over the same
// raw floats. bytes_per_second counts the raw floats; "ratio" is raw size /
// stream size, "bytes_per_cell" stream size / cells and "load" the
// machine's load average. bench/ab_runs.sh compares two builds on 1 and 8
// zones, pinned and unpinned. BM_DecompressFrame decodes a frame's six
// channels one by one and all at once.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/LoadAverage.h"
#include "foundation/cache/SGCompressor.h"

namespace {

const IntPoint kSize(128, 128, 128);
constexpr int64_t kCells = 128 * 128 * 128;

class ZonedCompressor : public SGCompressor<3> {
public:
    explicit ZonedCompressor(int zones) : zones(zones) {}
    int NumThreads() override { return zones; }

private:
    int zones;
};

// A smoke-like field: a few soft Gaussian blobs over a quiet background,
// with a little noise where there is smoke.
const std::vector<float>& SmokeField()
{
    static const std::vector<float> field = [] {
        struct Blob {
            float x, y, z, radius, density;
        };
        const Blob blobs[] = {{40, 50, 30, 14, 1.0f}, {80, 70, 60, 20, 0.7f}, {64, 64, 100, 25, 0.4f}};
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
        std::vector<float> f;
        f.reserve(size_t(kCells));
        for (int z = 0; z < kSize.z; ++z)
            for (int y = 0; y < kSize.y; ++y)
                for (int x = 0; x < kSize.x; ++x) {
                    float smoke = 0;
                    for (const Blob& b : blobs) {
                        float d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z);
                        smoke += b.density * std::exp(-d2 / (2 * b.radius * b.radius));
                    }
                    f.push_back(smoke > 0.01f ? smoke * (1 + noise(random)) : 0.0f);
                }
        return f;
    }();
    return field;
}

void SetCounters(benchmark::State& state, int streamBytes)
{
    state.SetBytesProcessed(state.iterations() * kCells * int64_t(sizeof(float)));
    state.counters["ratio"] = double(kCells * sizeof(float)) / double(streamBytes);
    state.counters["bytes_per_cell"] = double(streamBytes) / double(kCells);
    state.counters["load"] = LoadAverage();
}

// Args: zones, quality.
void BM_Compress(benchmark::State& state)
{
    ZonedCompressor compressor(int(state.range(0)));
    int quality = int(state.range(1));
    const std::vector<float>& field = SmokeField();
    for (auto _ : state) {
        if (!compressor.Compress(field.data(), kSize, quality, 0, 1))
            state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(compressor.Bytes());
    }
    SetCounters(state, compressor.ByteCount());
}

void BM_Decompress(benchmark::State& state)
{
    ZonedCompressor compressor(int(state.range(0)));
    const std::vector<float>& field = SmokeField();
    if (!compressor.Compress(field.data(), kSize, int(state.range(1)), 0, 1)) {
        state.SkipWithError("compression failed");
        return;
    }
    std::vector<char> stream(compressor.Bytes(), compressor.Bytes() + compressor.ByteCount());
    std::vector<float> out(static_cast<size_t>(kCells));
    SGCompressor<3> decoder;
    for (auto _ : state) {
        if (!decoder.Decompress(stream.data(), stream.size(), out.data(), kCells))
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, int(stream.size()));
}

// A frame of six channels (the smoke field, shifted and scaled for each)
// decoded as a frame's set-up does: one channel after another (at_once 0),
// or all channels' zones at once (1). bytes_per_second counts all six.
// Args: zones, at_once.
void BM_DecompressFrame(benchmark::State& state)
{
    constexpr int kChannels = 6;
    const std::vector<float>& field = SmokeField();
    ZonedCompressor compressor(int(state.range(0)));
    std::vector<std::vector<char>> streams;
    std::vector<float> channel(field.size());
    for (int c = 0; c < kChannels; ++c) {
        for (size_t i = 0; i < field.size(); ++i)
            channel[i] = field[i] * float(1 + c) + 300.0f * float(c % 2);
        if (!compressor.Compress(channel.data(), kSize, 14, 0, 1)) {
            state.SkipWithError("compression failed");
            return;
        }
        streams.emplace_back(compressor.Bytes(), compressor.Bytes() + compressor.ByteCount());
    }
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(size_t(kCells)));
    SGCompressor<3>::Stream all[kChannels];
    SGCompressor<3> decoder;
    const bool atOnce = state.range(1) != 0;
    for (auto _ : state) {
        bool ok = true;
        for (int c = 0; c < kChannels; ++c) {
            all[c] = {streams[size_t(c)].data(), streams[size_t(c)].size(), out[size_t(c)].data(), kCells, false};
            if (!atOnce)
                ok = decoder.Decompress(all[c].stream, all[c].bytes, all[c].out, kCells) && ok;
        }
        if (atOnce) {
            decoder.DecompressAll(all, kChannels);
            for (const auto& stream : all)
                ok = ok && stream.ok;
        }
        if (!ok)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChannels * kCells * int64_t(sizeof(float)));
    state.counters["load"] = LoadAverage();
}

void Configurations(benchmark::internal::Benchmark* b)
{
    for (int zones : {1, 3, 8})
        for (int quality : {8, 14, 16})
            b->Args({zones, quality});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// For reference: zlib level 6 over the raw floats, on one core.
void BM_ZlibCompress(benchmark::State& state)
{
    const std::vector<float>& field = SmokeField();
    uLong rawBytes = uLong(field.size() * sizeof(float));
    std::vector<Bytef> stream(compressBound(rawBytes));
    uLongf streamBytes = 0;
    for (auto _ : state) {
        streamBytes = uLongf(stream.size());
        if (compress2(stream.data(), &streamBytes, reinterpret_cast<const Bytef*>(field.data()), rawBytes, 6) != Z_OK)
            state.SkipWithError("zlib failed");
    }
    SetCounters(state, int(streamBytes));
}

void BM_ZlibDecompress(benchmark::State& state)
{
    const std::vector<float>& field = SmokeField();
    uLong rawBytes = uLong(field.size() * sizeof(float));
    std::vector<Bytef> stream(compressBound(rawBytes));
    uLongf streamBytes = uLongf(stream.size());
    compress2(stream.data(), &streamBytes, reinterpret_cast<const Bytef*>(field.data()), rawBytes, 6);
    std::vector<float> out(field.size());
    for (auto _ : state) {
        uLongf outBytes = rawBytes;
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outBytes, stream.data(), streamBytes) != Z_OK)
            state.SkipWithError("zlib failed");
    }
    SetCounters(state, int(streamBytes));
}

BENCHMARK(BM_Compress)->Apply(Configurations);
BENCHMARK(BM_Decompress)->Apply(Configurations);
BENCHMARK(BM_DecompressFrame)
    ->ArgNames({"zones", "at_once"})
    ->ArgsProduct({{1, 3, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
