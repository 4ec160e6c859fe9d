#pragma once

#include "max/simulator/Simulator.h"

// The Preview rollout's two buttons on the GPU preview's engine; without
// one they answer "Please enable the GPU preview first!".
// Saves the preview of every frame of gpu_save_from .. gpu_save_to beside
// the cache as prefix_N.png; a frame that does not load gets no image.
void SaveGpuPreviewFrames(CSimulator& simulator, HWND window);
// Computes the self-illumination of the frame at the scene's time and
// hands it to the preview.
void SelfIlluminateGpuPreview(CSimulator& simulator, HWND window);
