/*
 * Finds the library's plug-in descriptors by name, makes plug-ins from them and builds the
 * parameters to set on them. The value helpers fill a ParamValue of the right kind, and Parameters
 * wraps such values into a SceneParameter that it owns. MadePlugins creates a plug-in through its
 * descriptor and remembers the pair, so that DeleteAll can return it to the same descriptor.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/glimra/sdk/SceneParameter.h"
#include "standalone/library/KindralPluginDesc.h"
#include "standalone/library/LibDesc.h"

// Making the library's plug-ins by name and the parameter values they take,
// for the tests and the benchmarks.
namespace kindraltest {

using GlimraUtils::ParamKey;
using GlimraUtils::ParamValue;
using GlimraUtils::SceneParameter;
using GlimraUtils::ValueKind;

// The library's descriptors of this process, by plug-in name.
inline Kindral::KindralPluginDesc* DescriptorNamed(const std::string& name)
{
    // Carries the wanted name into the enumeration and the match out of it; found stays null when
    // no descriptor has the name. The cast is unchecked and relies on the library listing
    // descriptors of its own class.
    struct Finder final : GlimraUtils::EnumDescriptorsCallback {
        int onDescriptor(GlimraUtils::GlimraPluginDesc* d) override
        {
            if (name == d->pluginName())
                found = static_cast<Kindral::KindralPluginDesc*>(d);
            return 1;
        }
        std::string name;
        Kindral::KindralPluginDesc* found = nullptr;
    } finder;
    finder.name = name;
    Kindral::TheLibDesc().enumDescriptors(&finder);
    return finder.found;
}

// Integers and booleans travel as doubles as well, and kind tells them apart; a 32-bit int is held
// exactly.
inline ParamValue Number(double v, ValueKind kind = ValueKind::kReal)
{
    ParamValue value;
    value.kind = kind;
    value.numbers[0] = v;
    return value;
}

inline std::vector<ParamValue> Numbers(std::vector<double> values, ValueKind kind = ValueKind::kReal)
{
    std::vector<ParamValue> out;
    for (double v : values)
        out.push_back(Number(v, kind));
    return out;
}

inline ParamValue Int(int v) { return Number(v, ValueKind::kInteger); }
inline ParamValue Bool(bool v) { return Number(v ? 1 : 0, ValueKind::kBool); }
inline ParamValue Reference(PluginBase* plugin)
{
    ParamValue value;
    value.kind = ValueKind::kReference;
    value.plugin = plugin;
    return value;
}

inline ParamValue Rgb(float r, float g, float b)
{
    ParamValue v;
    v.kind = ValueKind::kColor;
    v.numbers[0] = r;
    v.numbers[1] = g;
    v.numbers[2] = b;
    return v;
}

inline ParamValue Text(const std::string& text)
{
    ParamValue value;
    value.kind = ValueKind::kString;
    value.text = text;
    return value;
}

// Parameters made for a test and kept until it ends.
class Parameters {
public:
    SceneParameter* Make(const std::string& name, std::vector<ParamValue> values)
    {
        // The whole list goes into one key: three values make one key of three, not three keys.
        std::vector<ParamKey> keys(1);
        keys[0].values = std::move(values);
        // Each parameter is allocated on its own, so the pointers given out stay valid when the
        // vector grows.
        return held.emplace_back(std::make_unique<SceneParameter>(name, std::move(keys))).get();
    }
    SceneParameter* Make(const std::string& name, ParamValue value)
    {
        return Make(name, std::vector<ParamValue>{std::move(value)});
    }

private:
    std::vector<std::unique_ptr<SceneParameter>> held;
};

// Plug-ins a test makes from the library's descriptors; DeleteAll hands
// them back, in the order they were made.
class MadePlugins {
public:
    GlimraUtils::GlimraPlugin* Make(const std::string& name)
    {
        // The name must be one the library lists, as DescriptorNamed gives null for others.
        Kindral::KindralPluginDesc* descriptor = DescriptorNamed(name);
        GlimraUtils::GlimraPlugin* plugin = descriptor->createPlugin();
        made.push_back({descriptor, plugin});
        return plugin;
    }
    // The user of this class has to call it, since destruction alone deletes no plug-in. The list
    // is emptied, so a second call does nothing.
    void DeleteAll()
    {
        for (auto& [descriptor, plugin] : made)
            descriptor->deletePlugin(plugin);
        made.clear();
    }

private:
    std::vector<std::pair<Kindral::KindralPluginDesc*, GlimraUtils::GlimraPlugin*>> made;
};

}  // namespace kindraltest
