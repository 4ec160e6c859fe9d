// libFuzzer target of the .dgm reader: every input becomes a diagram file
// that is loaded, into a constrained and a free diagram; a diagram that loads
// is then evaluated, fitted and edited.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/curves/DiagramControl.h"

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
            std::string name = std::string(folder) + "/dgm_fuzz_XXXXXX.dgm";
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
        const int32_t magic = CDiagramControl::kFileMagic;
        written = std::fwrite(&magic, sizeof magic, 1, file) == 1;
        ++data;
        --size;
    }
    written = written && (size == 0 || std::fwrite(data, 1, size, file) == size);
    return std::fclose(file) == 0 && written;
}

void UseDiagram(CDiagramControl& d)
{
    float lo, hi;
    d.GetRange(0, lo, hi);
    for (float x : {lo, hi, 0.5f * (lo + hi), -1e30f, 1e30f})
        d.Evaluate(x);
    for (float t = -1.0f; t < 4.0f; t += 0.5f)
        d.Curve().EvalAtParam(t);
    d.Fit();
    d.AddAt(0.5f, 0.5f);
    d.Select(1);
    d.ToggleSmooth();
    d.MoveSelectedTo(lo, hi);
    d.SetMark(1, MultiPoint::kMarked);
    d.DeleteSelected();
    d.ToggleLogAxis(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = MakeInputPath();
    if (!WriteInput(path, data, size))
        return 0;
    for (uint32_t flags : {0u, uint32_t(CDiagramControl::kFreePoints)}) {
        CDiagramControl d;
        d.SetFlags(flags);
        if (d.LoadFile(path.c_str()))
            UseDiagram(d);
    }
    return 0;
}
