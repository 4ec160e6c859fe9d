#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/AColor.h"
#include "foundation/Color.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/PluginHost.h"
#include "platform/glimra/sdk/TraceTransform.h"

namespace GlimraUtils {

// What a registered parameter holds, by the registration that made it.
enum class ParameterKind : int32_t {
    kInt,
    kFloat,
    kBool,
    kString,
    kColor,
    kAColor,
    kTexture,                // a colour texture input with a default colour
    kTextureNoDefault,
    kTextureFloat,           // a float texture input with a default value
    kTextureFloatNoDefault,
    kPlugin,                 // plug-ins of an interface or type id
    kTransform,
    kTransformList,          // parameter type 12
    kOutputTexture,
    kOutputTextureFloat,
};

// The parameter type number the renderer gives a list of transforms.
constexpr int32_t kParamTypeTransformList = 12;

// Count of a plain value, which the scene may also give as a non-empty list
// read entry by entry; 0 marks a list whose length the scene gives.
constexpr int32_t kSingleValue = -1;
constexpr int32_t kListOfAnyLength = 0;
// Count of an output, which takes no count.
constexpr int32_t kNoCount = INT32_MIN;

// One registration, as the library passed it. Texts are copied; a null
// description or ui text stays distinguishable from an empty one.
struct ParameterRow {
    std::string name;
    ParameterKind kind = ParameterKind::kInt;
    int32_t count = kSingleValue;
    bool hasDescription = false;
    std::string description;
    bool hasUiText = false;
    std::string uiText;
    // The default by kind: intValue (int, bool), floats[0] (float, float
    // texture), floats[0..3] (colours), text (string), pluginId (plug-in),
    // transform.
    int32_t intValue = 0;
    float floats[4] = {0, 0, 0, 0};
    std::string text;
    uint64_t pluginId = 0;
    TraceTransform transform = TraceTransform::Identity();
};

class GlimraParameterHost;

// A plug-in's parameter table: built once by its descriptor, handed to the
// renderer at registration.
class ParameterListDesc : public GlimraParameterListDesc {
public:
    void addParamInt(const char* name, int32_t value, int32_t count, const char* description, const char* ui);
    void addParamFloat(const char* name, float value, int32_t count, const char* description, const char* ui);
    void addParamBool(const char* name, bool value, int32_t count, const char* description, const char* ui);
    void addParamString(const char* name, const char* value, int32_t count, const char* description, const char* ui);
    void addParamColor(const char* name, const Color& value, int32_t count, const char* description, const char* ui);
    void addParamAColor(const char* name, const AColor& value, int32_t count, const char* description,
                        const char* ui);
    void addParamTexture(const char* name, const AColor& value, int32_t count, const char* description,
                         const char* ui);
    void addParamTexture(const char* name, int32_t count, const char* description, const char* ui);
    void addParamTextureFloat(const char* name, float value, int32_t count, const char* description, const char* ui);
    void addParamTextureFloat(const char* name, int32_t count, const char* description, const char* ui);
    void addParamPlugin(const char* name, uint64_t id, int32_t count, const char* description, const char* ui);
    void addParamTransform(const char* name, int32_t kind, const TraceTransform& value, int32_t count,
                           const char* description, const char* ui);
    // A parameter of a renderer type number; only kParamTypeTransformList
    // is known here, and others are refused with false.
    bool addParam(const char* name, int32_t type, int32_t count, const char* description, const char* ui);
    void addOutputParamTexture(const char* name, const char* description, const char* ui);
    void addOutputParamTextureFloat(const char* name, const char* description, const char* ui);

    // Hands the table to a host that keeps tables; other hosts ignore it.
    void registerParameters(GlimraPluginHost* host, PluginDesc* descriptor) override;

    const std::vector<ParameterRow>& rows() const { return table; }
    // The first row of that name, or null.
    const ParameterRow* find(const char* name) const;

private:
    ParameterRow& Add(const char* name, ParameterKind kind, int32_t count, const char* description, const char* ui);

    std::vector<ParameterRow> table;
};

// A plug-in host that also keeps each descriptor's parameter table.
class GlimraParameterHost : public GlimraPluginHost {
public:
    virtual void registerParameterTable(PluginDesc* descriptor, const ParameterListDesc& table) = 0;
};

}  // namespace GlimraUtils
