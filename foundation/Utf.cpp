#include "foundation/Utf.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr uint32_t kEscapeBase = 0x100000;  // U+100000 + byte stands for an invalid byte
constexpr uint32_t kEscapeEnd = 0x100100;
constexpr uint32_t kUnicodeEnd = 0x110000;
constexpr uint32_t kReplacement = 0xFFFD;  // stands for a wide value that is no code point

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

int LeadingOnes(unsigned char b)
{
    int n = 0;
    while (n < 8 && (b & (0x80 >> n)))
        ++n;
    return n;
}

// Collects output units; measures only when there is no output buffer.
template <typename Unit>
class UnitWriter {
public:
    UnitWriter(Unit* dst, int size) : dst(dst), size(size) {}

    bool Full() const { return dst != nullptr && count >= size; }

    bool Fits(int n) const { return dst == nullptr || count + n <= size; }

    void Put(uint32_t unit)
    {
        if (dst != nullptr)
            dst[count] = Unit(unit);
        ++count;
    }

    int Finish()
    {
        if (dst != nullptr && count < size)
            dst[count] = 0;
        return count;
    }

private:
    Unit* dst;
    int size;
    int count = 0;
};

// Collects UTF-16 units and remembers the last one.
class Utf16Writer : public UnitWriter<char16_t> {
public:
    using UnitWriter::UnitWriter;

    void Put(uint32_t unit)
    {
        UnitWriter::Put(unit);
        last = unit;
    }

    // A pair must leave the terminator its room.
    bool PutPair(uint32_t codePoint)
    {
        if (!Fits(3))
            return false;
        Put(0xD7C0 + (codePoint >> 10));
        Put(0xDC00 + (codePoint & 0x3FF));
        return true;
    }

    // True when the last unit is a high surrogate that stands alone.
    bool EndsWithHighSurrogate() const { return IsHighSurrogate(last); }

private:
    uint32_t last = 0;
};

// Collects UTF-8 bytes.
using Utf8Writer = UnitWriter<char>;

// Decodes the sequence that starts at s[0] (not below 0x80), reading at most
// available bytes. Returns the number of bytes it takes, and the code point
// when valid, else -1.
int DecodeSequence(const unsigned char* s, size_t available, int64_t& codePoint)
{
    int n = LeadingOnes(s[0]);
    if (n == 1) {
        codePoint = -1;
        return 1;
    }
    uint64_t value = s[0] & (0x3F >> (n - 1));
    int length = 1;
    while (length < n && size_t(length) < available && IsContinuation(s[length]))
        value = (value << 6) | (s[length++] & 0x3F);
    static constexpr uint64_t kLimits[] = {0, 0, 0x7F, 0x7FF, 0xFFFF};
    bool complete = length == n;
    bool shortest = n <= 4 && value > kLimits[n];
    bool reserved = value >= kEscapeBase && value < kEscapeEnd;
    codePoint = complete && shortest && !reserved && value < kUnicodeEnd ? int64_t(value) : -1;
    return length;
}

}  // namespace

int Utf8ToUtf16(const char* src, char16_t* dst, int dstSize)
{
    if (src == nullptr)
        return 0;
    Utf16Writer out(dst, dstSize);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    while (*s != 0 && !out.Full()) {
        if (*s < 0x80) {
            out.Put(*s++);
            continue;
        }
        int64_t codePoint;
        int length = DecodeSequence(s, SIZE_MAX, codePoint);
        // An encoded low surrogate right after an encoded high one would be
        // read back as one 4-byte character; keep its bytes as they are.
        if (codePoint >= 0 && IsLowSurrogate(uint32_t(codePoint)) && out.EndsWithHighSurrogate())
            codePoint = -1;
        if (codePoint >= 0x10000) {
            if (!out.PutPair(uint32_t(codePoint)))
                break;
        } else if (codePoint >= 0) {
            out.Put(uint32_t(codePoint));
        } else {
            int escaped = 0;
            while (escaped < length && out.PutPair(kEscapeBase + s[escaped]))
                ++escaped;
            if (escaped < length)
                break;
        }
        s += length;
    }
    return out.Finish();
}

namespace {

int EncodedLength(uint32_t codePoint)
{
    if (codePoint <= 0x7F)
        return 1;
    if (codePoint <= 0x7FF)
        return 2;
    return codePoint <= 0xFFFF ? 3 : 4;
}

// Writes the UTF-8 form of a code point below U+110000 to bytes; returns
// its length.
int Encode(uint32_t codePoint, unsigned char (&bytes)[4])
{
    int length = EncodedLength(codePoint);
    if (length == 1) {
        bytes[0] = (unsigned char)codePoint;
        return 1;
    }
    static constexpr unsigned char kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    int shift = 6 * (length - 1);
    bytes[0] = (unsigned char)(kLeadMarks[length] | (codePoint >> shift));
    for (int k = 1; k < length; ++k) {
        shift -= 6;
        bytes[k] = (unsigned char)(0x80 | ((codePoint >> shift) & 0x3F));
    }
    return length;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    static_assert(sizeof(wchar_t) == 4, "wide text holds one code point per unit");
    std::wstring out;
    out.reserve(text.size());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = s + text.size();
    while (s < end) {
        if (*s < 0x80) {
            out += wchar_t(*s++);
            continue;
        }
        int64_t codePoint;
        int length = DecodeSequence(s, size_t(end - s), codePoint);
        if (codePoint >= 0) {
            out += wchar_t(codePoint);
        } else {
            for (int k = 0; k < length; ++k)
                out += wchar_t(kEscapeBase + s[k]);
        }
        s += length;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        uint32_t codePoint = uint32_t(w);
        if (codePoint >= kEscapeBase && codePoint < kEscapeEnd) {
            out += char(codePoint - kEscapeBase);
            continue;
        }
        unsigned char bytes[4];
        int length = Encode(codePoint < kUnicodeEnd ? codePoint : kReplacement, bytes);
        out.append(reinterpret_cast<const char*>(bytes), size_t(length));
    }
    return out;
}

std::string WideToUtf8(const wchar_t* text) { return text ? WideToUtf8(std::wstring_view(text)) : std::string(); }

int Utf16ToUtf8(const char16_t* src, char* dst, int dstSize)
{
    if (src == nullptr)
        return 0;
    Utf8Writer out(dst, dstSize);
    const char16_t* s = src;
    while (*s != 0 && !out.Full()) {
        uint32_t codePoint = *s++;
        if (IsHighSurrogate(codePoint) && IsLowSurrogate(*s))
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*s++ - 0xDC00);
        if (codePoint >= kEscapeBase && codePoint < kEscapeEnd) {
            out.Put(codePoint - kEscapeBase);
            continue;
        }
        unsigned char bytes[4];
        int length = Encode(codePoint, bytes);
        if (!out.Fits(length))
            break;
        for (int k = 0; k < length; ++k)
            out.Put(bytes[k]);
    }
    return out.Finish();
}
