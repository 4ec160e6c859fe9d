// libFuzzer target of the answers file: each input is a file given with
// -configFile, checked by the unattended provider and applied by the engine
// over the description's own default values.

#include <cstdint>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"
#include "installer/engine/Wini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::MakeInputPath("xml");
    if (!fuzzinput::WriteInput(path, nullptr, 0, data, size))
        return 0;
    Wini engine(0, 0, 0);
    if (engine.Description().Parse("<QuorvexInstallation><ProductDesc/><DefValues>"
                                   "<Value Name='ROOT' DataType='value' UseOld='1'>C:\\Default</Value>"
                                   "</DefValues></QuorvexInstallation>") != 0)
        return 0;
    engine.SetConfigFile(path.c_str());
    engine.LoadConfigurationFile(nullptr);
    return 0;
}
