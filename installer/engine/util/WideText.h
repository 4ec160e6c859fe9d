#pragma once

// A text held in UTF-8 whose UTF-16 form is made on demand for a wide call,
// or the other way round. It borrows the text it is made from and owns only
// the conversions it makes; it lives for the duration of one call.
class WideText {
public:
    static WideText FromUtf8(const char* text);
    static WideText FromWide(const char16_t* text);
    WideText(WideText&& other) noexcept;
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    ~WideText();

    const char16_t* Wide();
    const char* Utf8();
    // Copies into a caller's buffer with strncpy semantics (the rest filled
    // with NULs, no terminator when the text fills the buffer), converting
    // when only the other form exists.
    void CopyUtf8(char* dst, int n) const;
    // UTF-16 units including the terminator; 0 without a text.
    int WideSize() const;

private:
    WideText() = default;

    const char* utf8 = nullptr;
    char* ownedUtf8 = nullptr;
    int utf8Size = 0;
    const char16_t* wide = nullptr;
    char16_t* ownedWide = nullptr;
    int wideSize = 0;
};
