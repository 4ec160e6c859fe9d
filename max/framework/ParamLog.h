#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "max/framework/BaseComponent.h"

// Records, in one text file per start, the values a run used: the first
// sight of a block writes all its parameters of a recorded type, later
// calls only the parameters whose text changed, at most once per parameter
// and frame, always with the value at the start of the frame. Folders and
// files that cannot be made are not reported; later writes try again.
class CBaseComponent::PARAMLOG {
public:
    // Begins a new file beside path: <folder>/settings/<last part>/
    // record_yYYYY.mMM.dDD_hh-mm-ss.txt at the local time. Null turns the
    // recorder off; a path without a separator keeps the file. Either way
    // every record is dropped.
    void Start(const char* path);
    void Start(const char* path, const std::tm& localTime);
    // Writes what changed in block at time t, under the object's name.
    void LogChanges(IParamBlock2& block, TimeValue t, const std::wstring& name);
    const std::string& FileName() const { return fileName_; }

private:
    // A record names its block by the host's handle, a value: a block that
    // is gone cannot lend its record to a new block at its address.
    struct PB {
        AnimHandle block;
        std::vector<std::optional<std::string>> values;
        std::vector<int> frames;
    };
    class Writer;

    void LogFirstSight(IParamBlock2& block, int frame, TimeValue t0, const std::string& name);

    std::string fileName_;
    std::vector<PB> records_;
};

// The process-wide recorder of what simulation runs used: each start
// restarts it, the run's set-up, steps and scene interaction feed it.
CBaseComponent::PARAMLOG& SimulationRecorder();
// The process-wide recorder of what renders used: each render start
// restarts it, the frame set-up and the mesh builds of a render feed it.
CBaseComponent::PARAMLOG& RenderRecorder();
