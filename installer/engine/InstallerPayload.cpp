/*
 * Loads an installer payload into memory and hands out copies of the files inside it. OpenPayload
 * runs its stages in order: read the bytes from an offset to the end of the file, inflate the body
 * if it is solid, then walk the records to fill the directory. Later lookups by key go through the
 * directory's offsets into the archive buffer, so the two must always be replaced together. A
 * failing stage returns a nonzero code and leaves its reason in payloadFailure.
 */
#include <cerrno>
#include <cstring>
#include <new>
#include <zlib.h>

#include "installer/engine/Installer.h"
#include "installer/engine/SolidDecompressor.h"
#include "installer/engine/util/PFileStream.h"
#include "installer/engine/util/RegularFile.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

constexpr int64_t kReadChunk = 1 << 30;
// Room the record-by-record lookup gives the inflated data beyond its size.
constexpr int64_t kInflateSlack = 1024;

// Reads in pieces because Read takes an int count: 2.5 GiB goes as 1, 1 and 0.5 GiB. A short read
// is a failure; a length of 0 succeeds without reading.
int ReadFully(PFileStream& file, unsigned char* buffer, int64_t length)
{
    for (int64_t done = 0; done < length;) {
        const int want = static_cast<int>(length - done < kReadChunk ? length - done : kReadChunk);
        int got = 0;
        if (file.Read(buffer + done, want, &got) != 0 || got != want)
            return -4;
        done += got;
    }
    return 0;
}

// The reason of a solid block the decompressor refused, by its code.
const char* SolidFailure(int code)
{
    switch (code) {
    case -11:
        return "the payload's solid block is cut short";
    case -26:
        return "the payload does not fit in memory";
    case -29:
        return "a payload stripe does not inflate";
    default:
        return "the payload's stripe table is damaged";
    }
}

// A key that fills all kKeyBytes has no terminator, hence strnlen. A search key longer than that
// never matches.
bool KeyEquals(const RECORDHEADER& header, const char* key)
{
    const size_t length = strnlen(header.key, payload::kKeyBytes);
    return std::strlen(key) == length && std::memcmp(header.key, key, length) == 0;
}

}  // namespace

Installer::~Installer() { ReleasePayload(); }

// Leaves payloadFailure alone, so OpenPayload can drop a half-loaded payload and still report why
// it failed.
void Installer::ReleasePayload()
{
    archive.reset();
    archiveSize = 0;
    recordsStart = 0;
    solid = 0;
    directory = NewDirectory();
    if (actionLog != nullptr)
        std::fclose(actionLog);
    actionLog = nullptr;
}

int Installer::OpenPayload(const char* path, int64_t offset, int flags)
{
    ReleasePayload();
    payloadFailure.clear();
    runFlags = flags;
    // For an uninstall the path names an action log, kept open for reading; no archive is loaded
    // and no records are read.
    if (flags & kUninstallFlag) {
        actionLog = OpenFileUtf8(path, "rb");
        return actionLog != nullptr ? 0 : -1;
    }
    int code = LoadFileBytes(path, offset);
    if (code == 0)
        code = UnpackSolidBody();
    if (code == 0)
        code = ReadRecords();
    if (code != 0)
        ReleasePayload();
    return code;
}

// Each reason is stored ahead of the check it belongs to, so the early returns need only a code;
// success clears the last one.
int Installer::LoadFileBytes(const char* path, int64_t offset)
{
    // Looked at before it is opened: a FIFO would wait for a writer.
    payloadFailure = RegularFileRefusal(path);
    if (!payloadFailure.empty())
        return -2;
    PFileStream file;
    if (file.OpenPath(path, PFileStream::kGenericRead, PFileStream::kShareRead, PFileStream::kOpenExisting) != 0) {
        payloadFailure = std::strerror(errno);
        return -2;
    }
    const int64_t fileSize = file.GetSize();
    payloadFailure = "the payload cannot be read";
    if (fileSize < 0 || offset < 0 || offset > fileSize || file.Seek(offset) != 0)
        return -3;
    // An offset equal to the file size gets this far with length 0 and is then refused as too
    // short.
    const int64_t length = fileSize - offset;
    payloadFailure = "too short to be a payload";
    if (length < payload::kOuterHeaderSize)
        return -4;
    payloadFailure = "the payload does not fit in memory";
    archive.reset(new (std::nothrow) unsigned char[length]);
    if (!archive)
        return -3;
    archiveSize = length;
    payloadFailure = "the payload cannot be read whole";
    if (ReadFully(file, archive.get(), length) != 0)
        return -4;
    payload::OuterHeader header;
    std::memcpy(&header, archive.get(), sizeof header);
    payloadFailure = "not a payload";
    for (int i = 0; i < 3; ++i) {
        // The code tells which magic byte differs: -5 for the first, -6 for the second, -7 for the
        // third.
        if (header.magic[i] != payload::kMagic[i])
            return -5 - i;
    }
    payloadFailure.clear();
    return 0;
}

