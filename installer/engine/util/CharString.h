#pragma once

namespace InstallerUtils {

// The shared, reference-counted block behind a CharString.
class CharStringBuf {
public:
    explicit CharStringBuf(int size);
    virtual ~CharStringBuf();
    CharStringBuf(const CharStringBuf&) = delete;
    CharStringBuf& operator=(const CharStringBuf&) = delete;

    // Size 0 frees the block; any other size reallocates it, keeping its bytes.
    virtual void Resize(int size);

    char* data = nullptr;
    int count = 1;
};

// Byte string with copy-on-write: copies share one buffer, and every
// operation that writes first makes the buffer its own. No buffer is the
// empty string, whose CStr is null; an empty text has a buffer holding "".
class CharString {
public:
    CharString() = default;
    CharString(const char* text);  // null gives the empty string
    CharString(const CharString& other);
    CharString(CharString&& other) noexcept : buf(other.buf) { other.buf = nullptr; }
    ~CharString() { Release(); }
    CharString& operator=(const CharString& other);
    CharString& operator=(CharString&& other) noexcept;

    const char* CStr() const { return buf ? buf->data : nullptr; }
    int Length() const;

    // Makes sure the string owns a buffer of length + 1 bytes. An unshared
    // buffer is resized in place and keeps its text whatever keep says.
    void Reserve(int length, bool keep);
    void Append(const char* text);
    // At most n bytes of text; a null text or n of 0 empties the string.
    void Assign(const char* text, int n);
    // n < 1 empties the string; a longer text is padded with fill unless it is NUL.
    void SetLength(int n, char fill);
    char* GetWritableData();  // null for the empty string

    bool SharesBufferWith(const CharString& other) const { return buf && buf == other.buf; }

private:
    void MakeUnique();
    void Release();

    CharStringBuf* buf = nullptr;
};

}  // namespace InstallerUtils

// first + second (+ third); a null text adds nothing.
InstallerUtils::CharString ConcatStrings(const char* first, const char* second, const char* third = nullptr);
