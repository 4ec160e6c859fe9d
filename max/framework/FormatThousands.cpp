/*
 * Builds the digits from the last one backwards, so no length has to be known beforehand; the text
 * starts where the digits run out.
 */
#include "max/framework/FormatThousands.h"

int FormatThousands(char* buf, int len, int64_t value)
{
    int at = len - 1;
    buf[at] = '\0';
    // The magnitude as unsigned, so that the smallest value keeps its digits.
    uint64_t rest = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) {
            if (at == 0)
                return len - 1;
            buf[--at] = ' ';
        }
        if (at == 0)
            return len - 1;
        buf[--at] = char('0' + rest % 10);
        rest /= 10;
        ++digits;
    } while (rest != 0);
    if (value < 0) {
        if (at == 0)
            return len - 1;
        buf[--at] = '-';
    }
    return at;
}

std::string FormatThousands(int64_t value)
{
    // The longest text takes 27 characters: 19 digits, 6 blanks, a sign and the terminator.
    char buf[32];
    return buf + FormatThousands(buf, int(sizeof buf), value);
}
