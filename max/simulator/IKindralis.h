#pragma once

#include <string>

#include "platform/maxsdk/sdk/Animatable.h"

class INode;
class IYlk;
class KindralParams;

// What other plug-ins reach of a simulator: its frame, its settings, its
// cache path and its playback timing. Obtained with the object's
// GetInterface(KINDRALIS_INTERFACE). All on the host's UI thread.
constexpr ULONG KINDRALIS_INTERFACE = 0x34fa5730;

class IKindralis {
public:
    enum PathFlags { pathInput = 1, pathResimulation = 2 };
    enum TimeFlags { ignoreFrameTransform = 1 };

    // The frame shown by the simulator on node, or null (no simulator, the
    // simulator belongs to another node, or no frame is loaded). Valid
    // until the scene time changes.
    virtual IYlk* GetSimData(INode* node) = 0;
    virtual KindralParams* getKindralParams() = 0;
    // The cache path with its macros expanded.
    virtual std::wstring GetResultPath(int flags) = 0;
    virtual int isSimStarted() = 0;
    // The cache frame shown at scene time t (ticks).
    virtual int frameTime2contentTime(double t, int flags = 0) = 0;

protected:
    ~IKindralis() = default;
};

inline IKindralis* GetKindralisInterface(Animatable* object)
{
    return object ? static_cast<IKindralis*>(object->GetInterface(KINDRALIS_INTERFACE)) : nullptr;
}
