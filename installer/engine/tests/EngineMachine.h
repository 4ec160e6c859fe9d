/*
 * Builds a throwaway machine folder for engine tests and offers helpers to fill it, read it back
 * and compare it. The fixture runs mksysroot into a new temporary folder and publishes that folder
 * through KVQ_SYSTEM_ROOT, so an engine should be used only between SetUp and TearDown. The free
 * functions feed description text to an engine and read variables out, for tests with or without
 * the fixture.
 */
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "installer/engine/Installer.h"
#include "installer/engine/util/Utf8Files.h"

// A fresh machine made by mksysroot in a temporary folder, named by
// KVQ_SYSTEM_ROOT for the test.
class EngineMachine : public ::testing::Test {
protected:
    void SetUp() override { MakeMachine(false); }
    void TearDown() override
    {
        unsetenv("KVQ_SYSTEM_ROOT");
        std::filesystem::remove_all(root);
    }

    void MakeMachine(bool withHost)
    {
        // The process id keeps test programs running side by side apart, and the counter separates
        // the machines made within one of them.
        static int serial = 0;
        // A test may call this again to get a machine with a host; the one SetUp made is removed
        // first.
        if (!root.empty())
            std::filesystem::remove_all(root);
        root = std::filesystem::temp_directory_path() /
               ("kvq_engine_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        std::filesystem::remove_all(root);
        std::string command =
            std::string("'") + KVQ_MKSYSROOT + "' " + (withHost ? "--with-host " : "") + "'" + root.string() + "'";
        // On failure this returns before the variable is set, so KVQ_SYSTEM_ROOT does not name a
        // half-made machine.
        ASSERT_EQ(std::system(command.c_str()), 0);
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    }

    static std::string FileBytes(const std::filesystem::path& path)
    {
        // A missing file reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the next step reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path root;
};

// Every file and folder of the machine with its mode and bytes; the
// temporary folder is the run's own.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& root)
{
    std::map<std::string, std::string> tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string relative = std::filesystem::relative(it->path(), root).string();
        // Matches tmp itself and what lies under tmp/, but not a name such as tmpfile.
        if (relative == "tmp" || relative.rfind("tmp/", 0) == 0) {
            // Keeps the walk from going into the skipped folder at all.
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        // A symbolic link is recorded as a link, by its mode alone, and not followed.
        lstat(it->path().c_str(), &st);
        std::string entry = std::to_string(st.st_mode) + ":";
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            entry += std::string(std::istreambuf_iterator<char>(in), {});
        }
        tree[relative] = entry;
    }
    return tree;
}

inline std::string VariableValue(Installer& engine, const char* name)
{
    char buffer[1024];
    // The marker keeps an undefined variable apart from one that holds an empty text.
    return engine.GetVariable(name, buffer, sizeof buffer) == -1 ? "<undefined>" : buffer;
}

// Parses a description text into the engine's document.
inline void LoadDescription(Installer& engine, const std::string& text)
{
    ASSERT_EQ(engine.Description().Parse(text.c_str()), 0) << text;
}

// The shipped description's text; a fatal failure when it cannot be read.
inline void ReadShippedDescription(std::string& xml)
{
    long size = 0;
    char* text = nullptr;
    ASSERT_EQ(ReadWholeFile(INSTALL_XML, &size, &text), 0);
    xml.assign(text, static_cast<size_t>(size));
    // ReadWholeFile hands over an array that the caller must free; the bytes are copied by length
    // just before.
    delete[] text;
}
