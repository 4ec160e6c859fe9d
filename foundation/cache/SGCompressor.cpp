#include "foundation/cache/SGCompressor.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "foundation/Log.h"
#include "foundation/ThreadManager.h"

static_assert(std::endian::native == std::endian::little, "streams are read and written as little-endian fields");

namespace {

constexpr uint16_t zonedMarker = 0xFC02;
constexpr uint16_t zoneMarker = 0xFC01;
constexpr uint8_t rawMode = 0;
constexpr uint8_t constantMode = 1;
constexpr uint8_t quantisedMode = 2;
constexpr int rawQuality = 20;
constexpr int maxPasses = 255;
constexpr int reservedBytes = 100000;
// Compress makes at most this many zones; a stream with more is refused
// rather than given a thread each.
constexpr int maxZones = 1024;
constexpr int64_t megabyte = 1048576;

// Little-endian fields from a bounded byte range.
class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t bytes) : data(data), bytes(bytes) {}

    template <typename T>
    bool Read(T& value)
    {
        if (Left() < sizeof value)
            return false;
        std::memcpy(&value, data + at, sizeof value);
        at += sizeof value;
        return true;
    }

    size_t Left() const { return bytes - at; }
    const unsigned char* Here() const { return data + at; }

private:
    const unsigned char* data;
    size_t bytes;
    size_t at = 0;
};

// nx * ny * nz, or -1 when a side is negative or the count exceeds the
// stream's int32.
int64_t CellCount(int64_t nx, int64_t ny, int64_t nz)
{
    if (nx < 0 || ny < 0 || nz < 0)
        return -1;
    if (nx == 0 || ny == 0 || nz == 0)
        return 0;
    if (nx > INT32_MAX / ny || nx * ny > INT32_MAX / nz)
        return -1;
    return nx * ny * nz;
}

// std::isfinite in the form that vectorises, which std::isfinite does not.
bool IsFinite(float value)
{
    return std::fabs(value) <= FLT_MAX;
}

float Finite(float value)
{
    return IsFinite(value) ? value : 0.0f;
}

// The range of the finite values seen so far, and the count of the others.
// Of equal values (0 and -0) the first seen stays: the minimum is stored.
struct ValueRange {
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool any = false;  // a finite value was seen
    int64_t nonFinite = 0;

    // Adds the range of the cells that follow those seen so far.
    void Append(const ValueRange& later)
    {
        if (later.any) {
            minimum = any ? std::min(minimum, later.minimum) : later.minimum;
            maximum = any ? std::max(maximum, later.maximum) : later.maximum;
            any = true;
        }
        nonFinite += later.nonFinite;
    }

    // Cells that are not finite count as 0, like the value they are stored as.
    void CountNonFiniteAsZero()
    {
        if (nonFinite > 0) {
            minimum = std::min(minimum, 0.0f);
            maximum = std::max(maximum, 0.0f);
        }
    }
};

// The lowest finite value among equal lowest ones is the first in cell
// order; only 0 and -0 are equal with other bits.
float FirstOfLowest(const float* values, float lowest)
{
    if (lowest != 0.0f)
        return lowest;
    int64_t i = 0;
    while (values[i] != 0.0f)
        ++i;
    return values[i];
}

// Blocks of this many values are worked in fixed-count loops, which the
// compiler turns into vector code at -O2 (it leaves loops of unknown count
// scalar there). The scan's lanes, side by side, each keep their own running
// minimum and maximum without waiting on the others.
constexpr int kLanes = 8;

ValueRange ScanValues(const float* values, int64_t n)
{
    float lo[kLanes], hi[kLanes];
    int32_t finite[kLanes] = {};  // int32 lanes beside the floats vectorise; n fits int32
    std::fill(lo, lo + kLanes, INFINITY);
    std::fill(hi, hi + kLanes, -INFINITY);
    auto take = [&](int lane, float v) {
        const bool ok = IsFinite(v);
        lo[lane] = (ok & (v < lo[lane])) ? v : lo[lane];
        hi[lane] = (ok & (v > hi[lane])) ? v : hi[lane];
        finite[lane] += ok;
    };
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int lane = 0; lane < kLanes; ++lane)
            take(lane, values[i + lane]);
    for (; i < n; ++i)
        take(0, values[i]);
    ValueRange range;
    range.minimum = *std::min_element(lo, lo + kLanes);
    range.maximum = *std::max_element(hi, hi + kLanes);
    const int64_t finiteCount = std::accumulate(finite, finite + kLanes, int64_t(0));
    range.any = finiteCount > 0;
    range.nonFinite = n - finiteCount;
    if (!range.any) {
        range.minimum = range.maximum = 0.0f;
        return range;
    }
    // The maximum's sign of 0 never shows: only the difference is used.
    range.minimum = FirstOfLowest(values, range.minimum);
    return range;
}

