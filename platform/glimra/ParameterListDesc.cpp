/*
 * Builds a table that describes a plugin's parameters, one row per call. Each adder goes through
 * Add, which fills the columns common to all kinds, and then writes its default into the column
 * that fits the kind. The finished table is handed to the host by registerParameters, or searched
 * by name with find. A reader must look at a row's kind first, since several kinds share the same
 * columns.
 */
#include "platform/glimra/sdk/ParameterListDesc.h"

#include <cstring>

namespace GlimraUtils {

// Returns the new row so that the caller can set the default. The reference is meant for immediate
// use, as a later Add may move the rows.
ParameterRow& ParameterListDesc::Add(const char* name, ParameterKind kind, int32_t count, const char* description,
                                     const char* ui)
{
    ParameterRow& row = table.emplace_back();
    row.name = name ? name : "";
    row.kind = kind;
    row.count = count;
    // The flag keeps a missing text apart from an empty one: both are stored as an empty string,
    // but only the missing one has false here.
    row.hasDescription = description != nullptr;
    row.description = description ? description : "";
    row.hasUiText = ui != nullptr;
    row.uiText = ui ? ui : "";
    return row;
}

void ParameterListDesc::addParamInt(const char* name, int32_t value, int32_t count, const char* description,
                                    const char* ui)
{
    Add(name, ParameterKind::kInt, count, description, ui).intValue = value;
}

void ParameterListDesc::addParamFloat(const char* name, float value, int32_t count, const char* description,
                                      const char* ui)
{
    // A single number takes the first of the floats that colours also use.
    Add(name, ParameterKind::kFloat, count, description, ui).floats[0] = value;
}

void ParameterListDesc::addParamBool(const char* name, bool value, int32_t count, const char* description,
                                     const char* ui)
{
    // Shares intValue with the integers as 1 or 0; only the kind tells the two apart.
    Add(name, ParameterKind::kBool, count, description, ui).intValue = value ? 1 : 0;
}

void ParameterListDesc::addParamString(const char* name, const char* value, int32_t count, const char* description,
                                       const char* ui)
{
    // A null default is stored as an empty string with no flag, so the two look the same
    // afterwards.
    Add(name, ParameterKind::kString, count, description, ui).text = value ? value : "";
}

void ParameterListDesc::addParamColor(const char* name, const Color& value, int32_t count, const char* description,
                                      const char* ui)
{
    ParameterRow& row = Add(name, ParameterKind::kColor, count, description, ui);
    // Only three floats are set, so the fourth says nothing about a kColor row.
    row.floats[0] = value.r;
    row.floats[1] = value.g;
    row.floats[2] = value.b;
}

void ParameterListDesc::addParamAColor(const char* name, const AColor& value, int32_t count,
                                       const char* description, const char* ui)
{
    ParameterRow& row = Add(name, ParameterKind::kAColor, count, description, ui);
    row.floats[0] = value.r;
    row.floats[1] = value.g;
    row.floats[2] = value.b;
    row.floats[3] = value.a;
}

void ParameterListDesc::addParamTexture(const char* name, const AColor& value, int32_t count,
                                        const char* description, const char* ui)
{
    // The default colour uses the same four floats as kAColor, with alpha last.
    ParameterRow& row = Add(name, ParameterKind::kTexture, count, description, ui);
    row.floats[0] = value.r;
    row.floats[1] = value.g;
    row.floats[2] = value.b;
    row.floats[3] = value.a;
}

void ParameterListDesc::addParamTexture(const char* name, int32_t count, const char* description, const char* ui)
{
    // No default is written, and the separate kind is what tells readers not to use the row's
    // floats.
    Add(name, ParameterKind::kTextureNoDefault, count, description, ui);
}

void ParameterListDesc::addParamTextureFloat(const char* name, float value, int32_t count, const char* description,
                                             const char* ui)
{
    Add(name, ParameterKind::kTextureFloat, count, description, ui).floats[0] = value;
}

void ParameterListDesc::addParamTextureFloat(const char* name, int32_t count, const char* description,
                                             const char* ui)
{
    // As with colour textures, the kind alone marks the missing default.
    Add(name, ParameterKind::kTextureFloatNoDefault, count, description, ui);
}

void ParameterListDesc::addParamPlugin(const char* name, uint64_t id, int32_t count, const char* description,
                                       const char* ui)
{
    Add(name, ParameterKind::kPlugin, count, description, ui).pluginId = id;
}

void ParameterListDesc::addParamTransform(const char* name, int32_t, const TraceTransform& value, int32_t count,
                                          const char* description, const char* ui)
{
    // The integer before the transform does not reach the row.
    Add(name, ParameterKind::kTransform, count, description, ui).transform = value;
}

bool ParameterListDesc::addParam(const char* name, int32_t type, int32_t count, const char* description,
                                 const char* ui)
{
    // Transform lists are the one type taken here. Any other type returns false and leaves the
    // table as it was, so the caller has to check the result.
    if (type != kParamTypeTransformList)
        return false;
    Add(name, ParameterKind::kTransformList, count, description, ui);
    return true;
}

void ParameterListDesc::addOutputParamTexture(const char* name, const char* description, const char* ui)
{
    // Outputs have neither a count nor a default, so kNoCount fills the column.
    Add(name, ParameterKind::kOutputTexture, kNoCount, description, ui);
}

void ParameterListDesc::addOutputParamTextureFloat(const char* name, const char* description, const char* ui)
{
    Add(name, ParameterKind::kOutputTextureFloat, kNoCount, description, ui);
}

void ParameterListDesc::registerParameters(GlimraPluginHost* host, PluginDesc* descriptor)
{
    // A null host, or one that is not a GlimraParameterHost, makes the cast give null, and the
    // call then ends without registering or reporting anything.
    if (auto* keeper = dynamic_cast<GlimraParameterHost*>(host))
        keeper->registerParameterTable(descriptor, *this);
}

// Searches in the order of adding, so the first of several rows with the same name wins. The name
// must not be null. The result points into the table and may not survive a later Add.
const ParameterRow* ParameterListDesc::find(const char* name) const
{
    for (const ParameterRow& row : table)
        if (row.name == name)
            return &row;
    return nullptr;
}

}  // namespace GlimraUtils
