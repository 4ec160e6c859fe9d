#pragma once

#include <optional>
#include <string>

namespace win {

// Creates a new empty file folder/<prefix><counter in hex>.TMP exclusively
// (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600): a name already taken, by a
// file or a link, is skipped by stepping the counter, so two runs at once
// never share a temporary file. The counter is advanced before each try and
// left at the number used. Nothing when no name can be had.
std::optional<std::string> CreateTempFile(const std::string& folder, const std::string& prefix, unsigned* counter);

}  // namespace win
