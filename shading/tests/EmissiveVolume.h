#pragma once

#include <cstddef>
#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "shading/VolumeShader.h"

namespace shadingtest {

// A shader whose cells emit emissionTable[k(e)] at full opacity
// (noAlphaEmission), e the raw emission channel, and whose cells are world
// units with the origin at cell (0, 0, 0) unless the test moves it. Entry k
// of the table is (k, k / 2, k / 4) / 8000, so a cell's red emission is the
// table index over 8000.
struct EmissiveVolume {
    explicit EmissiveVolume(const IntPoint& n) : size(n), emission(size_t(n.x) * n.y * n.z, 0.0f)
    {
        shader.flags = VolumeShader::emissionOn | VolumeShader::noAlphaEmission;
        shader.InitVolume(n);
        table.resize(8000);
        for (int k = 0; k < 8000; ++k)
            table[k] = GlimraUtils::Color(k / 8000.0f, k / 16000.0f, k / 32000.0f);
        shader.emissionTable = table.data();
        shader.channels.slot[kEmissionSlot] = emission.data();
        shader.skipTransparency = 0.01f;
        GlimraUtils::Transform identity(1);
        shader.SetTransforms(identity, nullptr);
    }

    int Index(int x, int y, int z) const { return x + size.x * (y + size.y * z); }
    // Sets the raw emission so that the cell's table entry is k.
    void SetEntry(int x, int y, int z, int k) { emission[Index(x, y, z)] = k / 8000.0f; }
    GlimraUtils::Color Emission(int i) const
    {
        return shader.CellEmission(i, CellFromIndex(i, size), GlimraUtils::Transform(1));
    }

    IntPoint size;
    std::vector<float> emission;
    std::vector<GlimraUtils::Color> table;
    VolumeShader shader;
};

}  // namespace shadingtest
