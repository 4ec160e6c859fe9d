// The setup program's payload: opening a 40 MB solid archive of 8 stripes
// (time, and the heap it needs at its peak), MD5 over memory, and packing
// the build's own payload as the setup target does.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>

#include "bench/LoadAverage.h"
#include "installer/engine/Installer.h"
#include "installer/engine/Md5.h"
#include "tools/installer_pack/Manifest.h"
#include "tools/installer_pack/PayloadWriter.h"

namespace {

std::atomic<int64_t> g_heap{0};
std::atomic<int64_t> g_heapPeak{0};

}  // namespace

// Every allocation is counted, so the peak of one open can be told.
void* operator new(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    const int64_t now = g_heap += int64_t(malloc_usable_size(p));
    for (int64_t peak = g_heapPeak; now > peak && !g_heapPeak.compare_exchange_weak(peak, now);) {
    }
    return p;
}
// gcc takes the free below for a mismatch; this is the replaced pair itself.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    if (p != nullptr)
        g_heap -= int64_t(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kStripes = 8;

// 40 files of 1 MB, text-like: about as compressible as the libraries.
std::vector<PackRecord> FortyMegabytes()
{
    std::vector<PackRecord> records;
    uint32_t x = 40;
    for (int i = 0; i < 40; ++i) {
        std::string content(1 << 20, '\0');
        for (char& c : content)
            c = "etaoin shrdlu_0123\n"[(x = x * 1664525u + 1013904223u) >> 27 & 15];
        records.push_back({"file" + std::to_string(i), "file" + std::to_string(i), std::move(content)});
    }
    return records;
}

const std::string& PayloadPath()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / ("payload_bench_" + std::to_string(getpid()) + ".bin")).string();
        const std::string bytes = Payload(FortyMegabytes(), kStripes);
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        std::atexit([] { std::filesystem::remove(PayloadPath()); });
        return p;
    }();
    return path;
}

void BM_OpenSolidPayload(benchmark::State& state)
{
    const std::string& path = PayloadPath();
    int64_t peakGrowth = 0;
    for (auto _ : state) {
        const int64_t before = g_heap;
        g_heapPeak = before;
        Installer engine;
        if (engine.OpenPayload(path.c_str(), 0, 0) != 0)
            state.SkipWithError("the payload did not open");
        peakGrowth = std::max(peakGrowth, int64_t(g_heapPeak) - before);
    }
    const int64_t fileSize = int64_t(std::filesystem::file_size(path));
    state.counters["file_MB"] = double(fileSize) / 1e6;
    state.counters["peak_heap_MB"] = double(peakGrowth) / 1e6;
    state.counters["load"] = LoadAverage();
    state.SetBytesProcessed(state.iterations() * (40 << 20));
}
BENCHMARK(BM_OpenSolidPayload)->Unit(benchmark::kMillisecond);

void BM_Md5Buffer(benchmark::State& state)
{
    std::string bytes(16 << 20, '\0');
    uint32_t x = 5;
    for (char& c : bytes)
        c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    unsigned char digest[16];
    for (auto _ : state) {
        Md5Buffer(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_Md5Buffer)->Unit(benchmark::kMillisecond);

// The setup target's packing of the build's payload, from its manifest.
void BM_PackBuildPayload(benchmark::State& state)
{
    std::vector<PackRecord> records;
    std::string error;
    if (!ReadManifest(KINDRALIS_BUILD_DIR "/installer/manifest.txt", &records, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int64_t bytes = 0;
    for (const PackRecord& r : records)
        bytes += int64_t(r.content.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(Payload(records, kStripes));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["payload_MB"] = double(bytes) / 1e6;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_PackBuildPayload)->Unit(benchmark::kMillisecond);

}  // namespace
