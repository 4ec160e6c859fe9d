/*
 * Lays out the archive in memory and joins it to a program. Payload first builds one list of
 * records closed by an end record, then either puts the outer header straight before it or has the
 * list cut into stripes, deflated and wrapped as a solid block. Compression happens at one level
 * only: per record or per stripe. SelfCarryingProgram then takes the finished archive, as its
 * digest must cover every byte before the trailer.
 */
#include "tools/installer_pack/PayloadWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

#include "installer/engine/Md5.h"
#include "installer/engine/PayloadFormat.h"
#include "installer/engine/PayloadOffset.h"

namespace {

// Copies the object's memory as it lies, so field order, padding and byte order go into the
// archive unchanged. T has to be plain data without pointers.
template <typename T>
std::string BytesOf(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string Deflate(const std::string& bytes)
{
    // compressBound gives the worst-case size, so the buffer cannot be too small; compress2 then
    // sets length to the bytes really used, and the resize drops the rest.
    uLongf length = compressBound(bytes.size());
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  bytes.size(), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not deflate");
    out.resize(length);
    return out;
}

// The digest and fullSize describe the content before compression; only storedSize depends on how
// it is stored. The header starts zeroed, so the bytes after a short name or key are zero, and the
// copies are cut at the same limits AcceptRecord enforces.
std::string RecordHeaderBytes(const PackRecord& record, size_t storedSize)
{
    RECORDHEADER header{};
    header.tag = payload::kFileTag;
    header.fullSize = static_cast<uint32_t>(record.content.size());
    header.storedSize = static_cast<uint32_t>(storedSize);
    Md5Buffer(record.content.data(), record.content.size(), header.md5);
    std::memcpy(header.name, record.name.data(), std::min(record.name.size(), kMaxNameLength));
    std::memcpy(header.key, record.key.data(), std::min(record.key.size(), kMaxKeyLength));
    return BytesOf(header);
}

}  // namespace

std::string RecordList(const std::vector<PackRecord>& records, bool compressed)
{
    std::string out;
    for (const PackRecord& record : records) {
        const std::string data = compressed ? Deflate(record.content) : record.content;
        out += RecordHeaderBytes(record, data.size()) + data;
    }
    RECORDHEADER end{};
    end.tag = payload::kEndTag;
    return out + BytesOf(end);
}

std::string SolidBlock(const std::vector<PackedStripe>& stripes)
{
    std::string block(payload::kSolidMarker, sizeof payload::kSolidMarker);
    block += BytesOf(payload::kSolidVersion) + BytesOf(payload::kSolidStamp) +
             BytesOf(static_cast<int32_t>(stripes.size()));
    // Sources start after the header and the whole table, destinations at 0. Two stripes inflating
    // to 3 and 4 bytes with streams of 10 and 12 get destinations 0 and 3, and the second source
    // lies 10 past the first. The streams must therefore follow the table in the same order,
    // without gaps.
    int64_t source = payload::kSolidHeaderSize + int64_t(sizeof(payload::StripeEntry)) * stripes.size();
    int64_t destination = 0;
    std::string data;
    for (const PackedStripe& s : stripes) {
        const payload::StripeEntry entry{static_cast<int32_t>(destination), s.inflatedLength,
                                         static_cast<int32_t>(source), static_cast<int32_t>(s.stream.size())};
        block += BytesOf(entry);
        data += s.stream;
        destination += s.inflatedLength;
        source += int64_t(s.stream.size());
    }
    return block + data;
}

std::vector<PackedStripe> DeflateStripes(const std::string& records, int n)
{
    // Ten bytes in 4 stripes give base 2 and longer 2, so the lengths are 2, 2, 3, 3. n must be at
    // least 1, which Payload ensures.
    const size_t base = records.size() / n;
    const size_t longer = records.size() % n;
    std::vector<PackedStripe> stripes;
    for (size_t i = 0, at = 0; i < size_t(n); ++i) {
        const size_t length = base + (i >= size_t(n) - longer ? 1 : 0);
        stripes.push_back({static_cast<int>(length), Deflate(records.substr(at, length))});
        at += length;
    }
    return stripes;
}

std::string OuterHeader(uint32_t fullTotal, uint32_t storedTotal, uint32_t recordCount)
{
    payload::OuterHeader header{};
    for (int i = 0; i < 3; ++i)
        header.magic[i] = payload::kMagic[i];
    header.dataTotal = fullTotal;
    header.secondDataTotal = storedTotal;
    header.recordCount = recordCount;
    return BytesOf(header);
}

std::string Payload(const std::vector<PackRecord>& records, int stripes)
{
    uint64_t fullTotal = 0;
    for (const PackRecord& record : records)
        fullTotal += record.content.size();
    const std::string list = RecordList(records, stripes == 0);
    // Checked before the narrowing casts below: the list's size bounds the 32-bit stripe lengths
    // and destinations, and fullTotal has to fit the outer header.
    if (list.size() > INT32_MAX || fullTotal > UINT32_MAX)
        throw std::runtime_error("the archive would exceed 2 GiB");
    const uint32_t count = static_cast<uint32_t>(records.size());
    if (stripes == 0) {
        // Takes off one header per record and one for the end record. Two records stored in 100
        // and 50 bytes make a list of three headers plus 150, so the total is 150.
        const uint64_t storedTotal = list.size() - sizeof(RECORDHEADER) * (records.size() + 1);
        return OuterHeader(uint32_t(fullTotal), uint32_t(storedTotal), count) + list;
    }
    // No more stripes than bytes, so none is empty. The end record keeps the list from being
    // empty, so n is at least 1 even without records.
    const int n = static_cast<int>(std::min<size_t>(stripes, list.size()));
    // Both totals are the same here because the records lie whole inside the list; the stripes'
    // compression is not counted.
    return OuterHeader(uint32_t(fullTotal), uint32_t(fullTotal), count) + SolidBlock(DeflateStripes(list, n));
}

long long FindOffsetField(const std::string& program)
{
    const std::string text(kPayloadOffsetText, sizeof kPayloadOffsetText);
    const size_t first = program.find(text);
    if (first == std::string::npos)
        return -1;
    // Searching again from first + 1 also finds an overlapping second occurrence. A patch is made
    // only where the position is unambiguous.
    return program.find(text, first + 1) == std::string::npos ? static_cast<long long>(first) : -2;
}

std::string SelfCarryingProgram(const std::string& program, const std::string& payloadBytes, std::string* error)
{
    const long long field = FindOffsetField(program);
    if (field < 0) {
        *error = field == -1 ? "the program has no payload offset field" : "the payload offset field occurs twice";
        return {};
    }
    if (program.size() > UINT32_MAX) {
        *error = "the program is too large for a 32-bit payload offset";
        return {};
    }
    std::string out = program;
    const uint32_t offset = static_cast<uint32_t>(program.size());
    // The payload starts where the program ended: for a program of 1000 bytes the field receives
    // 1000. This has to come before the digest, which covers the patched program and the payload
    // but not the trailer.
    std::memcpy(out.data() + field, &offset, sizeof offset);
    out += payloadBytes;
    unsigned char digest[16];
    Md5Buffer(out.data(), out.size(), digest);
    out.append(payload::kTrailerText, sizeof payload::kTrailerText);
    out.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return out;
}
