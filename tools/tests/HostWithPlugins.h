#pragma once

// A test's host in its own process: the simulator's plug-in and the tools'
// helpers loaded as the host loads them, the host's documents in a folder of
// the test's own, quiet. The scene goes at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/tests/FreshFolder.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/sdk/Interface.h"

class HostWithPlugins : public ::testing::Test {
protected:
    explicit HostWithPlugins(const std::string& label)
        : label(label)
    {
    }

    void SetUp() override
    {
        documents = testsupport::FreshFolder(label);
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        GetCOREInterface()->SetQuietMode(1);
        std::string error;
        for (const char* path : {KINDRAL2_LIBRARY, KINDRAL_TOOLS_LIBRARY}) {
            LoadedPlugin plugin = LoadedPlugin::Load(path, error);
            ASSERT_TRUE(plugin.IsLoaded()) << error;
            plugin.Register(GetCOREInterface()->GetClassDirectory());
        }
    }
    void TearDown() override
    {
        GetCOREInterface()->ResetScene();
        unsetenv("XDG_DOCUMENTS_DIR");
        std::filesystem::remove_all(documents);
    }

    std::string label;
    std::filesystem::path documents;
};
