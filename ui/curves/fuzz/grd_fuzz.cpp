// libFuzzer target of the .grd reader: every input becomes a gradient file
// that is loaded; a gradient that loads is then evaluated, fitted and edited.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/curves/GradientControl.h"

namespace {

std::string& InputPath()
{
    static std::string path;
    return path;
}

void RemoveInput() { std::remove(InputPath().c_str()); }

// One file per process, reused for every input; in memory where the system
// offers a memory file system, since a disk write per input is the slowest
// part of a run.
const std::string& MakeInputPath()
{
    std::string& path = InputPath();
    if (path.empty()) {
        for (const char* folder : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(folder) + "/grd_fuzz_XXXXXX.grd";
            int fd = mkstemps(name.data(), 4);
            if (fd < 0)
                continue;
            close(fd);
            path = name;
            break;
        }
        std::atexit(RemoveInput);
    }
    return path;
}

// An odd first byte puts the magic in front of the rest, so that most inputs
// reach the fields behind it.
bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = true;
    if (size > 0 && (data[0] & 1)) {
        const int32_t magic = GradientControl::kFileMagic;
        written = std::fwrite(&magic, sizeof magic, 1, file) == 1;
        ++data;
        --size;
    }
    written = written && (size == 0 || std::fwrite(data, 1, size, file) == size);
    return std::fclose(file) == 0 && written;
}

void UseGradient(GradientControl& g)
{
    GlimraUtils::Color c;
    float lo, hi;
    g.GetRange(0, lo, hi);
    for (float x : {lo, hi, 0.5f * (lo + hi), -1e30f, 1e30f})
        g.GetColor(x, c);
    g.Fit();
    g.Select(g.GetCount() / 2);
    g.AddKeyAt(0.25f);
    g.SetMark(0, MultiPoint::kMarked);
    g.DragMarkedKeys(0.5f);
    g.DeleteSelected();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = MakeInputPath();
    if (!WriteInput(path, data, size))
        return 0;
    GradientControl g;
    if (g.LoadFile(path.c_str()))
        UseGradient(g);
    return 0;
}