// Cells a zone takes from its source at a time: a part is scanned while it
// is still in the first-level cache.
constexpr int64_t kScanPart = 8192;

// The zone's n cells from cell first on, with their range: each part is
// scanned as soon as the source has made it.
const float* ScannedCells(SGCompressor<3>::ValueSource& source, int64_t first, int64_t n, ValueRange& range)
{
    const float* grid = source.Cells(first, std::min(n, kScanPart));
    range = ScanValues(grid + first, std::min(n, kScanPart));
    for (int64_t at = kScanPart; at < n; at += kScanPart) {
        const int64_t part = std::min(kScanPart, n - at);
        source.Cells(first + at, part);
        range.Append(ScanValues(grid + first + at, part));
    }
    range.CountNonFiniteAsZero();
    return grid + first;
}

// Values that lie in one array already.
class PlainValues : public SGCompressor<3>::ValueSource {
public:
    explicit PlainValues(const float* values) : values(values) {}
    const float* Cells(int64_t, int64_t) override { return values; }

private:
    const float* values;
};

// The quantised integers must fit int32; an infinite or zero scale (a zero
// step, a range beyond float) cannot be decoded either.
bool Quantisable(const ValueRange& range, float scale)
{
    return std::isfinite(scale) && scale != 0.0f && std::fabs((range.maximum - range.minimum) * scale) < 2147483648.0f;
}

// row[j] -= previous[j] for j < width; the two ranges do not overlap. Each
// block is loaded whole before it is stored, so the compiler need not prove
// that.
void SubtractRow(uint32_t* row, const uint32_t* previous, int64_t width)
{
    int64_t j = 0;
    for (; j + kLanes <= width; j += kLanes) {
        uint32_t difference[kLanes];
        for (int k = 0; k < kLanes; ++k)
            difference[k] = row[j + k] - previous[j + k];
        for (int k = 0; k < kLanes; ++k)
            row[j + k] = difference[k];
    }
    for (; j < width; ++j)
        row[j] -= previous[j];
}

// row[i] -= row[i - 1] for i > p, from the end down, so that every
// subtrahend is still the original value; a block takes its eight
// subtrahends before it stores.
void SubtractNeighbours(uint32_t* row, int64_t n, int p)
{
    int64_t end = n;
    for (; end - kLanes > p; end -= kLanes) {
        uint32_t* block = row + end - kLanes;
        uint32_t difference[kLanes];
        for (int k = 0; k < kLanes; ++k)
            difference[k] = block[k] - block[k - 1];
        for (int k = 0; k < kLanes; ++k)
            block[k] = difference[k];
    }
    for (int64_t i = end - 1; i > p; --i)
        row[i] -= row[i - 1];
}

// One axis of a difference pass over the grid seen as blocks of n rows of
// width cells: rows i > p become row i minus row i-1, or back. Arithmetic is
// modulo 2^32, so undoing is exact whatever the differences overflow to.
void DifferenceAxis(uint32_t* v, int64_t blocks, int64_t n, int64_t width, int p)
{
    if (width == 1) {
        for (int64_t b = 0; b < blocks; ++b)
            SubtractNeighbours(v + b * n, n, p);
        return;
    }
    for (int64_t b = 0; b < blocks; ++b) {
        uint32_t* block = v + b * n * width;
        for (int64_t i = n - 1; i > p; --i)
            SubtractRow(block + i * width, block + (i - 1) * width, width);
    }
}

// row[j] += previous[j] for j < width, the ranges apart, in blocks as
// SubtractRow.
void AddRow(uint32_t* row, const uint32_t* previous, int64_t width)
{
    int64_t j = 0;
    for (; j + kLanes <= width; j += kLanes) {
        uint32_t sum[kLanes];
        for (int k = 0; k < kLanes; ++k)
            sum[k] = row[j + k] + previous[j + k];
        for (int k = 0; k < kLanes; ++k)
            row[j + k] = sum[k];
    }
    for (; j < width; ++j)
        row[j] += previous[j];
}

