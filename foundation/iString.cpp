/*
 * Holds text as bytes in a growable buffer that ends with a zero, so the buffer's count is the
 * text length plus one. Assignments and rebuilt texts go through AssignBytes and additions through
 * AppendBytes; both accept source bytes that lie in the string's own storage. Wide text is
 * converted to multibyte bytes by the rules of the current C locale on its way in, and ToWide
 * builds a separate wide copy on request. Write and Read form a pair that stores the length ahead
 * of the bytes.
 */
#include "foundation/iString.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

// The stored length is the host's int32; the cache files are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

int TextLength(const char* text)
{
    return text ? (int)std::strlen(text) : 0;
}

// Converts wide characters until the terminator or the first character
// without a multibyte form. The restartable form keeps the shift state local,
// so conversions on different threads do not share it.
std::string Narrowed(const wchar_t* text)
{
    std::string narrow;
    if (!text)
        return narrow;
    // A zeroed state is the initial shift state, so each conversion starts independently of
    // earlier ones.
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (; *text; ++text) {
        std::size_t n = std::wcrtomb(bytes, *text, &state);
        if (n == std::size_t(-1))
            break;
        narrow.append(bytes, n);
    }
    return narrow;
}

// Bytes between the position of file and its end; -1 when the stream cannot tell.
long BytesLeft(FILE* file)
{
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    long end = std::ftell(file);
    // The position is put back before returning, because Read continues with the text bytes from
    // there.
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

}  // namespace

iString::iString()
{
    // Even an empty text stores its terminator, so the count is 1 and the buffer has storage that
    // can be handed out as a C string.
    AssignBytes("", 0);
}

iString::iString(const char* text)
{
    AssignBytes(text ? text : "", TextLength(text));
}

iString::iString(const wchar_t* text) : iString()
{
    *this = text;
}

iString::iString(const iString& other)
{
    AssignBytes(other, other.Length());
}

iString::iString(const char* head, const iString& tail) : iString(head)
{
    *this += tail;
}

iString::~iString()
{
    // The buffer frees the characters itself; only the array made by ToWide is released by hand.
    delete[] wide;
}

iString& iString::operator=(const char* text)
{
    AssignBytes(text ? text : "", TextLength(text));
    return *this;
}

iString& iString::operator=(const iString& other)
{
    // Self-assignment needs no test, since AssignBytes then moves the text onto itself.
    return *this = (const char*)other;
}

iString& iString::operator=(const wchar_t* text)
{
    std::string narrow = Narrowed(text);
    AssignBytes(narrow.data(), (int)narrow.size());
    return *this;
}

iString& iString::operator+=(const char* text)
{
    if (text)
        AppendBytes(text, TextLength(text));
    return *this;
}

iString& iString::operator+=(const iString& other)
{
    AppendBytes(other, other.Length());
    return *this;
}

iString& iString::operator+=(const wchar_t* text)
{
    std::string narrow = Narrowed(text);
    AppendBytes(narrow.data(), (int)narrow.size());
    return *this;
}

iString operator+(const iString& head, const char* tail)
{
    iString sum(head);
    sum += tail;
    return sum;
}

// Returns the length of the formatted text, or a negative value when formatting fails, which
// leaves the string empty.
int iString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Each vsnprintf call uses up its argument list, so the measuring pass works on a copy.
    va_list measuring;
    va_copy(measuring, args);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // Written aside first, so an argument pointing into this string stays readable.
    std::string text(std::size_t(std::max(length, 0)), '\0');
    // The size includes the terminator, which lands in the slot std::string keeps behind its text:
    // for "%d" with 42 the first pass measures 2 and this one may write 3 bytes.
    int written = length < 0 ? length : std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    AssignBytes(text.data(), written < 0 ? 0 : (int)text.size());
    return written;
}

// A null text is unequal to every string, even an empty one.
bool iString::operator==(const char* text) const
{
    // Comparing the lengths first keeps the byte compare inside both texts.
    return text && TextLength(text) == Length() && std::memcmp(characters.Data(), text, Length()) == 0;
}

bool iString::operator==(const iString& other) const
{
    return other.Length() == Length() && std::memcmp(characters.Data(), other.characters.Data(), Length()) == 0;
}

iString iString::Substring(int start, int n) const
{
    start = std::max(start, 0);
    // Clamps n to what is left behind start: "abcdef" with start 4 and n 5 gives min(5, 2) = 2,
    // hence "ef". A start past the end makes the difference negative and the result empty.
    n = std::max(std::min(n, Length() - start), 0);
    iString part;
    if (n > 0)
        part.AssignBytes(characters.Data() + start, n);
    return part;
}