int Installer::UnpackSolidBody()
{
    const unsigned char* body = archive.get() + payload::kOuterHeaderSize;
    const int64_t bodyLength = archiveSize - payload::kOuterHeaderSize;
    std::unique_ptr<ZlibSolidDecompressor> decompressor(CreateSolidDecompressor(body, bodyLength));
    // Without a decompressor the body is not solid: the archive keeps its outer header and the
    // records begin right behind it.
    if (!decompressor) {
        recordsStart = payload::kOuterHeaderSize;
        return 0;
    }
    solid = 1;
    unsigned char* unpacked = nullptr;
    int64_t unpackedSize = 0;
    if (const int code = decompressor->Decompress(body, bodyLength, &unpacked, &unpackedSize)) {
        payloadFailure = SolidFailure(code);
        return code;
    }
    // Frees the compressed bytes that body points into, so it must come after Decompress. The
    // inflated data carries no outer header, which is why its records start at 0.
    archive.reset(unpacked);
    archiveSize = unpackedSize;
    recordsStart = 0;
    return 0;
}

// Steps from header to header until the end tag; running out of bytes before one is an error. With
// a storedSize of 100, the next header lies 100 bytes past the end of this one.
int Installer::ReadRecords()
{
    constexpr int64_t kHeaderSize = sizeof(RECORDHEADER);
    for (int64_t at = recordsStart;;) {
        const std::string record = "payload record " + std::to_string(directory->Count() + 1);
        payloadFailure = record + " is cut short";
        // Offsets are stored as int32_t, so a record starting beyond INT32_MAX is refused before
        // the cast below.
        if (at + kHeaderSize > archiveSize || at > INT32_MAX)
            return -9;
        COMPFILEINFO entry;
        entry.offset = static_cast<int32_t>(at);
        std::memcpy(&entry.header, archive.get() + at, kHeaderSize);
        if (entry.header.tag == payload::kEndTag) {
            payloadFailure.clear();
            return 0;
        }
        payloadFailure = record + " is no file record";
        if (entry.header.tag != payload::kFileTag)
            return -8;
        // Solid data is already inflated, so both sizes must agree. CopyRecordData relies on this:
        // it copies fullSize bytes, while only storedSize is checked against the archive.
        if (at + kHeaderSize + entry.header.storedSize > archiveSize ||
            (solid && entry.header.storedSize != entry.header.fullSize))
            return -9;
        directory->Append(entry);
        at += kHeaderSize + entry.header.storedSize;
    }
}

// Compares addresses, so the record must be the directory's own element; a copy yields 0. Counting
// from 1 matches the messages of ReadRecords.
int Installer::RecordNumber(const COMPFILEINFO& record) const
{
    for (int i = 0; i < directory->Count(); ++i)
        if (&(*directory)[i] == &record)
            return i + 1;
    return 0;
}

const COMPFILEINFO* Installer::FindRecord(const char* key) const
{
    // Searched from the end, so the last of several records with the same key wins.
    for (int i = directory->Count() - 1; i >= 0; --i) {
        if (KeyEquals((*directory)[i].header, key))
            return &(*directory)[i];
    }
    return nullptr;
}

// The caller owns the new array and frees it with delete[]. A zero byte, not counted in size,
// follows the data; on failure neither output is touched.
int Installer::CopyRecordData(const COMPFILEINFO& record, int64_t* size, unsigned char** data) const
{
    const RECORDHEADER& header = record.header;
    const unsigned char* stored = archive.get() + record.offset + sizeof(RECORDHEADER);
    if (solid) {
        unsigned char* copy = new (std::nothrow) unsigned char[int64_t(header.fullSize) + 1];
        if (copy == nullptr)
            return -1;
        std::memcpy(copy, stored, header.fullSize);
        copy[header.fullSize] = 0;
        *data = copy;
        *size = header.fullSize;
        return 0;
    }
    // Tested before allocating, so a header cannot demand a buffer out of proportion to its stored
    // bytes.
    if (int64_t(header.fullSize) > payload::kMaxInflateRatio * header.storedSize)
        return -1;
    const int64_t room = int64_t(header.fullSize) + kInflateSlack;
    unsigned char* copy = new (std::nothrow) unsigned char[room + 1];
    if (copy == nullptr)
        return -1;
    // Goes in as the room available and comes out as the bytes produced. For a fullSize of 100 the
    // room is 1124 and the buffer 1125, so the zero byte fits even when the room is used up.
    uLongf made = room;
    if (uncompress(copy, &made, stored, header.storedSize) != Z_OK) {
        delete[] copy;
        return -1;
    }
    copy[made] = 0;
    *data = copy;
    *size = static_cast<int64_t>(made);
    return 0;
}

// The digest handed out is the one stored in the record header, not one computed here. An unknown
// key leaves size and data untouched, while a failed copy leaves them 0 and null.
int Installer::ReadPayloadFile(const char* key, int64_t* size, unsigned char** data, unsigned char* md5)
{
    const COMPFILEINFO* record = FindRecord(key);
    if (record == nullptr) {
        payloadFailure = std::string("the payload holds no ") + key;
        return -1;
    }
    *size = 0;
    *data = nullptr;
    if (CopyRecordData(*record, size, data) != 0) {
        payloadFailure = "payload record " + std::to_string(RecordNumber(*record)) + " does not inflate";
        return -1;
    }
    if (md5 != nullptr)
        std::memcpy(md5, record->header.md5, sizeof record->header.md5);
    return 0;
}

unsigned char* Installer::GetPayloadFile(const char* key, int64_t* size)
{
    int64_t length = 0;
    unsigned char* data = nullptr;
    if (ReadPayloadFile(key, &length, &data, nullptr) != 0)
        return nullptr;
    if (size != nullptr)
        *size = length;
    return data;
}
