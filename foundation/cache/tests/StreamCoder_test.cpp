#include "foundation/cache/StreamCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Symbols = std::vector<int32_t>;

Bytes Encoded(const Symbols& symbols)
{
    StreamCoder coder;
    EXPECT_TRUE(coder.Encode(symbols.data(), int64_t(symbols.size())));
    auto* p = reinterpret_cast<const uint8_t*>(coder.Bytes());
    return Bytes(p, p + coder.ByteCount());
}

// Reads count symbols; false when the block gives out first.
bool Decode(const Bytes& block, size_t count, Symbols& out)
{
    StreamCoder coder;
    out.assign(count, 0);
    if (!coder.BeginRead(block.data(), block.size(), int64_t(count)))
        return false;
    for (int32_t& s : out)
        if (!coder.ReadSymbol(s))
            return false;
    return true;
}

Symbols Repeated(std::initializer_list<std::pair<int32_t, int>> runs)
{
    Symbols s;
    for (auto [value, n] : runs)
        s.insert(s.end(), size_t(n), value);
    return s;
}

// The bytes below were laid out by hand, field by field, from the block
// format: W = 0, D = 3, C = -1, K = 7, J = 2, table (-1: 96, 0: 16, 1: 16),
// then the codes 0, 01, 11 (first bit first) of the 128 symbols.
TEST(StreamCoder, CodedFormIsLaidOutFieldByField)
{
    Symbols symbols = Repeated({{-1, 96}, {0, 16}, {1, 16}});
    const Bytes expected = {0x00, 0x03, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x87, 0x10, 0x4c,
                            0x48, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0xa8, 0xaa, 0xaa, 0xaa, 0xfa, 0xff, 0xff, 0xff, 0x07, 0x00, 0x00};
    Bytes block = Encoded(symbols);
    EXPECT_EQ(block, expected);
    Symbols back;
    ASSERT_TRUE(Decode(block, symbols.size(), back));
    EXPECT_EQ(back, symbols);
}

// The id deltas 7, 1 and 999999999992 as low and high words qualify for
// the coded form, which then passes the byte limit (30) and is replaced by
// the fixed-width form: W = 30, C = -727379976, six 30-bit offsets.
TEST(StreamCoder, CodeThatReachesTheByteLimitBecomesFixedWidth)
{
    Symbols symbols = {7, 0, 1, 0, int32_t(3567587320u), 232};
    const Bytes expected = {0x1e, 0xf8, 0x0f, 0xa5, 0xd4, 0x0f, 0xf0, 0x5a, 0x2b, 0x02,
                            0xbc, 0xd6, 0x9a, 0x00, 0xaf, 0xb5, 0x22, 0xc0, 0x6b, 0xad,
                            0x00, 0x00, 0x00, 0x00, 0x3c, 0xbc, 0xd6, 0x0a};
    Bytes block = Encoded(symbols);
    EXPECT_EQ(block, expected);
    Symbols back;
    ASSERT_TRUE(Decode(block, symbols.size(), back));
    EXPECT_EQ(back, symbols);
}

TEST(StreamCoder, OneDistinctSymbolIsPackedOneBitWide)
{
    Symbols symbols(1000, 42);
    Bytes block = Encoded(symbols);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block.size(), size_t((40 + 1000 + 31) / 32 * 4));
    Symbols back;
    ASSERT_TRUE(Decode(block, symbols.size(), back));
    EXPECT_EQ(back, symbols);
}

Symbols Noise(size_t n, int32_t lo, int32_t hi, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> pick(lo, hi);
    Symbols s(n);
    for (int32_t& v : s)
        v = pick(random);
    return s;
}

Symbols Shuffled(Symbols s)
{
    std::shuffle(s.begin(), s.end(), std::mt19937(3));
    return s;
}

struct SymbolCase {
    const char* name;
    Symbols symbols;
};

// Symbol sets from the edges of the format: none, one, few, skewed with
// huge run symbols, the whole int32 range.
std::vector<SymbolCase> SymbolSets()
{
    std::vector<SymbolCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"single", {-5}});
    cases.push_back({"small alphabet", Noise(5000, 0, 6, 1)});
    cases.push_back({"skewed with runs", Repeated({{0, 3000}, {1, 40}, {-2000000, 3}, {2, 500}, {-70, 1}})});
    cases.push_back({"whole int32 range", {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN}});
    cases.push_back({"wide noise", Noise(3000, INT32_MIN, INT32_MAX, 2)});
    cases.push_back({"codes as long as both table levels", Noise(300000, 0, 1 << 20, 4)});
    cases.push_back({"common symbols far apart",
                     Shuffled(Repeated({{0, 4000}, {1, 2000}, {100000, 3000}, {-100000, 1500}, {2, 700}, {-3, 90}}))});
    return cases;
}

