#pragma once

#include "platform/win/gui/WinTypes.h"

// The GPU preview's two pixel-shader programs, resources of type "Shader":
// the camera shader ray-marches the grid for every pixel, the light shader
// computes one slice of the light volume from the previous slice. Each holds
// numbered toggles ("@N" as the value of a #define) that the variant
// assembly turns into its digits.
constexpr int kCameraShaderId = 115;
constexpr int kLightShaderId = 142;
inline constexpr char kShaderResourceType[] = "Shader";

const char* CameraShaderText();
const char* LightShaderText();

// Registers both texts as the module's resources.
void RegisterPreviewShaders(HINSTANCE module);
