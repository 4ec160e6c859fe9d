#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// ImageMagick as the outside judge of decoded pixels: it makes the test
// pictures and says what their pixels are.
namespace magick {

inline bool Available()
{
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

inline bool Run(const std::string& arguments)
{
    return std::system(("convert " + arguments + " 2>/dev/null").c_str()) == 0;
}

// The picture's pixels as 8-bit R, G, B, A, rows top to bottom.
inline std::vector<unsigned char> Rgba(const std::string& file)
{
    std::vector<unsigned char> pixels;
    FILE* out = popen(("convert '" + file + "' -depth 8 rgba:- 2>/dev/null").c_str(), "r");
    if (!out)
        return pixels;
    unsigned char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        pixels.insert(pixels.end(), chunk, chunk + n);
    pclose(out);
    return pixels;
}

}  // namespace magick

// A fresh folder for one test, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq-gui-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return path + "/" + name; }

    std::string path;
};

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