// Along x every cell needs the one before it undone first: a running sum,
// kept in a register rather than reloaded from the cell just stored.
void UndoDifferenceAxis(uint32_t* v, int64_t blocks, int64_t n, int64_t width, int p)
{
    if (width == 1) {
        for (int64_t b = 0; b < blocks && p + 1 < n; ++b) {
            uint32_t* line = v + b * n;
            uint32_t sum = line[p];
            for (int64_t i = p + 1; i < n; ++i)
                line[i] = sum += line[i];
        }
        return;
    }
    for (int64_t b = 0; b < blocks; ++b) {
        uint32_t* block = v + b * n * width;
        for (int64_t i = p + 1; i < n; ++i)
            AddRow(block + i * width, block + (i - 1) * width, width);
    }
}

// Pass p differences along x, then y, then z, and leaves the first p + 1
// cells of every line as they are.
void DifferencePasses(int32_t* values, const IntPoint& size, int passes, bool undo)
{
    auto* v = reinterpret_cast<uint32_t*>(values);
    int64_t nx = size.x, ny = size.y, nz = size.z;
    auto axis = undo ? UndoDifferenceAxis : DifferenceAxis;
    for (int k = 0; k < passes; ++k) {
        int p = undo ? passes - 1 - k : k;
        axis(v, ny * nz, nx, 1, p);
        axis(v, nz, ny, nx, p);
        axis(v, 1, nz, nx * ny, p);
    }
}

// RoundToInt((Finite(value) - minimum) * scale), for the products below
// 2^31 that Quantisable admits, in float and int32 alone so that it
// vectorises four wide: the truncation, then a step away from zero when the
// remainder y - t, which is exact, reaches a half.
int32_t Quantised(float value, float minimum, float scale)
{
    const float y = (Finite(value) - minimum) * scale;
    const int32_t t = int32_t(y);
    const float remainder = y - float(t);
    return t + int32_t(remainder >= 0.5f) - int32_t(remainder <= -0.5f);
}

void Quantise(const float* values, int64_t n, float minimum, float scale, int32_t* v)
{
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            v[i + k] = Quantised(values[i + k], minimum, scale);
    for (; i < n; ++i)
        v[i] = Quantised(values[i], minimum, scale);
}

// Every value less base (modulo 2^32); then a run of L >= 5 equal values
// becomes the value and -(L - 1), shorter runs stay as they are. Works in
// place, in one pass, with no branch on the data: the value and its first
// three repeats are written as they come, the fourth repeat folds those
// three into -4, and every further repeat counts that symbol down. Returns
// the symbol count.
int64_t RunLengthEncode(int32_t* v, int64_t n, int32_t base)
{
    if (n == 0)
        return 0;
    int32_t previous = v[0];
    v[0] = int32_t(uint32_t(previous) - uint32_t(base));
    int64_t written = 1;
    int64_t repeats = 0;
    for (int64_t i = 1; i < n; ++i) {
        const int32_t raw = v[i];
        repeats = raw == previous ? repeats + 1 : 0;
        previous = raw;
        const bool counted = repeats >= 4;
        const bool folds = repeats == 4;
        const int64_t at = written - (counted ? (folds ? 3 : 1) : 0);
        v[at] = counted ? int32_t(-repeats) : int32_t(uint32_t(raw) - uint32_t(base));
        written = counted ? at + 1 : written + 1;
    }
    return written;
}

bool AnyNegative(const int32_t* block)
{
    int32_t any = 0;
    for (int lane = 0; lane < kLanes; ++lane)
        any |= block[lane];
    return any < 0;
}

// The integers of a quantised zone from its symbols, part after part: a
// symbol s >= 0 is the value s + base, s < 0 repeats the value before it -s
// times, and a run may go on into the next part. Symbols are read a block at
// a time, never more than the cells still owed; those after the last cell
// are not looked at. Eight values in a row, the common case, are taken as
// one block.
class RunLengthReader {
public:
    RunLengthReader(StreamCoder& coder, int32_t base, int64_t cells)
        : coder(coder),
          base(base),
          cells(cells),
          owed(cells)
    {
    }

