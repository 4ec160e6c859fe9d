#include <cstring>
#include <new>
#include <zlib.h>

#include "installer/engine/Installer.h"
#include "installer/engine/SolidDecompressor.h"
#include "installer/engine/util/PFileStream.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

constexpr int64_t kReadChunk = 1 << 30;
// Room the record-by-record lookup gives the inflated data beyond its size.
constexpr int64_t kInflateSlack = 1024;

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

bool KeyEquals(const RECORDHEADER& header, const char* key)
{
    const size_t length = strnlen(header.key, payload::kKeyBytes);
    return std::strlen(key) == length && std::memcmp(header.key, key, length) == 0;
}

}  // namespace

Installer::~Installer() { ReleasePayload(); }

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
    runFlags = flags;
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

int Installer::LoadFileBytes(const char* path, int64_t offset)
{
    PFileStream file;
    if (file.OpenPath(path, PFileStream::kGenericRead, PFileStream::kShareRead, PFileStream::kOpenExisting) != 0)
        return -2;
    const int64_t fileSize = file.GetSize();
    if (fileSize < 0 || offset < 0 || offset > fileSize || file.Seek(offset) != 0)
        return -3;
    const int64_t length = fileSize - offset;
    if (length < payload::kOuterHeaderSize)
        return -4;
    archive.reset(new (std::nothrow) unsigned char[length]);
    if (!archive)
        return -3;
    archiveSize = length;
    if (ReadFully(file, archive.get(), length) != 0)
        return -4;
    payload::OuterHeader header;
    std::memcpy(&header, archive.get(), sizeof header);
    for (int i = 0; i < 3; ++i) {
        if (header.magic[i] != payload::kMagic[i])
            return -5 - i;
    }
    return 0;
}

int Installer::UnpackSolidBody()
{
    const unsigned char* body = archive.get() + payload::kOuterHeaderSize;
    const int64_t bodyLength = archiveSize - payload::kOuterHeaderSize;
    std::unique_ptr<ZlibSolidDecompressor> decompressor(CreateSolidDecompressor(body, bodyLength));
    if (!decompressor) {
        recordsStart = payload::kOuterHeaderSize;
        return 0;
    }
    solid = 1;
    unsigned char* unpacked = nullptr;
    int64_t unpackedSize = 0;
    if (const int code = decompressor->Decompress(body, bodyLength, &unpacked, &unpackedSize))
        return code;
    archive.reset(unpacked);
    archiveSize = unpackedSize;
    recordsStart = 0;
    return 0;
}

int Installer::ReadRecords()
{
    constexpr int64_t kHeaderSize = sizeof(RECORDHEADER);
    for (int64_t at = recordsStart;;) {
        if (at + kHeaderSize > archiveSize || at > INT32_MAX)
            return -9;
        COMPFILEINFO entry;
        entry.offset = static_cast<int32_t>(at);
        std::memcpy(&entry.header, archive.get() + at, kHeaderSize);
        if (entry.header.tag == payload::kEndTag)
            return 0;
        if (entry.header.tag != payload::kFileTag)
            return -8;
        if (at + kHeaderSize + entry.header.storedSize > archiveSize ||
            (solid && entry.header.storedSize != entry.header.fullSize))
            return -9;
        directory->Append(entry);
        at += kHeaderSize + entry.header.storedSize;
    }
}

const COMPFILEINFO* Installer::FindRecord(const char* key) const
{
    for (int i = directory->Count() - 1; i >= 0; --i) {
        if (KeyEquals((*directory)[i].header, key))
            return &(*directory)[i];
    }
    return nullptr;
}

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
    if (int64_t(header.fullSize) > payload::kMaxInflateRatio * header.storedSize)
        return -1;
    const int64_t room = int64_t(header.fullSize) + kInflateSlack;
    unsigned char* copy = new (std::nothrow) unsigned char[room + 1];
    if (copy == nullptr)
        return -1;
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

int Installer::ReadPayloadFile(const char* key, int64_t* size, unsigned char** data, unsigned char* md5)
{
    const COMPFILEINFO* record = FindRecord(key);
    if (record == nullptr)
        return -1;
    *size = 0;
    *data = nullptr;
    if (CopyRecordData(*record, size, data) != 0)
        return -1;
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
