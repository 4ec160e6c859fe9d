/*
 * Asks the terminal for its window size and counts a zero column or row count as failure.
 */
#include "platform/win/ConsoleSize.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace win {

bool ConsoleSize(int* width, int* height)
{
    winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    *width = size.ws_col;
    *height = size.ws_row;
    return true;
}

}  // namespace win
