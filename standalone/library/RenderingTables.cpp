/*
 * Fills parameter tables that callers pass in, one function per plug-in kind; the functions share
 * no state, so they can be called in whatever order suits the caller.
 */
#include "foundation/AColor.h"
#include "standalone/library/ParameterTables.h"

// The tables of the geometry, mesh, volumetric and alpha adaptor plug-ins.

namespace Kindral {

void BuildGeomTable(ParameterListDesc& table)
{
    table.addParamPlugin("kindral_sim", 2011030201ull, -1, "A plugin that supports KindralSimInterface and can be used to load a kindral frame", nullptr);
}

void BuildMeshTable(ParameterListDesc& table)
{
    table.addParamPlugin("kindral_sim", 2011030201ull, -1, "A plugin that supports KindralSimInterface and can be used to load a kindral frame", nullptr);
    table.addParamPlugin("static_mesh", 2004287491ull, -1, "The geometry used by the mesher", nullptr);
}

void BuildVolTable(ParameterListDesc& table)
{
    // Passes 0 where the geometry and mesh tables pass -1 for the same name and id, in step with
    // the plural "Plugins" in the text.
    table.addParamPlugin("kindral_sim", 2011030201ull, 0, "Plugins that supports KindralSimInterface and can be used to load a kindral frame", nullptr);
}

void BuildTexAlphaTable(ParameterListDesc& table)
{
    table.addParamTextureFloat("ttex", -1, "the input float texture", nullptr);
    table.addParamAColor("transparency", GlimraUtils::AColor(0.5f, 0.5f, 0.5f, 1.0f), -1, nullptr, nullptr);
    table.addOutputParamTexture("out_color", "the output color", nullptr);
}

}  // namespace Kindral
