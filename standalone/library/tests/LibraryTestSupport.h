#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/MessageOnlyProgress.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "standalone/library/KindralPluginDesc.h"
#include "standalone/library/LibDesc.h"

namespace kindraltest {

using GlimraUtils::ParamKey;
using GlimraUtils::ParamValue;
using GlimraUtils::SceneParameter;
using GlimraUtils::ValueKind;

// The library's descriptors of this process, by plug-in name.
inline Kindral::KindralPluginDesc* DescriptorNamed(const std::string& name)
{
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
        std::vector<ParamKey> keys(1);
        keys[0].values = std::move(values);
        return held.emplace_back(std::make_unique<SceneParameter>(name, std::move(keys))).get();
    }
    SceneParameter* Make(const std::string& name, ParamValue value)
    {
        return Make(name, std::vector<ParamValue>{std::move(value)});
    }

private:
    std::vector<std::unique_ptr<SceneParameter>> held;
};

// Sets a plug-in's parameter, or fails the test.
inline void SetParam(Parameters& parameters, GlimraUtils::GlimraPlugin* plugin, const std::string& name,
                     std::vector<ParamValue> values)
{
    ASSERT_EQ(plugin->pluginInterface().setParameter(parameters.Make(name, std::move(values))), 1) << name;
}
inline void SetParam(Parameters& parameters, GlimraUtils::GlimraPlugin* plugin, const std::string& name, ParamValue v)
{
    SetParam(parameters, plugin, name, std::vector<ParamValue>{std::move(v)});
}

// Plug-ins a test makes from the library's descriptors; DeleteAll hands
// them back, in the order they were made.
class MadePlugins {
public:
    GlimraUtils::GlimraPlugin* Make(const std::string& name)
    {
        Kindral::KindralPluginDesc* descriptor = DescriptorNamed(name);
        GlimraUtils::GlimraPlugin* plugin = descriptor->createPlugin();
        made.push_back({descriptor, plugin});
        return plugin;
    }
    void DeleteAll()
    {
        for (auto& [descriptor, plugin] : made)
            descriptor->deletePlugin(plugin);
        made.clear();
    }

private:
    std::vector<std::pair<Kindral::KindralPluginDesc*, GlimraUtils::GlimraPlugin*>> made;
};

// Frame 0 of scene as the stand-in renderer draws it; the render must succeed.
inline GlimraUtils::Image RenderedFrame(const GlimraUtils::Scene& scene, const GlimraUtils::RenderSettings& settings,
                                        GlimraUtils::ProgressCallback* progress)
{
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    GlimraUtils::Image out;
    EXPECT_TRUE(renderer.Render(0, 0, progress, [&](int, const GlimraUtils::Image& image,
                                                    const GlimraUtils::RenderChannels&) { out = image; }));
    return out;
}

// How many pixels of an image are not black.
inline int LitPixels(const GlimraUtils::Image& image)
{
    int lit = 0;
    for (const GlimraUtils::Color& c : image.pixels)
        lit += c.r + c.g + c.b > 0.0f;
    return lit;
}

// Keeps every message, from any thread.
class RecordingProgress final : public GlimraUtils::MessageOnlyProgress {
public:
    void Message(int, int level, const char* fmt, ...) override __attribute__((format(printf, 4, 5)))
    {
        char text[1024];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof(text), fmt, args);
        va_end(args);
        std::lock_guard guard(lock);
        messages.push_back({level, text});
    }

    struct Entry {
        int level;
        std::string text;
    };
    std::vector<Entry> Messages()
    {
        std::lock_guard guard(lock);
        return messages;
    }
    // Whether a message reads exactly text.
    bool Logged(const std::string& text)
    {
        for (const auto& m : Messages())
            if (m.text == text)
                return true;
        return false;
    }

private:
    std::mutex lock;
    std::vector<Entry> messages;
};

// A test of plug-ins made from the library's descriptors over cache frames
// in the test's own folder; the plug-ins go before the folder does.
class LibraryPluginTest : public ylktest::CacheFileTest {
protected:
    void TearDown() override
    {
        made.DeleteAll();
        CacheFileTest::TearDown();
    }

    GlimraUtils::GlimraPlugin* Make(const std::string& name) { return made.Make(name); }
    void Set(GlimraUtils::GlimraPlugin* plugin, const std::string& name, ParamValue value)
    {
        SetParam(parameters, plugin, name, std::move(value));
    }
    void Set(GlimraUtils::GlimraPlugin* plugin, const std::string& name, std::vector<ParamValue> values)
    {
        SetParam(parameters, plugin, name, std::move(values));
    }
    bool Logged(const std::string& text) { return progress.Logged(text); }

    Parameters parameters;
    RecordingProgress progress;
    MadePlugins made;
};

}  // namespace kindraltest
