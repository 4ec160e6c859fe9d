/*
 * Unpacks a solid block into one newly allocated archive. CreateSolidDecompressor recognises the
 * block by its head; Decompress then copies out the stripe table, checks it as a whole, and
 * inflates the stripes one after another into their own places in the buffer. The table checks
 * must come before the allocation and the inflating, which use the offsets and lengths without
 * checking them again.
 */
#include "installer/engine/SolidDecompressor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>
#include <zlib.h>

#include "installer/engine/PayloadFormat.h"

namespace {

// Kept in every build that reads solid blocks, so the text is in the program.
const char* volatile g_solidSupport = nullptr;

// A half-open range, so neighbours that touch do not overlap: for {0, 10} and {10, 5} the second
// test is 10 < 10, which is false.
struct Range {
    int64_t start;
    int64_t length;
    bool Overlaps(const Range& other) const
    {
        return start < other.start + other.length && other.start < start + length;
    }
};

// Matches the block's first bytes field for field, 8 + 3 * 4 = 20; a changed field would break the
// assertion below or shift what is read.
struct BlockHead {
    char marker[8];
    int32_t version;
    int32_t stamp;
    int32_t stripeCount;
};
static_assert(sizeof(BlockHead) == payload::kSolidHeaderSize);

// Copied rather than cast, since the block may start at an unaligned address. The caller must have
// checked that the length covers the head.
BlockHead ReadHead(const unsigned char* block)
{
    BlockHead head;
    std::memcpy(&head, block, sizeof head);
    return head;
}

// The upper bound also limits the table's size and the pairwise comparison in CheckTable.
bool KnownStripeCount(int32_t n) { return n >= 1 && n <= payload::kMaxStripes; }

// The checks each stripe must pass before anything is allocated: a source
// range inside the block past the table, a destination range of positive
// offset that the source can yield.
int CheckStripe(const payload::StripeEntry& s, int64_t tableEnd, int64_t blockLength)
{
    if (s.sourceOffset < tableEnd)
        return -22;
    if (s.destinationOffset < 0 || s.destinationLength < 0)
        return -23;
    if (s.sourceOffset > blockLength)
        return -27;
    // The end is added up in 64 bits, so a large offset and length cannot wrap round and pass as a
    // small sum.
    if (s.sourceLength < 0 || int64_t(s.sourceOffset) + s.sourceLength > blockLength)
        return -28;
    if (s.destinationLength > payload::kMaxInflateRatio * s.sourceLength)
        return -29;
    return 0;
}

// Returns the first failure met. Stripe 0 is compared with the later stripes before those have had
// their own checks, so an overlap (-24) can be reported ahead of another stripe's bad range.
int CheckTable(const std::vector<payload::StripeEntry>& stripes, int64_t tableEnd, int64_t blockLength)
{
    for (size_t i = 0; i < stripes.size(); ++i) {
        if (const int code = CheckStripe(stripes[i], tableEnd, blockLength))
            return code;
        const Range source{stripes[i].sourceOffset, stripes[i].sourceLength};
        const Range destination{stripes[i].destinationOffset, stripes[i].destinationLength};
        for (size_t j = i + 1; j < stripes.size(); ++j) {
            if (source.Overlaps({stripes[j].sourceOffset, stripes[j].sourceLength}) ||
                destination.Overlaps({stripes[j].destinationOffset, stripes[j].destinationLength}))
                return -24;
        }
    }
    return 0;
}

// The archive's size when the stripes cover it without a gap, else -1.
int64_t CoveredSize(const std::vector<payload::StripeEntry>& stripes)
{
    // Works only after CheckTable has ruled out overlaps, which could otherwise make up for a gap.
    // Stripes at 0 and 100 with lengths 100 and 50 give end 150 and sum 150; with the second at
    // 120 the end is 170 and the sum still 150, so the result is -1.
    int64_t end = 0;
    int64_t sum = 0;
    for (const payload::StripeEntry& s : stripes) {
        end = std::max(end, int64_t(s.destinationOffset) + s.destinationLength);
        sum += s.destinationLength;
    }
    return end == sum ? end : -1;
}

}  // namespace

// The caller owns the object returned. Marker and version are checked here and not again in
// Decompress.
ZlibSolidDecompressor* CreateSolidDecompressor(const unsigned char* body, int64_t length)
{
    g_solidSupport = "SupportsSolidZlib";
    if (length < payload::kSolidHeaderSize)
        return nullptr;
    const BlockHead head = ReadHead(body);
    if (std::memcmp(head.marker, payload::kSolidMarker, sizeof head.marker) != 0 ||
        head.version != payload::kSolidVersion || head.stamp != payload::kSolidStamp ||
        !KnownStripeCount(head.stripeCount))
        return nullptr;
    return new ZlibSolidDecompressor;
}

int ZlibSolidDecompressor::Decompress(const unsigned char* block, int64_t length, unsigned char** out, int64_t* size)
{
    *out = nullptr;
    *size = 0;
    if (length < payload::kSolidHeaderSize)
        return -11;
    const BlockHead head = ReadHead(block);
    if (head.stamp != payload::kSolidStamp || !KnownStripeCount(head.stripeCount))
        return -21;
    const int64_t tableEnd = payload::kSolidHeaderSize + int64_t(sizeof(payload::StripeEntry)) * head.stripeCount;
    if (tableEnd > length)
        return -11;
    // A copy of the table, so its entries are aligned whatever the block's address.
    std::vector<payload::StripeEntry> stripes(head.stripeCount);
    std::memcpy(stripes.data(), block + payload::kSolidHeaderSize, stripes.size() * sizeof(payload::StripeEntry));
    if (const int code = CheckTable(stripes, tableEnd, length))
        return code;
    const int64_t total = CoveredSize(stripes);
    if (total < 0)
        return -25;
    // An archive of size 0 still gets one byte, so success gives a buffer to delete[] in that case
    // too.
    unsigned char* archive = new (std::nothrow) unsigned char[total > 0 ? total : 1];
    if (archive == nullptr)
        return -26;
    for (const payload::StripeEntry& s : stripes) {
        // Holds the room on the way in and the length made on the way out. A stream that ends
        // early is refused like a broken one, as it would leave uninitialised bytes in the
        // archive.
        uint64_t made = uint64_t(s.destinationLength);
        if (InflateStripe(archive + s.destinationOffset, &made, block + s.sourceOffset, uint64_t(s.sourceLength)) !=
                Z_OK ||
            made != uint64_t(s.destinationLength)) {
            // The partly filled archive is freed here; the caller still sees the null and 0 set at
            // the start.
            delete[] archive;
            return -29;
        }
    }
    *out = archive;
    *size = total;
    return 0;
}

int ZlibSolidDecompressor::InflateStripe(unsigned char* destination, uint64_t* destinationLength,
                                         const unsigned char* source, uint64_t sourceLength)
{
    // uLongf need not be the same type as uint64_t, so zlib writes to a local and the result is
    // copied back.
    uLongf made = *destinationLength;
    const int result = uncompress(destination, &made, source, sourceLength);
    *destinationLength = made;
    return result;
}
