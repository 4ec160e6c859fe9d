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
#include "standalone/library/tests/LibraryPlugins.h"

namespace kindraltest {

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
