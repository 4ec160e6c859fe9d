/*
 * Shows messages in the host, logging each one before the quiet check, so that a run without boxes
 * still keeps the text.
 */
#include "max/framework/Messages.h"

#include "foundation/Log.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

bool IsQuietMode() { return (GetCOREInterface()->GetQuietMode() & 0xFF) != 0; }

int ShowMessage(HWND parent, const char* text, UINT type)
{
    LogPrintf("Message: %s\n", text);
    if (IsQuietMode())
        return IDCANCEL;
    return MessageBoxA(parent ? parent : GetCOREInterface()->GetMAXHWnd(), text, "Kindralis", type);
}
