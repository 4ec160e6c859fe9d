/*
 * Turns a memory block into one zlib stream. Compress sets up and tears down the z_stream, while
 * Deflate runs the loop: it hands the input over in pieces, collects output in a fixed buffer and
 * appends that to the caller's vector whenever it fills.
 */
#include "foundation/prt/PrtCompress.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace PrtIO {

namespace {

// zlib's counters are 32 bits wide; a piece stays well inside them.
constexpr uint64_t kMaxInputPiece = uint64_t(1) << 30;

bool Deflate(z_stream& stream, const unsigned char* in, uint64_t size, std::vector<unsigned char>& out)
{
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCompressBufferBytes]);
    if (!buffer)
        return false;
    stream.next_out = buffer.get();
    stream.avail_out = kCompressBufferBytes;
    uint64_t remaining = size;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // A block of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB; a size of 0 skips this and
        // goes straight to Z_FINISH.
        if (stream.avail_in == 0 && remaining > 0) {
            const uInt piece = uInt(std::min(remaining, kMaxInputPiece));
            stream.next_in = const_cast<Bytef*>(in);
            stream.avail_in = piece;
            in += piece;
            remaining -= piece;
        }
        // Once the last piece is handed over, every call finishes the stream.
        status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return false;
        // Emptying a full buffer at once gives the next deflate call output space, without which
        // it could make no progress.
        if (stream.avail_out == 0) {
            out.insert(out.end(), buffer.get(), buffer.get() + kCompressBufferBytes);
            stream.next_out = buffer.get();
            stream.avail_out = kCompressBufferBytes;
        }
    }
    out.insert(out.end(), buffer.get(), buffer.get() + (kCompressBufferBytes - stream.avail_out));
    return true;
}

}  // namespace

bool Compress(const void* data, uint64_t size, std::vector<unsigned char>& out)
{
    out.clear();
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        return false;
    bool compressed = false;
    // Growing out may throw; catching that here lets deflateEnd run on every path after a
    // successful init.
    try {
        compressed = Deflate(stream, static_cast<const unsigned char*>(data), size, out);
    } catch (const std::bad_alloc&) {
        compressed = false;
    }
    deflateEnd(&stream);
    // clear would keep the capacity; the swap also releases the memory.
    if (!compressed)
        std::vector<unsigned char>().swap(out);
    return compressed;
}

}  // namespace PrtIO