    // The next n integers into v; false for a broken stream, or for more
    // than the zone's cells.
    bool Read(int32_t* v, int64_t n)
    {
        int64_t i = std::min(runLeft, n);
        std::fill(v, v + i, last);
        runLeft -= i;
        while (i < n) {
            if (at == read && !Refill())
                return false;
            if (!Take(v, n, i))
                return false;
        }
        return true;
    }

private:
    // Symbols of the block read into v[i..n) from at on, in locals: the
    // stores to v could otherwise be the members, which every symbol would
    // then load anew.
    bool Take(int32_t* v, int64_t n, int64_t& cell)
    {
        const int32_t* block = symbols;
        const uint32_t offset = uint32_t(base);
        int64_t k = at, i = cell, left = owed;
        int32_t value = last;
        bool ok = true;
        while (k < read && i < n) {
            // Eight symbols are loaded whole before v is stored: for all the
            // compiler knows, v could be the block.
            int32_t lanes[kLanes];
            const bool eight = k + kLanes <= read && i + kLanes <= n;
            if (eight)
                std::copy_n(block + k, kLanes, lanes);
            if (eight && !AnyNegative(lanes)) {
                for (int lane = 0; lane < kLanes; ++lane)
                    v[i + lane] = int32_t(uint32_t(lanes[lane]) + offset);
                value = v[i + kLanes - 1];
                k += kLanes;
                i += kLanes;
                left -= kLanes;
                continue;
            }
            const int32_t symbol = block[k++];
            if (symbol >= 0) {
                v[i++] = value = int32_t(uint32_t(symbol) + offset);
                --left;
                continue;
            }
            const int64_t repeats = -int64_t(symbol);
            if (left == cells || repeats > left) {  // nothing to repeat yet, or past the zone's end
                ok = false;
                break;
            }
            left -= repeats;
            const int64_t now = std::min(repeats, n - i);
            std::fill(v + i, v + i + now, value);
            i += now;
            runLeft = repeats - now;
        }
        at = k;
        cell = i;
        owed = left;
        last = value;
        return ok;
    }

    static constexpr int64_t kSymbolBlock = 1024;

    // A block of symbols, each of which gives a cell at least; false once
    // the stream has ended short or no cell is owed.
    bool Refill()
    {
        if (endedShort || owed == 0)
            return false;
        const int64_t wanted = std::min(kSymbolBlock, owed);
        read = coder.ReadSymbols(symbols, wanted);
        at = 0;
        endedShort = read < wanted;
        return read > 0;
    }

    StreamCoder& coder;
    const int32_t base;
    const int64_t cells;
    int64_t owed;         // cells not yet given or repeated
    int32_t last = 0;     // the value a run repeats
    int64_t runLeft = 0;  // cells of a run not yet given to a part
    int32_t symbols[kSymbolBlock];
    int64_t at = 0, read = 0;
    bool endedShort = false;
};

// out[i] = v[i] * step + minimum, in blocks.
void Dequantise(const int32_t* v, int64_t n, float step, float minimum, float* out)
{
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = float(v[i + k]) * step + minimum;
    for (; i < n; ++i)
        out[i] = float(v[i]) * step + minimum;
}

// The cells of one difference pass, read, undone and dequantised z-slice by
// z-slice into the two slices of integers at slices: x and y within the
// slice, then the slice below added, which is then whole. The sums and
// products are those of the pass axis by axis over the whole grid, while
// only two slices of integers pass through the cache.
bool UndoOnePass(RunLengthReader& symbols, const IntPoint& size, float step, float minimum, int32_t* slices, float* out)
{
    const int64_t slice = int64_t(size.x) * size.y;
    for (int64_t z = 0; z < size.z; ++z) {
        int32_t* values = slices + (z % 2) * slice;
        if (!symbols.Read(values, slice))
            return false;
        auto* cells = reinterpret_cast<uint32_t*>(values);
        UndoDifferenceAxis(cells, size.y, size.x, 1, 0);
        UndoDifferenceAxis(cells, 1, size.y, size.x, 0);
        if (z > 0)
            AddRow(cells, reinterpret_cast<const uint32_t*>(slices + ((z + 1) % 2) * slice), slice);
        Dequantise(values, slice, step, minimum, out + z * slice);
    }
    return true;
}

