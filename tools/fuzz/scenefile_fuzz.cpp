// libFuzzer target of the scene file reader: every input is read as a scene
// over the default one, from memory.

#include <cstdint>
#include <string>

#include "tools/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene scene = DefaultScene();
    std::string error;
    LoadSceneText(std::string(reinterpret_cast<const char*>(data), size), "fuzz", scene, error);
    return 0;
}
