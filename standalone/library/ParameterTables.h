#pragma once

#include "platform/glimra/sdk/ParameterListDesc.h"

// The parameter tables the library's descriptors register, each built row
// by row in the order the renderer receives them.

namespace Kindral {

using GlimraUtils::ParameterListDesc;

// Simulator-side plug-ins.
void BuildCacheTable(ParameterListDesc& table);
void BuildSimTable(ParameterListDesc& table);
void BuildFoamTable(ParameterListDesc& table);
void BuildPGroupTable(ParameterListDesc& table);

// Rendering plug-ins.
void BuildGeomTable(ParameterListDesc& table);
void BuildMeshTable(ParameterListDesc& table);
void BuildVolTable(ParameterListDesc& table);
void BuildTexAlphaTable(ParameterListDesc& table);

// The blocks of the colour texture bases. Each builds on the one before it;
// the texture descriptors hold the outermost as their table.
class CommonTextureParams : public ParameterListDesc {
public:
    CommonTextureParams();
};

class MappedTextureParams : public CommonTextureParams {
public:
    // Flag bits of the rows a texture base binds.
    static constexpr int kTile = 1;
    static constexpr int kUse3dMapping = 2;
    static constexpr int kWrap = 8;

    explicit MappedTextureParams(int flags);
};

class KindralTexParams : public MappedTextureParams {
public:
    KindralTexParams();
};

class KindralOceanTexParams : public MappedTextureParams {
public:
    KindralOceanTexParams();
};

}  // namespace Kindral