std::unique_ptr<int32_t[]> AllocateIntegers(int64_t n, const char* purpose)
{
    std::unique_ptr<int32_t[]> v(new (std::nothrow) int32_t[size_t(std::max<int64_t>(n, 1))]);
    if (!v)
        LogPrintf("Can't allocate %d MB for %s", int(n * int64_t(sizeof(int32_t)) / megabyte), purpose);
    return v;
}

void LogNonFinite(int64_t cells)
{
    if (cells > 0)
        LogPrintf("Compression: %lld cells not finite, stored as 0\n", (long long)cells);
}

}  // namespace

// One z-slab of a multi-zone call, with the compressor that does its work.
struct SGCompressor<3>::Zone : MTJobs::Job {
    SGCompressor<3> coder;
    // compressing
    ValueSource* source = nullptr;
    int64_t first = 0;  // the zone's first cell in the source's grid
    IntPoint size{0, 0, 0};
    int quality = 0;
    float step = 0.0f;
    int passes = 0;
    // decoding
    const unsigned char* stream = nullptr;
    size_t bytes = 0;
    float* out = nullptr;
    int64_t cells = 0;

    bool ok = false;
};

SGCompressor<3>::SGCompressor() = default;

SGCompressor<3>::~SGCompressor()
{
    // stop the zone workers while this object, whose Run they call, is whole
    EndJobs();
}

MTJobs::Job* SGCompressor<3>::NewJob()
{
    return new Zone;
}

void SGCompressor<3>::Run(Job& job)
{
    Zone& zone = static_cast<Zone&>(job);
    if (job.pass == 0)
        zone.ok = zone.coder.EncodeZone(*zone.source, zone.first, zone.size, zone.quality, zone.step, zone.passes);
    else if (job.pass == 1)
        zone.ok = zone.coder.DecodeZone(zone.stream, zone.bytes, zone.out, zone.cells);
    else
        DecodeQueuedZones(zone.coder);
}

void SGCompressor<3>::DecodeQueuedZones(SGCompressor<3>& zoneCoder)
{
    for (size_t k = nextQueued.fetch_add(1, std::memory_order_relaxed); k < queued.size();
         k = nextQueued.fetch_add(1, std::memory_order_relaxed)) {
        ZoneStream& zone = queued[k];
        zone.ok = zoneCoder.DecodeZone(zone.stream, zone.bytes, zone.out, zone.cells);
    }
}

bool SGCompressor<3>::Compress(const float* values, const IntPoint& size, int quality, float step, int passes)
{
    PlainValues source(values);
    return Compress(source, size, quality, step, passes);
}

bool SGCompressor<3>::Compress(ValueSource& source, const IntPoint& size, int quality, float step, int passes)
{
    int zones = std::min(NumThreads(), maxZones);
    if (zones > size.z || zones <= 1 || CellCount(size.x, size.y, size.z) <= 0)
        return CompressZone(source, size, quality, step, passes);
    return CompressZones(source, size, quality, step, passes, zones);
}

bool SGCompressor<3>::CompressZone(const float* values, const IntPoint& size, int quality, float step, int passes)
{
    PlainValues source(values);
    return CompressZone(source, size, quality, step, passes);
}

bool SGCompressor<3>::CompressZone(ValueSource& source, const IntPoint& size, int quality, float step, int passes)
{
    bool ok = EncodeZone(source, 0, size, quality, step, passes);
    LogNonFinite(nonFinite);
    return ok;
}