TEST(StreamCoder, SymbolSetsRoundTrip)
{
    for (const SymbolCase& c : SymbolSets()) {
        SCOPED_TRACE(c.name);
        Bytes block = Encoded(c.symbols);
        EXPECT_EQ(block.size() % 4, 0u);
        Symbols back;
        ASSERT_TRUE(Decode(block, c.symbols.size(), back));
        EXPECT_EQ(back, c.symbols);
    }
}

// Several short codes can be read at a time; reads of any length must
// still stop at the symbol asked for and go on from there.
TEST(StreamCoder, SymbolSetsReadInPiecesOfEveryLength)
{
    for (const SymbolCase& c : SymbolSets()) {
        const Bytes block = Encoded(c.symbols);
        for (const int64_t piece : {1, 2, 3, 4, 5, 7, 64, 1000}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            StreamCoder reader;
            ASSERT_TRUE(reader.BeginRead(block.data(), block.size(), int64_t(c.symbols.size())));
            Symbols back(c.symbols.size() + size_t(piece));
            int64_t read = 0;
            while (read < int64_t(c.symbols.size())) {
                const int64_t wanted = std::min<int64_t>(piece, int64_t(c.symbols.size()) - read);
                ASSERT_EQ(reader.ReadSymbols(back.data() + read, wanted), wanted);
                read += wanted;
            }
            back.resize(c.symbols.size());
            EXPECT_EQ(back, c.symbols);
        }
    }
}

// Decreasing Fibonacci counts peel one entry per tree level: with 34
// symbols (15 million occurrences) the rarest get 33-bit codes.
TEST(StreamCoder, CodesLongerThan32BitsRoundTrip)
{
    constexpr int distinct = 34;
    std::vector<int64_t> counts = {1, 1};
    while (counts.size() < distinct)
        counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    Symbols symbols;
    symbols.reserve(size_t(counts.back() * 3));
    for (int i = 0; i < distinct; ++i)
        symbols.insert(symbols.end(), size_t(counts[size_t(distinct - 1 - i)]), i);

    StreamCoder writer;
    ASSERT_TRUE(writer.Encode(symbols.data(), int64_t(symbols.size())));
    ASSERT_EQ(writer.Bytes()[0], 0) << "coded form expected";
    StreamCoder reader;
    ASSERT_TRUE(reader.BeginRead(writer.Bytes(), size_t(writer.ByteCount()), int64_t(symbols.size())));
    size_t wrong = 0;
    for (int32_t expected : symbols) {
        int32_t s = -1;
        ASSERT_TRUE(reader.ReadSymbol(s));
        wrong += s != expected;
    }
    EXPECT_EQ(wrong, 0u);
}

// 20 symbols with decreasing Fibonacci counts get codes of 1 to 19 bits
// (the two rarest share the deepest level), so some are read whole from the
// first-level table and some go on through the tree. A block cut after any
// byte gives back exactly the symbols whose codes it holds whole, whether
// read in one call or one at a time.
TEST(StreamCoder, CutBlocksGiveTheSymbolsTheyHoldWhole)
{
    constexpr int distinct = 20;
    std::vector<int64_t> counts = {1, 1};
    while (counts.size() < distinct)
        counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    Symbols symbols;
    std::vector<int64_t> codeEnds;  // bit after each symbol's code, from the first code on
    int64_t bits = 0;
    for (int i = 0; i < distinct; ++i) {
        const int length = i < distinct - 1 ? i + 1 : distinct - 1;
        for (int64_t k = 0; k < counts[size_t(distinct - 1 - i)]; ++k) {
            symbols.push_back(i);
            codeEnds.push_back(bits += length);
        }
    }
    // W, D, C, K, J; then per entry the flag, a 13-bit count unless it
    // repeats the one before (only the last does), a 5-bit offset
    const int64_t headerBits = 8 + 32 + 32 + 6 + 6 + distinct * (1 + 5) + (distinct - 1) * 13;
    const Bytes block = Encoded(symbols);
    ASSERT_EQ(block.size(), size_t((headerBits + bits + 31) / 32 * 4)) << "codes of the expected lengths";

    for (size_t n = size_t(headerBits / 8 + 1); n <= block.size(); n += n + 16 < block.size() ? 61 : 1) {
        const int64_t codeBits = int64_t(n) * 8 - headerBits;
        const int64_t whole = std::upper_bound(codeEnds.begin(), codeEnds.end(), codeBits) - codeEnds.begin();
        StreamCoder bulk, single;
        ASSERT_TRUE(bulk.BeginRead(block.data(), n, int64_t(symbols.size())));
        ASSERT_TRUE(single.BeginRead(block.data(), n, int64_t(symbols.size())));
        Symbols back(symbols.size(), -1);
        ASSERT_EQ(bulk.ReadSymbols(back.data(), int64_t(back.size())), whole) << "prefix " << n;
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + whole, symbols.begin())) << "prefix " << n;
        int64_t read = 0;
        for (int32_t s = -1; read < int64_t(symbols.size()) && single.ReadSymbol(s) &&
                             s == symbols[size_t(read)];)
            ++read;
        EXPECT_EQ(read, whole) << "prefix " << n;
    }
}

