/*
 * Implements a byte string whose handles share one heap block, with a count in the block of how
 * many hold it. Copying a handle only raises the count; Reserve and MakeUnique give a handle its
 * own block before bytes change, and Release gives up one share, deleting the block with the last.
 * The count is a plain int, so handles on one block need outside locking across threads.
 */
#include "installer/engine/util/CharString.h"

#include <cstdlib>
#include <cstring>

#include "foundation/StrCopyN.h"

namespace InstallerUtils {

CharStringBuf::CharStringBuf(int size) { Resize(size); }

CharStringBuf::~CharStringBuf()
{
    std::free(data);
    data = nullptr;
    count = 0;
}

void CharStringBuf::Resize(int size)
{
    // realloc with size 0 need not free the block or return null, so that case is done by hand.
    if (size == 0) {
        std::free(data);
        data = nullptr;
        return;
    }
    data = static_cast<char*>(std::realloc(data, size));
}

CharString::CharString(const char* text)
{
    if (!text)
        return;
    const int size = static_cast<int>(std::strlen(text)) + 1;
    buf = new CharStringBuf(size);
    std::memcpy(buf->data, text, size);
}

CharString::CharString(const CharString& other) : buf(other.buf)
{
    if (buf)
        ++buf->count;
}

CharString& CharString::operator=(const CharString& other)
{
    // Covers self-assignment too: with a count of 1, Release would delete the very block that is
    // about to be shared.
    if (buf == other.buf)
        return *this;
    Release();
    buf = other.buf;
    if (buf)
        ++buf->count;
    return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept
{
    // Two handles on one block may pass this test. Release then drops this handle's share and the
    // other's share moves over, so a count of 2 correctly becomes 1.
    if (this != &other) {
        Release();
        buf = other.buf;
        other.buf = nullptr;
    }
    return *this;
}

int CharString::Length() const
{
    return buf && buf->data ? static_cast<int>(std::strlen(buf->data)) : 0;
}

void CharString::Reserve(int length, bool keep)
{
    const int size = length + 1;
    if (!buf) {
        buf = new CharStringBuf(size);
        buf->data[0] = 0;
        return;
    }
    // A sole owner resizes in place. Shrinking can cut off the terminator, so a caller that
    // shortens the text must write a new one, as Assign and SetLength do.
    if (buf->count < 2) {
        buf->Resize(size);
        return;
    }
    CharStringBuf* fresh = new CharStringBuf(size);
    fresh->data[0] = 0;
    if (keep)
        StrCopyN(fresh->data, buf->data, size);
    Release();
    buf = fresh;
}

void CharString::Append(const char* text)
{
    if (!text)
        return;
    if (!buf) {
        *this = CharString(text);
        return;
    }
    // The old length must be read before Reserve. Appending "cde" to "ab" gives old 2 and length
    // 5, reserves 6 bytes and leaves room for 4 at offset 2, terminator included.
    const int old = Length();
    const int length = old + static_cast<int>(std::strlen(text));
    Reserve(length, true);
    StrCopyN(buf->data + old, text, length + 1 - old);
}

void CharString::Assign(const char* text, int n)
{
    if (!text || n == 0) {
        Release();
        return;
    }
    Reserve(n, false);
    int i = 0;
    for (; i < n && text[i]; ++i)
        buf->data[i] = text[i];
    buf->data[i] = 0;
}

void CharString::SetLength(int n, char fill)
{
    if (n < 1) {
        Release();
        return;
    }
    const int old = Length();
    if (buf && n == old)
        return;
    Reserve(n, true);
    // With a NUL fill only the room grows: the former terminator stays in place, so Length still
    // returns old.
    if (old < n && fill)
        std::memset(buf->data + old, fill, n - old);
    buf->data[n] = 0;
}

char* CharString::GetWritableData()
{
    if (!buf)
        return nullptr;
    MakeUnique();
    return buf->data;
}

void CharString::MakeUnique()
{
    // Needs a non-null buf, which GetWritableData checks first.
    if (buf->count < 2)
        return;
    const int length = Length();
    CharStringBuf* fresh = new CharStringBuf(length + 2);
    std::memcpy(fresh->data, buf->data, length + 1);
    Release();
    buf = fresh;
}

void CharString::Release()
{
    if (buf && --buf->count == 0)
        delete buf;
    buf = nullptr;
}

}  // namespace InstallerUtils

InstallerUtils::CharString ConcatStrings(const char* first, const char* second, const char* third)
{
    InstallerUtils::CharString result(first);
    result.Append(second);
    result.Append(third);
    return result;
}
