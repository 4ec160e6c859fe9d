#pragma once

#include <cstdint>
#include <string>

#include "max/simulator/Simulator.h"

// The run's clock and display on the host's thread, read while the solver
// threads wait for a hand-off.

// The scene time the solver has reached inside the frame it computes: the
// frame time, moved on by the part of the frame duration already simulated;
// the frame time itself without a worker or with a frame duration of 0.
TimeValue GetSolverSceneTime(CSimulator::NodeExtender& extender);
// Moves the run's frame time on by one frame, to the range start at the
// least; true while it is still before the range end.
bool AdvanceFrameTime(CSimulator::NodeExtender& extender);
// The Simulation rollout window of the running run, or null.
HWND RunPanel(CSimulator::NodeExtender& extender);
// The Simulation rollout's times, speed and bars for the solver at time.
void UpdateProgress(CSimulator::NodeExtender& extender, TimeValue time);
// The GridChannel bits a frame of the run stores at t, with the backup
// marker on a backup frame.
int32_t FrameChannelMask(CSimulator::NodeExtender& extender, TimeValue t, bool backup);
// Exactly one node is selected and its object is a simulator.
bool IsSimulatorSelected();
// The WM_TIMER id on the Simulation rollout window while a resimulation
// waits for its next input frame; the rollout passes it to OnNewFrame.
constexpr uintptr_t kResimWaitTimer = 0x4B56;

// The prologue of the step and frame callbacks: this, dt and t.
std::wstring StepPrologue(const wchar_t* nodeName, float dt, double time);
// With use_script on and a node: the prologue, then callback ("OnNewFrame()"),
// quiet about script errors.
void RunStepScript(CSimulator::NodeExtender& extender, const wchar_t* callback);
