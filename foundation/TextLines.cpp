/*
 * Walks the text once, cutting at the nearest "\r" or "\n"; the line number lives outside the try
 * block so the handler can report it.
 */
#include "foundation/TextLines.h"

namespace GlimraUtils {

bool ReadLines(std::string_view text, const std::function<void(std::string_view line, int number)>& readLine,
               int& failedLine, std::string& message)
{
    int number = 0;
    size_t start = 0;
    try {
        while (start < text.size()) {
            ++number;
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = text.size();
            readLine(text.substr(start, end - start), number);
            // In "a\r\nb" the end is 1 and the next start 3; a final line end adds no empty line.
            start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
    } catch (const LineFailure& failure) {
        failedLine = number;
        message = failure.message;
        return false;
    }
    return true;
}

}  // namespace GlimraUtils