// The block of symbols written the plain way, bit by bit, straight from the
// format: the writer's table order (decreasing count, equal counts by
// increasing offset), the split tree by recursion, and the fixed-width form
// when the code would not be smaller or its completed words reach the byte
// limit.
class ReferenceCoder {
public:
    static Bytes Block(const Symbols& symbols)
    {
        const int64_t m = int64_t(symbols.size());
        int32_t lo = 0, hi = 0;
        if (m > 0) {
            lo = *std::min_element(symbols.begin(), symbols.end());
            hi = *std::max_element(symbols.begin(), symbols.end());
        }
        const uint64_t range = uint64_t(int64_t(hi) - lo) + 1;
        int width = 1;
        while (width < 32 && (range >> width) != 0)
            ++width;
        std::map<uint32_t, uint32_t> counts;
        for (int32_t s : symbols)
            ++counts[uint32_t(s) - uint32_t(lo)];
        std::vector<std::pair<uint32_t, uint32_t>> table(counts.begin(), counts.end());  // offset, count
        std::stable_sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.second > b.second; });

        ReferenceCoder coded;
        if (m / 8 + int64_t(table.size()) / 4 + 10 <= m * width / 8 && coded.Coded(symbols, lo, width, table) &&
            coded.bits.size() / 32 * 4 < size_t(m * width / 8 + 8))
            return coded.Words();
        ReferenceCoder fixed;
        fixed.Put(uint32_t(width), 8);
        fixed.Put(uint32_t(lo), 32);
        for (int32_t s : symbols)
            fixed.Put(uint32_t(s) - uint32_t(lo), width);
        return fixed.Words();
    }

private:
    bool Coded(const Symbols& symbols, int32_t lo, int width, const std::vector<std::pair<uint32_t, uint32_t>>& table)
    {
        int countWidth = 1;
        while (countWidth < 32 && (uint64_t(table[0].second) >> countWidth) != 0)
            ++countWidth;
        Put(0, 8);
        Put(uint32_t(table.size()), 32);
        Put(uint32_t(lo), 32);
        Put(uint32_t(countWidth), 6);
        Put(uint32_t(width), 6);
        for (size_t i = 0; i < table.size(); ++i) {
            const bool newCount = i == 0 || table[i].second != table[i - 1].second;
            Put(newCount, 1);
            if (newCount)
                Put(table[i].second, countWidth);
            Put(table[i].first, width);
        }
        uint64_t total = 0;
        for (auto& e : table)
            total += e.second;
        std::map<uint32_t, std::vector<bool>> codes;
        Split(table, 0, table.size(), total, {}, codes);
        for (int32_t s : symbols)
            for (bool bit : codes[uint32_t(s) - uint32_t(lo)])
                bits.push_back(bit);
        return true;
    }

    static void Split(const std::vector<std::pair<uint32_t, uint32_t>>& table, size_t first, size_t end,
                      uint64_t total, std::vector<bool> code, std::map<uint32_t, std::vector<bool>>& codes)
    {
        if (end - first == 1) {
            codes[table[first].first] = code;
            return;
        }
        const uint64_t half = total / 2;
        uint64_t before = 0;
        size_t i = first;
        while (before + table[i].second < half)
            before += table[i++].second;
        const uint64_t with = before + table[i].second;
        const size_t split = half - before >= with - half ? i + 1 : i;
        const uint64_t left = split == i + 1 ? with : before;
        std::vector<bool> zero = code, one = code;
        zero.push_back(false);
        one.push_back(true);
        Split(table, first, split, left, zero, codes);
        Split(table, split, end, total - left, one, codes);
    }

    void Put(uint32_t value, int count)
    {
        for (int k = 0; k < count; ++k)
            bits.push_back(((uint64_t(value) >> k) & 1) != 0);
    }

    Bytes Words() const
    {
        Bytes out((bits.size() + 31) / 32 * 4, 0);
        for (size_t k = 0; k < bits.size(); ++k)
            if (bits[k])
                out[k / 8] |= uint8_t(1u << (k % 8));
        return out;
    }

    std::vector<bool> bits;
};

