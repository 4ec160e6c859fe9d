#pragma once

// kindral_sim run on a scene text in a folder of its own, and the liquid of
// the frames it writes: for the tests of the scenes the program ships.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "foundation/tests/CommandTestSupport.h"
#include "foundation/tests/FreshFolder.h"

namespace scenetest {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a run stopped early left in its frames folder: the frames that load
// whole, those that do not, and the names of temporaries left beside them.
struct KeptFrames {
    int whole = 0;
    std::vector<std::string> broken, temporaries;
};

inline KeptFrames FramesKeptIn(const fs::path& folder)
{
    KeptFrames kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos)
            kept.temporaries.push_back(name);
        if (entry.path().extension() != ".ylk")
            continue;
        IFluidCore::VisualData frame;
        if (frame.Load(entry.path().string().c_str(), true))
            ++kept.whole;
        else
            kept.broken.push_back(name);
    }
    return kept;
}

// One stored frame's liquid fraction and, when asked for, its velocity.
struct LiquidFrame {
    int nx = 0, ny = 0, nz = 0;
    std::vector<float> liquid, vx, vy, vz;
    // The solver's step count and time when it wrote the frame: the time is
    // the frame's own when the frame ends a step, else the start of the step
    // the frame lies in.
    int cycle = 0;
    double solverTime = 0.0;
    float frameDuration = 0.0f;

    float L(int x, int y, int z) const { return liquid[size_t((z * ny + y) * nx + x)]; }
    double Total() const
    {
        double sum = 0.0;
        for (float l : liquid)
            sum += l;
        return sum;
    }
};

inline bool LoadLiquid(const fs::path& path, LiquidFrame& out, bool withVelocity = true)
{
    IFluidCore::VisualData frame;
    if (!frame.Load(path.string().c_str(), true))
        return false;
    out.nx = frame.gridSize.x;
    out.ny = frame.gridSize.y;
    out.nz = frame.gridSize.z;
    out.cycle = frame.parameterBlock.cycle;
    out.solverTime = frame.parameterBlock.time;
    out.frameDuration = frame.frameDuration;
    const int n = frame.CellCount();
    const float* channels[4] = {frame.GetChannel(GridChannel::kTemperature), frame.GetChannel(GridChannel::kVelocityX),
                                frame.GetChannel(GridChannel::kVelocityY), frame.GetChannel(GridChannel::kVelocityZ)};
    std::vector<float>* into[4] = {&out.liquid, &out.vx, &out.vy, &out.vz};
    for (int k = 0; k < (withVelocity ? 4 : 1); ++k) {
        if (channels[k] == nullptr)
            return false;
        into[k]->assign(channels[k], channels[k] + n);
    }
    return true;
}

// The scene text saved as STEM.scene in a temporary folder named after the
// test file and label, with the files of beside copied next to it, run on
// threads threads; the folder goes with the run.
class SceneRun {
public:
    SceneRun(const std::string& testFile, const std::string& label, const std::string& stem,
             const std::string& sceneText, int threads, const std::vector<fs::path>& beside = {})
        : folder(testsupport::FreshFolder(testFile + "_" + label)), stem(stem)
    {
        for (const fs::path& file : beside)
            fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
        const fs::path scene = folder / (stem + ".scene");
        std::ofstream(scene) << sceneText;
        run = commandtest::RunCommand(std::string(KINDRAL_SIM_PATH) + " --scene " + scene.string() + " --out " +
                                      (folder / "out").string() + " --threads " + std::to_string(threads) + " 2>&1");
    }
    ~SceneRun() { fs::remove_all(folder); }
    SceneRun(const SceneRun&) = delete;
    SceneRun& operator=(const SceneRun&) = delete;

    fs::path Frame(int n) const { return folder / "out" / (stem + "_" + std::to_string(n) + ".ylk"); }

    commandtest::CommandRun run;
    fs::path folder;

private:
    std::string stem;
};

// Frames [0, frames) of the two runs are the same bytes.
inline void ExpectSameFrames(const SceneRun& one, const SceneRun& many, int frames, int threads)
{
    for (int f = 0; f < frames; ++f)
        EXPECT_TRUE(ReadText(one.Frame(f)) == ReadText(many.Frame(f))) << "frame " << f << ", " << threads;
}

}  // namespace scenetest