int iString::Replace(const char* from, const char* to)
{
    int fromLength = TextLength(from);
    // An empty search text would match everywhere without moving the scan forward. An empty
    // replacement is allowed and deletes the matches.
    if (fromLength == 0 || !to)
        return 0;
    int toLength = TextLength(to);
    const char* text = characters.Data();
    int length = Length();
    auto matchesAt = [&](int i) { return std::memcmp(text + i, from, fromLength) == 0; };

    // Equal lengths keep all other bytes in place, so matches are overwritten directly. The scan
    // resumes behind the new bytes and does not match them again.
    if (fromLength == toLength) {
        for (int i = 0; i + fromLength <= length;)
            if (matchesAt(i)) {
                std::memmove(characters.Data() + i, to, toLength);
                i += fromLength;
            } else
                ++i;
        return 0;
    }

    // Counts matches without overlap, left to right, just as the rebuilding pass below finds them:
    // "aa" occurs once in "aaa".
    int matches = 0;
    for (int i = 0; i + fromLength <= length;)
        if (matchesAt(i)) {
            ++matches;
            i += fromLength;
        } else
            ++i;
    if (matches == 0)
        return 0;

    std::string replaced;
    // The product is formed in long long so that it cannot overflow int. Length 10 with two
    // matches growing from 1 to 3 bytes reserves 10 + 2 * 2 = 14.
    replaced.reserve(std::size_t(length + (long long)(toLength - fromLength) * matches));
    int i = 0;
    while (i < length)
        if (i + fromLength <= length && matchesAt(i)) {
            replaced.append(to, toLength);
            i += fromLength;
        } else
            replaced += text[i++];
    AssignBytes(replaced.data(), (int)replaced.size());
    return matches;
}

void iString::Insert(int position, char c)
{
    const int length = Length();
    // A position equal to the length is valid and appends; others outside the text leave it
    // unchanged.
    if (position < 0 || position > length)
        return;
    const char* old = characters.Data();
    std::string text;
    text.reserve(size_t(length) + 1);
    text.append(old, size_t(position));
    text += c;
    text.append(old + position, size_t(length - position));
    AssignBytes(text.data(), int(text.size()));
}

int iString::Find(char c) const
{
    const char* text = characters.Data();
    for (int i = 0; i < Length(); ++i)
        if (text[i] == c)
            return i;
    return -1;
}

int iString::FindLast(char c) const
{
    const char* text = characters.Data();
    for (int i = Length() - 1; i >= 0; --i)
        if (text[i] == c)
            return i;
    return -1;
}

// Changes only the ASCII letters A to Z, whatever the locale, so bytes of multibyte characters
// above 127 stay as they are.
void iString::ToLower()
{
    char* text = characters.Data();
    for (int i = 0; i < Length(); ++i)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = char(text[i] - 'A' + 'a');
}

void iString::TrimLeft()
{
    const char* text = characters.Data();
    int skipped = 0;
    // The signed comparison also skips bytes from 128 up, which count as negative, along with
    // blanks and control characters.
    while (skipped < Length() && (signed char)text[skipped] <= 32)
        ++skipped;
    if (skipped > 0)
        AssignBytes(text + skipped, Length() - skipped);
}

// The result belongs to this string and is valid until the next call or the string's destruction.
// Later edits do not reach it.
const wchar_t* iString::ToWide()
{
    delete[] wide;
    // Cleared first, so that a throwing allocation does not leave the destructor a freed pointer.
    wide = nullptr;
    // Each wide character uses up at least one byte, so the byte count including the terminator is
    // always enough.
    wide = new wchar_t[characters.Count()];
    const char* text = characters.Data();
    int left = characters.Count();
    std::mbstate_t state{};
    int converted = 0;
    while (left > 0) {
        std::size_t limit = std::min<std::size_t>(MB_CUR_MAX, std::size_t(left));
        std::size_t used = std::mbrtowc(&wide[converted], text, limit, &state);
        if (used == 0 || used > limit)  // terminator, invalid or incomplete sequence
            break;
        text += used;
        left -= (int)used;
        ++converted;
    }
    wide[converted] = 0;
    return wide;
}

// Stores a four-byte length and then the bytes without the terminator: "abc" takes 7 bytes.
bool iString::Write(FILE* file) const
{
    std::int32_t length = Length();
    return std::fwrite(&length, sizeof length, 1, file) == 1 &&
           std::fwrite(characters.Data(), 1, std::size_t(length), file) == std::size_t(length);
}

bool iString::Read(FILE* file)
{
    std::int32_t length = 0;
    // Checking the length against the rest of the file keeps a damaged value from causing a huge
    // allocation. A stream that cannot seek gives -1 and is refused.
    bool sound = std::fread(&length, sizeof length, 1, file) == 1 && length >= 0 && length <= BytesLeft(file);
    if (sound) {
        characters.SetCount(length + 1);
        sound = std::fread(characters.Data(), 1, std::size_t(length), file) == std::size_t(length);
    }
    if (!sound) {
        // Restores a terminated empty text, since a short read may have overwritten part of the
        // old one.
        AssignBytes("", 0);
        return false;
    }
    characters[length] = 0;
    return true;
}

// Sets the text to n bytes that may lie inside this string's own characters.
void iString::AssignBytes(const char* bytes, int n)
{
    characters.SetCount(n + 1);  // growing only when n bytes do not fit, so bytes stays valid
    std::memmove(characters.Data(), bytes, std::size_t(n));
    characters[n] = 0;
}

void iString::AppendBytes(const char* bytes, int n)
{
    // bytes may lie inside this string, whose storage growing replaces
    std::ptrdiff_t inside = Holds(bytes) ? bytes - characters.Data() : -1;
    int old = Length();
    // The new text starts on the old terminator: appending "abc" to itself sets the count to 3 + 3
    // + 1 = 7 and copies three bytes to offset 3.
    characters.SetCount(old + n + 1);
    if (inside >= 0)
        bytes = characters.Data() + inside;
    std::memmove(characters.Data() + old, bytes, std::size_t(n));
    characters[old + n] = 0;
}

bool iString::Holds(const char* p) const
{
    const char* begin = characters.Data();
    return begin && p >= begin && p < begin + characters.Capacity();
}
