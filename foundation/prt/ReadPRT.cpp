/*
 * Reads a PRT file into a newly allocated block, checking the sizes the file claims before relying
 * on them. PrtReader runs its stages in file order (header, channel table, record check,
 * particles), and each builds on values the earlier ones accepted. InputFile lowers its count of
 * remaining bytes with every read or skip, and the size checks compare against that count. A
 * failing stage logs its reason and returns false, which ends the chain; ReadPRT then turns the
 * missing block into an empty result.
 */
#include "foundation/prt/ReadPRT.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "foundation/MemoryStatus.h"

namespace PrtIO {

namespace {

constexpr size_t kInputBufferBytes = 100000;
// zlib's output counter is 32 bits wide; the block is inflated in pieces.
constexpr uint64_t kMaxOutputPiece = uint64_t(1) << 30;

// A regular file read from the start (a FIFO or a device is refused before
// anything waits on it), with the bytes it has left known, so
// that nothing is skipped or allocated beyond what it holds.
class InputFile {
public:
    explicit InputFile(const char* path) : file(FopenRegularUtf8(path))
    {
        struct stat info;
        // fstat runs only on an opened file, so after a failed open errno still holds the reason
        // that PrtReader::Read reports.
        regular = file != nullptr && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
        left = regular ? info.st_size : 0;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile()
    {
        if (file != nullptr)
            std::fclose(file);
    }

    bool IsOpen() const { return file != nullptr; }
    bool IsRegular() const { return regular; }
    int64_t Left() const { return left; }

    // All n bytes or failure. After a short fread, left no longer matches the file position, so
    // callers must stop at the first false.
    bool Read(void* to, int64_t n)
    {
        if (n > left || std::fread(to, 1, size_t(n), file) != size_t(n))
            return false;
        left -= n;
        return true;
    }

    bool Skip(int64_t n)
    {
        // Seeking past the end of a file is no error, so the comparison with left is what catches
        // a file cut short.
        if (n > left || fseeko(file, off_t(n), SEEK_CUR) != 0)
            return false;
        left -= n;
        return true;
    }

    // Up to n bytes; 0 at the end of the file or on an error.
    size_t ReadSome(void* to, size_t n)
    {
        size_t got = std::fread(to, 1, std::min<uint64_t>(n, uint64_t(left)), file);
        left -= int64_t(got);
        return got;
    }

private:
    FILE* file;
    bool regular = false;
    int64_t left = 0;
};

class PrtReader {
public:
    PrtReader(const char* path, PRTHeader& header, iArray<PRTChannelDefinition>& definitions)
        : path(path), in(path), header(header), definitions(definitions)
    {
    }

    // The block on success, null otherwise.
    std::unique_ptr<char[]> Read()
    {
        if (!in.IsOpen())
            Fail(errno == ENODEV ? "not a regular file" : std::strerror(errno));
        else if (!in.IsRegular())
            Fail("not a regular file");
        else if (ReadHeader() && ReadDefinitions() && CheckRecord() && ReadParticles())
            return std::move(block);
        return nullptr;
    }

private:
    bool Fail(const char* why)
    {
        LogPrintf("PrtIO::ReadPRT %s: %s\n", path, why);
        return false;
    }

    bool ReadHeader()
    {
        // This fills the caller's header directly, so its bytes stay there even when a later check
        // fails.
        if (!in.Read(&header, sizeof header))
            return Fail("the header is cut short");
        if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0)
            return Fail("not a PRT file (wrong magic)");
        if (std::memcmp(header.signature, kSignature, sizeof kSignature) != 0)
            return Fail("not a PRT file (wrong signature)");
        // Version 0 has no use for the length, but none is negative.
        if (header.headerLength < 0 || (header.version > 0 && header.headerLength < kHeaderLength))
            return Fail("a header shorter than 56 bytes");
        // A version 1 file with header length 64 has 8 more bytes to skip before the channel
        // table.
        if (header.version > 0 && header.headerLength > kHeaderLength &&
            !in.Skip(header.headerLength - kHeaderLength))
            return Fail("the header is cut short");
        if (header.particleCount < 0)
            return Fail("negative particle count");
        return true;
    }

    bool ReadDefinitions()
    {
        int32_t words[3];  // reserved, channel count, definition length
        if (!in.Read(words, sizeof words))
            return Fail("the channel table is cut short");
        const int32_t channelCount = words[1], definitionLength = words[2];
        if (channelCount < 0)
            return Fail("negative channel count");
        if (definitionLength < kChannelDefinitionLength)
            return Fail("channel definitions shorter than 44 bytes");
        // Multiplied in 64 bits, since two int32 values can overflow 32. Checking before the loop
        // bounds the number of definitions by the file's real size: 1000 channels of 44 bytes need
        // 44000 bytes left.
        if (int64_t(channelCount) * definitionLength > in.Left())
            return Fail("the channel table is cut short");
        definitions.Free();
        for (int32_t c = 0; c < channelCount; ++c) {
            PRTChannelDefinition definition;
            if (!in.Read(&definition, sizeof definition) || !in.Skip(definitionLength - kChannelDefinitionLength))
                return Fail("the channel table is cut short");
            // PRTLoader::FindChannel compares names with strcmp, which would run past the field
            // without a zero in it.
            if (std::memchr(definition.name, 0, sizeof definition.name) == nullptr)
                return Fail("a channel name without its terminating zero");
            if (definition.arity < 0)
                return Fail("a channel of negative arity");
            recordSize += definition.ByteSize();
            definitions.Append(definition);
        }
        return true;
    }

