#pragma once

#include "ui/framework/KindralProgressWnd.h"

// The one progress window of the plug-in's long operations (particle export,
// saving preview frames), owned by the host's main window. Made hidden on
// first use. In quiet mode no window may open: the answer is null, and a
// window made before is deleted.
KindralProgressWnd* GetProgressWnd();
// The shared window when one was made, without making one; null in quiet
// mode.
KindralProgressWnd* ExistingProgressWnd();
// Deletes the shared window, when there is one; the next GetProgressWnd
// makes a new one.
void DeleteProgressWnd();
