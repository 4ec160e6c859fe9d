#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/iArray.h"

// Bit-stream coder of int32 symbols: a frequency-ranked prefix code (a
// Shannon-Fano split of the symbol table), or a fixed-width packing whenever
// the code would not be smaller. The grid compressor codes its run-length
// symbols with it and the particle groups code their id deltas.
//
// A block is a whole number of little-endian 32-bit words; bit k of the block
// is bit k % 8 of byte k / 8, fields least significant bit first:
//   8 bits W: 0 = coded form, 1..32 = fixed width with W bits per symbol.
//   Fixed width: 32 bits C, then every symbol s as s - C in W bits.
//   Coded: 32 bits D (distinct symbols), 32 bits C, 6 bits K (count width),
//   6 bits J (offset width); D table entries (1 bit flag: 1 = a count of K
//   bits follows, 0 = same count as before; then s - C in J bits); then the
//   code of every symbol.
// The number of symbols is not stored: the reader knows how many it needs.
//
// One object codes or reads one block at a time.
class StreamCoder {
public:
    // One table entry: the symbol offset s - C and how often it occurs.
    struct Entry {
        uint32_t offset;
        uint32_t count;
        bool operator==(const Entry&) const = default;
    };

    StreamCoder();

    // Codes count symbols into the output bytes, replacing what they held.
    // False when memory ran out or count exceeds INT32_MAX.
    bool Encode(const int32_t* symbols, int64_t count);
    const char* Bytes() const { return output.Data(); }
    int ByteCount() const { return output.Count(); }

    // The lowest and the highest of count symbols; 0 and 0 for none.
    static std::pair<int32_t, int32_t> SymbolRange(const int32_t* symbols, int64_t count);

    // The symbol table of Encode: every offset s - min(s) that occurs, by
    // decreasing count, equal counts by increasing offset. The dense form
    // counts in an array over the whole offset range, the sparse form sorts;
    // both give the same table, so Encode picks by memory alone.
    static std::vector<Entry> CountDense(const int32_t* symbols, int64_t count);
    static std::vector<Entry> CountSparse(const int32_t* symbols, int64_t count);

    // Reads a block header from bytes bytes at data and builds the decoding
    // tree and its tables. maxSymbols bounds the symbols the caller will read; a table that
    // could not come from that many symbols, or that the bytes cannot hold,
    // is refused. data must stay valid while symbols are read.
    bool BeginRead(const void* data, size_t bytes, int64_t maxSymbols);

    // The next symbol; false when the block ends first.
    bool ReadSymbol(int32_t& symbol);
    // Up to count next symbols into symbols; returns how many were read
    // before the block ended.
    int64_t ReadSymbols(int32_t* symbols, int64_t count);

private:
    // Inner nodes hold their two children; a leaf has child[0] == 0 (no
    // node points back to the root) and its table index in child[1].
    struct Node {
        uint32_t child[2];
    };
    struct Code {
        uint64_t bits;
        int length;
    };
    // What the next bits of a coded block start, by the reader's tables: a
    // code of length bits more whose symbol offset is value (next kLeaf);
    // a longer code that goes on, after length bits, in the table of next
    // bits at index value, or (kWalkTree) from tree node value.
    struct Lookup {
        uint32_t value;
        uint16_t length;
        uint16_t next;
    };
    static constexpr uint16_t kLeaf = 0;
    static constexpr uint16_t kWalkTree = 0xffff;
    class SymbolIndex;

    static std::vector<Entry> DenseTable(const int32_t* symbols, int64_t count, int32_t lo, int32_t hi);
    static std::vector<Entry> SparseTable(const int32_t* symbols, int64_t count, int32_t lo);
    void ResetWriter(int64_t reserveBytes);
    bool WriteBits(uint32_t value, int count);
    // Appends codeOf(s) of every symbol s; false when the byte limit was reached.
    template <typename CodeOf>
    bool WriteSymbols(const int32_t* symbols, int64_t count, CodeOf codeOf);
    void AppendWord(uint32_t word);
    void Flush();
    void WriteFixedWidth(const int32_t* symbols, int64_t count, int32_t minimum, int width);
    bool WriteCoded(const int32_t* symbols, int64_t count, int32_t minimum, int width,
                    const std::vector<Entry>& table, uint64_t range, bool dense);
    std::vector<Code> CodesOf(const std::vector<Entry>& table);

    bool BuildTree(const std::vector<Entry>& table);
    void BuildLookup();
    std::pair<int, uint32_t> SubtreeShape(uint32_t node, int limit) const;
    std::vector<size_t> FillLookup(uint32_t root, int width, size_t start);
    int64_t ReadFixedWidth(int32_t* symbols, int64_t count);
    int64_t ReadCoded(int32_t* symbols, int64_t count);
    int64_t ReadShortCodes(int32_t* symbols, int64_t count);
    int64_t ReadCodesInLine(int32_t* symbols, int64_t count);
    bool ReadCode(uint64_t window, uint64_t& position, uint32_t& offset) const;
    // The offset of a code that goes on from tree node at position, and in
    // position the code's end; false once the walk passes the block's end.
    bool WalkTree(uint32_t node, uint64_t& position, uint32_t& offset) const;
    bool ReadTable(int64_t maxSymbols, std::vector<Entry>& table);
    bool ReadBits(int count, uint32_t& value);
    uint64_t PeekBits() const { return PeekBitsAt(bitPos); }
    uint64_t PeekBitsAt(uint64_t position) const;

    iArray<char> output{0, 4};
    int64_t written = 0;   // bytes of whole words in the output so far
    uint64_t pending = 0;  // bits not yet in a whole word, oldest lowest
    int pendingBits = 0;
    int64_t byteLimit = 0;  // a completed word reaching this abandons the coded form

    const unsigned char* source = nullptr;
    size_t sourceBytes = 0;
    uint64_t bitPos = 0;
    uint64_t bitEnd = 0;
    int fixedWidth = 0;  // W of the block being read; 0 = coded
    uint32_t minimum = 0;
    std::vector<Node> tree;
    std::vector<uint32_t> offsets;  // per table index, for the reader's leaves
    std::vector<Lookup> lookup;  // first level (lookupBits wide), then second levels
    int lookupBits = 0;
};
