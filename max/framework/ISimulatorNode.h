#pragma once

#include <string>

#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;
class IYlk;
class KindralFrameData;
class Texmap;
class VolumeShader;
struct OceanFade;

namespace CGlimraBridge {
class Bridge;
}

// What a foam object reads of its liquid simulator for a time. The
// simulator owns all of it; it holds until the simulator's next preparation.
struct LiquidView {
    // The render shader, with the grid transform and surface level of t.
    CGlimraBridge::Bridge* shader = nullptr;
    // The frame shown, its liquid channel decompressed; null while none.
    KindralFrameData* frame = nullptr;
    // The map displacing the liquid's mesh, updated for t; null unless the
    // liquid is meshed with displacement.
    Texmap* displacement = nullptr;
    float displacementMultiplier = 1.0f;
};

// The simulator as the helper objects reach it. They sit below the
// simulator in the build and see it only through this interface, which the
// simulator's object implements. All on the host's UI thread.
class ISimulatorNode {
public:
    // Whether node is the one that shows the simulator (not a second node of
    // it); frame is then the cache frame shown there, null while none is
    // loaded, valid until the scene time changes.
    virtual bool FrameShownOn(INode* node, IYlk*& frame) = 0;
    // Whether node is the one that shows the simulator; prefix is then the
    // cache path its frames are read from, macros expanded.
    virtual bool CachePathOn(INode* node, std::string& prefix) = 0;
    // Whether node is the one that shows the simulator; readies then what a
    // texture map samples at t: with shading the render set-up of t, else
    // the cache frame alone. shader is the render shader, frame the frame
    // shown (null while none); the simulator owns both, and they hold until
    // its next preparation.
    virtual bool PrepareSampling(INode* node, TimeValue t, bool shading, const VolumeShader*& shader,
                                 KindralFrameData*& frame) = 0;
    // Whether node is the one that shows the simulator; readies then its
    // frame of t for a foam that floats on it, and the fade of its ocean
    // surface's displacement there.
    virtual bool PrepareLiquid(INode* node, TimeValue t, LiquidView& view, OceanFade& fade) = 0;

protected:
    ~ISimulatorNode() = default;
};
