#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/AColor.h"
#include "foundation/Color.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/TraceTransform.h"

namespace GlimraUtils {

// The part of a parameter that names the object to hand to another plug-in
// when its parameters are copied.
constexpr InterfaceId kParameterHandle = 2011041500;

class ParameterHandleInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return kParameterHandle; }
    // The parameter object to pass on, as a 64-bit value; 0 for none.
    virtual uint64_t getParameterHandle() = 0;
};

// A value as the scene writes it.
enum class ValueKind : int32_t {
    kInteger,    // 12
    kReal,       // 1.5
    kBool,       // true, false
    kString,     // "text"
    kColor,      // (r g b)
    kAColor,     // (r g b a)
    kReference,  // &name: another plug-in of the scene
    kTransform,  // transform(12 numbers): three axes, then the offset
};

struct ParamValue {
    ValueKind kind = ValueKind::kInteger;
    double numbers[12] = {};
    std::string text;             // strings; the name of a reference
    PluginBase* plugin = nullptr;  // a resolved reference
};

// The values of a parameter at one time, one per list entry.
struct ParamKey {
    double time = 0.0;
    std::vector<ParamValue> values;
};

// A plug-in parameter as the scene gives it: a value or a list, constant or
// keyed in time (numbers interpolate linearly between keys, everything else
// holds the key at or before the time). The scene owns it; plug-ins keep
// pointers to it for the render.
class SceneParameter : public GlimraParameter, public PluginBase {
public:
    // keys: at least one, in increasing time, each with the same count.
    SceneParameter(std::string name, std::vector<ParamKey> keys);

    const char* getName() override { return name.c_str(); }
    PluginInterface* getInterface(InterfaceId id) override;

    int32_t count() const { return int32_t(keys.front().values.size()); }
    bool animated() const { return keys.size() > 1; }
    ValueKind kind() const { return keys.front().values.empty() ? ValueKind::kInteger : keys.front().values[0].kind; }
    std::vector<ParamKey>& allKeys() { return keys; }

    // Entry i at time t; an index outside the list reads as zero or null.
    int32_t getInt(int32_t i, double t) const;
    float getFloat(int32_t i, double t) const;
    bool getBool(int32_t i, double t) const { return getInt(i, t) != 0; }
    Color getColor(int32_t i, double t) const;
    AColor getAColor(int32_t i, double t) const;
    const char* getString(int32_t i, double t) const;
    PluginBase* getPlugin(int32_t i, double t) const;
    TraceTransform getTransform(int32_t i, double t) const;

private:
    struct HandlePart final : ParameterHandleInterface {
        explicit HandlePart(SceneParameter& p) : parameter(p) {}
        PluginBase* getPlugin() override { return &parameter; }
        uint64_t getParameterHandle() override;
        SceneParameter& parameter;
    };

    double Number(int32_t i, int component, double t) const;
    const ParamValue* HeldValue(int32_t i, double t) const;

    std::string name;
    std::vector<ParamKey> keys;
    HandlePart handlePart{*this};
};

}  // namespace GlimraUtils
