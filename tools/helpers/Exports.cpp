// The tool helpers' door to a host: the attach entry and the four exports
// through which the host learns the library's classes.

#include "tools/helpers/LiquidBoxHelper.h"
#include "tools/helpers/SphereEmitterHelper.h"

extern "C" {

BOOL DllMain(HINSTANCE, DWORD, void*) { return 1; }

const wchar_t* LibDescription() { return L"Kindralis tool helpers"; }

int LibNumberClasses() { return 2; }

ClassDesc* LibClassDesc(int i)
{
    switch (i) {
    case 0:
        return SphereEmitterHelperDesc();
    case 1:
        return LiquidBoxHelperDesc();
    default:
        return nullptr;
    }
}

// The host SDK version the library is built against, as the plug-in's.
unsigned long LibVersion() { return 0x42042C00; }
}
