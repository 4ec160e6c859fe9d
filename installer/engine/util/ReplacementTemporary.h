#pragma once

#include <optional>
#include <string>

// The fixed name beside a file under which its replacement is written
// before it is renamed over it: a run that ends inside the write leaves a
// name the next run knows to remove.
std::string ReplacementTemporary(const std::string& hostTarget);

// Makes that file afresh and empty (one an ended run left goes first),
// never through a link: its name, or none (errno says why).
std::optional<std::string> CreateReplacementTemporary(const std::string& hostTarget);
