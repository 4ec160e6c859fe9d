#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/glimra/sdk/CharString.h"
#include "platform/glimra/sdk/ParameterListDesc.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"
#include "platform/glimra/sdk/SceneParameter.h"

namespace Kindral {

// The parameters one plug-in was given, read with the registered defaults
// of its table wherever the scene set nothing. Members bound with Bind are
// refreshed by Cache at a time, as the plug-ins read their settings once
// per load or frame.
class ParameterStore {
public:
    explicit ParameterStore(const GlimraUtils::ParameterListDesc& table) : table(table) {}

    // Takes a scene parameter whose name the table registers: 1, else 0.
    // A second value of the same name replaces the first.
    int Set(GlimraUtils::GlimraParameter* parameter);
    GlimraUtils::GlimraParameter* Get(const char* name) const;
    // Visits the parameters given, in the order they were given.
    void Enum(GlimraUtils::EnumParamsCallback& callback) const;

    // Value i of a parameter at time t, or its default.
    int32_t Int(const char* name, double t, int32_t i = 0) const;
    float Float(const char* name, double t, int32_t i = 0) const;
    bool Bool(const char* name, double t, int32_t i = 0) const { return Int(name, t, i) != 0; }
    GlimraUtils::Color Colour(const char* name, double t, int32_t i = 0) const;
    // Null when neither the scene nor the default gives text.
    const char* String(const char* name, double t) const;
    PluginBase* Plugin(const char* name, double t, int32_t i = 0) const;
    // Entries the scene gave; 0 for a parameter not given.
    int32_t Count(const char* name) const;

    // The parameter of that name the scene gave, or null.
    const GlimraUtils::SceneParameter* Given(const char* name) const { return Find(name); }

    void Bind(const char* name, int32_t* member);
    void Bind(const char* name, float* member);
    void Bind(const char* name, GlimraUtils::CharString* member);
    void Cache(double t);

private:
    enum class BindingKind { kInt, kFloat, kString };
    struct Binding {
        std::string name;
        BindingKind kind;
        void* member;
    };

    GlimraUtils::SceneParameter* Find(const char* name) const;

    const GlimraUtils::ParameterListDesc& table;
    std::vector<GlimraUtils::SceneParameter*> given;
    std::vector<Binding> bindings;
};

}  // namespace Kindral