bool SGCompressor<3>::CompressZones(ValueSource& source, const IntPoint& size, int quality, float step,
                                    int passes, int zones)
{
    if (!UseZones(zones))
        return false;
    Zone* byIndex[maxZones];
    for (Job* job = chain; job != nullptr; job = job->next)
        byIndex[job->index] = static_cast<Zone*>(job);

    bool ok = ResetOutput() && WriteValue(zonedMarker) && WriteValue(uint16_t(zones));
    int64_t slice = int64_t(size.x) * size.y;
    float share = float(size.z) / float(zones);
    for (int k = 0; k < zones; ++k) {
        int first = k == 0 ? 0 : int(float(k) * share);
        int end = k == zones - 1 ? size.z : int(float(k + 1) * share);
        Zone& zone = *byIndex[k];
        zone.source = &source;
        zone.first = first * slice;
        zone.size = IntPoint(size.x, size.y, end - first);
        zone.quality = quality;
        zone.step = step;
        zone.passes = passes;
        ok = ok && WriteValue(int32_t(first * slice));
    }
    bool zonesOk = RunZones(0);
    int64_t notFinite = 0;
    for (int k = 0; k < zones; ++k)
        notFinite += byIndex[k]->coder.nonFinite;
    LogNonFinite(notFinite);
    if (!ok || !zonesOk)
        return false;

    int64_t offset = 0;
    for (int k = 0; k < zones; ++k) {
        ok = ok && WriteValue(int32_t(offset));
        offset += byIndex[k]->coder.ByteCount();
    }
    for (int k = 0; k < zones; ++k)
        ok = ok && Write(byIndex[k]->coder.Bytes(), byIndex[k]->coder.ByteCount());
    return ok;
}

// A pool of exactly one job per zone, made anew when the count differs.
// False when the workers or their records could not all be made.
bool SGCompressor<3>::UseZones(int zones)
{
    if (threadCount == zones)
        return true;
    EndJobs();
    try {
        Start(zones);
    } catch (const std::bad_alloc&) {
        LogPrintf("Can't allocate %d compression zones\n", zones);
    }
    return threadCount == zones;
}

bool SGCompressor<3>::RunZones(int pass)
{
    Run(pass, nullptr);
    bool ok = true;
    for (Job* job = chain; job != nullptr; job = job->next)
        ok = ok && static_cast<Zone*>(job)->ok;
    return ok;
}

bool SGCompressor<3>::EncodeZone(ValueSource& source, int64_t first, const IntPoint& size, int quality, float step,
                                 int passes)
{
    nonFinite = 0;
    int64_t n = CellCount(size.x, size.y, size.z);
    if (n < 0 || !ResetOutput() || !WriteValue(zoneMarker))
        return false;
    const float* values = nullptr;
    auto writeRaw = [&] { return WriteValue(rawMode) && WriteValue(int32_t(n)) && Write(values, n * 4); };
    if (quality >= rawQuality) {
        values = source.Cells(first, n) + first;
        return writeRaw();
    }

    ValueRange range;
    values = ScannedCells(source, first, n, range);
    nonFinite = range.nonFinite;
    if (std::fabs(range.maximum - range.minimum) < 1e-20f)
        return WriteValue(constantMode) && WriteValue(int32_t(n)) && WriteValue(range.minimum);

    float scale = quality >= 1 ? std::ldexp(1.0f, quality) / (range.maximum - range.minimum) : 1.0f / step;
    if (!Quantisable(range, scale))
        return writeRaw();
    bool fits = true;
    bool ok = EncodeQuantised(values, size, range.minimum, scale, std::clamp(passes, 0, maxPasses), fits);
    return fits ? ok : writeRaw();
}

// Writes mode 2 after the marker. fits turns false, with nothing written,
// when the differenced integers span more than int32 can hold.
bool SGCompressor<3>::EncodeQuantised(const float* values, const IntPoint& size, float minimum, float scale,
                                      int passes, bool& fits)
{
    int64_t n = int64_t(size.x) * size.y * size.z;
    int32_t* v = Integers(n, "compression");
    if (v == nullptr)
        return false;
    Quantise(values, n, minimum, scale, v);
    DifferencePasses(v, size, passes, false);
    const auto [base, highest] = StreamCoder::SymbolRange(v, n);
    if (int64_t(highest) - base > INT32_MAX) {
        fits = false;
        return false;
    }
    int64_t symbols = RunLengthEncode(v, n, base);
    if (!coder.Encode(v, symbols))
        return false;
    return WriteValue(quantisedMode) && WriteValue(size.x) && WriteValue(size.y) && WriteValue(size.z) &&
           WriteValue(scale) && WriteValue(minimum) && WriteValue(base) && WriteValue(uint8_t(passes)) &&
           Write(coder.Bytes(), coder.ByteCount());
}

