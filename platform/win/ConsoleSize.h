#pragma once

namespace win {

// The size in characters of the terminal on standard output; false, with
// the outputs untouched, when standard output is not a terminal.
bool ConsoleSize(int* width, int* height);

}  // namespace win
