/*
 * Feeds arbitrary bytes to the scene loader through a scratch file, and saves the scene back over
 * that file when the load succeeds. One Interface serves the whole process, with the built-in
 * classes and the probe class registered on the first input. ResetScene after the load empties it,
 * so that one input's nodes do not reach the next.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"

namespace {

// A class whose block holds every parameter type, so hostile blocks are read.
const ParamBlockDesc2 probeBlock(0, L"Probe PB", nullptr, 0, nullptr,
                                 {{1, L"f", TYPE_FLOAT, PB2Value::Float(1)},
                                  {2, L"i", TYPE_INT, PB2Value::Int(2)},
                                  {3, L"p", TYPE_POINT3, PB2Value()},
                                  {4, L"b", TYPE_BOOL, PB2Value::Int(1)},
                                  {5, L"s", TYPE_STRING, PB2Value::Str(L"s")},
                                  {6, L"n", TYPE_INODE, PB2Value()}});

class Probe : public SimpleObject2 {
public:
    Probe() { MakeParamBlock(probeBlock); }
    Class_ID ClassID() override { return Class_ID(0x50524F42, 0x45); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

class ProbeDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The cast settles which base the void pointer addresses; whoever takes it back must name the
    // same type, Animatable.
    void* Create(int) override { return static_cast<Animatable*>(new Probe); }
    const wchar_t* ClassName() override { return L"Probe"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x50524F42, 0x45); }
    const wchar_t* Category() override { return L"Fuzz"; }
};
ProbeDesc probeDesc;

}  // namespace

// Any bytes as a scene file: refused with a reason or loaded, never a
// crash; a loaded scene saves again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Interface core;
    static std::string path;
    // An empty path marks the first input, so the classes are registered once. The process id in
    // the name keeps fuzzers running side by side out of one another's file.
    if (path.empty()) {
        RegisterBuiltinClasses(core.GetClassDirectory());
        core.GetClassDirectory().AddClass(&probeDesc);
        path = "/tmp/scenefile_fuzz_" + std::to_string(getpid()) + ".scene";
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (core.LoadFromFile(path))
        core.SaveToFile(path);
    core.ResetScene();
    std::remove(path.c_str());
    return 0;
}