// Symbols like those of a quantised channel: small differences around 0,
// more often the nearer to 0, with run symbols between them.
Symbols ChannelLike(size_t n, int spread, unsigned seed)
{
    std::mt19937 random(seed);
    std::geometric_distribution<int32_t> magnitude(1.0 / spread);
    std::uniform_int_distribution<int> pick(0, 99);
    Symbols s;
    while (s.size() < n) {
        const int roll = pick(random);
        s.push_back(roll < 8 ? -4 - magnitude(random) * 7 : spread * 8 + (roll % 2 ? 1 : -1) * magnitude(random));
    }
    return s;
}

TEST(StreamCoder, BlocksAreThoseOfAPlainWriter)
{
    std::vector<SymbolCase> cases = SymbolSets();
    cases.push_back({"one distinct symbol", Symbols(300, 9)});
    cases.push_back({"hand-laid block", Repeated({{-1, 96}, {0, 16}, {1, 16}})});
    cases.push_back({"byte limit reached", {7, 0, 1, 0, int32_t(3567587320u), 232}});
    cases.push_back({"small alphabet", Noise(5000, 0, 6, 11)});
    cases.push_back({"uniform over 600", Noise(40000, -300, 300, 12)});
    cases.push_back({"channel-like, narrow", ChannelLike(60000, 3, 13)});
    cases.push_back({"channel-like, wide", ChannelLike(150000, 400, 14)});
    cases.push_back({"long runs far from the values", Repeated({{5, 900}, {-3000000, 2}, {6, 50}, {-70000, 9}})});
    cases.push_back({"more wide noise", Noise(3000, INT32_MIN, INT32_MAX, 15)});
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encoded(c.symbols), ReferenceCoder::Block(c.symbols));
    }
}

TEST(StreamCoder, SparseCountingGivesTheDenseTable)
{
    // a long run symbol next to small values: a range of millions, few symbols
    Symbols runs = {3, -5000000, 0, 1, 1, 2, -4, 7, -2999999, 3, 3, 0};
    Symbols mixed = Noise(20000, -300, 300, 3);
    for (const Symbols* s : {&runs, &mixed}) {
        std::vector<StreamCoder::Entry> dense = StreamCoder::CountDense(s->data(), int64_t(s->size()));
        EXPECT_EQ(StreamCoder::CountSparse(s->data(), int64_t(s->size())), dense);
        for (size_t i = 1; i < dense.size(); ++i)
            EXPECT_TRUE(dense[i - 1].count > dense[i].count ||
                        (dense[i - 1].count == dense[i].count && dense[i - 1].offset < dense[i].offset));
    }
}

// Every prefix and a spread of byte flips of valid blocks: a read either
// fails or, when only padding was lost, gives the symbols back.
TEST(StreamCoder, DamagedBlocksFailOrDecode)
{
    for (const Symbols& symbols : {Repeated({{-1, 96}, {0, 16}, {1, 16}}), Noise(300, -20, 20, 4), Symbols{7, 8}}) {
        Bytes block = Encoded(symbols);
        for (size_t n = 0; n < block.size(); ++n) {
            Symbols back;
            if (Decode(Bytes(block.begin(), block.begin() + long(n)), symbols.size(), back)) {
                EXPECT_EQ(back, symbols) << "prefix " << n;
            }
        }
        std::mt19937 random(5);
        for (int flip = 0; flip < 2000; ++flip) {
            Bytes damaged = block;
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            Symbols back;
            Decode(damaged, symbols.size(), back);
        }
    }
}

TEST(StreamCoder, ImpossibleHeadersAreRefused)
{
    struct Case {
        const char* name;
        Bytes block;
        int64_t maxSymbols;
    };
    // Coded headers: W, D (4 bytes), C (4 bytes), then K and J in 12 bits.
    const std::vector<Case> cases = {
        {"width 33", {33, 0, 0, 0, 0, 0, 0, 0}, 10},
        {"table larger than the block", {0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0x87, 0x10, 0x4c, 0x48}, INT64_MAX},
        {"table larger than the symbols", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0x87, 0x10, 0xff, 0xff, 0xff, 0xff}, 3},
        {"count width 0", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x10, 0xff, 0xff}, 10},
        {"offset width 0", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x00, 0xff, 0xff}, 10},
        {"empty table", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x87, 0x10, 0xff, 0xff}, 10},
        // K = 1, J = 1; one entry, flag 0 before any count
        {"first entry without a count", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x00, 0x00, 0x00}, 10},
        // K = 1, J = 1; one entry, flag 1, count 0
        {"zero count", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x10, 0x00, 0x00}, 10},
        // K = 7, J = 2; one entry of count 96 for a caller of 10 symbols
        {"counts beyond the symbols", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0x87, 0x10, 0x4c, 0x00}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCoder coder;
        EXPECT_FALSE(coder.BeginRead(c.block.data(), c.block.size(), c.maxSymbols));
    }
}

}  // namespace
