// The renderer's door to a host: the attach entry and the four exports
// through which the host learns its renderer class.

#include "platform/glimra/host/HostRenderer.h"
#include "platform/win/gui/WinTypes.h"

extern "C" {

BOOL DllMain(HINSTANCE, DWORD, void*)
{
    return 1;
}

const wchar_t* LibDescription()
{
    return L"Glimra renderer";
}

int LibNumberClasses()
{
    return 1;
}

ClassDesc* LibClassDesc(int i)
{
    return i == 0 ? GlimraUtils::HostRendererClassDesc() : nullptr;
}

// The host SDK version the library is built against.
unsigned long LibVersion()
{
    return 0x42042C00;
}
}
