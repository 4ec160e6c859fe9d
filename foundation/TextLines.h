#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace GlimraUtils {

// Thrown by a line reader to end the walk with the reason its line is wrong.
struct LineFailure {
    std::string message;
};

// Hands readLine every line of text, without its end ("\n", "\r\n" or a
// lone "\r"), with its number from 1. A LineFailure thrown by readLine ends
// the walk: false, with that line's number in failedLine and the reason in
// message, both untouched otherwise.
bool ReadLines(std::string_view text, const std::function<void(std::string_view line, int number)>& readLine,
               int& failedLine, std::string& message);

}  // namespace GlimraUtils
