// libFuzzer target of the payload reader: each input follows a sound outer
// header, is opened as a payload and every key it lists is looked up; the
// input is also handed to the solid block's decompressor as a block.

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"
#include "installer/engine/Installer.h"
#include "installer/engine/SolidDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    payload::OuterHeader header{};
    std::memcpy(header.magic, payload::kMagic, sizeof header.magic);
    const std::string& path = fuzzinput::MakeInputPath("bin");
    if (!fuzzinput::WriteInput(path, &header, sizeof header, data, size))
        return 0;
    Installer engine;
    if (engine.OpenPayload(path.c_str(), 0, 0) == 0) {
        const PList<COMPFILEINFO>& directory = engine.PayloadDirectory();
        for (int i = 0; i < directory.Count(); ++i) {
            const std::string key(directory[i].header.key, strnlen(directory[i].header.key, payload::kKeyBytes));
            int64_t length = 0;
            delete[] engine.GetPayloadFile(key.c_str(), &length);
        }
    }
    ZlibSolidDecompressor decompressor;
    unsigned char* archive = nullptr;
    int64_t archiveSize = 0;
    decompressor.Decompress(data, static_cast<int64_t>(size), &archive, &archiveSize);
    delete[] archive;
    return 0;
}