// The integers of a compression or of a decoding's slices, kept from call to
// call: a fresh array for every channel of every frame would fault in its
// pages anew each time.
int32_t* SGCompressor<3>::Integers(int64_t n, const char* purpose)
{
    if (n > integerCapacity || !integers) {
        integers.reset();
        integerCapacity = 0;
        integers = AllocateIntegers(n, purpose);
        if (integers)
            integerCapacity = std::max<int64_t>(n, 1);
    }
    return integers.get();
}

bool SGCompressor<3>::ResetOutput()
{
    try {
        output.Reset(reservedBytes);
        return true;
    } catch (const std::bad_alloc&) {
        LogPrintf("Can't allocate %d MB for compression", int(reservedBytes / megabyte));
        return false;
    }
}

bool SGCompressor<3>::Write(const void* bytes, int64_t count)
{
    int at = output.Count();
    if (count > INT_MAX - at) {
        LogPrintf("Compression: a stream of more than 2 GB cannot be stored\n");
        return false;
    }
    try {
        output.SetCount(at + int(count));
    } catch (const std::bad_alloc&) {
        LogPrintf("Can't allocate %d MB for compression", int((at + count) / megabyte));
        return false;
    }
    if (count > 0)
        std::memcpy(output.Data() + at, bytes, size_t(count));
    return true;
}

bool SGCompressor<3>::Decompress(const void* stream, size_t bytes, float* out, int64_t cells)
{
    if (stream == nullptr || cells < 0 || (out == nullptr && cells > 0))
        return false;
    auto* p = static_cast<const unsigned char*>(stream);
    ByteReader reader(p, bytes);
    uint16_t marker = 0;
    if (!reader.Read(marker))
        return false;
    if (marker == zonedMarker)
        return DecompressZones(p, bytes, out, cells);
    return DecodeZone(p, bytes, out, cells);
}

bool SGCompressor<3>::DecompressZones(const unsigned char* stream, size_t bytes, float* out, int64_t cells)
{
    Stream whole{stream, bytes, out, cells, false};
    std::vector<ZoneStream> zones;
    if (!ZonesOf(whole, zones))
        return false;
    const int count = int(zones.size());
    if (threadCount != count)
        LogPrintf("reinit decompressor threads %d->%d\n", threadCount, count);
    if (!UseZones(count))
        return false;
    for (Job* job = chain; job != nullptr; job = job->next) {
        Zone& zone = *static_cast<Zone*>(job);
        const ZoneStream& part = zones[size_t(job->index)];
        zone.stream = part.stream;
        zone.bytes = part.bytes;
        zone.out = part.out;
        zone.cells = part.cells;
    }
    return RunZones(1);
}

// A multi-zone stream's zones must tile the output in order, each with at
// least one cell, and their streams must lie inside the zone data; any
// other stream is one zone, which its own decoding checks.
bool SGCompressor<3>::ZonesOf(Stream& whole, std::vector<ZoneStream>& zones)
{
    if (whole.stream == nullptr || whole.cells < 0 || (whole.out == nullptr && whole.cells > 0))
        return false;
    const auto* stream = static_cast<const unsigned char*>(whole.stream);
    ByteReader reader(stream, whole.bytes);
    uint16_t marker = 0, count = 0;
    if (!reader.Read(marker))
        return false;
    if (marker != zonedMarker) {
        zones.push_back({stream, whole.bytes, whole.out, whole.cells, &whole, false});
        return true;
    }
    if (!reader.Read(count) || count < 1 || count > maxZones || reader.Left() < size_t(count) * 8)
        return false;
    int32_t firstCell[maxZones], offset[maxZones];
    for (int k = 0; k < count; ++k)
        reader.Read(firstCell[k]);
    for (int k = 0; k < count; ++k)
        reader.Read(offset[k]);
    const unsigned char* data = reader.Here();
    const int64_t dataBytes = int64_t(reader.Left());
    const int64_t cells = whole.cells;
    for (int k = 0; k < count; ++k) {
        int64_t lowestCell = k == 0 ? 0 : int64_t(firstCell[k - 1]) + 1;
        int64_t lowestOffset = k == 0 ? 0 : offset[k - 1];
        if (firstCell[k] < lowestCell || firstCell[k] >= cells || (k == 0 && firstCell[k] != 0) ||
            offset[k] < lowestOffset || offset[k] > dataBytes || (k == 0 && offset[k] != 0))
            return false;
    }
    for (int k = 0; k < count; ++k) {
        const bool last = k == count - 1;
        const size_t bytes = size_t((last ? dataBytes : offset[k + 1]) - offset[k]);
        const int64_t zoneCells = (last ? cells : firstCell[k + 1]) - firstCell[k];
        zones.push_back({data + offset[k], bytes, whole.out + firstCell[k], zoneCells, &whole, false});
    }
    return true;
}

