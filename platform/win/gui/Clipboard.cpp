/*
 * Keeps one bitmap and an open flag for the whole process, both guarded by one mutex that each
 * call takes for its full length. A caller opens, empties or sets, then closes; changing the data
 * needs the open flag, while reading does not.
 */
#include "platform/win/gui/Clipboard.h"

#include <mutex>
#include <utility>

namespace {

struct Clipboard {
    std::mutex lock;
    bool open = false;
    HBITMAP bitmap = nullptr;
};

Clipboard& TheClipboard()
{
    static Clipboard clipboard;
    return clipboard;
}

void DropBitmap(Clipboard& clipboard)
{
    if (clipboard.bitmap)
        DeleteObject(clipboard.bitmap);
    clipboard.bitmap = nullptr;
}

}  // namespace

BOOL OpenClipboard(HWND)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    // The owner is not remembered, so a second open fails even for the same window until
    // CloseClipboard.
    if (clipboard.open)
        return 0;
    clipboard.open = true;
    return 1;
}

BOOL CloseClipboard()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    return std::exchange(clipboard.open, false) ? 1 : 0;
}

BOOL EmptyClipboard()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    if (!clipboard.open)
        return 0;
    DropBitmap(clipboard);
    return 1;
}

HBITMAP SetClipboardData(UINT format, HBITMAP data)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    if (!clipboard.open || format != CF_BITMAP)
        return nullptr;
    // Setting the bitmap already held must not delete it, or the stored handle would point at
    // freed memory.
    if (clipboard.bitmap != data)
        DropBitmap(clipboard);
    clipboard.bitmap = data;
    return data;
}

HBITMAP GetClipboardData(UINT format)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    // The clipboard still owns the bitmap it hands out, so the caller must not delete it.
    return format == CF_BITMAP ? clipboard.bitmap : nullptr;
}