    // Runs after the whole table is read because offsets are checked against the sum of all
    // channel sizes. With channels of 12 and 4 bytes the record has 16, so offset 12 fits the
    // second channel but not the first. Offsets need not follow the order of the table.
    bool CheckRecord()
    {
        // Keeps the size within the int32 that PRTLoader stores it in.
        if (recordSize > INT32_MAX)
            return Fail("particle records too large");
        for (int c = 0; c < definitions.Count(); ++c) {
            const PRTChannelDefinition& definition = definitions[c];
            if (definition.offset < 0 || definition.offset + definition.ByteSize() > recordSize)
                return Fail("a channel outside the particle record");
        }
        return true;
    }

    bool ReadParticles()
    {
        const int64_t body = in.Left();
        if (body == 0)
            return Fail("no compressed particles");
        // Refuses an absurd count before anything is allocated, and keeps the product below from
        // overflowing. A body of 1000 bytes can inflate to at most 1032000, which is 36857 records
        // of 28 bytes. A record size of 0 would divide by zero; its block has no bytes whatever
        // the count.
        if (recordSize > 0 && header.particleCount > body * kMaxInflationRatio / recordSize)
            return Fail("more particles than the compressed body can hold");
        const uint64_t bytes = uint64_t(header.particleCount) * uint64_t(recordSize);
        // The shift binds tighter than the comparison and turns megabytes into bytes.
        if (bytes > GetAvailableMemoryMB() << 20)
            return Fail("not enough memory for the particles");
        // The block starts uninitialized; it is handed out only if inflate has written every byte
        // of it.
        block.reset(new (std::nothrow) char[bytes]);
        if (!block)
            return Fail("not enough memory for the particles");
        return Inflate(reinterpret_cast<unsigned char*>(block.get()), bytes);
    }

    bool Inflate(unsigned char* block, uint64_t bytes)
    {
        std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kInputBufferBytes]);
        z_stream stream{};
        // Without an input buffer inflateInit is not called, so returning here leaves no zlib
        // state to release.
        if (!input || inflateInit(&stream) != Z_OK)
            return Fail("not enough memory to inflate");
        // InflateInto returns its reason as text instead of logging it, so that all its exits pass
        // through the one inflateEnd below.
        const char* problem = InflateInto(stream, input.get(), block, bytes);
        inflateEnd(&stream);
        return problem == nullptr || Fail(problem);
    }

    // Null when the stream ended with exactly bytes bytes, else the reason.
    const char* InflateInto(z_stream& stream, unsigned char* input, unsigned char* block, uint64_t bytes)
    {
        uint64_t produced = 0;
        for (;;) {
            if (stream.avail_in == 0) {
                stream.next_in = input;
                // A count of 0 means the file ended or failed while the stream still wanted input.
                stream.avail_in = uInt(in.ReadSome(input, kInputBufferBytes));
                if (stream.avail_in == 0)
                    return "the compressed particles are cut short";
            }
            // Once the block is full, piece is 0, yet inflate is still called: the end of the
            // stream and its checksum may remain to be read.
            const uInt piece = uInt(std::min(bytes - produced, kMaxOutputPiece));
            stream.next_out = block + produced;
            stream.avail_out = piece;
            const int status = inflate(&stream, Z_NO_FLUSH);
            produced += piece - stream.avail_out;
            // zlib reports the end only after the checksum matched, so just the byte count is left
            // to compare.
            if (status == Z_STREAM_END)
                return produced == bytes ? nullptr : "fewer particle bytes than count x record size";
            // No progress with input at hand: the block is full, the stream goes on.
            if (status == Z_BUF_ERROR && stream.avail_in > 0)
                return "more particle bytes than count x record size";
            // Z_BUF_ERROR that gets this far means the input ran out, and the next round refills
            // it.
            if (status != Z_OK && status != Z_BUF_ERROR)
                return "the compressed particles are damaged";
        }
    }

    const char* path;
    InputFile in;
    PRTHeader& header;
    iArray<PRTChannelDefinition>& definitions;
    // Sum of the channels' byte sizes, built up by ReadDefinitions and limited to int32 by
    // CheckRecord before ReadParticles divides by it.
    int64_t recordSize = 0;
    std::unique_ptr<char[]> block;
};

}  // namespace

int ReadPRT(const char* path, PRTHeader* header, iArray<PRTChannelDefinition>* definitions, char** data)
{
    // Done before the argument test, so that *data is null even when another argument is what
    // fails the call.
    if (data != nullptr)
        *data = nullptr;
    if (path == nullptr || header == nullptr || definitions == nullptr || data == nullptr)
        return 0;
    std::unique_ptr<char[]> block;
    try {
        // The temporary reader closes the file at the end of this statement; the block outlives it
        // because it was moved out.
        block = PrtReader(path, *header, *definitions).Read();
    } catch (const std::bad_alloc&) {
        LogPrintf("PrtIO::ReadPRT %s: not enough memory for the channel table\n", path);
    }
    // Reached after a refusal and after bad_alloc alike; channels appended before the failure are
    // dropped here.
    if (!block) {
        definitions->Free();
        return 0;
    }
    *data = block.release();
    return 1;
}

}  // namespace PrtIO