// The pool keeps the size a single stream of the most zones would give it
// (so that decoding streams one by one afterwards does not remake it), and
// otherwise a worker for each zone up to the processors the caller may run
// on: the zones are taken in turn, so their count changes no value.
void SGCompressor<3>::DecompressAll(Stream* streams, int count)
{
    queued.clear();
    int mostZones = 0;
    for (int i = 0; i < count; ++i) {
        const size_t before = queued.size();
        streams[i].ok = ZonesOf(streams[i], queued);
        if (!streams[i].ok)
            queued.resize(before);
        mostZones = std::max(mostZones, int(queued.size() - before));
    }
    if (queued.empty())
        return;  // every stream was refused by its header
    // The longest zones first: a long zone taken last would leave every
    // other worker waiting for it. Each zone decodes alone, so the order
    // changes no value.
    std::stable_sort(queued.begin(), queued.end(),
                     [](const ZoneStream& a, const ZoneStream& b) { return a.bytes > b.bytes; });
    const int processors = std::min(NumThreads(), GetCallerProcessorCount());
    const int workers = std::max(mostZones, std::min(int(queued.size()), processors));
    if (!UseZones(std::min(workers, maxZones))) {
        for (int i = 0; i < count; ++i)
            streams[i].ok = false;
        queued.clear();
        return;
    }
    nextQueued.store(0, std::memory_order_relaxed);
    Run(2, nullptr);
    for (const ZoneStream& zone : queued)
        zone.owner->ok = zone.owner->ok && zone.ok;
    queued.clear();
}

bool SGCompressor<3>::DecodeZone(const unsigned char* stream, size_t bytes, float* out, int64_t cells)
{
    ByteReader reader(stream, bytes);
    uint16_t marker = 0;
    uint8_t mode = 0;
    if (!reader.Read(marker) || marker != zoneMarker || !reader.Read(mode))
        return false;
    if (mode == quantisedMode)
        return DecodeQuantised(reader.Here(), reader.Left(), out, cells);
    int32_t n = 0;
    if (!reader.Read(n) || n != cells || (mode != rawMode && mode != constantMode))
        return false;
    if (mode == constantMode) {
        float value = 0.0f;
        if (!reader.Read(value))
            return false;
        std::fill(out, out + cells, value);
        return true;
    }
    if (reader.Left() / 4 < size_t(cells))
        return false;
    if (cells > 0)
        std::memcpy(out, reader.Here(), size_t(cells) * 4);
    return true;
}

bool SGCompressor<3>::DecodeQuantised(const unsigned char* stream, size_t bytes, float* out, int64_t cells)
{
    ByteReader reader(stream, bytes);
    IntPoint size{0, 0, 0};
    float scale = 0.0f, minimum = 0.0f;
    int32_t base = 0;
    uint8_t passes = 0;
    if (!reader.Read(size.x) || !reader.Read(size.y) || !reader.Read(size.z) || !reader.Read(scale) ||
        !reader.Read(minimum) || !reader.Read(base) || !reader.Read(passes) ||
        CellCount(size.x, size.y, size.z) != cells)
        return false;
    if (minimum > 0.0f && minimum < 1e-20f)
        minimum = 0.0f;
    if (!coder.BeginRead(reader.Here(), reader.Left(), cells))
        return false;
    RunLengthReader symbols(coder, base, cells);
    if (passes == 1) {
        // the slices are kept: a zone's whole grid of integers would fault in its pages anew each frame
        int32_t* slices = Integers(2 * int64_t(size.x) * size.y, "decompression");
        return slices != nullptr && UndoOnePass(symbols, size, 1.0f / scale, minimum, slices, out);
    }
    std::unique_ptr<int32_t[]> v = AllocateIntegers(cells, "decompression");
    if (!v || !symbols.Read(v.get(), cells))
        return false;
    DifferencePasses(v.get(), size, passes, true);
    Dequantise(v.get(), cells, 1.0f / scale, minimum, out);
    return true;
}
