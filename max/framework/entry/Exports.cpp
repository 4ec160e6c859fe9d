// The library's door to the host: the attach entry and the four exports
// through which the host learns the plug-in's classes.

#include "max/framework/ClassDescriptors.h"
#include "max/framework/PluginAttach.h"

constexpr DWORD DLL_PROCESS_ATTACH = 1;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        AttachPlugin(instance);
    return 1;
}

const wchar_t* LibDescription() { return kPluginName; }

int LibNumberClasses() { return kClassDescriptorCount; }

ClassDesc* LibClassDesc(int i) { return ClassDescriptorAt(i); }

// The host SDK version the plug-in is built against: (16900 << 16) + (44 << 8).
unsigned long LibVersion() { return 0x42042C00; }
}
