#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The frame placeholder of a user's file pattern (smoke_%04d.vdb). Only one
// placeholder is read: '%', an optional '0' flag, an optional width, an
// optional '.' and precision, then 'd' or 'u' or the end of the pattern. The
// pattern is never handed to printf or scanf: every other '%' is plain text.
class FramePattern {
public:
    // The placeholder the pattern holds: the first "%d", else the first "%u",
    // else "%.", else "%0" ... "%8" tried in that order. None when there is
    // no such text, when a '*' or another '%' comes at or after it, when the
    // first letter after its '%' is neither 'd' nor 'u', or when it does not
    // have the form above.
    static std::optional<FramePattern> Find(const std::string& pattern);

    // The pattern with the placeholder replaced by frame, as printf would
    // print it there ("%.4d" and "%04d" are minimum widths).
    std::string Format(int32_t frame) const;

    // The frame a path of the pattern carries: the path must begin with the
    // text before the placeholder; the number read is blanks, a sign and
    // every digit that follow. Empty when there is no number or it does not
    // fit in 32 bits.
    std::optional<int32_t> Read(const std::string& path) const;

    const std::string& Head() const { return head; }  // the text before the placeholder
    size_t Position() const { return head.size(); }  // of the placeholder's '%'

private:
    FramePattern() = default;
    bool ParseConversion(const std::string& pattern, size_t percent);
    std::string Digits(int32_t frame) const;

    std::string head;
    std::string tail;  // the text after the placeholder
    int width = 0;
    int precision = -1;  // -1: none
    bool zeroFill = false;
    bool isUnsigned = false;
};
