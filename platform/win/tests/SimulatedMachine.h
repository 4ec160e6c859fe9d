/*
 * Gives the tests a throwaway machine: SetUp has mksysroot build it and points KVQ_SYSTEM_ROOT at
 * it, and TearDown undoes both. A derived fixture with its own SetUp must call this one before it
 * uses the root.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh machine made by mksysroot in a temporary folder, named by
// KVQ_SYSTEM_ROOT for the test and the children it starts.
class SimulatedMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid separates test programs running at once, the serial the tests within one
        // program.
        static int serial = 0;
        root = std::filesystem::temp_directory_path() /
               ("kvq_root_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        std::filesystem::remove_all(root);
        std::string command = std::string("'") + KVQ_MKSYSROOT + "' '" + root.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KVQ_SYSTEM_ROOT");
        std::filesystem::remove_all(root);
    }

    // A file that cannot be opened reads as an empty string, not as an error.
    static std::string FileBytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path root;
};
