#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/Vector.h"
#include "shading/VolumeShader.h"

namespace shadingtest {

// A shader whose texture maps are functions of the test and which records
// its progress calls; ReportProgress asks to cancel from `cancelFrom` on.
class DisplacedShader : public VolumeShader {
public:
    using Texture = std::function<GlimraUtils::AColor(int map, const GlimraUtils::Vector& first, const GlimraUtils::Vector& p)>;

    GlimraUtils::AColor SampleTexture(int map, const GlimraUtils::Vector& first, const GlimraUtils::Vector& p) const override
    {
        return texture ? texture(map, first, p) : GlimraUtils::AColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    bool HasMap(int map) const override { return (maps >> map) & 1; }
    void SetProgressText(const char* text) override { texts.push_back(text); }
    int ReportProgress(int done, int) override { return cancelFrom >= 0 && done >= cancelFrom ? 1 : 0; }
    void EndProgress() override { ++ends; }

    Texture texture;
    unsigned maps = 0;
    int cancelFrom = -1;
    std::vector<std::string> texts;
    int ends = 0;
};

}  // namespace shadingtest
