#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"
#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/fuzz/ActionFuzzHost.h"

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Any bytes as an action file build a scene; what saves opens again, and
// saves to the same bytes: a save never writes what its own open refuses
// or reads back otherwise. The file actions of the input are left out, so
// that no input writes or reads where it names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (actionfuzz::NamesAFileAction(text))
        return 0;
    Interface& core = actionfuzz::Host();
    const std::string& path = fuzzinput::MakeInputPath("scene");
    std::ostringstream out;
    std::string error;
    ActionRunner(core, out).Run(text, "fuzz", error);
    if (core.SaveToFile(path)) {
        const std::string saved = Bytes(path);
        core.ResetScene();
        if (!core.LoadFromFile(path)) {
            std::fprintf(stderr, "a saved scene does not open: %s\n", core.LastFileError().c_str());
            std::abort();
        }
        if (!core.SaveToFile(path) || Bytes(path) != saved) {
            std::fprintf(stderr, "an opened scene saves to other bytes\n");
            std::abort();
        }
    }
    core.ResetScene();
    return 0;
}
