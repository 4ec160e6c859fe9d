#pragma once

#include <string>

namespace win {

// Opens a document or URL with the desktop's opener: the program named by
// KVQ_OPENER, else xdg-open; the path is its one argument, never parsed by a
// shell. Not awaited. True when the opener started.
bool OpenDocument(const std::string& path);

}  // namespace win
