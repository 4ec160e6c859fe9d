#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

class Atmospheric;

// The class of the scene's atmospheric effect that draws the plug-in's
// volumes, and its place in the class list.
inline constexpr Class_ID kSceneEffectClassID{0x15EA4421, 0x62877065};
inline constexpr int kSceneEffectClassIndex = 3;

// The scene's effect, or null; with create one is made through its class
// descriptor and added when the scene has none. UI thread only.
Atmospheric* FindSceneEffect(bool create);
