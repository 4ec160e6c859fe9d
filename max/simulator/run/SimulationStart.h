#pragma once

#include <string>

#include "foundation/cache/KindralFrameData.h"
#include "max/simulator/Simulator.h"

// What a press of Start, Restore or Load && Start asks for, and the cache
// frames it starts from.
struct StartRequest {
    bool restore = false;    // from the latest backup frame not after restoreFrame
    bool load = false;       // from the file loadPath
    bool grid = false;       // a grid resimulation
    bool particles = false;  // a particle resimulation
    bool resim() const { return grid || particles; }
    int restoreFrame = 0;
    std::string loadPath;    // UTF-8
    std::string outputPath;  // path 1: what a restore or load reads
    std::string inputPath;   // path 2: the resimulation's input sequence
    // The frame the starting state was found at (restore), and the input
    // frame a start or load reads.
    int foundFrame = 0;
    int inputFrame = 0;
    int inputFrameOffset = 0;
};

// Reads the mode and the paths from the settings.
StartRequest MakeStartRequest(CSimulator::NodeExtender& extender, const wchar_t* loadPath, int restoreFrame);

// Loads the starting state: a, the state itself (or the resimulation
// input of the start frame); b, the input of a restore or load that also
// resimulates. False when the files the mode needs are not there.
bool LoadStartFrames(StartRequest& request, CSimulator& simulator, KindralFrameData& a, KindralFrameData& b);

// The refusal of a request whose files are missing.
std::string MissingStartMessage(const StartRequest& request);

// The number after the path's last '_', when one follows it.
bool TrailingFrameNumber(const std::string& path, int* number);
