#include "foundation/cache/StreamCoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

static_assert(std::endian::native == std::endian::little, "blocks are read and written as little-endian words");

namespace {

constexpr int reservedBytes = 100000;
constexpr int64_t noLimit = INT64_MAX;
// Offsets up to this range get a code table by offset (16 bytes each).
constexpr size_t maxCodeTable = size_t(1) << 18;
// First-level width of the reader's code table: 2^11 entries (16 KB) stay
// in the first-level cache beside the block and hold the codes of all but
// the rarest symbols.
constexpr int maxLookupBits = 11;
constexpr int secondLookupBits = 8;
// Symbols coded between two looks at the byte limit; each writes at most
// 8 bytes, which the writer reserves beyond the limit.
constexpr int64_t symbolBatch = 256;

// Bits needed for n: 1 for 1, 2 for 2 and 3, 3 for 4 to 7, ...
int BitLength(uint64_t n)
{
    return n == 0 ? 1 : int(std::bit_width(n));
}

uint32_t LowBits(uint64_t value, int count)
{
    return count >= 32 ? uint32_t(value) : uint32_t(value) & ((1u << count) - 1);
}

uint64_t RangeOf(int32_t lo, int32_t hi)
{
    return uint64_t(int64_t(hi) - int64_t(lo)) + 1;
}

uint32_t OffsetOf(int32_t symbol, int32_t minimum)
{
    return uint32_t(symbol) - uint32_t(minimum);
}

// Decreasing count, equal counts by increasing offset: a total order, so the
// table is the same however it was counted.
void RankTable(std::vector<StreamCoder::Entry>& table)
{
    std::sort(table.begin(), table.end(), [](const StreamCoder::Entry& a, const StreamCoder::Entry& b) {
        return a.count != b.count ? a.count > b.count : a.offset < b.offset;
    });
}

// A dense count array is used while it costs no more than a few times the
// symbols themselves; long runs in big zones give huge but sparse ranges.
bool DenseCountFits(uint64_t range, int64_t count)
{
    return range <= uint64_t(count) * 4 + 65536;
}

}  // namespace

// Maps a symbol offset to its table index.
class StreamCoder::SymbolIndex {
public:
    SymbolIndex(const std::vector<Entry>& table, uint64_t range, bool dense)
    {
        if (dense) {
            byOffset.assign(range, 0);
            for (size_t i = 0; i < table.size(); ++i)
                byOffset[table[i].offset] = uint32_t(i);
            return;
        }
        sorted.reserve(table.size());
        for (size_t i = 0; i < table.size(); ++i)
            sorted.push_back({table[i].offset, uint32_t(i)});
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    }

    uint32_t operator()(uint32_t offset) const
    {
        if (!byOffset.empty())
            return byOffset[offset];
        auto at = std::lower_bound(sorted.begin(), sorted.end(), offset,
                                   [](const Entry& e, uint32_t o) { return e.offset < o; });
        return at->count;  // the table index; every coded offset is in the table
    }

private:
    std::vector<uint32_t> byOffset;
    std::vector<Entry> sorted;  // offset, table index
};

StreamCoder::StreamCoder() = default;

// Four lanes, each with its own running minimum and maximum, in a block of
// fixed count: the compiler vectorises that, not a loop over count, and
// keeps one vector of lanes in a register.
std::pair<int32_t, int32_t> StreamCoder::SymbolRange(const int32_t* symbols, int64_t count)
{
    if (count == 0)
        return {0, 0};
    constexpr int lanes = 4;
    int32_t lo[lanes], hi[lanes];
    std::fill(lo, lo + lanes, symbols[0]);
    std::fill(hi, hi + lanes, symbols[0]);
    int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (int lane = 0; lane < lanes; ++lane) {
            // selects, not std::min: those the compiler keeps scalar
            const int32_t s = symbols[i + lane];
            lo[lane] = s < lo[lane] ? s : lo[lane];
            hi[lane] = s > hi[lane] ? s : hi[lane];
        }
    for (; i < count; ++i) {
        lo[0] = std::min(lo[0], symbols[i]);
        hi[0] = std::max(hi[0], symbols[i]);
    }
    return {*std::min_element(lo, lo + lanes), *std::max_element(hi, hi + lanes)};
}

