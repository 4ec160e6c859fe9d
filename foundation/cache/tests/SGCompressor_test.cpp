#include "foundation/cache/SGCompressor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/cache/StreamCoder.h"
#include "foundation/tests/FreshFolder.h"

// Allocation probe: while armed, the bytes asked of operator new are summed,
// so a test can show that a decoder refused a count before allocating it.
namespace {
std::atomic<bool> probing{false};
std::atomic<size_t> probedBytes{0};

void* ProbedAllocate(size_t n) noexcept
{
    if (probing.load(std::memory_order_relaxed))
        probedBytes.fetch_add(n, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}

void* ProbedAllocateOrThrow(size_t n)
{
    if (void* p = ProbedAllocate(n))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return ProbedAllocateOrThrow(n); }
void* operator new[](size_t n) { return ProbedAllocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return ProbedAllocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return ProbedAllocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;
using Field = std::vector<float>;

class AllocationProbe {
public:
    AllocationProbe()
    {
        probedBytes = 0;
        probing = true;
    }
    ~AllocationProbe() { probing = false; }
    size_t Bytes() const { return probedBytes.load(); }
};

// A compressor that cuts grids into a chosen number of zones.
class ZonedCompressor : public SGCompressor<3> {
public:
    explicit ZonedCompressor(int zones) : zones(zones) {}
    int NumThreads() override { return zones; }

private:
    int zones;
};

int64_t CellsOf(const IntPoint& size)
{
    return int64_t(size.x) * size.y * size.z;
}

Bytes StreamOf(const SGCompressor<3>& c)
{
    auto* p = reinterpret_cast<const uint8_t*>(c.Bytes());
    return Bytes(p, p + c.ByteCount());
}

Bytes Compressed(const Field& values, const IntPoint& size, int quality, int passes, int zones = 1, float step = 0)
{
    ZonedCompressor c(zones);
    EXPECT_TRUE(c.Compress(values.data(), size, quality, step, passes));
    return StreamOf(c);
}

bool Decode(SGCompressor<3>& decoder, const Bytes& stream, int64_t cells, Field& out)
{
    out.assign(size_t(cells), -12345.0f);
    return decoder.Decompress(stream.data(), stream.size(), out.data(), cells);
}

Field Decoded(const Bytes& stream, int64_t cells)
{
    SGCompressor<3> decoder;
    Field out;
    EXPECT_TRUE(Decode(decoder, stream, cells, out));
    return out;
}

Field Smooth(const IntPoint& size)
{
    Field f;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                f.push_back(3.0f + std::sin(0.3f * x) * std::cos(0.2f * y) + 0.5f * std::sin(0.25f * z));
    return f;
}

Field Noise(const IntPoint& size, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> pick(-50.0f, 50.0f);
    Field f(size_t(CellsOf(size)));
    for (float& v : f)
        v = pick(random);
    return f;
}

int32_t Int32At(const Bytes& b, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

template <typename T>
void Put(Bytes& b, T value)
{
    auto* p = reinterpret_cast<const uint8_t*>(&value);
    b.insert(b.end(), p, p + sizeof value);
}

class SGCompressorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::FreshFolder("sgcompressor_test");
        logPath = (dir / "kindral.log").string();
        SetLogFilePath(logPath);
    }

    void TearDown() override
    {
        SetLogFilePath("");
        std::filesystem::remove_all(dir);
    }

    // The log keeps its file open, so it is pointed at a fresh file.
    void ClearLog()
    {
        SetLogFilePath("");
        std::filesystem::remove(logPath);
        SetLogFilePath(logPath);
    }

    std::string Logged() const
    {
        std::ifstream in(logPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir;
    std::string logPath;
};

// Streams laid out by hand from the format. The 2x2 zone: scale 4/3 turns
// 0, 1, 2, 3 into 0, 1, 3, 4; one difference pass along x and y gives
// 0, 1, 3, 0; base 0; a fixed-width block of 3-bit offsets.
TEST_F(SGCompressorTest, StreamsAreLaidOutFieldByField)
{
    struct Case {
        const char* name;
        Field values;
        IntPoint size;
        int quality, zones;
        Bytes expected;
        Field decoded;
    };
    const std::vector<Case> cases = {
        {"quantised zone", {0, 1, 2, 3}, {2, 2, 1}, 2, 1,
         {0x01, 0xfc, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
          0x00, 0x00, 0x00, 0xab, 0xaa, 0xaa, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x00},
         {0.0f, 0.75f, 2.25f, 3.0f}},
        {"constant zone is 11 bytes", {2.5f, 2.5f, 2.5f}, {3, 1, 1}, 8, 1,
         {0x01, 0xfc, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40},
         {2.5f, 2.5f, 2.5f}},
        {"quality 20 is raw, 7 + 4N bytes", {1.5f, -2.0f}, {2, 1, 1}, 20, 1,
         {0x01, 0xfc, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0xc0},
         {1.5f, -2.0f}},
        {"two constant zones", {5, 7}, {1, 1, 2}, 8, 2,
         {0x02, 0xfc, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x01, 0xfc, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
          0x00, 0xa0, 0x40, 0x01, 0xfc, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x40},
         {5.0f, 7.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Compressed(c.values, c.size, c.quality, 1, c.zones);
        EXPECT_EQ(stream, c.expected);
        EXPECT_EQ(Decoded(stream, CellsOf(c.size)), c.decoded);
    }
}

// Rounding to the nearest of 2^quality steps over [min, max] (or steps of
// step) puts every decoded cell within half a step of its value, plus the
// float rounding of the arithmetic around it.
TEST_F(SGCompressorTest, DecodedCellsStayWithinHalfAStep)
{
    const IntPoint size(24, 20, 18);
    struct FieldCase {
        const char* name;
        Field values;
    };
    const std::vector<FieldCase> fields = {
        {"constant", Field(size_t(CellsOf(size)), -7.25f)},
        {"smooth", Smooth(size)},
        {"noise", Noise(size, 1)},
    };
    for (const FieldCase& f : fields) {
        auto [lo, hi] = std::minmax_element(f.values.begin(), f.values.end());
        float slack = 8 * FLT_EPSILON * std::max(std::fabs(*lo), std::fabs(*hi));
        for (int quality : {0, 1, 6, 12, 19})
            for (int passes : {0, 1, 3})
                for (int zones : {1, 3}) {
                    SCOPED_TRACE(::testing::Message() << f.name << " quality " << quality << " passes " << passes
                                                      << " zones " << zones);
                    float step = quality == 0 ? 0.01f : (*hi - *lo) / std::ldexp(1.0f, quality);
                    Field back = Decoded(Compressed(f.values, size, quality, passes, zones, 0.01f), CellsOf(size));
                    float worst = 0;
                    for (size_t i = 0; i < back.size(); ++i)
                        worst = std::max(worst, std::fabs(back[i] - f.values[i]));
                    EXPECT_LE(worst, step * 0.5f * (1 + 1e-4f) + slack);
                }
    }
}

TEST_F(SGCompressorTest, RunsOfFiveOrMoreBecomeTheValueAndACount)
{
    // scale 2 / 2 keeps the integers 0, 1, 2; no difference pass
    Field values;
    for (auto [v, n] : {std::pair{0.0f, 5}, {1.0f, 4}, {2.0f, 9}})
        values.insert(values.end(), size_t(n), v);
    const IntPoint size(int(values.size()), 1, 1);
    Bytes stream = Compressed(values, size, 1, 0);
    ASSERT_EQ(stream[2], 2) << "quantised mode";

    constexpr size_t blockStart = 28;
    StreamCoder reader;
    ASSERT_TRUE(reader.BeginRead(stream.data() + blockStart, stream.size() - blockStart, 8));
    std::vector<int32_t> symbols(8);
    for (int32_t& s : symbols)
        ASSERT_TRUE(reader.ReadSymbol(s));
    EXPECT_EQ(symbols, (std::vector<int32_t>{0, -4, 1, 1, 1, 1, 2, -8}));
    EXPECT_EQ(Decoded(stream, CellsOf(size)), values);
}

// Steps of 1 (and of -1, which negates the products) over a minimum of 0
// make the integers the values rounded, halves away from zero; the floats
// just below a half stay below. Eleven cells: a block of eight and a tail.
TEST_F(SGCompressorTest, HalfStepsRoundAwayFromZero)
{
    const Field values = {0.0f, 0.5f, 1.5f, 2.5f, 0.49999997f, 3.4999998f, 7.5f, 1048575.5f, 4.5f, 5.4999995f, 9.5f};
    const Field rounded = {0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 3.0f, 8.0f, 1048576.0f, 5.0f, 5.0f, 10.0f};
    const IntPoint size(int(values.size()), 1, 1);
    for (float step : {1.0f, -1.0f}) {
        SCOPED_TRACE(step);
        Bytes stream = Compressed(values, size, 0, 0, 1, step);
        ASSERT_EQ(stream[2], 2) << "quantised mode";
        EXPECT_EQ(Decoded(stream, CellsOf(size)), rounded);
    }
}

TEST_F(SGCompressorTest, TinyMinimumIsReadAsZero)
{
    Field values = {1e-25f, 1.0f, 0.5f, 0.25f};
    Field back = Decoded(Compressed(values, IntPoint(4, 1, 1), 8, 1), 4);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_NEAR(back[1], 1.0f, 1.0f / 512);
}

// Differences that outgrow int32 (noise, 19 bits, eight passes) would wrap
// into negative symbols; such a zone is stored raw instead.
TEST_F(SGCompressorTest, IntegersBeyondInt32AreStoredRaw)
{
    const IntPoint size(16, 16, 16);
    Field values = Noise(size, 2);
    Bytes stream = Compressed(values, size, 19, 8);
    EXPECT_EQ(stream[2], 0) << "raw mode";
    EXPECT_EQ(Decoded(stream, CellsOf(size)), values);
}

// One NaN or infinity used to make its whole zone constant 0: each such cell
// is now stored as 0 and the zone keeps its other cells, logged once a call.
TEST_F(SGCompressorTest, NonFiniteCellsAreStoredAsZeroAlone)
{
    const IntPoint size(10, 10, 10);
    Field values = Smooth(size);
    const std::vector<size_t> bad = {17, 500, 999};
    values[bad[0]] = std::numeric_limits<float>::quiet_NaN();
    values[bad[1]] = std::numeric_limits<float>::infinity();
    values[bad[2]] = -std::numeric_limits<float>::infinity();
    float hi = 0;
    for (float v : values)
        hi = std::isfinite(v) ? std::max(hi, v) : hi;
    float step = hi / 4096;  // the range now reaches down to 0

    for (int zones : {1, 2}) {
        SCOPED_TRACE(zones);
        ClearLog();
        Field back = Decoded(Compressed(values, size, 12, 1, zones), CellsOf(size));
        for (size_t i = 0; i < back.size(); ++i) {
            bool isBad = std::find(bad.begin(), bad.end(), i) != bad.end();
            EXPECT_NEAR(back[i], isBad ? 0.0f : values[i], step * 0.51f) << "cell " << i;
        }
        std::string log = Logged();
        EXPECT_NE(log.find("3 cells not finite"), std::string::npos) << log;
        EXPECT_EQ(log.find("not finite"), log.rfind("not finite")) << log;
    }
}

// The zone count is part of the stream; for each count the zones are the
// slabs' own single-zone streams, whichever worker made them, and decoding
// does not depend on the pool the decoder had before.
TEST_F(SGCompressorTest, ZoneStreamsAreThoseOfTheirSlabsAlone)
{
    const IntPoint size(16, 12, 23);
    Field values = Smooth(size);
    Field noise = Noise(size, 3);
    for (size_t i = 0; i < values.size(); i += 7)
        values[i] += 0.01f * noise[i];
    const int64_t slice = int64_t(size.x) * size.y;
    SGCompressor<3> decoder;  // one for all counts: its pool is rebuilt as needed
    SGCompressor<3> serial;

    for (int zones : {1, 2, 3, 5, 8, 23, 24}) {
        SCOPED_TRACE(zones);
        ZonedCompressor compressor(zones);
        ASSERT_TRUE(compressor.Compress(values.data(), size, 10, 0, 1));
        Bytes stream = StreamOf(compressor);
        ASSERT_TRUE(compressor.Compress(values.data(), size, 10, 0, 1));
        EXPECT_EQ(StreamOf(compressor), stream) << "same bytes on every run";
        Field decoded;
        ASSERT_TRUE(Decode(decoder, stream, CellsOf(size), decoded));

        if (zones == 1 || zones > size.z) {
            ASSERT_TRUE(serial.CompressZone(values.data(), size, 10, 0, 1));
            EXPECT_EQ(stream, StreamOf(serial));
            continue;
        }
        ASSERT_EQ(Int32At(stream, 0) & 0xffff, 0xFC02);
        ASSERT_EQ(Int32At(stream, 0) >> 16, zones);
        const size_t data = 4 + 8 * size_t(zones);
        for (int k = 0; k < zones; ++k) {
            int64_t first = Int32At(stream, 4 + 4 * size_t(k));
            int64_t end = k + 1 < zones ? Int32At(stream, 8 + 4 * size_t(k)) : CellsOf(size);
            size_t from = data + size_t(Int32At(stream, 4 + 4 * size_t(zones + k)));
            size_t to = k + 1 < zones ? data + size_t(Int32At(stream, 8 + 4 * size_t(zones + k))) : stream.size();
            ASSERT_EQ(first % slice, 0);
            ASSERT_LT(first, end);
            IntPoint slab(size.x, size.y, int((end - first) / slice));
            ASSERT_TRUE(serial.CompressZone(values.data() + first, slab, 10, 0, 1));
            EXPECT_EQ(Bytes(stream.begin() + long(from), stream.begin() + long(to)), StreamOf(serial)) << k;
            Field slabDecoded(decoded.begin() + first, decoded.begin() + end);
            EXPECT_EQ(slabDecoded, Decoded(StreamOf(serial), end - first)) << k;
        }
        if (zones == 5) {  // 23 slices in shares of 4.6
            std::vector<int32_t> firsts;
            for (int k = 0; k < zones; ++k)
                firsts.push_back(Int32At(stream, 4 + 4 * size_t(k)) / int32_t(slice));
            EXPECT_EQ(firsts, (std::vector<int32_t>{0, 4, 9, 13, 18}));
        }
    }
}

TEST_F(SGCompressorTest, DecoderPoolFollowsTheStreamsZoneCount)
{
    const IntPoint size(8, 8, 12);
    Field values = Smooth(size);
    Bytes three = Compressed(values, size, 12, 1, 3);
    Bytes five = Compressed(values, size, 12, 1, 5);
    const Field threeOut = Decoded(three, CellsOf(size));
    const Field fiveOut = Decoded(five, CellsOf(size));
    ClearLog();
    SGCompressor<3> decoder;
    Field out;
    for (auto [stream, expected] : {std::pair{&three, &threeOut}, {&three, &threeOut}, {&five, &fiveOut}}) {
        ASSERT_TRUE(Decode(decoder, *stream, CellsOf(size), out));
        EXPECT_EQ(out, *expected);
    }
    EXPECT_EQ(Logged(), "reinit decompressor threads 0->3\nreinit decompressor threads 3->5\n");
}

// A frame's channels decoded all at once: each stream gives what it gives
// alone, a broken one fails on its own, and the pool then still decodes
// streams one by one.
TEST_F(SGCompressorTest, StreamsDecodedAtOnceDecodeAsAlone)
{
    const IntPoint size(9, 7, 13);
    const int64_t cells = CellsOf(size);
    const Bytes eightZones = Compressed(Noise(size, 8), size, 14, 2, 8);
    struct Case {
        const char* name;
        Bytes stream;
        int64_t cells;
    };
    const std::vector<Case> cases = {
        {"one zone", Compressed(Smooth(size), size, 10, 1), cells},
        {"three zones", Compressed(Smooth(size), size, 12, 1, 3), cells},
        {"eight zones", eightZones, cells},
        {"raw", Compressed(Noise(size, 9), size, 20, 1, 2), cells},
        {"constant", Compressed(Field(size_t(cells), 2.5f), size, 8, 1, 4), cells},
        {"cut zone", Bytes(eightZones.begin(), eightZones.end() - 5), cells},
        {"broken header", Bytes(eightZones.begin(), eightZones.begin() + 9), cells},
        {"fewer cells", eightZones, cells + 1},
        {"empty", Bytes{}, cells},
    };
    SGCompressor<3> alone;
    std::vector<Field> expected(cases.size()), out(cases.size());
    std::vector<bool> expectedOk;
    std::vector<SGCompressor<3>::Stream> streams;
    for (size_t k = 0; k < cases.size(); ++k) {
        expectedOk.push_back(Decode(alone, cases[k].stream, cases[k].cells, expected[k]));
        out[k].assign(size_t(cases[k].cells), -12345.0f);
        streams.push_back({cases[k].stream.data(), cases[k].stream.size(), out[k].data(), cases[k].cells, !expectedOk[k]});
    }
    SGCompressor<3> decoder;
    decoder.DecompressAll(streams.data(), int(streams.size()));
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(streams[k].ok, expectedOk[k]);
        if (expectedOk[k]) {
            EXPECT_EQ(out[k], expected[k]);
        }
    }
    EXPECT_TRUE(expectedOk[2] && !expectedOk[5] && !expectedOk[6] && !expectedOk[7]) << "the cases test both outcomes";
    Field again;
    ASSERT_TRUE(Decode(decoder, eightZones, cells, again));
    EXPECT_EQ(again, expected[2]);
    decoder.DecompressAll(streams.data(), 0);
}

// A long run is one symbol of a huge value, so the offset range of the
// coded symbols spans millions; counting must not allocate for the range.
TEST_F(SGCompressorTest, LongRunsNeedNoTableOverTheirRange)
{
    const IntPoint size(128, 128, 128);
    const int64_t cells = CellsOf(size);
    Field values(size_t(cells), 1.0f);
    for (int64_t i = 1; i < cells; i += cells / 7)
        values[size_t(i)] = 2.0f;
    SGCompressor<3> compressor;
    size_t allocated = 0;
    {
        AllocationProbe probe;
        ASSERT_TRUE(compressor.CompressZone(values.data(), size, 8, 0, 1));
        allocated = probe.Bytes();
    }
    EXPECT_LT(allocated, size_t(cells) * 4 + (size_t(1) << 20)) << "the work array and little more";
    EXPECT_EQ(Decoded(StreamOf(compressor), cells), values);
}

// Every prefix and a spread of bit flips of valid streams: decoding fails
// or, when only padding was cut, gives the full result; it never reads or
// writes outside the stream and the frame (run under ASan).
TEST_F(SGCompressorTest, DamagedStreamsFailOrDecodeInBounds)
{
    const IntPoint size(8, 8, 9);
    const std::vector<Bytes> streams = {
        Compressed(Smooth(size), size, 10, 1),
        Compressed(Noise(size, 4), size, 6, 2, 3),
        Compressed(Smooth(size), size, 20, 1),
        Compressed(Field(size_t(CellsOf(size)), 1.0f), size, 8, 1, 2),
    };
    SGCompressor<3> decoder;
    std::mt19937 random(6);
    for (const Bytes& stream : streams) {
        Field full = Decoded(stream, CellsOf(size));
        Field out;
        for (size_t n = 0; n < stream.size(); ++n)
            if (Decode(decoder, Bytes(stream.begin(), stream.begin() + long(n)), CellsOf(size), out)) {
                EXPECT_EQ(out, full) << "prefix " << n;
            }
        for (int flip = 0; flip < 1500; ++flip) {
            Bytes damaged = stream;
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            Decode(decoder, damaged, CellsOf(size), out);
        }
        EXPECT_FALSE(Decode(decoder, stream, CellsOf(size) - 1, out)) << "more cells than the frame";
        EXPECT_FALSE(Decode(decoder, stream, CellsOf(size) + 1, out)) << "fewer cells than the frame";
    }
}

Bytes QuantisedHeader(int32_t nx, int32_t ny, int32_t nz, uint8_t passes = 0)
{
    Bytes b = {0x01, 0xfc, 0x02};
    for (int32_t v : {nx, ny, nz})
        Put(b, v);
    Put(b, 1.0f);
    Put(b, 0.0f);
    Put(b, int32_t(0));
    b.push_back(passes);
    return b;
}

// A run goes on from slice to slice of a zone, whichever way the zone's
// difference passes are undone. Fixed-width blocks, W = 5 and C = -16:
// offset 16 + s is the value s, offset 16 - L a run of L. The integers of
// one pass undone are their sums over the box from cell 0 to each cell.
TEST_F(SGCompressorTest, RunsGoOnAcrossSlices)
{
    const IntPoint size(2, 2, 4);  // four slices of four cells
    const int64_t cells = CellsOf(size);
    // the value 0, a run of 5 into the second slice, the value 1, a run of 9 to the end
    const std::vector<int32_t> integers = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Field asStored(integers.begin(), integers.end()), summed;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                int32_t sum = 0;
                for (int k = 0; k <= z; ++k)
                    for (int j = 0; j <= y; ++j)
                        for (int i = 0; i <= x; ++i)
                            sum += integers[size_t(i + size.x * (j + size.y * k))];
                summed.push_back(float(sum));
            }
    struct Case {
        const char* name;
        uint8_t passes;
        Bytes block;
        Field expected;  // empty: the stream fails
    };
    const Bytes twoRuns = {0x05, 0xf0, 0xff, 0xff, 0xff, 0x70, 0xc5, 0x03};
    const Bytes toTheEnd = {0x05, 0xf0, 0xff, 0xff, 0xff, 0x30, 0x00, 0x00};    // 0, a run of 15
    const Bytes pastTheEnd = {0x05, 0xf0, 0xff, 0xff, 0xff, 0x10, 0x00, 0x00};  // 0, a run of 16
    const std::vector<Case> cases = {
        {"two runs, no pass", 0, twoRuns, asStored},
        {"two runs, one pass", 1, twoRuns, summed},
        {"a run to the zone's end, one pass", 1, toTheEnd, Field(size_t(cells), 0.0f)},
        {"a run past the zone's end, one pass", 1, pastTheEnd, {}},
        {"a run past the zone's end, two passes", 2, pastTheEnd, {}},
    };
    SGCompressor<3> decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = QuantisedHeader(size.x, size.y, size.z, c.passes);
        stream.insert(stream.end(), c.block.begin(), c.block.end());
        Field out;
        const bool decoded = Decode(decoder, stream, cells, out);
        EXPECT_EQ(decoded, !c.expected.empty());
        if (decoded) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST_F(SGCompressorTest, BrokenCountsFailBeforeAllocating)
{
    constexpr int64_t cells = 16;
    auto raw = [](int32_t n) {
        Bytes b = {0x01, 0xfc, 0x00};
        Put(b, n);
        b.resize(b.size() + 60, 0);  // 15 floats
        return b;
    };
    auto quantised = [](std::initializer_list<uint8_t> block) {
        Bytes b = QuantisedHeader(4, 4, 1);
        b.insert(b.end(), block);
        return b;
    };
    auto zoned = [](uint16_t zones, std::vector<int32_t> firsts, std::vector<int32_t> offsets) {
        Bytes b = {0x02, 0xfc};
        Put(b, zones);
        for (int32_t v : firsts)
            Put(b, v);
        for (int32_t v : offsets)
            Put(b, v);
        for (int k = 0; k < 2; ++k) {  // two constant zones of 8 cells
            for (uint8_t v : {0x01, 0xfc, 0x01, 0x08, 0x00, 0x00, 0x00})
                b.push_back(v);
            Put(b, 1.0f);
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes stream;
    };
    const std::vector<Case> cases = {
        {"raw count far beyond the frame", raw(INT32_MAX)},
        {"raw count beyond the bytes", raw(cells)},
        {"quantised grid far beyond the frame", QuantisedHeader(1000, 1000, 1000)},
        {"quantised grid side negative", QuantisedHeader(-4, -4, 1)},
        {"symbol table beyond the block", quantised({0x00, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0, 0x87, 0x10, 0x4c})},
        // W = 1, C = -1: offset 0 is the run symbol -1
        {"first symbol a run", quantised({0x01, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00})},
        // W = 5, C = -16: the value 0, then a run of 16 more in a zone of 16
        {"run beyond the zone", quantised({0x05, 0xf0, 0xff, 0xff, 0xff, 0x10, 0x00, 0x00})},
        {"zone count far beyond any writer", zoned(65535, {0, 8}, {0, 11})},
        {"zone starting beyond the frame", zoned(2, {0, 16}, {0, 11})},
        {"zones out of order", zoned(2, {8, 0}, {0, 11})},
        {"zone stream beyond the bytes", zoned(2, {0, 8}, {0, 1000})},
        {"zone stream offset negative", zoned(2, {0, 8}, {0, -11})},
    };
    SGCompressor<3> decoder;
    Field out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocationProbe probe;
        EXPECT_FALSE(Decode(decoder, c.stream, cells, out));
        EXPECT_LT(probe.Bytes(), size_t(4096));
    }
    Field ok;
    ASSERT_TRUE(Decode(decoder, zoned(2, {0, 8}, {0, 11}), cells, ok)) << "the well-formed neighbour decodes";
    EXPECT_EQ(ok, Field(size_t(cells), 1.0f));
}

}  // namespace

namespace {

// FNV-1a, 64 bits: enough to tell two streams apart.
uint64_t Digest(const Bytes& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// A smoke-like field: soft Gaussian blobs with a little noise where there
// is smoke, exact zeros elsewhere.
Field SmokeLike(const IntPoint& size, unsigned seed)
{
    struct Blob {
        float x, y, z, radius, density;
    };
    const Blob blobs[] = {{0.3f, 0.4f, 0.25f, 0.12f, 1.0f}, {0.65f, 0.55f, 0.5f, 0.18f, 0.7f},
                          {0.5f, 0.5f, 0.8f, 0.2f, 0.4f}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    Field f;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                float smoke = 0;
                for (const Blob& b : blobs) {
                    float dx = x - b.x * size.x, dy = y - b.y * size.y, dz = z - b.z * size.z;
                    float r = b.radius * size.x;
                    smoke += b.density * std::exp(-(dx * dx + dy * dy + dz * dz) / (2 * r * r));
                }
                f.push_back(smoke > 0.01f ? smoke * (1 + noise(random)) : 0.0f);
            }
    return f;
}

}  // namespace

// The bytes of every stream are fixed: any faster writer must give these
// very streams (their digests and lengths, taken from the first writer),
// and any faster reader these very cells (the digest of their bits).
TEST_F(SGCompressorTest, StreamsKeepTheirBytes)
{
    const IntPoint size(40, 36, 44);
    const Field smoke = SmokeLike(size, 11);
    const Field noise = Noise(size, 12);
    const Field smooth = Smooth(size);
    Field signedSmoke = smoke;  // velocity-like: both signs, long runs of 0
    for (size_t i = 0; i < signedSmoke.size(); ++i)
        signedSmoke[i] *= (i / 97) % 2 == 0 ? 3.0f : -2.0f;
    // The stored minimum is the first of the equal lowest values: +0 or -0.
    Field plusZeroFirst = smoke, minusZeroFirst = smoke, notFinite = smoke;
    for (size_t i = 0; i < smoke.size(); ++i) {
        if (smoke[i] == 0.0f) {
            plusZeroFirst[i] = i % 2 == 1 ? -0.0f : 0.0f;
            minusZeroFirst[i] = i % 2 == 0 ? -0.0f : 0.0f;
        }
        if (i % 1000 == 3)
            notFinite[i] = std::numeric_limits<float>::quiet_NaN();
        if (i % 777 == 5)
            notFinite[i] = i % 2 == 0 ? INFINITY : -INFINITY;
    }
    struct Case {
        const char* name;
        const Field* values;
        int quality, passes, zones;
        float step;
        size_t bytes;
        uint64_t digest;
        uint64_t cellsDigest;
    };
    const std::vector<Case> cases = {
        {"smoke q14", &smoke, 14, 1, 1, 0.0f, 60928, 0xa3e15462ac274525ull, 0xd35940e3540104b3ull},
        {"smoke q14 three zones", &smoke, 14, 1, 3, 0.0f, 66204, 0x8830bbf045e9219full, 0x712143df9363c7f8ull},
        {"smoke q12 three zones", &smoke, 12, 1, 3, 0.0f, 49072, 0xee80f20a9781f786ull, 0xd836fb9369028666ull},
        {"smoke q8", &smoke, 8, 1, 1, 0.0f, 21016, 0x86727d36a37da5f2ull, 0xcaa6ac0dd15c477bull},
        {"smoke q19 two passes", &smoke, 19, 2, 1, 0.0f, 134416, 0xfb203f0cf16bc0c3ull, 0xae0e334ffd9d42b5ull},
        {"smoke q1", &smoke, 1, 1, 1, 0.0f, 2172, 0x071ae7af991fceadull, 0xa5b1098808d7f2b4ull},
        {"signed smoke q12", &signedSmoke, 12, 1, 3, 0.0f, 65880, 0xcf088557b93f3139ull, 0xe79912b0268b4a65ull},
        {"signed smoke q16 no pass", &signedSmoke, 16, 0, 1, 0.0f, 115444, 0xe35034072375b627ull, 0x502cef563544b43eull},
        {"noise q14", &noise, 14, 1, 1, 0.0f, 134676, 0x641da1700c4d838bull, 0x9710c294d4235155ull},
        {"noise q6 three zones", &noise, 6, 1, 3, 0.0f, 63200, 0xbee560c684ba974aull, 0x49677a0fe7454335ull},
        {"smooth q12", &smooth, 12, 1, 1, 0.0f, 17160, 0x6bc5aea4a256c7c5ull, 0x76e1e92513e0a9adull},
        {"smooth q16 three passes", &smooth, 16, 3, 3, 0.0f, 53996, 0xb2c6a2875a6100b1ull, 0x23f6a6302c153997ull},
        {"smooth by steps of 0.001", &smooth, 0, 1, 1, 0.001f, 16688, 0x423f1f2bc575208dull, 0xfd3450b06dc0fa6cull},
        {"+0 before -0", &plusZeroFirst, 12, 1, 3, 0.0f, 49072, 0xee80f20a9781f786ull, 0xd836fb9369028666ull},
        {"-0 before +0", &minusZeroFirst, 12, 1, 3, 0.0f, 49072, 0x7dd2180708d68c06ull, 0xd836fb9369028666ull},
        {"cells not finite", &notFinite, 12, 1, 3, 0.0f, 50940, 0x3f1c0b2e063f77b8ull, 0x1cb04ee3924935edull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Compressed(*c.values, size, c.quality, c.passes, c.zones, c.step);
        EXPECT_EQ(stream.size(), c.bytes);
        EXPECT_EQ(Digest(stream), c.digest);
        const Field cells = Decoded(stream, CellsOf(size));
        const auto* bits = reinterpret_cast<const uint8_t*>(cells.data());
        EXPECT_EQ(Digest(Bytes(bits, bits + cells.size() * sizeof(float))), c.cellsDigest);
    }
}
