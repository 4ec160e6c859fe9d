/*
 * Splits a file pattern around its one frame placeholder, prints frame numbers into it and reads
 * them back out of paths. A loose search first picks the '%', then a strict parse accepts or
 * refuses the conversion there and stores the head, tail, width, precision and flags. Printing and
 * reading work from those stored parts and never look at the pattern again.
 */
#include "foundation/cache/FramePattern.h"

#include <cctype>

namespace {

// Wider fields are not frame numbers; they would only make huge names.
constexpr int kMaxFieldDigits = 3;

// Form outranks position: in "50%_%d" the "%d" at index 4 is found and the earlier '%' stays plain
// text in the head.
size_t FindPlaceholder(const std::string& pattern)
{
    for (const char* start : {"%d", "%u", "%."}) {
        size_t at = pattern.find(start);
        if (at != std::string::npos)
            return at;
    }
    for (char digit = '0'; digit <= '8'; ++digit) {
        size_t at = pattern.find(std::string{'%', digit});
        if (at != std::string::npos)
            return at;
    }
    return std::string::npos;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The first letter after the '%', or 0 when none follows.
char FirstLetterAfter(const std::string& pattern, size_t percent)
{
    for (size_t i = percent + 1; i < pattern.size(); ++i)
        if (IsLetter(pattern[i]))
            return pattern[i];
    return 0;
}

// Reads up to kMaxFieldDigits digits at i; false when more follow.
bool ReadField(const std::string& pattern, size_t& i, int& value)
{
    // A field without digits succeeds with value 0; a fourth digit fails, so the value is at most
    // 999.
    value = 0;
    int digits = 0;
    for (; i < pattern.size() && IsDigit(pattern[i]); ++i, ++digits) {
        if (digits == kMaxFieldDigits)
            return false;
        value = value * 10 + (pattern[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<FramePattern> FramePattern::Find(const std::string& pattern)
{
    size_t percent = FindPlaceholder(pattern);
    if (percent == std::string::npos || pattern.find('*', percent) != std::string::npos ||
        pattern.find('%', percent + 1) != std::string::npos)
        return std::nullopt;
    // "smoke_%04.vdb" is refused here, because the first letter after its '%' is the 'v' of the
    // extension.
    char letter = FirstLetterAfter(pattern, percent);
    if (letter != 0 && letter != 'd' && letter != 'u')
        return std::nullopt;
    FramePattern found;
    if (!found.ParseConversion(pattern, percent))
        return std::nullopt;
    return found;
}

bool FramePattern::ParseConversion(const std::string& pattern, size_t percent)
{
    size_t i = percent + 1;
    for (; i < pattern.size() && pattern[i] == '0'; ++i)
        zeroFill = true;
    if (!ReadField(pattern, i, width))
        return false;
    // The '.' is stepped over before reading, so a bare "%.d" gives precision 0, which Digits
    // treats differently from the -1 of no precision.
    if (i < pattern.size() && pattern[i] == '.' && !ReadField(pattern, ++i, precision))
        return false;
    if (i < pattern.size()) {
        if (pattern[i] != 'd' && pattern[i] != 'u')
            return false;
        isUnsigned = pattern[i] == 'u';
        ++i;
    }
    head = pattern.substr(0, percent);
    tail = pattern.substr(i);
    return true;
}

std::string FramePattern::Format(int32_t frame) const
{
    return head + Digits(frame) + tail;
}

std::string FramePattern::Digits(int32_t frame) const
{
    // 64 bits hold both the unsigned reading of -1, 4294967295, and the negation of INT32_MIN.
    int64_t value = isUnsigned ? int64_t(uint32_t(frame)) : int64_t(frame);
    bool negative = value < 0;
    std::string digits = precision == 0 && value == 0 ? "" : std::to_string(negative ? -value : value);
    // Precision counts digits without the sign: "%.4d" prints -7 as "-0007", where "%04d" gives
    // "-007".
    if (precision > 0 && int(digits.size()) < precision)
        digits.insert(0, size_t(precision) - digits.size(), '0');
    std::string sign = negative ? "-" : "";
    int pad = width - int(sign.size() + digits.size());
    if (pad <= 0)
        return sign + digits;
    // A precision cancels the zero flag, as in printf: "%06.4d" prints 7 as two blanks and "0007".
    if (zeroFill && precision < 0)
        return sign + std::string(size_t(pad), '0') + digits;
    return std::string(size_t(pad), ' ') + sign + digits;
}

std::optional<int32_t> FramePattern::Read(const std::string& path) const
{
    if (path.compare(0, head.size(), head) != 0)
        return std::nullopt;
    size_t i = head.size();
    while (i < path.size() && path[i] == ' ')
        ++i;
    bool negative = i < path.size() && path[i] == '-';
    if (i < path.size() && (path[i] == '-' || path[i] == '+'))
        ++i;
    if (i >= path.size() || !IsDigit(path[i]))
        return std::nullopt;
    int64_t value = 0;
    for (; i < path.size() && IsDigit(path[i]); ++i) {
        value = value * 10 + (path[i] - '0');
        // Checking after each digit keeps value from overflowing. One more than INT32_MAX passes,
        // since it is the magnitude of INT32_MIN; the test after the sign is applied refuses it
        // when positive.
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}