std::vector<StreamCoder::Entry> StreamCoder::CountDense(const int32_t* symbols, int64_t count)
{
    auto [lo, hi] = SymbolRange(symbols, count);
    return DenseTable(symbols, count, lo, hi);
}

std::vector<StreamCoder::Entry> StreamCoder::CountSparse(const int32_t* symbols, int64_t count)
{
    return SparseTable(symbols, count, SymbolRange(symbols, count).first);
}

std::vector<StreamCoder::Entry> StreamCoder::DenseTable(const int32_t* symbols, int64_t count, int32_t lo, int32_t hi)
{
    std::vector<uint32_t> counts(RangeOf(lo, hi), 0);
    for (int64_t i = 0; i < count; ++i)
        ++counts[OffsetOf(symbols[i], lo)];
    std::vector<Entry> table;
    for (size_t offset = 0; offset < counts.size(); ++offset)
        if (counts[offset] != 0)
            table.push_back({uint32_t(offset), counts[offset]});
    RankTable(table);
    return table;
}

std::vector<StreamCoder::Entry> StreamCoder::SparseTable(const int32_t* symbols, int64_t count, int32_t lo)
{
    std::vector<uint32_t> sortedOffsets(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        sortedOffsets[i] = OffsetOf(symbols[i], lo);
    std::sort(sortedOffsets.begin(), sortedOffsets.end());
    std::vector<Entry> table;
    for (size_t i = 0; i < sortedOffsets.size();) {
        size_t end = i + 1;
        while (end < sortedOffsets.size() && sortedOffsets[end] == sortedOffsets[i])
            ++end;
        table.push_back({sortedOffsets[i], uint32_t(end - i)});
        i = end;
    }
    RankTable(table);
    return table;
}

bool StreamCoder::Encode(const int32_t* symbols, int64_t count)
{
    if (count < 0 || count > INT32_MAX)
        return false;
    auto [lo, hi] = SymbolRange(symbols, count);
    uint64_t range = RangeOf(lo, hi);
    // Offsets 0 .. 2^32 - 1 fit 32 bits; a 33-bit width would not fit the format.
    int width = std::min(BitLength(range), 32);
    int64_t fixedBytes = (40 + count * width + 31) / 32 * 4;
    byteLimit = count * width / 8 + 8;
    if (fixedBytes > INT_MAX - (symbolBatch + 2) * 8)
        return false;
    try {
        ResetWriter(std::max(fixedBytes, byteLimit + 8 + symbolBatch * 8));
        bool dense = DenseCountFits(range, count);
        std::vector<Entry> table = dense ? DenseTable(symbols, count, lo, hi) : SparseTable(symbols, count, lo);
        int64_t tableCount = int64_t(table.size());
        bool coded = count / 8 + tableCount / 4 + 10 <= count * width / 8;
        if (!coded || !WriteCoded(symbols, count, lo, width, table, range, dense)) {
            ResetWriter(fixedBytes);
            WriteFixedWidth(symbols, count, lo, width);
        }
        Flush();
        return true;
    } catch (const std::bad_alloc&) {
        output.SetCount(0);
        return false;
    }
}

// The output holds reserveBytes from here on, and words go straight into
// it; Flush trims it to what was written. Every caller reserves what its
// form can write at most.
void StreamCoder::ResetWriter(int64_t reserveBytes)
{
    output.Reset(reservedBytes);
    output.SetCount(int(std::max<int64_t>(reserveBytes, 4)), nullptr, true);
    written = 0;
    pending = 0;
    pendingBits = 0;
}

void StreamCoder::WriteFixedWidth(const int32_t* symbols, int64_t count, int32_t lo, int width)
{
    byteLimit = noLimit;
    WriteBits(uint32_t(width), 8);
    WriteBits(uint32_t(lo), 32);
    WriteSymbols(symbols, count, [lo, width](int32_t s) { return Code{OffsetOf(s, lo), width}; });
}

// False as soon as the coded form reaches the byte limit.
bool StreamCoder::WriteCoded(const int32_t* symbols, int64_t count, int32_t lo, int width,
                             const std::vector<Entry>& table, uint64_t range, bool dense)
{
    std::vector<Code> codes = CodesOf(table);
    int countWidth = BitLength(table.front().count);
    bool fits = WriteBits(0, 8) && WriteBits(uint32_t(table.size()), 32) && WriteBits(uint32_t(lo), 32) &&
                WriteBits(uint32_t(countWidth), 6) && WriteBits(uint32_t(width), 6);
    for (size_t i = 0; fits && i < table.size(); ++i) {
        bool newCount = i == 0 || table[i].count != table[i - 1].count;
        fits = WriteBits(newCount, 1) && (!newCount || WriteBits(table[i].count, countWidth)) &&
               WriteBits(table[i].offset, width);
    }
    if (!fits)
        return false;
    if (dense && range <= maxCodeTable) {
        // One look-up per symbol: the codes by offset.
        std::vector<Code> byOffset(range);
        for (size_t i = 0; i < table.size(); ++i)
            byOffset[table[i].offset] = codes[i];
        return WriteSymbols(symbols, count, [&](int32_t s) { return byOffset[OffsetOf(s, lo)]; });
    }
    const SymbolIndex index(table, range, dense);
    return WriteSymbols(symbols, count, [&](int32_t s) { return codes[index(OffsetOf(s, lo))]; });
}

// The hot loop of both forms: the pending bits stay in registers, and a
// word leaves as soon as it is whole. The byte limit is looked at once a
// batch; the output only grows, so the batch in which a word first reached
// it is found all the same, and the form is abandoned as before.
template <typename CodeOf>
bool StreamCoder::WriteSymbols(const int32_t* symbols, int64_t count, CodeOf codeOf)
{
    char* const start = output.Data();
    char* out = start + written;
    uint64_t bits = pending;
    int used = pendingBits;
    auto put = [&](uint64_t value, int length) {  // length <= 32, value below 2^length
        bits |= value << used;
        used += length;
        if (used >= 32) {
            const uint32_t word = uint32_t(bits);
            std::memcpy(out, &word, 4);
            out += 4;
            bits >>= 32;
            used -= 32;
        }
    };
    bool fits = true;
    for (int64_t batch = 0; fits && batch < count; batch += symbolBatch) {
        const int64_t end = std::min(count, batch + symbolBatch);
        for (int64_t i = batch; i < end; ++i) {
            const Code code = codeOf(symbols[i]);
            if (code.length > 32) {
                put(uint32_t(code.bits), 32);
                put(code.bits >> 32, code.length - 32);
            } else {
                put(code.bits, code.length);
            }
        }
        fits = out - start < byteLimit;
    }
    written = out - start;
    pending = bits;
    pendingBits = used;
    return fits;
}

// Code bits and length of every table entry, from the split tree. The table
// is ranked, so every part of a split holds at most about two thirds of its
// parent's count: codes of up to 2^31 symbols stay below 64 bits.
std::vector<StreamCoder::Code> StreamCoder::CodesOf(const std::vector<Entry>& table)
{
    BuildTree(table);
    std::vector<Code> codes(table.size());
    std::vector<std::pair<uint32_t, Code>> todo{{0, Code{0, 0}}};
    while (!todo.empty()) {
        auto [at, code] = todo.back();
        todo.pop_back();
        const Node& node = tree[at];
        if (node.child[0] == 0) {
            codes[node.child[1]] = code;
            continue;
        }
        todo.push_back({node.child[0], Code{code.bits, code.length + 1}});
        todo.push_back({node.child[1], Code{code.bits | uint64_t(1) << code.length, code.length + 1}});
    }
    return codes;
}

bool StreamCoder::WriteBits(uint32_t value, int count)
{
    pending |= uint64_t(LowBits(value, count)) << pendingBits;
    pendingBits += count;
    if (pendingBits < 32)
        return true;
    AppendWord(uint32_t(pending));
    pending >>= 32;
    pendingBits -= 32;
    return written < byteLimit;
}

void StreamCoder::AppendWord(uint32_t word)
{
    std::memcpy(output.Data() + written, &word, 4);
    written += 4;
}

void StreamCoder::Flush()
{
    if (pendingBits > 0)
        AppendWord(uint32_t(pending));
    output.SetCount(int(written));
    pending = 0;
    pendingBits = 0;
}

// Shannon-Fano split of the table in its order: each range is cut where the
// running count comes closest to half of the range's total. Node 0 is the
// root. False when a part would be empty, which positive counts never give.
bool StreamCoder::BuildTree(const std::vector<Entry>& table)
{
    std::vector<uint64_t> prefix(table.size() + 1, 0);
    for (size_t i = 0; i < table.size(); ++i)
        prefix[i + 1] = prefix[i] + table[i].count;
    tree.assign(1, Node{{0, 0}});
    tree.reserve(2 * table.size() - 1);
    struct Range {
        uint32_t node;
        size_t first, end;
    };
    std::vector<Range> todo{{0, 0, table.size()}};
    while (!todo.empty()) {
        Range r = todo.back();
        todo.pop_back();
        if (r.end - r.first == 1) {
            tree[r.node] = Node{{0, uint32_t(r.first)}};
            continue;
        }
        uint64_t half = (prefix[r.end] - prefix[r.first]) / 2;
        // first entry i at which the running count, entry i included, reaches half
        size_t i = size_t(std::lower_bound(prefix.begin() + r.first + 1, prefix.begin() + r.end + 1,
                                           prefix[r.first] + half) - prefix.begin()) - 1;
        uint64_t before = prefix[i] - prefix[r.first];
        uint64_t with = prefix[i + 1] - prefix[r.first];
        size_t split = half - before >= with - half ? i + 1 : i;
        if (split == r.first || split == r.end)
            return false;
        uint32_t left = uint32_t(tree.size());
        tree.push_back(Node{{0, 0}});
        tree.push_back(Node{{0, 0}});
        tree[r.node] = Node{{left, left + 1}};
        todo.push_back({left, r.first, split});
        todo.push_back({left + 1, split, r.end});
    }
    return true;
}

bool StreamCoder::BeginRead(const void* data, size_t bytes, int64_t maxSymbols)
{
    source = static_cast<const unsigned char*>(data);
    sourceBytes = bytes;
    bitPos = 0;
    bitEnd = uint64_t(bytes) * 8;
    tree.clear();
    offsets.clear();
    lookup.clear();
    lookupBits = 0;
    uint32_t width = 0;
    if (!ReadBits(8, width) || width > 32)
        return false;
    fixedWidth = int(width);
    if (fixedWidth != 0)
        return ReadBits(32, minimum);
    try {
        std::vector<Entry> table;
        if (!ReadTable(maxSymbols, table) || !BuildTree(table))
            return false;
        for (const Entry& e : table)
            offsets.push_back(e.offset);
        BuildLookup();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Every size is checked against what the block and the caller can hold
// before anything is allocated.
bool StreamCoder::ReadTable(int64_t maxSymbols, std::vector<Entry>& table)
{
    uint32_t tableCount = 0, countWidth = 0, offsetWidth = 0;
    if (!ReadBits(32, tableCount) || !ReadBits(32, minimum) || !ReadBits(6, countWidth) ||
        !ReadBits(6, offsetWidth))
        return false;
    if (countWidth < 1 || countWidth > 32 || offsetWidth < 1 || offsetWidth > 32 || tableCount == 0 ||
        int64_t(tableCount) > maxSymbols || tableCount > (bitEnd - bitPos) / (1 + offsetWidth))
        return false;
    table.resize(tableCount);
    uint64_t total = 0;
    for (uint32_t i = 0; i < tableCount; ++i) {
        uint32_t newCount = 0;
        if (!ReadBits(1, newCount) || (i == 0 && newCount == 0))
            return false;
        if (newCount && !ReadBits(int(countWidth), table[i].count))
            return false;
        if (!newCount)
            table[i].count = table[i - 1].count;
        total += table[i].count;
        if (table[i].count == 0 || total > uint64_t(maxSymbols) || !ReadBits(int(offsetWidth), table[i].offset))
            return false;
    }
    return true;
}

// The depth below node, up to limit, and the codes a table that deep
// holds: the leaves and the inner nodes at depth limit.
std::pair<int, uint32_t> StreamCoder::SubtreeShape(uint32_t node, int limit) const
{
    int depth = 0;
    uint32_t ends = 0;
    std::vector<std::pair<uint32_t, int>> todo{{node, 0}};
    while (!todo.empty()) {
        const auto [at, level] = todo.back();
        todo.pop_back();
        depth = std::max(depth, level);
        if (tree[at].child[0] == 0 || level == limit) {
            ++ends;
            continue;
        }
        todo.push_back({tree[at].child[0], level + 1});
        todo.push_back({tree[at].child[1], level + 1});
    }
    return {depth, ends};
}

// Entries start .. start + 2^width for the codes below root: a leaf at
// depth d fills every entry whose low d bits are its path, an inner node at
// depth width the one entry of its path, which is returned for the caller
// to send on.
std::vector<size_t> StreamCoder::FillLookup(uint32_t root, int width, size_t start)
{
    struct Step {
        uint32_t node;
        uint32_t path;
        int depth;
    };
    std::vector<size_t> inner;
    std::vector<Step> todo{{root, 0, 0}};
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        const Node& node = tree[step.node];
        if (node.child[0] == 0) {
            const Lookup leaf{offsets[node.child[1]], uint16_t(step.depth), kLeaf};
            for (size_t i = step.path; i < size_t(1) << width; i += size_t(1) << step.depth)
                lookup[start + i] = leaf;
        } else if (step.depth == width) {
            lookup[start + step.path] = Lookup{step.node, uint16_t(width), kWalkTree};
            inner.push_back(start + step.path);
        } else {
            todo.push_back({node.child[0], step.path, step.depth + 1});
            todo.push_back({node.child[1], step.path | uint32_t(1) << step.depth, step.depth + 1});
        }
    }
    return inner;
}

// A first level as deep as the tree but at most maxLookupBits, with at most
// four times as many entries as it holds codes, and below each of its inner
// nodes a second level as deep as that subtree but at most
// secondLookupBits, with at most twice as many (a long chain of rare codes
// stays small; so does the table of a small block). Codes longer still go
// on through the tree.
void StreamCoder::BuildLookup()
{
    const auto [depth, ends] = SubtreeShape(0, maxLookupBits);
    lookupBits = std::min(depth, int(std::bit_width(ends)) + 1);
    lookup.assign(size_t(1) << lookupBits, Lookup{0, 0, kLeaf});
    for (const size_t index : FillLookup(0, lookupBits, 0)) {
        const uint32_t node = lookup[index].value;
        const auto [depth, ends] = SubtreeShape(node, secondLookupBits);
        const int width = std::max(1, std::min(depth, int(std::bit_width(ends))));
        const size_t start = lookup.size();
        lookup.resize(start + (size_t(1) << width));
        lookup[index] = Lookup{uint32_t(start), uint16_t(lookupBits), uint16_t(width)};
        FillLookup(node, width, start);
    }
}

// At least 56 bits from position on; zeros past the end.
inline uint64_t StreamCoder::PeekBitsAt(uint64_t position) const
{
    const size_t byte = size_t(position >> 3);
    uint64_t word = 0;
    if (byte + 8 <= sourceBytes)
        std::memcpy(&word, source + byte, 8);
    else if (byte < sourceBytes)
        std::memcpy(&word, source + byte, sourceBytes - byte);
    return word >> (position & 7);
}

// One table look-up per code, two for the longer ones; only codes longer
// than both levels go on through the tree. window holds the bits from
// position on, at least as many as both levels take. A code read must end
// inside the block; position moves to its end.
inline bool StreamCoder::ReadCode(uint64_t window, uint64_t& position, uint32_t& offset) const
{
    Lookup entry = lookup[window & ((uint64_t(1) << lookupBits) - 1)];
    int length = entry.length;
    if (entry.next != kLeaf && entry.next != kWalkTree) {
        entry = lookup[entry.value + ((window >> length) & ((uint64_t(1) << entry.next) - 1))];
        length += entry.length;
    }
    uint64_t end = position + uint64_t(length);
    offset = entry.value;
    if ((entry.next == kWalkTree && !WalkTree(entry.value, end, offset)) || end > bitEnd)
        return false;
    position = end;
    return true;
}

// A block of one distinct symbol codes it in no bits at all.
bool StreamCoder::ReadSymbol(int32_t& symbol)
{
    uint32_t offset = 0;
    if (fixedWidth != 0) {
        if (!ReadBits(fixedWidth, offset))
            return false;
    } else if (tree.empty()) {
        return false;
    } else if (lookupBits == 0) {
        offset = lookup[0].value;
    } else if (!ReadCode(PeekBits(), bitPos, offset)) {
        return false;
    }
    symbol = int32_t(minimum + offset);  // modulo 2^32, as the writer took it
    return true;
}

int64_t StreamCoder::ReadSymbols(int32_t* symbols, int64_t count)
{
    if (fixedWidth != 0)
        return ReadFixedWidth(symbols, count);
    return tree.empty() ? 0 : ReadCoded(symbols, count);
}

int64_t StreamCoder::ReadFixedWidth(int32_t* symbols, int64_t count)
{
    int64_t n = 0;
    for (uint32_t offset = 0; n < count && ReadBits(fixedWidth, offset); ++n)
        symbols[n] = int32_t(minimum + offset);
    return n;
}

// Codes of both table levels, the common case, are read several at a time
// while the block lies well ahead; a code that goes on through the tree,
// and the block's last bytes, are read one code at a time.
int64_t StreamCoder::ReadCoded(int32_t* symbols, int64_t count)
{
    int64_t n = 0;
    for (;;) {
        n += ReadShortCodes(symbols + n, count - n);
        const bool nearEnd = (bitPos >> 3) + 16 > sourceBytes || count - n < 2;
        const int64_t read = ReadCodesInLine(symbols + n, nearEnd ? count - n : 1);
        n += read;
        if (nearEnd || read == 0 || n == count)
            return n;
    }
}

// The window is topped up without a branch before every perFill codes: the
// next eight bytes are or-ed in above the bits it holds (the bits above
// those are the stream's own, so or-ing them again changes nothing) and
// the whole bytes taken count as read. It then holds at least 56 bits, as
// many as perFill codes of both levels take, so no code waits on a load of
// the block and none needs a look at the block's end. Stops before a code
// that goes on through the tree.
int64_t StreamCoder::ReadShortCodes(int32_t* symbols, int64_t count)
{
    constexpr int perFill = 56 / (maxLookupBits + secondLookupBits);
    static_assert(perFill >= 2);
    const Lookup* const table = lookup.data();
    const uint64_t mask = (uint64_t(1) << lookupBits) - 1;
    const uint32_t lowest = minimum;
    size_t next = size_t(bitPos >> 3);  // the first byte not yet in the window
    if (count < perFill || next + 16 > sourceBytes)
        return 0;
    uint64_t window;
    std::memcpy(&window, source + next, 8);
    window >>= bitPos & 7;
    next += 7;
    int ahead = 56 - int(bitPos & 7);  // bits of the window from bitPos on
    int64_t n = 0;
    // one symbol's entry, false for a code that goes on through the tree
    const auto readOne = [&](int32_t& symbol) {
        Lookup entry = table[window & mask];
        int length = entry.length;
        if (entry.next != kLeaf) {
            if (entry.next == kWalkTree)
                return false;
            entry = table[entry.value + ((window >> length) & ((uint64_t(1) << entry.next) - 1))];
            if (entry.next != kLeaf)
                return false;
            length += entry.length;
        }
        window >>= length;
        ahead -= length;
        symbol = int32_t(lowest + entry.value);
        return true;
    };
    while (n + perFill <= count && next + 8 <= sourceBytes) {
        uint64_t word;
        std::memcpy(&word, source + next, 8);
        window |= word << ahead;
        next += size_t(63 - ahead) >> 3;
        ahead |= 56;
        int k = 0;
        while (k < perFill && readOne(symbols[n + k]))
            ++k;
        n += k;
        if (k < perFill)
            break;
    }
    bitPos = uint64_t(next) * 8 - uint64_t(ahead);
    return n;
}

// The bits ahead are kept in a window that is loaded anew only when fewer
// remain than both table levels take, so a code waits on one load, its
// entry's (two for the longer codes). While eight whole bytes lie beyond
// the window's first, it loads straight from the block; codes of both
// levels are read in line, and only a code that ends past the block or
// goes on through the tree takes ReadCode.
int64_t StreamCoder::ReadCodesInLine(int32_t* symbols, int64_t count)
{
    constexpr int windowBits = 56;  // what PeekBitsAt gives
    constexpr int bothLevels = maxLookupBits + secondLookupBits;
    const uint64_t directEnd = sourceBytes > 8 ? uint64_t(sourceBytes - 8) * 8 : 0;
    const Lookup* const table = lookup.data();
    const uint64_t mask = (uint64_t(1) << lookupBits) - 1;
    // copies: the symbol stores could otherwise be taken to change them
    const uint64_t end = bitEnd;
    const uint32_t lowest = minimum;
    uint64_t position = bitPos;
    uint64_t window = 0;
    int ahead = 0;  // valid bits in window
    int64_t n = 0;
    for (; n < count; ++n) {
        if (ahead < bothLevels) {
            if (position < directEnd) {
                std::memcpy(&window, source + (position >> 3), 8);
                window >>= position & 7;
            } else {
                window = PeekBitsAt(position);
            }
            ahead = windowBits;
        }
        Lookup entry = table[window & mask];
        int length = entry.length;
        if (entry.next != kLeaf && entry.next != kWalkTree) {
            entry = table[entry.value + ((window >> length) & ((uint64_t(1) << entry.next) - 1))];
            length += entry.length;
        }
        if (entry.next == kLeaf && position + uint64_t(length) <= end) {
            position += uint64_t(length);
            window >>= length;
            ahead -= length;
            symbols[n] = int32_t(lowest + entry.value);
            continue;
        }
        const uint64_t start = position;
        uint32_t offset = 0;
        if (!ReadCode(window, position, offset))
            break;
        const int used = int(std::min<uint64_t>(position - start, 63));  // past the window after a tree walk
        window >>= used;
        ahead -= used;
        symbols[n] = int32_t(lowest + offset);
    }
    bitPos = position;
    return n;
}

bool StreamCoder::WalkTree(uint32_t at, uint64_t& position, uint32_t& offset) const
{
    while (tree[at].child[0] != 0) {
        if (position >= bitEnd)
            return false;
        uint64_t bits = PeekBitsAt(position);
        int used = 0;
        do {
            at = tree[at].child[bits & 1];
            bits >>= 1;
            ++used;
        } while (tree[at].child[0] != 0 && used < 56);
        position += uint64_t(used);
    }
    offset = offsets[tree[at].child[1]];
    return true;
}

bool StreamCoder::ReadBits(int count, uint32_t& value)
{
    if (bitEnd - bitPos < uint64_t(count))
        return false;
    value = LowBits(PeekBits(), count);
    bitPos += count;
    return true;
}
