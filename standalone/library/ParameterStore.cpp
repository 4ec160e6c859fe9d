/*
 * Answers reads of a plug-in's parameters by name, searching the given ones first and then falling
 * back to the default in the table row, converted to the type asked for. Set admits only names the
 * table registers and stores the caller's pointers, so those objects must outlive their use here.
 * Cache runs the same lookups to refresh the members registered with Bind, whose addresses must
 * also stay valid.
 */
#include "standalone/library/ParameterStore.h"

#include <cmath>
#include <cstring>

namespace Kindral {

using GlimraUtils::ParameterKind;
using GlimraUtils::ParameterRow;
using GlimraUtils::SceneParameter;

int ParameterStore::Set(GlimraUtils::GlimraParameter* parameter)
{
    // A null pointer or a parameter of another type casts to null and is refused with 0.
    auto* scene = dynamic_cast<SceneParameter*>(parameter);
    if (scene == nullptr || table.find(scene->getName()) == nullptr)
        return 0;
    for (SceneParameter*& held : given)
        if (std::strcmp(held->getName(), scene->getName()) == 0) {
            // Replacing in place keeps the name's original position in the order Enum visits.
            held = scene;
            return 1;
        }
    given.push_back(scene);
    return 1;
}

SceneParameter* ParameterStore::Find(const char* name) const
{
    for (SceneParameter* held : given)
        if (std::strcmp(held->getName(), name) == 0)
            return held;
    return nullptr;
}

GlimraUtils::GlimraParameter* ParameterStore::Get(const char* name) const { return Find(name); }

void ParameterStore::Enum(GlimraUtils::EnumParamsCallback& callback) const
{
    // A callback that returns 0 ends the visit early.
    for (SceneParameter* held : given)
        if (callback.onParameter(held) == 0)
            return;
}

int32_t ParameterStore::Int(const char* name, double t, int32_t i) const
{
    // A real value is truncated toward zero, so 2.7 reads as 2 and -2.7 as -2.
    if (const SceneParameter* p = Find(name))
        return p->kind() == GlimraUtils::ValueKind::kReal ? int32_t(p->getFloat(i, t)) : p->getInt(i, t);
    // The default is one value, returned whatever index i asks for.
    const ParameterRow* row = table.find(name);
    if (row == nullptr)
        return 0;
    return row->kind == ParameterKind::kFloat ? int32_t(row->floats[0]) : row->intValue;
}

float ParameterStore::Float(const char* name, double t, int32_t i) const
{
    if (const SceneParameter* p = Find(name))
        return p->getFloat(i, t);
    const ParameterRow* row = table.find(name);
    if (row == nullptr)
        return 0.0f;
    return row->kind == ParameterKind::kFloat || row->kind == ParameterKind::kTextureFloat ? row->floats[0]
                                                                                           : float(row->intValue);
}

GlimraUtils::Color ParameterStore::Colour(const char* name, double t, int32_t i) const
{
    if (const SceneParameter* p = Find(name))
        return p->getColor(i, t);
    const ParameterRow* row = table.find(name);
    // A default that is not a colour reads as black, as does an unknown name.
    if (row == nullptr || (row->kind != ParameterKind::kColor && row->kind != ParameterKind::kAColor))
        return GlimraUtils::Color(0, 0, 0);
    return GlimraUtils::Color(row->floats[0], row->floats[1], row->floats[2]);
}

const char* ParameterStore::String(const char* name, double t) const
{
    if (const SceneParameter* p = Find(name))
        return p->getString(0, t);
    const ParameterRow* row = table.find(name);
    // An empty default text counts as no text and gives null.
    return row && !row->text.empty() ? row->text.c_str() : nullptr;
}

PluginBase* ParameterStore::Plugin(const char* name, double t, int32_t i) const
{
    // Plug-in parameters have no default to fall back on, so one the scene did not give is null.
    const SceneParameter* p = Find(name);
    return p ? p->getPlugin(i, t) : nullptr;
}

int32_t ParameterStore::Count(const char* name) const
{
    const SceneParameter* p = Find(name);
    return p ? p->count() : 0;
}

// The overload records the kind beside an untyped address. Cache casts the address back by that
// kind, so a new overload needs its own kind and a matching case there.
void ParameterStore::Bind(const char* name, int32_t* member) { bindings.push_back({name, BindingKind::kInt, member}); }

void ParameterStore::Bind(const char* name, float* member) { bindings.push_back({name, BindingKind::kFloat, member}); }

void ParameterStore::Bind(const char* name, GlimraUtils::CharString* member)
{
    bindings.push_back({name, BindingKind::kString, member});
}

void ParameterStore::Cache(double t)
{
    // Bindings read entry 0 of their parameter and run in the order they were bound. A later Set
    // does not reach the members until Cache runs again.
    for (const Binding& b : bindings) {
        switch (b.kind) {
        case BindingKind::kInt: *static_cast<int32_t*>(b.member) = Int(b.name.c_str(), t); break;
        case BindingKind::kFloat: *static_cast<float*>(b.member) = Float(b.name.c_str(), t); break;
        case BindingKind::kString:
            *static_cast<GlimraUtils::CharString*>(b.member) = GlimraUtils::CharString(String(b.name.c_str(), t));
            break;
        }
    }
}

}  // namespace Kindral
