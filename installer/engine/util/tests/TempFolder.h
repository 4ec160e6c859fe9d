/*
 * Gives a test a scratch folder and whole-file reading and writing in binary, with nothing
 * translated on the way.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder for one test, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string, and each test gets a
        // different name.
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq-util-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return path + "/" + name; }

    std::string path;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
