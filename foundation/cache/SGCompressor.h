#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "foundation/cache/StreamCoder.h"
#include "foundation/iArray.h"

template <int Dimensions>
class SGCompressor;

// Lossy compressor of one grid channel (one float per cell, x fastest):
// values are quantised, differenced along the three axes, run-length coded
// and coded by StreamCoder. Large grids are cut into z-slabs, the zones,
// each an independent stream, compressed and decoded in parallel on the
// job pool. The byte streams are those of the cache file's channel records.
//
// Stream (little-endian):
//   multi-zone: u16 0xFC02, u16 Z, Z int32 first cells, Z int32 byte
//   offsets into the zone data, then the Z single-zone streams;
//   single-zone: u16 0xFC01, u8 mode, then
//     mode 0 (raw):       int32 N, N floats;
//     mode 1 (constant):  int32 N, float value;
//     mode 2 (quantised): int32 nx, ny, nz, float scale, float minimum,
//                         int32 base, u8 passes, a StreamCoder block.
//
// A quantised cell decodes within half a quantisation step, 1 / scale,
// of its value. One object serves one call at a time.
template <>
class SGCompressor<3> : public MTJobs {
public:
    // Where a compression takes its values from. Each zone asks for its own
    // cells, part after part, and scans every part as soon as it has it: a
    // grid made on demand (a channel copied out of a solver) is then read
    // once, while its parts are still in the cache.
    class ValueSource {
    public:
        virtual ~ValueSource() = default;
        // Makes the cells [first, first + count) of the grid ready and
        // returns the grid's array (cell 0 first). The zones call it on their
        // own threads at once, each for parts of its own cells.
        virtual const float* Cells(int64_t first, int64_t count) = 0;
    };

    SGCompressor();
    ~SGCompressor() override;

    // Compresses size.x * size.y * size.z values into Bytes(), in
    // NumThreads() zones (one when that is 1 or above size.z). quality 1..19
    // quantises the value range into 2^quality steps, 20 or more stores raw
    // floats, below 1 uses steps of step. passes (0..255) is the number of
    // difference passes. Cells that are not finite are stored as 0 (logged
    // once per call). False when memory ran out or the stream would exceed
    // 2 GB; the bytes are then not a stream.
    bool Compress(const float* values, const IntPoint& size, int quality, float step, int passes);
    bool Compress(ValueSource& source, const IntPoint& size, int quality, float step, int passes);
    // The same as one zone, whatever NumThreads() says.
    bool CompressZone(const float* values, const IntPoint& size, int quality, float step, int passes);

    // The stream of the last successful compression; valid until the next call.
    const char* Bytes() const { return output.Data(); }
    int ByteCount() const { return output.Count(); }

    // Decodes the stream in the bytes bytes at stream into out, which holds
    // cells floats. False for a stream that is broken or that describes
    // any other number of cells; out may then be partly written.
    bool Decompress(const void* stream, size_t bytes, float* out, int64_t cells);

    // One stream of a DecompressAll call, and whether it decoded.
    struct Stream {
        const void* stream = nullptr;
        size_t bytes = 0;
        float* out = nullptr;
        int64_t cells = 0;
        bool ok = false;
    };
    // Decodes each of the count streams as Decompress does, the zones of
    // all of them at once on the job pool: a frame's channels then keep
    // every worker busy to the end, instead of meeting after each channel.
    void DecompressAll(Stream* streams, int count);

    using MTJobs::Run;

protected:
    // Pass 0 compresses the job's zone, pass 1 decodes it.
    void Run(Job& job) override;
    Job* NewJob() override;

private:
    struct Zone;
    // A zone of one of DecompressAll's streams.
    struct ZoneStream {
        const unsigned char* stream;
        size_t bytes;
        float* out;
        int64_t cells;
        Stream* owner;
        bool ok;
    };

    bool CompressZone(ValueSource& source, const IntPoint& size, int quality, float step, int passes);
    bool CompressZones(ValueSource& source, const IntPoint& size, int quality, float step, int passes, int zones);
    // The zone of size cells that starts at cell first of the source's grid.
    bool EncodeZone(ValueSource& source, int64_t first, const IntPoint& size, int quality, float step, int passes);
    bool EncodeQuantised(const float* values, const IntPoint& size, float minimum, float scale, int passes,
                         bool& quantisable);
    bool DecompressZones(const unsigned char* stream, size_t bytes, float* out, int64_t cells);
    // Appends the zones of a stream to zones; false for a broken header.
    static bool ZonesOf(Stream& whole, std::vector<ZoneStream>& zones);
    void DecodeQueuedZones(SGCompressor<3>& coder);
    bool DecodeZone(const unsigned char* stream, size_t bytes, float* out, int64_t cells);
    bool DecodeQuantised(const unsigned char* stream, size_t bytes, float* out, int64_t cells);
    bool UseZones(int zones);
    bool RunZones(int pass);
    bool ResetOutput();
    bool Write(const void* bytes, int64_t count);
    template <typename T>
    bool WriteValue(T value)
    {
        return Write(&value, sizeof value);
    }

    // Integers kept from call to call, for the compression's grid or the
    // decoding's slices.
    int32_t* Integers(int64_t n, const char* purpose);

    iArray<char> output{0, 4};
    StreamCoder coder;
    std::unique_ptr<int32_t[]> integers;
    int64_t integerCapacity = 0;
    int64_t nonFinite = 0;  // cells stored as 0 by the last EncodeZone
    // DecompressAll's zones, taken by the workers in turn.
    std::vector<ZoneStream> queued;
    std::atomic<size_t> nextQueued{0};
};
