#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Whether the folder holds frame of kindral_sim's default fire.
inline bool HasFireFrame(const std::filesystem::path& folder, int frame)
{
    return std::filesystem::exists(folder / ("fire_" + std::to_string(frame) + ".ylk"));
}

// The folder with the default fire's frames up to frame: KINDRALIS_FIRE_CACHE,
// else the source tree's out/ (as `make run` leaves it), else simulated once
// into the build folder. The includer defines KINDRALIS_SOURCE_DIR,
// KINDRALIS_BUILD_DIR and KINDRAL_SIM.
inline std::filesystem::path FireCacheFolder(int frame)
{
    if (const char* given = std::getenv("KINDRALIS_FIRE_CACHE"))
        return given;
    const std::filesystem::path made = std::filesystem::path(KINDRALIS_SOURCE_DIR) / "out";
    if (HasFireFrame(made, frame))
        return made;
    const std::filesystem::path own = std::filesystem::path(KINDRALIS_BUILD_DIR) / "bench" / "fire-cache";
    if (!HasFireFrame(own, frame)) {
        const std::string command = std::string(KINDRAL_SIM) + " --out " + own.string() + " --frames " +
                                    std::to_string(frame + 1) + " > /dev/null";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "%s failed\n", command.c_str());
    }
    return own;
}
